// The class entries of the module's five classes: ProgIDs and the CLSID keys, without a type library.
#include "manager.h"

#include <modulekit/class_registration.h>
#include <modulekit/this_module.h>

namespace sparehold {

namespace {

struct class_registration {
    const char16_t* clsid;
    const char16_t* progid;
    const char16_t* version_independent_progid;
    const char16_t* class_name; // FriendlyName is this and " Object"
};

HRESULT update_class_registry(const class_registration& row, BOOL do_register) {
    const krx::modulekit::class_keys keys{.clsid = row.clsid,
                                          .progid = row.progid,
                                          .version_independent_progid = row.version_independent_progid,
                                          .threading_model = u"Both"};
    const ATL::registration_module module{krx::modulekit::this_module(), GUID_NULL};
    return krx::modulekit::update_class(module, row.class_name, keys, do_register);
}

} // namespace

HRESULT COutlet::UpdateRegistry(BOOL do_register) {
    static const class_registration row{u"{C1C132BE-B0C9-45C9-B4C0-4B1247757203}", u"COutlet.COutlet.1.0",
                                        u"COutlet.COutlet", u"COutlet"};
    return update_class_registry(row, do_register);
}

HRESULT CStrip::UpdateRegistry(BOOL do_register) {
    static const class_registration row{u"{F2A6E6DB-47E3-4188-9AAC-6B6A3CC92A42}", u"CStrip.CStrip.1.0",
                                        u"CStrip.CStrip", u"CStrip"};
    return update_class_registry(row, do_register);
}

HRESULT CGroup::UpdateRegistry(BOOL do_register) {
    static const class_registration row{u"{5D8A9622-77D1-4C54-9434-C92598479C5C}", u"CGroup.CGroup.1.0",
                                        u"CGroup.CGroup", u"CGroup"};
    return update_class_registry(row, do_register);
}

HRESULT CContainer::UpdateRegistry(BOOL do_register) {
    static const class_registration row{u"{4C30B058-8476-42cc-97A9-75706B4829BD}",
                                        u"CContainer.CContainer.1.0", u"CContainer.CContainer",
                                        u"CContainer"};
    return update_class_registry(row, do_register);
}

HRESULT CManager::UpdateRegistry(BOOL do_register) {
    static const class_registration row{u"{1B5BC393-20EF-4351-9980-CB2F994D28F4}",
                                        u"Tarnwick.Device.Redundancy.Manager.1",
                                        u"Tarnwick.Device.Redundancy.Manager", u"CManager"};
    return update_class_registry(row, do_register);
}

} // namespace sparehold
