// A stand-in for the subnet service in the real server: a module under the subnet manager's class id whose
// manager answers ISubnetManager and does nothing, so that the in-band manager's Bind finds the service.
#include <modulekit/module_entry_points.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>
#include <modulekit/service_impl.h>
#include <naming/subnet_moniker.h>
#include <subnet/subnet.h>

#include <krx/platform/library.h>
#include <win/atlcom.h>

namespace {

// Handed with the module handle to registration_module, so registration identifies the module by
// this value; it is separate from the class id.
constexpr GUID module_guid = {0x2F1C7E52, 0x6B0D, 0x4E8A, {0x9C, 0x31, 0x5A, 0x7E, 0x40, 0x12, 0xD3, 0x6B}};

// An ISubnetManager call fails with E_NOTIMPL and leaves its out pointers unwritten, while the
// service hooks have empty bodies. Finding and binding the service therefore works, but nothing
// can be read from it.
class CStandInSubnets : public CComObjectRootGlobalCS,
                        public CComCoClass<CStandInSubnets, &CLSID_SubnetManager>,
                        public CKrxServiceImpl<CStandInSubnets>,
                        public ISubnetManager {
public:
    // The class factory keeps one object and gives it to each caller, so everyone who binds shares
    // the same manager.
    DECLARE_CLASSFACTORY_SINGLETON(CStandInSubnets)
    DECLARE_NOT_AGGREGATABLE(CStandInSubnets)

    BEGIN_COM_MAP(CStandInSubnets)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(ISubnetManager)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        // The value is never read. Its address lies inside this module's image, which lets
        // module_from_address find the right module whatever the host process is.
        static const int anchor = 0;
        krx::modulekit::registry_script s;
        // The class id appears here as text and in module_classes as CLSID_SubnetManager. Both
        // must name the same class, or activation would load the module and find no factory.
        krx::modulekit::add_inproc_class(s, u"{A7F8F576-7FDB-4C02-B2C0-03B6C957AF97}", u"Free");
        const ATL::registration_module module{krx::platform::module_from_address(&anchor), module_guid};
        return ATL::update_class_registry(module, u"CStandInSubnets", s.program(), do_register);
    }

    HRESULT ReadData(MANAGERDATA*) override { return E_NOTIMPL; }
    HRESULT WriteData(MANAGERDATA*) override { return E_NOTIMPL; }
    HRESULT EnumSubnets(IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT QuerySubnet(ULONG, IManagedSubnet**) override { return E_NOTIMPL; }
    HRESULT FindSubnet(ULONG, ULONG, IManagedSubnet**) override { return E_NOTIMPL; }
    HRESULT CreateSubnet(SUBNETINIT*, IManagedSubnet**) override { return E_NOTIMPL; }
    HRESULT FindNode(ULONG, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT Populate() override { return E_NOTIMPL; }
    HRESULT FindPath(ULONG, ULONG, IEnumUnknown**) override { return E_NOTIMPL; }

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
    void on_apply_redundant_update(ULONG, BYTE*) {}
};

// Activation looks classes up in this table, so a further class needs an entry here besides its
// registration.
const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<CStandInSubnets>(CLSID_SubnetManager),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
