// What the plug-in's tests share: the plug-in loaded as panekit loads it, a part made by a row's creator
// under an outer object, and the texts a name query and an error leave.
#pragma once

#include <MibDevice/mib_device.h>
#include <MibDevice/testing/mib_device_notimpl.h>
#include <panekit/rows.h>
#include <panekit/testing/plugin_kit.h>
#include <panekit/ui.h>
#include <krx/testing/build_file.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/library.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qx520l_ui_testing {

using krx::com::com_ptr;

// The plug-in, loaded once as panekit loads it.
struct plugin : panekit::testing::ui_plugin {
    static const plugin& get() {
        static const plugin loaded{panekit::testing::ui_plugin::load(KRX_QX520L_UI)};
        return loaded;
    }
};

// The class table's row of a class.
inline CLASSUI class_row(const CLSID& clsid) {
    return plugin::get().row_of(clsid);
}

using panekit::testing::make_object;
using panekit::testing::part;
using panekit::testing::refuse;

inline std::string utf8(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The name a query gives, with the answer expected.
inline std::string name_of(ui::IInformation* info, DWORD kind, HRESULT expected = S_OK, UINT length = 256) {
    return utf8(panekit::testing::name_of(info, kind, expected, length));
}

// The description of the error information the last failing call set.
inline std::string error_text() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return "<no error information>";
    BSTR description = nullptr;
    info->GetDescription(&description);
    std::string text = description ? utf8(description) : "<no description>";
    SysFreeString(description);
    info->Release();
    return text;
}

// An object that is neither a manager nor a unit.
class plain_object : public CComObjectRootEx<CComSingleThreadModel>, public IPersist {
public:
    BEGIN_COM_MAP(plain_object)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    HRESULT GetClassID(CLSID* id) override {
        *id = GUID{};
        return S_OK;
    }
};

// The calls the fakes received, in order, across the manager and its units.
using call_log = std::vector<std::string>;

// A declared modem in process: Destroy is recorded and refused with a scripted text.
class fake_unit : public CComObjectRootEx<CComSingleThreadModel>, public krx::testing::notimpl<ISnmpUnit> {
public:
    BEGIN_COM_MAP(fake_unit)
    COM_INTERFACE_ENTRY(ISnmpUnit)
    END_COM_MAP()

    call_log* log = nullptr;
    std::string name;
    const char16_t* refusal = nullptr;

    HRESULT Destroy() override {
        log->push_back("Destroy " + name);
        return refusal ? refuse(refusal) : S_OK;
    }
};

// The driver's manager in process: records its calls with their arguments, answers each with a scripted
// refusal, and hands out its settings with two texts in task memory as the driver does.
class fake_manager : public CComObjectRootEx<CComSingleThreadModel>, public ISnmpManager {
public:
    BEGIN_COM_MAP(fake_manager)
    COM_INTERFACE_ENTRY(ISnmpManager)
    END_COM_MAP()

    call_log own_log;
    call_log* log = &own_log;
    // Refusals by call name, each used once.
    std::vector<std::pair<std::string, const char16_t*>> refusals;
    SNMP_MANAGER_DATA settings{60, 600, 5, 10, nullptr, nullptr};
    std::vector<SNMP_MANAGER_DATA> written;

    HRESULT ReadSettings(SNMP_MANAGER_DATA* data) override {
        if (HRESULT hr = answer("ReadSettings"); FAILED(hr))
            return hr;
        *data = settings;
        data->Text1 = empty_text();
        data->Text2 = empty_text();
        return S_OK;
    }
    HRESULT WriteSettings(SNMP_MANAGER_DATA* data) override {
        if (HRESULT hr = answer("WriteSettings"); FAILED(hr))
            return hr;
        written.push_back(*data);
        return S_OK;
    }
    HRESULT DeclareModem(LONG type, ULONG address, LONG reserved, ISnmpUnit** unit) override {
        if (HRESULT hr = answer("DeclareModem " + std::to_string(type) + " " + std::to_string(address) + " " +
                                std::to_string(reserved));
            FAILED(hr))
            return hr;
        auto made = make_object<fake_unit>();
        made->log = log;
        made->name = "new";
        *unit = made.detach();
        return S_OK;
    }
    HRESULT Save() override { return answer("Save"); }

private:
    HRESULT answer(const std::string& call) {
        log->push_back(call);
        const std::string name = call.substr(0, call.find(' '));
        for (auto it = refusals.begin(); it != refusals.end(); ++it) {
            if (it->first == name) {
                const char16_t* text = it->second;
                refusals.erase(it);
                return refuse(text);
            }
        }
        return S_OK;
    }
    static LPWSTR empty_text() {
        auto* text = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(WCHAR)));
        if (text)
            text[0] = 0;
        return text;
    }
};

} // namespace qx520l_ui_testing
