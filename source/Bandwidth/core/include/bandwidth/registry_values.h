// The registry values of antennas, up- and down-converters and converter site lists, by name and text in the
// order they are written. The objects write them when created or changed and the save writes them again, so
// both call these; the key paths are the objects'.
//
//     for (const registry_value& v : antenna_values(data))
//         key.set_value(v.name.c_str(), v.text.c_str());
#pragma once

#include <Bandwidth/bandwidth.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bandwidth {

struct registry_value {
    std::u16string name;
    std::u16string text;
    friend bool operator==(const registry_value&, const registry_value&) = default;
};

// "Normal" for 0, "Inverted" for 1, "(invalid)" for any other value (text::inversion_text's texts).
std::u16string inversion_text(std::int32_t inversion);

// "Name", "Operator", "Contact", "RxGain", "Visibility", "BwRestriction".
std::vector<registry_value> antenna_values(const ANTENNADATA& data);
// "Name", "Inversion", "IfReference", "RfReference", "Bandwidth", "PowerLimit".
std::vector<registry_value> up_converter_values(const UPCONVERTERDATA& data);
// As the up-converter's, without "PowerLimit".
std::vector<registry_value> down_converter_values(const DOWNCONVERTERDATA& data);
// "1" to "n", each the link text of one site's modem, in the converter's list order.
std::vector<registry_value> site_list_values(std::span<const std::u16string> link_texts);

} // namespace bandwidth
