// The QX520L's and QX520I's drop-and-insert record: two maps of 24 time slots, the framing of each
// direction and the internal loop, 51 bytes as the unit's variables record holds them.
#pragma once

#include "enumerations.h"

#include <foundation/io/binary/input.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/labels/enumeration.h>

#include <cstddef>

namespace qx520l_ui::qx {

// 24 slots, '0' for an unused one; any other byte, one without label included, counts as used.
struct time_slot_map {
    enumeration<dni_time_slot_traits> slots[24];

    std::size_t used() const noexcept;
};

struct drop_insert {
    time_slot_map DropInfo;
    enumeration<dni_type_traits> DropType;
    time_slot_map InsertInfo;
    enumeration<dni_type_traits> InsertType;
    enumeration<dni_loop_traits> InternalLoop;
};
static_assert(sizeof(drop_insert) == 51);

// "3 used timeslots".
io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out, const time_slot_map& map);
// "DropInfo = 3 used timeslots, DropType = T1-ESF, InsertInfo = 0 used timeslots, InsertType = T1-D4,
// InternalLoop = Off"; a byte without label is "(invalid)".
io::text::output_stream<WCHAR>& operator<<(io::text::output_stream<WCHAR>& out, const drop_insert& record);

// The 51 bytes as they come; io::underflow, with nothing read, when fewer remain.
io::binary::input& operator>>(io::binary::input& in, drop_insert& record);

} // namespace qx520l_ui::qx
