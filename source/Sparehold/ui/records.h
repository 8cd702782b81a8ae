// What the console plug-in reads from the device redundancy service, owned: the records' strings, arrays and
// interface pointers freed or released by their holders, and the value texts the lists show.
#pragma once

#include <Sparehold/sparehold.h>

#include <win/types.h>

#include <string>

namespace sparehold_console {

// Frees the three strings and zeroes every field.
void clear(REDUNDANCY_STRIP_INFO& info) noexcept;
void clear(REDUNDANCY_STRIP_SETTINGS& settings) noexcept;
// Releases the group and the device moniker and zeroes every field.
void clear(REDUNDANCY_OUTLET_INFO& info) noexcept;
// Releases every item's outlet and info, frees the array, zeroes the count.
void clear(REDUNDANCY_OUTLET_LIST& list) noexcept;

// A task-allocator copy of text; out_of_memory when none can be had.
LPWSTR task_copy(const std::u16string& text);

// The value texts of the outlet list; "(invalid)" for a value outside the table.
const char16_t* role_text(LONG role) noexcept;
const char16_t* power_text(LONG power) noexcept;
const char16_t* activity_text(LONG activity) noexcept;
const char16_t* device_status_text(LONG status) noexcept;

// The power strip types in combo order, the index being the value.
inline constexpr const char16_t* strip_type_texts[] = {u"Unknown", u"Sentry3", u"APC"};

} // namespace sparehold_console
