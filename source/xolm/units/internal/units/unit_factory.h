// The unit objects as the manager makes them: the factory of declared units (IManagerX, registrations) and
// the kinds of its two lists (registry and backup).
#pragma once

#include "unit_list_store.h"

#include <pel/unit_lists.h>

#include <chrono>
#include <memory>

namespace pel {

std::unique_ptr<unit_factory> make_unit_factory();
// The registration scan: the identity request to every unit, each answer decoded on the thread pool. Tests
// give fewer and shorter rounds.
std::unique_ptr<network_scan>
make_network_scan(int cycles = 5, std::chrono::milliseconds listen = std::chrono::milliseconds(5000));
std::unique_ptr<unit_kind> make_moka_kind();
std::unique_ptr<unit_kind> make_rt3180_kind();

} // namespace pel
