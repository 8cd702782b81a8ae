// The model in the module's registry store and in its backup stream. The model section of the stream, in
// order: format version, settings, configured networks, transponders, nodes with their bodies, MAC
// bindings, demodulator allocations. Integers little-endian, a flag one byte (0x00 set, 0xFF clear), a
// text a 16-bit count then its characters, a node key the unit type then the address least significant
// byte first.
#pragma once

#include <win/objidl.h>

#include <cstdint>

namespace tarnwick::model_backup {

inline constexpr std::uint32_t format_version = 0x00010002;

// The module save, as one registry transaction: every step or none. The manager's settings and MAC
// bindings, every node key written anew (a removed node leaves none), Transponders emptied, the
// demodulator allocations.
void save_all();

// Writes the model section. STG_E_MEDIUMFULL on a short write, the stream's own failure as a COM error.
void backup(IStream* stream);

// Reads a model section into an empty model. generic_error "Unrecognized backup verion." for another
// version, before anything else is read; STG_E_INCOMPLETE when the stream ends early: entries are read one
// by one, so a count larger than the stream fails at its end without allocating what the count says. A
// restore that fails leaves what was read so far.
void restore(IStream* stream);

} // namespace tarnwick::model_backup
