// Writers of change-record fields that the records hand over by the address of the record: the first byte
// read as a device type code, the first 32-bit member read as a signed count.
#pragma once

#include <foundation/io/text/output_stream.h>

namespace pelc {

// The wide label of the code in the device-type table; "(invalid)" for a code without one. io::overflow
// when it does not fit.
io::text::output_stream<WCHAR>& write_unit_type_label(io::text::output_stream<WCHAR>& out,
                                                      const void* record);

// The count in decimal: "-" before the magnitude of a negative count, "0" for zero.
io::text::output_stream<WCHAR>& write_signed_count(io::text::output_stream<WCHAR>& out, const void* record);

} // namespace pelc
