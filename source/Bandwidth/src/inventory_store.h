// The inventory in the registry: the load step reads the tree below the module key, the save step
// writes it back whole in one registry transaction, and the readers of the stored value texts.
#pragma once

#include <Bandwidth/bandwidth.h>
#include <win/moniker.h>
#include <win/objidl.h>

#include <krx/com/ptr.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace bandwidth {

class CBandwidthManager;

// Reads the satellites and everything below them. A key that does not load is skipped with its subtree
// and remembered; nothing is written, no event fired. Under the module lock.
void load_inventory(CBandwidthManager& manager);
// Writes every object in full, the objects set aside by the walks included, and removes the keys of
// objects that are gone; the keys that did not load stay. All or nothing. Under the module lock.
void save_inventory(CBandwidthManager& manager);

// A key name as an object id: optional "+", decimal digits up to the first non-digit, 32 bits.
std::uint32_t read_object_id(std::u16string_view text);
// 0:0'0",0:0'0": degree, minute and second (0 to 255 each) of the latitude, then of the longitude.
COORDINATES read_coordinates(std::u16string_view text);
// The allocation label sharing the longest start with the text (case-insensitive), the first on a tie.
std::uint8_t read_allocation(std::u16string_view text);
// The inversion label read the same way: "Normal" 0, "Inverted" 1.
std::int32_t read_inversion(std::u16string_view text);
// The display name of a moniker, "(none)" without one.
std::u16string link_text(IMoniker* moniker);
// "(none)" as no moniker, any other text parsed as a display name.
krx::com::com_ptr<IMoniker> read_link(std::u16string_view text);

} // namespace bandwidth
