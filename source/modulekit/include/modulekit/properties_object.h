// The contract between a property bag and the object properties it creates by class id, in the process of
// the bag: the bag drives IPropertiesObject through its owner's life cycle and hands each object an
// IPropertiesObjectSite, through which the object reaches its owner and its own registry key.
#pragma once

#include <krx/com/uuid.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <win/registry.h>
#include <win/types.h>
#include <win/unknwn.h>

inline constexpr IID IID_IPropertiesObject = {
    0x7DC08FBA, 0xF29C, 0x4829, {0x99, 0xDF, 0x62, 0xEF, 0x3C, 0x73, 0xF4, 0xDD}};
inline constexpr IID IID_IPropertiesObjectSite = {
    0x13ED1631, 0xD4CE, 0x44C3, {0x9D, 0xF8, 0x08, 0x0C, 0xD7, 0x79, 0x66, 0x5E}};

// What an object property's owner offers it.
struct IPropertiesObjectSite : IUnknown {
    // The owner's QueryInterface; E_UNEXPECTED once the site is detached from its owner.
    virtual HRESULT GetOwner(REFIID riid, void** ppv) = 0;
    // The path of the property's own key below HKEY_LOCAL_MACHINE, terminated, in at most size characters.
    virtual HRESULT GetKeyPath(WCHAR* buffer, int size) = 0;

protected:
    ~IPropertiesObjectSite() = default;
};

// An object property. The first slot gives the object its site (null drops it); the eighth is called first
// when the property is removed.
struct IPropertiesObject : IUnknown {
    virtual HRESULT Initialize(IPropertiesObjectSite* site) = 0;
    // The property's own key, open for reading.
    virtual HRESULT Load(HKEY key) = 0;
    virtual HRESULT Bind(IBindCtx* bind_context) = 0;
    virtual HRESULT Connect() = 0;
    virtual HRESULT Start() = 0;
    // The property's own key, open for writing.
    virtual HRESULT Save(HKEY key) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT Remove() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT Unbind() = 0;
    virtual HRESULT Unload() = 0;
    virtual HRESULT Terminate() = 0;
    virtual HRESULT Backup(BOOL system, IStream* stream) = 0;
    virtual HRESULT Restore(BOOL system, IStream* stream) = 0;

protected:
    ~IPropertiesObject() = default;
};

KRX_UUID(IPropertiesObjectSite, IID_IPropertiesObjectSite)
KRX_UUID(IPropertiesObject, IID_IPropertiesObject)
