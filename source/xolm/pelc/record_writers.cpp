/*
 * Prints a field taken from the start of a raw change record, either as a device type label or as
 * a signed decimal count.
 */
#include "record_writers.h"

#include <foundation/integer.h>
#include <foundation/labels/general.h>

#include <cstdint>
#include <cstring>

namespace pelc {

io::text::output_stream<WCHAR>& write_unit_type_label(io::text::output_stream<WCHAR>& out,
                                                      const void* record) {
    // Copying the bytes out lets the record be of any type and alignment; it must hold at least
    // the bytes copied.
    std::uint8_t code = 0;
    std::memcpy(&code, record, sizeof code);
    const WCHAR* label = labels::label_of_code(device_type::options, code);
    return out << (label ? label : u"(invalid)");
}

io::text::output_stream<WCHAR>& write_signed_count(io::text::output_stream<WCHAR>& out, const void* record) {
    std::int32_t count = 0;
    std::memcpy(&count, record, sizeof count);
    return out << integer<int>{count};
}

} // namespace pelc
