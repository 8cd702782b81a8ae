// The unit objects as the manager makes them: the factory of declared units (IManagerX, registrations) and
// the kinds of its two lists (registry and backup).
#pragma once

#include "unit_list_store.h"

#include <unit_lists.h>

#include <memory>

namespace pel {

std::unique_ptr<unit_factory> make_unit_factory();
std::unique_ptr<unit_kind> make_moka_kind();
std::unique_ptr<unit_kind> make_rt3180_kind();

} // namespace pel
