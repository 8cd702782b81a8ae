#include "composite_types.h"

#include <foundation/integer.h>

namespace qx520l_ui::qx {

std::size_t time_slot_map::used() const noexcept {
    std::size_t count = 0;
    for (const auto& slot : slots)
        count += slot.value != '0' ? 1 : 0;
    return count;
}

io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out, const time_slot_map& map) {
    return out << integer<unsigned int>{static_cast<unsigned int>(map.used())} << " used timeslots";
}

io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out, const drop_insert& record) {
    using io::text::operator<<;
    out << "DropInfo = " << record.DropInfo << ", DropType = " << record.DropType;
    out << ", InsertInfo = " << record.InsertInfo << ", InsertType = " << record.InsertType;
    return out << ", InternalLoop = " << record.InternalLoop;
}

io::binary::input& operator>>(io::binary::input& in, drop_insert& record) {
    in.read(&record, sizeof record);
    return in;
}

} // namespace qx520l_ui::qx
