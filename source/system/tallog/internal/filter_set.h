// The filters that a view applies and that an enumerator copies: type, source and time filters, the display
// flag and the plug-in filters a view creates.
//
// Threading: none of its own; used under the module lock.
#pragma once

#include <system/event_log.h>
#include <tallog/event_store.h>

#include <krx/com/ptr.h>

#include <vector>

namespace tallog {

// A plug-in filter and its invert value. An event passes it when FilterEvent answers S_OK and the invert
// value is 0, or answers anything else and the invert value is not 0.
struct plugin_filter {
    krx::com::com_ptr<IUnknown> identity; // the filter's IUnknown, by which clients name it
    krx::com::com_ptr<IEventFilter> filter;
    LONG invert = 0;
};

// Every field of a SYSTEMTIME 0xFFFF: later than any stored time.
inline constexpr SYSTEMTIME latest_systemtime = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

struct filter_set {
    bool display = true;
    std::vector<plugin_filter> plugins;
    bool type_invert = false;
    std::vector<GUID> types;
    bool source_invert = false;
    std::vector<krx::com::com_ptr<IMoniker>> sources;
    SYSTEMTIME start{};
    SYSTEMTIME end = latest_systemtime;

    // Whether the record at position (a record of the working set) passes the end time, the source filter,
    // the type filter and every plug-in filter. The start time acts through the start position of a walk,
    // not here. Errors of reading the record are thrown.
    bool matches(const event_store& store, record_position position) const;

    // A copy for an enumerator: each plug-in filter is its Duplicate, so that the enumerator's walk does not
    // change when a client reconfigures the view's filter object; a filter that cannot be duplicated is
    // shared.
    filter_set snapshot() const;
};

} // namespace tallog
