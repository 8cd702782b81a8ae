// The guaranteed-bandwidth module: one class, the satellite's property, and the four entry points. No
// service of its own; the bandwidth service creates the property in its process.
#include "property.h"

#include <modulekit/module_entry_points.h>

namespace {

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<reserva::CReservaProperty>(reserva::CLSID_ReservaProperty),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
