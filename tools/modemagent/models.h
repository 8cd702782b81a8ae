// The modem models' object tables, relative to the maker's enterprise arc.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace modemagent {

enum class object_kind : std::uint8_t { integer, octets, ip_address };

struct model_object {
    const char* arcs; // after 1.3.6.1.4.1.<enterprise>
    object_kind kind;
    std::uint8_t size; // octets: the field's width
};

// The objects of a model (qx520l, qx520i, qx410l, qx410i, rt3180, rt3180a, qx530); empty for another name.
std::span<const model_object> model_objects(std::string_view model);

} // namespace modemagent
