// What the pieces of COnchannelSubnet share: copies of extras, object identity and the records the
// subnet hands out and posts.
#pragma once

#include "onchannel_subnet.h"

#include <win/objbase.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace onchannel::subnet_detail {

using krx::com::com_ptr;

inline void copy_extra(const std::vector<std::uint8_t>& bytes, KWS_EXTRA& extra) {
    extra = KWS_EXTRA{};
    if (bytes.empty())
        return;
    extra.Data = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
    if (!extra.Data)
        throw std::bad_alloc();
    std::memcpy(extra.Data, bytes.data(), bytes.size());
    extra.Size = static_cast<ULONG>(bytes.size());
}

inline std::vector<std::uint8_t> bytes_of(const KWS_EXTRA& extra) {
    if (!extra.Data || extra.Size == 0)
        return {};
    return {extra.Data, extra.Data + extra.Size};
}

template <class T>
T* referenced(T* object) {
    if (object)
        object->AddRef();
    return object;
}

template <class T>
com_ptr<IUnknown> identity(T* object) {
    com_ptr<IUnknown> unknown;
    if (object)
        object->QueryInterface(IID_IUnknown, unknown.put_void());
    return unknown;
}

template <class T, class U>
bool same_object(T* a, U* b) {
    return identity(a).get() == identity(b).get();
}

// A record freed with its holder.
template <class Record>
struct held_record {
    held_record() = default;
    held_record(const held_record&) = delete;
    held_record& operator=(const held_record&) = delete;
    ~held_record() { free_record(value); }
    Record value{};
};

inline void fill_home(const subnet_state& state, IBS_HOME_STATE& home) {
    copy_extra(state.home_extra, home.Extra);
    home.Power = state.home_power;
    home.BitRate = state.home_bit_rate;
    home.Frequency = state.home_frequency;
    home.Modulator = referenced(state.home_modulator.object());
    home.Demodulator = referenced(state.home_demodulator.object());
}

inline void fill_current(const subnet_state& state, IBS_CURRENT_STATE& current) {
    current.Type = state.type;
    copy_extra(state.extra, current.Extra);
    current.Status = state.status;
    current.BitRate = state.bit_rate;
    current.Bandwidth = state.bandwidth;
    current.Frequency = state.frequency;
    current.Demodulator = referenced(state.primary.object());
}

} // namespace onchannel::subnet_detail
