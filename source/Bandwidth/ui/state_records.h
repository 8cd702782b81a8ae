// Gives back what a server's state record holds: every interface reference and every task allocation,
// at every level, the arrays included. The record is left zeroed.
#pragma once

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/bandwidth_shared.h>
#include <win/combaseapi.h>

namespace bandwidth_console::records {

// Gives back a nested server record from the outside in: a free_state overload releases the
// record's own object, frees its texts, then walks its arrays and calls the overload for each
// element, so one call on a SATELLITESTATE reaches the slots inside its pools. The helpers reset
// each pointer or array they free, so a second call on the same record finds nulls and does
// nothing. Overloads stand innermost first, because a lambda can call just those already declared.
// The owned template ties the call to the end of a scope.
template <class I>
void release(I*& pointer) noexcept {
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

// CoTaskMemFree accepts null, so an absent text needs no test.
inline void free_text(LPWSTR& text) noexcept {
    CoTaskMemFree(text);
    text = nullptr;
}

// Calls each on the elements by reference while the block still exists, then frees the block. A
// count with null Items visits nothing.
template <class Array, class Each>
void free_array(Array& array, Each&& each) noexcept {
    for (UINT i = 0; array.Items && i < array.Count; ++i)
        each(array.Items[i]);
    CoTaskMemFree(array.Items);
    array = {};
}

inline void free_state(SLOTSTATE& s) noexcept {
    release(s.Object);
    release(s.Data.Allocator);
}
inline void free_state(POOLSTATE& s) noexcept {
    release(s.Object);
    free_array(s.Slots, [](SLOTSTATE& slot) { free_state(slot); });
}
inline void free_state(TRANSPONDERSTATE& s) noexcept {
    release(s.Object);
    free_text(s.Data.Name);
    free_array(s.Pools, [](POOLSTATE& pool) { free_state(pool); });
}
inline void free_state(CARRIERSTATE& s) noexcept {
    release(s.Object);
    free_array(s.Modulators, [](IKwsModulator*& m) { release(m); });
    free_array(s.Demodulators, [](IKwsDemodulator*& d) { release(d); });
}
inline void free_state(UPCONVERTERSTATE& up) noexcept {
    release(up.Object);
    free_text(up.Data.Name);
    free_array(up.Modulators, [](IKwsModulator*& m) { release(m); });
}
inline void free_state(DOWNCONVERTERSTATE& down) noexcept {
    release(down.Object);
    free_text(down.Data.Name);
    free_array(down.Demodulators, [](IKwsDemodulator*& d) { release(d); });
}
inline void free_state(ANTENNASTATE& s) noexcept {
    release(s.Object);
    free_text(s.Data.Name);
    free_text(s.Data.Operator);
    free_text(s.Data.Contact);
    // A RANGE holds no references, so the visitor is empty and just the block is freed.
    free_array(s.Data.Visibility, [](RANGE&) {});
    free_array(s.Data.BwRestriction, [](RANGE&) {});
    free_array(s.UpConverters, [](UPCONVERTERSTATE& up) { free_state(up); });
    free_array(s.DownConverters, [](DOWNCONVERTERSTATE& down) { free_state(down); });
}
inline void free_state(ANTENNALINKSTATE& s) noexcept {
    release(s.Object);
    release(s.Data.Antenna0);
    release(s.Data.Antenna1);
    // Modem links have no overload of their own; their three references go here.
    free_array(s.ModemLinks, [](MODEMLINKSTATE& link) {
        release(link.Object);
        release(link.Data.Modulator);
        release(link.Data.Demodulator);
    });
}
inline void free_state(SATELLITESTATE& s) noexcept {
    release(s.Object);
    free_text(s.Data.Name);
    free_text(s.Data.Operator);
    free_text(s.Data.Contact);
    free_array(s.Carriers, [](CARRIERSTATE& c) { free_state(c); });
    free_array(s.Antennas, [](ANTENNASTATE& a) { free_state(a); });
    free_array(s.Transponders, [](TRANSPONDERSTATE& t) { free_state(t); });
    free_array(s.AntennaLinks, [](ANTENNALINKSTATE& l) { free_state(l); });
}

// A state record that gives back what it holds when it goes.
template <class Record>
struct owned {
    // Value-initialised, so a record that was never filled is destroyed harmlessly. Copying is
    // deleted because two copies would release the same references twice.
    Record value{};
    owned() = default;
    owned(const owned&) = delete;
    owned& operator=(const owned&) = delete;
    ~owned() { free_state(value); }
};

} // namespace bandwidth_console::records
