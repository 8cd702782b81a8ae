#include "manager.h"
#include "object_properties.h"

#include <modulekit/class_registration.h>
#include <krx/platform/this_module.h>

namespace network {

namespace {

// MODULEGUID of the library: the network type library.
constexpr GUID module_guid = LIBID_Network;

HRESULT update_class_registry(const krx::modulekit::class_keys& keys, const char16_t* class_name,
                              BOOL do_register) {
    const ATL::registration_module module{krx::platform::this_module(), module_guid};
    return krx::modulekit::update_class(module, class_name, keys, do_register);
}

} // namespace

// The manager's class entry stands in idl/network_naming.idl, beside the moniker that binds to it.
HRESULT CNetworkManager::UpdateRegistry(BOOL do_register) {
    return update_class_registry(NetworkManager_class_keys, u"CNetworkManager", do_register);
}

HRESULT CDynamicPositionProperty::UpdateRegistry(BOOL do_register) {
    return update_class_registry(DynamicPositionProperty_class_keys, u"CDynamicPositionProperty",
                                 do_register);
}

HRESULT CStringTableProperty::UpdateRegistry(BOOL do_register) {
    return update_class_registry(StringTableProperty_class_keys, u"CStringTableProperty", do_register);
}

} // namespace network
