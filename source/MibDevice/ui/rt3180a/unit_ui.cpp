// The RT3180A unit: the family's unit UI over RT3180A_unit_variables, with its own option and AUPC rows.
#include "rt3180a/rt3180a_ui.h"

#include "devices/unit_ui.h"
#include "number_types.h"
#include "value_types.h"

#include <foundation/integer.h>

#include <win/combaseapi.h>

#include <cstddef>

namespace qx520l_ui::rt3180a_ui {

namespace {

namespace family = rt3180A;
using unit_interface = IRt3180AUnit;
using U = RT3180A_unit_variables;
constexpr const WCHAR* unit_type = u"RT3180A";
constexpr std::size_t unit_row_count = 79;

} // namespace

#define KRX_RT3180_UI_MODEL_A 1
#include "rt3180/unit_uis.inc"
#undef KRX_RT3180_UI_MODEL_A

} // namespace qx520l_ui::rt3180a_ui
