// An object property for the bandwidth tests: it keeps one text, saves it as the value "Text" of its own
// key and backs it up as a u32 count of UTF-16 units followed by them, records every slot the bag calls
// and can be made to fail one of them. Registered in process by register_test_property; the test module
// BandwidthTestModems serves it to the real server.
#pragma once

#include <krx/com/ptr.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <modulekit/properties_object.h>
#include <win/atlcom.h>
#include <win/objbase.h>

#include <mutex>
#include <string>
#include <vector>

namespace bandwidth_test {

// {6C1E2A90-4B7D-4F35-9A2E-8D0C3B5F7E14}
inline constexpr CLSID CLSID_TestProperty = {
    0x6C1E2A90, 0x4B7D, 0x4F35, {0x9A, 0x2E, 0x8D, 0x0C, 0x3B, 0x5F, 0x7E, 0x14}};

// What every test property did, "<slot>" per call, and the slot that fails (E_FAIL) when named.
struct test_property_log {
    std::mutex lock;
    std::vector<std::string> calls;
    std::string failing;

    static test_property_log& instance() {
        static test_property_log log;
        return log;
    }
    std::vector<std::string> take() {
        std::lock_guard guard(lock);
        return std::exchange(calls, {});
    }
};

class test_property : public CComObjectRootEx<CComMultiThreadModel>,
                      public CComCoClass<test_property, &CLSID_TestProperty>,
                      public IPropertiesObject,
                      public IPersist {
public:
    DECLARE_NOT_AGGREGATABLE(test_property)

    BEGIN_COM_MAP(test_property)
    COM_INTERFACE_ENTRY(IPropertiesObject)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_TestProperty;
        return S_OK;
    }
    HRESULT Initialize(IPropertiesObjectSite* site) override {
        m_site = site;
        return record("SetSite");
    }
    HRESULT Load(HKEY key) override {
        if (HRESULT hr = record("Load"); FAILED(hr))
            return hr;
        krx::registry::_key own;
        try {
            own.open(key, nullptr, KEY_READ);
            own.query_value(u"Text", text);
        } catch (const error&) {
            return E_FAIL;
        }
        return S_OK;
    }
    HRESULT Bind(IBindCtx*) override { return record("Bind"); }
    HRESULT Connect() override { return record("Connect"); }
    HRESULT Start() override { return record("Start"); }
    HRESULT Save(HKEY key) override {
        if (HRESULT hr = record("Save"); FAILED(hr))
            return hr;
        krx::registry::_key own;
        try {
            own.open(key, nullptr, KEY_ALL_ACCESS);
            own.set_string(u"Text", text);
        } catch (const error&) {
            return E_FAIL;
        }
        return S_OK;
    }
    HRESULT Update() override { return record("Update"); }
    HRESULT Remove() override { return record("Clear"); }
    HRESULT Stop() override { return record("Stop"); }
    HRESULT Disconnect() override { return record("Disconnect"); }
    HRESULT Unbind() override { return record("Unbind"); }
    HRESULT Unload() override { return record("Unload"); }
    HRESULT Terminate() override {
        m_site.reset();
        return record("Terminate");
    }
    HRESULT Backup(BOOL system, IStream* stream) override {
        if (HRESULT hr = record(system ? "Backup(system)" : "Backup"); FAILED(hr))
            return hr;
        try {
            com::stream_writer out(stream);
            out.write_u32(static_cast<std::uint32_t>(text.size()));
            if (!text.empty())
                out.write_exact(text.data(), static_cast<ULONG>(text.size() * 2));
        } catch (const error&) {
            return E_FAIL;
        }
        return S_OK;
    }
    HRESULT Restore(BOOL system, IStream* stream) override {
        if (HRESULT hr = record(system ? "Restore(system)" : "Restore"); FAILED(hr))
            return hr;
        try {
            com::stream_reader in(stream);
            const std::uint32_t n = in.read_u32();
            if (n > 4096)
                return E_FAIL;
            text.assign(n, u'\0');
            if (n)
                in.read_exact(text.data(), n * 2);
        } catch (const error&) {
            return STG_E_INCOMPLETE;
        }
        return S_OK;
    }

    IPropertiesObjectSite* site() const { return m_site.get(); }

    std::u16string text = u"initial";
    // When set, each call is logged as "<slot> <tag>".
    std::string tag;

private:
    HRESULT record(const char* slot) {
        auto& log = test_property_log::instance();
        std::lock_guard guard(log.lock);
        log.calls.push_back(tag.empty() ? std::string(slot) : std::string(slot) + " " + tag);
        return log.failing == slot ? E_FAIL : S_OK;
    }

    krx::com::com_ptr<IPropertiesObjectSite> m_site;
};

// Registers the class in this process; the cookie for CoRevokeClassObject.
inline DWORD register_test_property() {
    krx::com::com_ptr<IUnknown> factory;
    DWORD cookie = 0;
    if (SUCCEEDED(krx::com::class_object_of<test_property>(IID_IUnknown, factory.put_void())))
        CoRegisterClassObject(CLSID_TestProperty, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                              &cookie);
    return cookie;
}

} // namespace bandwidth_test
