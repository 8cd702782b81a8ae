// The service-module contract as far as the bind context needs it: a module's manager object hands out
// the site that the server gave it. Only the slots used here are declared; the server's interface
// definitions complete them.
#pragma once

#include <modulekit/server_interfaces.h>
#include <krx/com/uuid.h>
#include <win/unknwn.h>

inline constexpr IID IID_IServiceControl = {
    0x06B6C589, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

struct IServiceControl : IUnknown {
    // The site of the module with one reference; S_OK with null before the module has one.
    virtual HRESULT GetSite(IServiceSite** site) = 0;

protected:
    ~IServiceControl() = default;
};

KRX_UUID(IServiceControl, IID_IServiceControl)
