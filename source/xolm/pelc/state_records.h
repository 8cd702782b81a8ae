// The console's own copies of a modem's state records (KWS_MOD_STATE, KWS_DEMOD_STATE), as the device pages
// keep them when a state change arrives: the plain fields and an independent copy of the Extra block, in
// COM task memory that the copy owns.
#pragma once

#include <Bandwidth/bandwidth_shared.h>

#include <cstddef>

namespace pelc {

// Makes destination an independent copy of source and answers the bytes copied. Size 0 gives size 0 and
// a null pointer, whatever the source's pointer. Destination's previous data is not released (the caller
// frees it first); when memory runs out com::error E_OUTOFMEMORY leaves destination as it was.
ULONG copy_blob(const KWS_EXTRA& source, KWS_EXTRA& destination);

// Task memory of size bytes, zero-filled when asked; com::error E_OUTOFMEMORY when there is none.
void* task_alloc(std::size_t size, bool zeroed);

// The record's Extra data freed, its pointer and size reset (a second free does nothing).
void free_extra(KWS_EXTRA& extra) noexcept;

template <class State>
void free_state(State& record) noexcept {
    free_extra(record.Extra);
}

// Every field zero; Extra size 0 with a null pointer (not freed: free_state first).
template <class State>
void clear_state(State& record) noexcept {
    record = State{};
}

// The plain fields, then an independent copy of Extra. Nothing of destination changes when the copy fails.
template <class State>
void copy_state(const State& source, State& destination) {
    KWS_EXTRA extra{};
    copy_blob(source.Extra, extra);
    destination = source;
    destination.Extra = extra;
}

} // namespace pelc
