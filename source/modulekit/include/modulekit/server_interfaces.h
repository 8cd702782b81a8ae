// What a module uses of the management server: the site the server hands each module at Initialize, and
// the interface through which the system's objects give out the monikers that name them. Only the slots
// that modules call here are declared (and those before them, which fix the layout); the server's
// interface definitions complete them.
#pragma once

#include <krx/com/uuid.h>
#include <win/moniker.h>
#include <win/unknwn.h>

inline constexpr IID IID_IServiceSite = {
    0x06B6C58C, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
inline constexpr IID IID_IMonikerSource = {
    0x06B6C598, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

// The server's side of one loaded module.
struct IServiceSite : IUnknown {
    // The moniker that names the module on its server.
    virtual HRESULT GetMoniker(IMoniker** ppmk) = 0;
    // QueryInterface of the server's object service; E_UNEXPECTED, ppv unwritten, when the site has none.
    virtual HRESULT GetObjectService(REFIID riid, void** ppv) = 0;

protected:
    ~IServiceSite() = default;
};

// An object that can name itself.
struct IMonikerSource : IUnknown {
    virtual HRESULT GetMoniker(IMoniker** ppmk) = 0;

protected:
    ~IMonikerSource() = default;
};

KRX_UUID(IServiceSite, IID_IServiceSite)
KRX_UUID(IMonikerSource, IID_IMonikerSource)
