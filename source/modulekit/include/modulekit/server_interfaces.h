// The service-module contract between the management server and the modules it loads: the three
// interfaces every module's manager object implements, the site the server hands each module at
// Initialize, the reasons of activation and deactivation, and the interface through which the system's
// objects give out the monikers that name them.
#pragma once

#include <krx/com/uuid.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <win/unknwn.h>

inline constexpr IID IID_IServiceControl = {
    0x06B6C589, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
inline constexpr IID IID_IServiceDatabase = {
    0x2B28B912, 0x2A41, 0x4D3E, {0xB2, 0xDD, 0x29, 0x70, 0xF9, 0x0C, 0x83, 0xB6}};
inline constexpr IID IID_IServiceRedundancy = {
    0x233DCE27, 0x7061, 0x405D, {0xBA, 0x6E, 0x4D, 0xB5, 0x34, 0x5C, 0xB9, 0x48}};
inline constexpr IID IID_IServiceSite = {
    0x06B6C58C, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
inline constexpr IID IID_IMonikerSource = {
    0x06B6C598, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

// Why the server activates or deactivates its modules; the labels are what the server logs.
enum SERVICE_DEACTIVATE_REASON : LONG {
    SERVICE_DEACTIVATE_SHUTDOWN = 0,
    SERVICE_DEACTIVATE_BACKUP = 1,
    SERVICE_DEACTIVATE_RESTORE = 2,
    SERVICE_DEACTIVATE_MANUAL_SWITCH = 3,
    SERVICE_DEACTIVATE_AUTOMATIC_SWITCH = 4,
};

// "shutdown", "backup", "restore", "manual switch", "automatic switch"; null for any other value.
inline const char16_t* service_deactivate_reason_label(SERVICE_DEACTIVATE_REASON reason) {
    switch (reason) {
    case SERVICE_DEACTIVATE_SHUTDOWN:
        return u"shutdown";
    case SERVICE_DEACTIVATE_BACKUP:
        return u"backup";
    case SERVICE_DEACTIVATE_RESTORE:
        return u"restore";
    case SERVICE_DEACTIVATE_MANUAL_SWITCH:
        return u"manual switch";
    case SERVICE_DEACTIVATE_AUTOMATIC_SWITCH:
        return u"automatic switch";
    }
    return nullptr;
}

struct IServiceSite;

// The life-cycle steps of a module, in the order the server calls them.
struct IServiceControl : IUnknown {
    // The module keeps the site (with a reference).
    virtual HRESULT Initialize(IServiceSite* site) = 0;
    // The module binds to the other modules through the bind context's "ServiceProvider".
    virtual HRESULT Bind(IBindCtx* bindContext) = 0;
    virtual HRESULT Connect() = 0;
    virtual HRESULT Start() = 0;
    // After Connect for configurations older than 3.2, and after a restore of all modules.
    virtual HRESULT Update() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT Unbind() = 0;
    // The module releases the site.
    virtual HRESULT Terminate() = 0;
    // The site with one reference; S_OK with null before the module has one.
    virtual HRESULT GetSite(IServiceSite** site) = 0;

protected:
    ~IServiceControl() = default;
};

// A module's persistent data.
struct IServiceDatabase : IUnknown {
    virtual HRESULT Load() = 0;
    // Writes the data at the stream's position; System is 1 for a synchronisation or safety copy.
    virtual HRESULT Backup(LONG System, IStream* stream) = 0;
    // Reads back what Backup wrote and leaves the position right after it.
    virtual HRESULT Restore(LONG System, IStream* stream) = 0;
    virtual HRESULT Save() = 0;
    virtual HRESULT Unload() = 0;

protected:
    ~IServiceDatabase() = default;
};

// A module that is the active copy on one server of a redundant group.
struct IServiceRedundancy : IUnknown {
    virtual HRESULT Activate(SERVICE_DEACTIVATE_REASON reason) = 0;
    virtual HRESULT Deactivate(SERVICE_DEACTIVATE_REASON reason) = 0;
    // On a standby server: an update that the same module sent on the active server.
    virtual HRESULT ApplyRedundantUpdate(ULONG cb, BYTE* pb) = 0;

protected:
    ~IServiceRedundancy() = default;
};

// The server's side of one loaded module.
struct IServiceSite : IUnknown {
    // The moniker that names the module on its server.
    virtual HRESULT GetMoniker(IMoniker** ppmk) = 0;
    // QueryInterface of the server's object service; E_UNEXPECTED, ppv unwritten, when the site has none.
    virtual HRESULT GetObjectService(REFIID riid, void** ppv) = 0;
    // Queues an update for the standby servers, tagged with the module's CLSID.
    virtual HRESULT SendRedundantUpdate(ULONG cb, BYTE* pb) = 0;

protected:
    ~IServiceSite() = default;
};

// An object that can name itself.
struct IMonikerSource : IUnknown {
    virtual HRESULT GetMoniker(IMoniker** ppmk) = 0;

protected:
    ~IMonikerSource() = default;
};

KRX_UUID(IServiceControl, IID_IServiceControl)
KRX_UUID(IServiceDatabase, IID_IServiceDatabase)
KRX_UUID(IServiceRedundancy, IID_IServiceRedundancy)
KRX_UUID(IServiceSite, IID_IServiceSite)
KRX_UUID(IMonikerSource, IID_IMonikerSource)
