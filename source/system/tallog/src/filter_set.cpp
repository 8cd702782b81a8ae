#include "filter_set.h"

#include <tallog/systemtime_order.h>

#include <algorithm>

namespace tallog {

bool filter_set::matches(const event_store& store, record_position position) const {
    const log_segment& segment = store.segment(position.segment);
    record_header header = segment.read_header(position.offset);
    if (systemtime_greater(header.time, end))
        return false;

    if (!types.empty()) {
        bool found = std::any_of(types.begin(), types.end(),
                                 [&](const GUID& kind) { return IsEqualGUID(kind, header.kind); });
        if (found == type_invert)
            return false;
    }

    if (!sources.empty()) {
        // Only a source filter needs the moniker, which costs an object per record.
        stored_event event;
        segment.read_record(position.offset, event);
        krx::com::com_ptr<IMoniker> moniker = event.load_moniker();
        if (!moniker)
            return false; // an event without a moniker has no source to compare, whatever the invert flag
        bool found =
            std::any_of(sources.begin(), sources.end(), [&](const krx::com::com_ptr<IMoniker>& listed) {
                return listed && moniker->IsEqual(listed.get()) == S_OK;
            });
        if (found == source_invert)
            return false;
    }

    if (!plugins.empty()) {
        // Each filter gets its own copy of the data: the view of the segment must not be written through.
        std::vector<BYTE> data;
        for (const plugin_filter& plugin : plugins) {
            segment.read_data(position.offset, data);
            const bool passed =
                plugin.filter && plugin.filter->FilterEvent(header.kind, static_cast<UINT>(data.size()),
                                                            data.empty() ? nullptr : data.data()) == S_OK;
            if (passed == (plugin.invert != 0))
                return false;
        }
    }
    return true;
}

filter_set filter_set::snapshot() const {
    filter_set copy = *this;
    for (plugin_filter& plugin : copy.plugins) {
        krx::com::com_ptr<IEventFilter> duplicate;
        if (plugin.filter && SUCCEEDED(plugin.filter->Duplicate(IID_IEventFilter, duplicate.put_void())) &&
            duplicate)
            plugin.filter = std::move(duplicate);
    }
    return copy;
}

} // namespace tallog
