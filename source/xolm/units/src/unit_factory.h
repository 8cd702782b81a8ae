// The factory of the unit objects that the manager declares (IManagerX, registrations, the registry).
#pragma once

#include <unit_lists.h>

#include <memory>

namespace pel {

std::unique_ptr<unit_factory> make_unit_factory();

} // namespace pel
