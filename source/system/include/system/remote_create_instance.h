// Creation of in-process classes inside the server's process, for clients on other machines.
#pragma once

#include <krx/com/uuid.h>
#include <win/unknwn.h>

inline constexpr IID IID_IRemoteCreateInstance = {
    0x027BAE33, 0x9513, 0x430B, {0xBF, 0x4D, 0x7A, 0x55, 0x7F, 0x89, 0x5C, 0x24}};

struct IRemoteCreateInstance : IUnknown {
    virtual HRESULT CreateInstance(REFCLSID clsid, REFIID riid, void** ppv) = 0;
    virtual HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) = 0;

protected:
    ~IRemoteCreateInstance() = default;
};

KRX_UUID(IRemoteCreateInstance, IID_IRemoteCreateInstance)
