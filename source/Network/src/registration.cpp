#include "manager.h"
#include "object_properties.h"

#include <modulekit/class_registration.h>
#include <modulekit/this_module.h>

namespace network {

namespace {

// MODULEGUID of the library: the network type library.
constexpr GUID module_guid = {0x0296ABCE, 0x0B9B, 0x4627, {0x92, 0x95, 0x1A, 0xA4, 0x83, 0x5D, 0xAF, 0x73}};

struct class_registration {
    const char16_t* clsid;
    const char16_t* progid;
    const char16_t* version_independent_progid;
    const char16_t* class_name; // FriendlyName is this and " Object"
};

// The two ProgIDs and CLSID\{class} (replaced) with its ProgIDs, Programmable, the in-process server
// ("Both") and TypeLib.
HRESULT update_class_registry(const class_registration& row, BOOL do_register) {
    const krx::modulekit::class_keys keys{.clsid = row.clsid,
                                          .progid = row.progid,
                                          .version_independent_progid = row.version_independent_progid,
                                          .threading_model = u"Both",
                                          .type_library = u"%MODULEGUID%"};
    const ATL::registration_module module{krx::modulekit::this_module(), module_guid};
    return krx::modulekit::update_class(module, row.class_name, keys, do_register);
}

} // namespace

HRESULT CNetworkManager::UpdateRegistry(BOOL do_register) {
    static const class_registration row{u"{FC31461B-A38F-4BFA-9728-50F48FAA10B3}",
                                        u"Tarnwick.Network.Manager.1", u"Tarnwick.Network.Manager",
                                        u"CNetworkManager"};
    return update_class_registry(row, do_register);
}

HRESULT CDynamicPositionProperty::UpdateRegistry(BOOL do_register) {
    static const class_registration row{u"{93051DE2-B988-4e90-B183-B6771722141E}",
                                        u"Tarnwick.DynamicPositionProperty.1",
                                        u"Tarnwick.DynamicPositionProperty", u"CDynamicPositionProperty"};
    return update_class_registry(row, do_register);
}

HRESULT CStringTableProperty::UpdateRegistry(BOOL do_register) {
    static const class_registration row{u"{65EE0AB7-BA91-478c-A03E-673651492391}",
                                        u"Tarnwick.StringTableProperty.1", u"Tarnwick.StringTableProperty",
                                        u"CStringTableProperty"};
    return update_class_registry(row, do_register);
}

} // namespace network
