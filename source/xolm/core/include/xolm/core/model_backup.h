// The model in the module's registry store and in its backup stream. The model section of the stream, in
// order: format version, settings, configured networks, transponders, nodes with their bodies, MAC
// bindings, demodulator allocations; with the kept format version, then the node keys that did not load
// (a u32 count, then each key's name and tree in the key tree's stream form), and the manager's sections
// end with its own kept part. Integers little-endian, a flag one byte (0x00 set, 0xFF clear), a text a
// 16-bit count then its characters, a node key the unit type then the address least significant byte
// first.
#pragma once

#include <win/objidl.h>

#include <cstdint>

namespace tarnwick::model_backup {

inline constexpr std::uint32_t format_version = 0x00010002;
// The version of a stream that carries what the store kept of keys that did not load; written only when
// there is some, so that a stream without any reads as before.
inline constexpr std::uint32_t kept_format_version = 0x00010003;

// The module save, as one registry transaction: every step or none. The manager's settings and MAC
// bindings, every node key written anew (a removed node leaves none), Transponders emptied, the
// demodulator allocations.
void save_all();

// Writes the model section, with the kept format version when the model kept node keys or manager_keeps;
// whether it did. STG_E_MEDIUMFULL on a short write, the stream's own failure as a COM error.
bool backup(IStream* stream, bool manager_keeps = false);

// Reads a model section into an empty model; whether it was of the kept format version (the manager's
// kept part follows its sections). generic_error "Unrecognized backup verion." for another version, before
// anything else is read; STG_E_INCOMPLETE when the stream ends early: entries are read one by one, so a
// count larger than the stream fails at its end without allocating what the count says. A restore that
// fails leaves what was read so far. The node keys read join those kept (node::keep_restored_keys).
bool restore(IStream* stream);

} // namespace tarnwick::model_backup
