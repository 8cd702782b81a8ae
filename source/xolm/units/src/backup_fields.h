// Fields of the unit records in the backup stream besides the stream's own integers and counted texts: a
// flag (one byte, 0x00 set, 0xFF clear; any byte but 0x00 reads as clear) and an allocation link (the
// display name of its allocator's moniker as a counted text; empty for none).
#pragma once

#include "unit_impl.h"

#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

namespace pel {

void write_flag(com::stream_writer& out, bool value);
bool read_flag(com::stream_reader& in);

// The stored moniker's display name; without one, that of the moniker the live allocator reports through
// IMonikerSource (the query's failure is thrown; a failing GetMoniker writes the empty text); else empty.
void write_link(com::stream_writer& out, const allocation_link& link);
// A link holding its moniker only (bound later): none for an empty text or one that begins with "(none)",
// else the parsed display name (MkParseDisplayName's failure thrown). A text of 260 characters or more
// is refused with io::overflow.
allocation_link read_link(com::stream_reader& in);

} // namespace pel
