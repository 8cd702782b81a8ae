/*
 * Hands the property class's name, its key table and a description of this module to the shared
 * class updater, which gets the register or unregister flag too; its HRESULT goes back to the
 * caller unchanged.
 */
#include "registration.h"

#include <Reserva/reserva.h>
#include <modulekit/class_registration.h>
#include <krx/platform/this_module.h>

namespace reserva {

namespace {

// {57C4EA38-58C0-4E0F-A1D6-E6665B0C38F8}: the module's GUID, the class key's TypeLib.
constexpr GUID LIBID_Reserva = {0x57C4EA38, 0x58C0, 0x4E0F, {0xA1, 0xD6, 0xE6, 0x66, 0x5B, 0x0C, 0x38, 0xF8}};

} // namespace

HRESULT update_property_registry(BOOL do_register) {
    const ATL::registration_module module{krx::platform::this_module(), LIBID_Reserva,
                                          &krx::modulekit::add_empty_app_id};
    return krx::modulekit::update_class(module, u"CReservaProperty", ReservaProperty_class_keys, do_register);
}

} // namespace reserva
