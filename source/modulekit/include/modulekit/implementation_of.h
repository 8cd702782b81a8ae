// The way back from an interface pointer to the object of the module that implements it. A module's own
// objects answer the internal interface below; objects of other modules and proxies do not, so this also
// tells the module's objects apart from others.
#pragma once

#include <krx/com/uuid.h>
#include <win/unknwn.h>

namespace krx {

inline constexpr IID IID_IObjectInternal = {
    0xFB3CDC55, 0xD084, 0x4A19, {0x8B, 0x34, 0x99, 0xEA, 0x79, 0xA8, 0x8B, 0x70}};

struct IObjectInternal : IUnknown {
    // The implementing object, with a reference for the caller.
    virtual HRESULT GetImplementation(void** object) = 0;

protected:
    ~IObjectInternal() = default;
};

// The object behind an interface pointer, through its IObjectInternal; GetImplementation's result is
// returned. E_POINTER for a null pointer; a failed QueryInterface returns its result; one that succeeds
// without an interface throws bad_pointer. *implementation is null unless the object gave one.
HRESULT implementation_of(IUnknown* object, void** implementation);

// The same, for an object the caller knows to be a T.
template <class T>
HRESULT implementation_of(IUnknown* object, T** implementation) {
    return implementation_of(object, reinterpret_cast<void**>(implementation));
}

} // namespace krx

KRX_UUID(krx::IObjectInternal, krx::IID_IObjectInternal)
