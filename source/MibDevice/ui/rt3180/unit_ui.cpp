// The RT3180 unit: the family's unit UI over RT3180_unit_variables.
#include "rt3180/rt3180_ui.h"

#include "devices/unit_ui.h"
#include "number_types.h"
#include "value_types.h"

#include <foundation/integer.h>

#include <win/combaseapi.h>

#include <cstddef>

namespace qx520l_ui::rt3180_ui {

namespace {

namespace family = rt3180;
using unit_interface = IRt3180Unit;
using U = RT3180_unit_variables;
constexpr const WCHAR* unit_type = u"RT3180";
constexpr std::size_t unit_row_count = 75;

} // namespace

#define KRX_RT3180_UI_MODEL_A 0
#include "rt3180/unit_uis.inc"
#undef KRX_RT3180_UI_MODEL_A

} // namespace qx520l_ui::rt3180_ui
