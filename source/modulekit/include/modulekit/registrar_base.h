// The registrar interface: the replacement values that registration programs expand (%Module%,
// %FriendlyName% ...), added before a program runs.
#pragma once

#include <krx/com/uuid.h>
#include <win/unknwn.h>

inline constexpr IID IID_IRegistrarBase = {
    0xE21F8A85, 0xB05D, 0x4243, {0x81, 0x83, 0xC7, 0xCB, 0x40, 0x55, 0x88, 0xF7}};

struct IRegistrarBase : IUnknown {
    // Appends the pair key -> item; both texts are copied. E_INVALIDARG for a null text, E_OUTOFMEMORY
    // (nothing of the pair kept) when they cannot be copied. Duplicates stay; the first pair added wins.
    STDMETHOD(AddReplacement)(LPCOLESTR key, LPCOLESTR item) = 0;
    // Forgets every pair.
    STDMETHOD(ClearReplacements)() = 0;

protected:
    ~IRegistrarBase() = default;
};

KRX_UUID(IRegistrarBase, IID_IRegistrarBase)
