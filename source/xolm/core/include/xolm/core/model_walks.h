// Walks over the model that call a function for each transponder, node, modulator or demodulator. Each
// runs under the model lock that its caller holds; an exception from the function passes through.
#pragma once

#include <xolm/core/model_access.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarnwick {

// Every transponder's id, in order of creation.
void walk_transponders(const std::function<void(std::uint8_t)>& function);
std::size_t count_transponders() noexcept;

// The keys of the transponder's nodes until the function returns false; an unknown transponder has none.
void walk_nodes(std::uint8_t transponder, const std::function<bool(node_key)>& function);

// The modulators (types 200 and 202) or demodulators (201, 203, 205, 207) of every node of the
// transponder; false as soon as the function returns false.
bool walk_modulators(std::uint8_t transponder, const std::function<bool(const device_key&)>& function);
bool walk_demodulators(std::uint8_t transponder, const std::function<bool(const device_key&)>& function);

// A unit key names a unit when both its type and its address are non-zero.
constexpr bool is_valid(node_key key) noexcept {
    return key.type != 0 && key.address != 0;
}

} // namespace tarnwick
