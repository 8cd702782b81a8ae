// The class object of generic composites, which loads them from their saved form.
#pragma once

#include <win/objbase.h>

namespace krx::com::detail {

HRESULT composite_class_object(REFIID iid, void** object);

} // namespace krx::com::detail
