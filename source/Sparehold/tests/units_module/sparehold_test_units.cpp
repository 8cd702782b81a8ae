// A stand-in module that plays two units of the equipment server for the redundancy module in the real
// server (test tree only, never installed): the services SpareholdUnitA {...01} and SpareholdUnitB
// {...02}. Each is a unit (IRedundantDevice) named by the moniker "spareunit:a" or "spareunit:b" (class
// {...04}, which binds back to the live unit in the process that loaded the module and travels by value),
// and the source of the hardware events about itself. Clients steer a unit through
// IServiceRedundancy::ApplyRedundantUpdate with one text command: "status N", "compatible N" (0 S_OK, else
// S_FALSE), "config TEXT" (what SaveConfiguration writes) or "fault" (fires OnFaultDetected). Each unit
// appends the calls it gets to $KRX_ROOT/unit-<letter>.calls, one a line: "release", "load TEXT", "replace".
#include <modulekit/module_entry_points.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>
#include <modulekit/service_impl.h>
#include <modulekit/stand_in_module.h>
#include <krx/platform/this_module.h>
#include <redundancy/redundancy_shared.h>
#include <xolm/xolm_shared.h>

#include <krx/com/ptr.h>
#include <krx/testing/stand_in_moniker.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/ocidl.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace {

using krx::com::com_ptr;

constexpr CLSID CLSID_UnitA = {0x3F6A2C11, 0x7B4D, 0x4E92, {0x8A, 0x1C, 0x5D, 0x2E, 0x9B, 0x40, 0x7C, 0x01}};
constexpr CLSID CLSID_UnitB = {0x3F6A2C11, 0x7B4D, 0x4E92, {0x8A, 0x1C, 0x5D, 0x2E, 0x9B, 0x40, 0x7C, 0x02}};
constexpr GUID module_guid = {0x3F6A2C11, 0x7B4D, 0x4E92, {0x8A, 0x1C, 0x5D, 0x2E, 0x9B, 0x40, 0x7C, 0x03}};
constexpr CLSID CLSID_UnitMoniker = {
    0x3F6A2C11, 0x7B4D, 0x4E92, {0x8A, 0x1C, 0x5D, 0x2E, 0x9B, 0x40, 0x7C, 0x04}};

// The live units of this process by name.
std::mutex live_mutex;
std::map<std::u16string, IUnknown*>& live_units() {
    static auto* units = new std::map<std::u16string, IUnknown*>;
    return *units;
}

// "spareunit:" and a live unit's name.
struct unit_names {
    static constexpr const char16_t* prefix = u"spareunit:";
    static constexpr CLSID class_id = CLSID_UnitMoniker;
    static HRESULT bind(const std::u16string& name, REFIID iid, void** result) {
        std::lock_guard lock(live_mutex);
        auto it = live_units().find(name);
        return it == live_units().end() ? MK_E_NOOBJECT : it->second->QueryInterface(iid, result);
    }
    static HRESULT update_registry(BOOL do_register) {
        return krx::modulekit::update_stand_in_class(
            krx::platform::this_module(), module_guid, u"SpareholdTestUnitMoniker",
            {.clsid = u"{3F6A2C11-7B4D-4E92-8A1C-5D2E9B407C04}", .progid = u"spareunit"}, do_register);
    }
};
using test_unit_moniker = krx::testing::stand_in_moniker<unit_names>;

HRESULT unit_moniker(const std::u16string& name, IMoniker** result) {
    return test_unit_moniker::make(name, result);
}

template <const CLSID* clsid, char letter>
class test_unit : public CComObjectRootGlobalCS,
                  public CComCoClass<test_unit<clsid, letter>, clsid>,
                  public CKrxServiceImpl<test_unit<clsid, letter>>,
                  public IRedundantDevice,
                  public IConnectionPointContainerImpl<test_unit<clsid, letter>>,
                  public IConnectionPointImpl<test_unit<clsid, letter>, &IID_IRedundantHardwareEvents> {
public:
    using self = test_unit<clsid, letter>;
    DECLARE_NOT_AGGREGATABLE(self)

    BEGIN_COM_MAP(self)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IRedundantDevice)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(self)
    CONNECTION_POINT_ENTRY(IID_IRedundantHardwareEvents)
    END_CONNECTION_POINT_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        OLECHAR text[39];
        StringFromGUID2(*clsid, text, 39);
        return krx::modulekit::update_stand_in_class(krx::platform::this_module(), module_guid,
                                                     u"SpareholdTestUnit", {.clsid = text}, do_register);
    }

    HRESULT FinalConstruct() {
        std::lock_guard lock(live_mutex);
        live_units()[std::u16string(1, static_cast<char16_t>(letter))] = static_cast<IRedundantDevice*>(this);
        return S_OK;
    }
    void FinalRelease() {
        std::lock_guard lock(live_mutex);
        live_units().erase(std::u16string(1, static_cast<char16_t>(letter)));
    }

    // IRedundantDevice and IMonikerSource: the unit's moniker.
    HRESULT GetMoniker(IMoniker** moniker) override {
        return unit_moniker(std::u16string(1, static_cast<char16_t>(letter)), moniker);
    }
    HRESULT GetStatus(ULONG* status) override {
        if (!status)
            return E_POINTER;
        *status = m_status;
        return S_OK;
    }
    HRESULT SaveConfiguration(IStream* stream) override {
        ULONG written = 0;
        return stream->Write(m_config.data(), static_cast<ULONG>(m_config.size()), &written);
    }
    HRESULT LoadConfiguration(IStream* stream) override {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            ULONG read = 0;
            if (FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0)
                break;
            bytes.append(buffer, read);
        }
        note("load " + bytes);
        return S_OK;
    }
    HRESULT Replace(IRedundantDevice*) override {
        note("replace");
        return S_OK;
    }
    HRESULT IsCompatible(IRedundantDevice*) override { return m_compatible ? S_OK : S_FALSE; }
    HRESULT ReleaseBinding() override {
        note("release");
        return S_OK;
    }

    void on_bind(IBindCtx*) {}
    void on_connect() {}
    void on_start() {}
    void on_update() {}
    void on_stop() {}
    void on_disconnect() {}
    void on_unbind() {}
    void on_load() {}
    void on_backup(bool, IStream*) {}
    void on_restore(bool, IStream*) {}
    void on_save() {}
    void on_unload() {}
    void on_activate(SERVICE_DEACTIVATE_REASON) {}
    void on_deactivate(SERVICE_DEACTIVATE_REASON) {}
    // Steering.
    void on_apply_redundant_update(ULONG cb, BYTE* pb) {
        std::string command(reinterpret_cast<const char*>(pb), cb);
        if (command.rfind("status ", 0) == 0) {
            m_status = static_cast<ULONG>(std::atoi(command.c_str() + 7));
        } else if (command.rfind("compatible ", 0) == 0) {
            m_compatible = std::atoi(command.c_str() + 11) == 0;
        } else if (command.rfind("config ", 0) == 0) {
            m_config = command.substr(7);
        } else if (command == "fault") {
            com_ptr<IMoniker> moniker;
            GetMoniker(moniker.put());
            com_ptr<IUnknown> source(this->GetUnknown());
            this->template post<IRedundantHardwareEvents>([source, moniker](IRedundantHardwareEvents* sink) {
                return sink->OnFaultDetected(source.get(), moniker.get());
            });
        }
    }

private:
    void note(const std::string& line) {
        const char* root = std::getenv("KRX_ROOT");
        std::ofstream(std::string(root ? root : ".") + "/unit-" + letter + ".calls", std::ios::app)
            << line << "\n";
    }

    ULONG m_status = 2;
    bool m_compatible = true;
    std::string m_config;
};

using unit_a = test_unit<&CLSID_UnitA, 'a'>;
using unit_b = test_unit<&CLSID_UnitB, 'b'>;

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<unit_a>(CLSID_UnitA),
    krx::com::class_entry_of<unit_b>(CLSID_UnitB),
    krx::com::class_entry_of<test_unit_moniker>(CLSID_UnitMoniker),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
