// The in-process face of a demodulator that keeps its allocation state itself (the RT3180 demodulators);
// the manager's store keeps that of the legacy ones. Refusals throw not_expected.
#pragma once

#include <Bandwidth/bandwidth_shared.h>

#include <win/unknwn.h>

namespace pel {

// {856238A6-5D6B-49D6-8767-EBE99248507A}
struct IAllocatableDemodulator : IUnknown {
    virtual bool is_available(IKrxAllocator* owner) = 0;
    virtual unsigned failure_count() = 0;
    virtual void allocate(IKrxAllocator* owner) = 0;
    virtual void reserve(IKrxAllocator* owner) = 0;
    virtual void commit(IKrxAllocator* owner) = 0;
    virtual void release(IKrxAllocator* owner) = 0;
};
inline constexpr IID IID_IAllocatableDemodulator = {
    0x856238A6, 0x5D6B, 0x49D6, {0x87, 0x67, 0xEB, 0xE9, 0x92, 0x48, 0x50, 0x7A}};

} // namespace pel
