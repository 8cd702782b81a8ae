// IServiceProvider: an object hands out services, named by GUID, as interfaces of objects that need
// not be itself.
#pragma once

#include <krx/com/uuid.h>
#include <win/error.h>
#include <win/unknwn.h>

inline constexpr IID IID_IServiceProvider = krx::guid("6D5140C1-7436-11CE-8034-00AA006009FA");

struct IServiceProvider : IUnknown {
    // The service guidService asked for riid; *ppvObject is null on failure.
    virtual HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppvObject) = 0;

    // The same, for the interface type Q.
    template <class Q>
    HRESULT QueryService(REFGUID guidService, Q** pp) {
        return QueryService(guidService, ::krx::com::uuid_of<Q>(), reinterpret_cast<void**>(pp));
    }

protected:
    ~IServiceProvider() = default;
};
using LPSERVICEPROVIDER = IServiceProvider*;

KRX_UUID(IServiceProvider, IID_IServiceProvider)
