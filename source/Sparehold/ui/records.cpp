/*
 * Frees what the service's records own and turns their numeric values into list texts. Each clear
 * overload gives up the pointers first and zeroes the whole record last, so clearing a record
 * twice does nothing more the second time. The text functions share one bounds-checked lookup.
 */
#include "records.h"

#include <foundation/error.h>

#include <win/combaseapi.h>

#include <cstring>

namespace sparehold_console {

namespace {

template <class T>
void release(T*& face) noexcept {
    if (face)
        face->Release();
    face = nullptr;
}

// CoTaskMemFree accepts null, so an unset string needs no test.
void free_text(LPWSTR& text) noexcept {
    CoTaskMemFree(text);
    text = nullptr;
}

template <std::size_t N>
const char16_t* text_of(const char16_t* const (&table)[N], LONG value) noexcept {
    // The sign is tested before the cast, which would turn -1 into a huge index. With a table of
    // three, 2 gives the last text and 3 gives "(invalid)".
    if (value < 0 || static_cast<std::size_t>(value) >= N)
        return u"(invalid)";
    return table[value];
}

} // namespace

void clear(REDUNDANCY_STRIP_INFO& info) noexcept {
    free_text(info.Name);
    free_text(info.ReadCommunity);
    free_text(info.WriteCommunity);
    info = {};
}

void clear(REDUNDANCY_STRIP_SETTINGS& settings) noexcept {
    free_text(settings.Name);
    free_text(settings.ReadCommunity);
    free_text(settings.WriteCommunity);
    settings = {};
}

void clear(REDUNDANCY_OUTLET_INFO& info) noexcept {
    release(info.Settings.Group);
    release(info.Settings.Device);
    info = {};
}

// The items' pointers are released while the array still exists; freeing it first would lose them.
// A null array is not walked, whatever Count says.
void clear(REDUNDANCY_OUTLET_LIST& list) noexcept {
    if (list.Items)
        for (ULONG i = 0; i < list.Count; ++i) {
            release(list.Items[i].Outlet);
            clear(list.Items[i].Info);
        }
    CoTaskMemFree(list.Items);
    list = {};
}

// The caller owns the result and frees it with CoTaskMemFree. The size includes the terminator:
// "On" takes (2 + 1) * 2 = 6 bytes.
LPWSTR task_copy(const std::u16string& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!copy)
        throw generic_error(u"unable to allocate memory for text");
    std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

const char16_t* role_text(LONG role) noexcept {
    static constexpr const char16_t* table[] = {u"None", u"Primary", u"Backup"};
    return text_of(table, role);
}

const char16_t* power_text(LONG power) noexcept {
    static constexpr const char16_t* table[] = {u"Unknown", u"On", u"Off"};
    return text_of(table, power);
}

const char16_t* activity_text(LONG activity) noexcept {
    static constexpr const char16_t* table[] = {u"Idle", u"Backup", u"Restore", u"Restoration",
                                                u"Enabling Power"};
    return text_of(table, activity);
}

const char16_t* device_status_text(LONG status) noexcept {
    static constexpr const char16_t* table[] = {u"Unknown", u"Faulted", u"Ok"};
    return text_of(table, status);
}

} // namespace sparehold_console
