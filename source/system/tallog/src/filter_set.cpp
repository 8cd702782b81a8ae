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
    return true;
}

} // namespace tallog
