// Monikers and bind contexts: IMoniker, IBindCtx, IParseDisplayName, IEnumMoniker, and the calls that make
// bind contexts, parse display names and join monikers into generic composites.
//
// Input texts are LPCOLESTR, so wide literals (u"ServiceProvider") pass without a cast. Texts handed back
// (display names, enumerated keys) come from the task allocator; the caller frees them with CoTaskMemFree.
#pragma once

#include <krx/com/uuid.h>
#include <win/combaseapi.h>
#include <win/error.h>
#include <win/objidl.h>
#include <win/time.h>
#include <win/types.h>

struct IBindCtx;
struct IMoniker;
struct IEnumMoniker;
struct IRunningObjectTable; // no running object table exists in this runtime

// Kinds of system moniker reported by IMoniker::IsSystemMoniker.
inline constexpr DWORD MKSYS_NONE = 0;
inline constexpr DWORD MKSYS_GENERICCOMPOSITE = 1;

// Options a bind context carries for the binds made with it.
struct BIND_OPTS {
    DWORD cbStruct; // size of the record, set by the caller
    DWORD grfFlags;
    DWORD grfMode; // STGM_* access for objects opened by the bind; STGM_READWRITE by default
    DWORD dwTickCountDeadline;
};
using LPBIND_OPTS = BIND_OPTS*;

inline constexpr IID IID_IBindCtx = krx::guid("0000000E-0000-0000-C000-000000000046");
inline constexpr IID IID_IMoniker = krx::guid("0000000F-0000-0000-C000-000000000046");
inline constexpr IID IID_IEnumMoniker = krx::guid("00000102-0000-0000-C000-000000000046");
inline constexpr IID IID_IParseDisplayName = krx::guid("0000011A-0000-0000-C000-000000000046");
// The class of generic composite monikers (IPersist::GetClassID).
inline constexpr CLSID CLSID_CompositeMoniker = krx::guid("00000309-0000-0000-C000-000000000046");

// What one bind operation shares between the monikers it binds: named object parameters, objects kept
// alive until the bind is over, and the bind options. Safe for use from several threads.
struct IBindCtx : IUnknown {
    // Keeps a reference to the object until ReleaseBoundObjects or the end of the bind context.
    virtual HRESULT RegisterObjectBound(IUnknown* punk) = 0;
    // Drops one such reference; MK_E_NOTBOUND when the object was not registered.
    virtual HRESULT RevokeObjectBound(IUnknown* punk) = 0;
    virtual HRESULT ReleaseBoundObjects() = 0;
    // E_INVALIDARG when cbStruct is below sizeof(BIND_OPTS). GetBindOptions fills the fields it knows and
    // sets cbStruct to their size.
    virtual HRESULT SetBindOptions(BIND_OPTS* pbindopts) = 0;
    virtual HRESULT GetBindOptions(BIND_OPTS* pbindopts) = 0;
    // E_NOTIMPL, *pprot null: there is no running object table.
    virtual HRESULT GetRunningObjectTable(IRunningObjectTable** pprot) = 0;
    // Object parameters by name; names compare case-sensitively. Registering a name again replaces the
    // object. GetObjectParam gives E_FAIL for an unknown name; RevokeObjectParam S_FALSE.
    virtual HRESULT RegisterObjectParam(LPCOLESTR pszKey, IUnknown* punk) = 0;
    virtual HRESULT GetObjectParam(LPCOLESTR pszKey, IUnknown** ppunk) = 0;
    // The names registered, in registration order, as a snapshot.
    virtual HRESULT EnumObjectParam(IEnumString** ppenum) = 0;
    virtual HRESULT RevokeObjectParam(LPCOLESTR pszKey) = 0;

protected:
    ~IBindCtx() = default;
};

// A name of an object that can be bound to that object, shown and parsed as text and saved to a stream.
// pmkToLeft is the moniker standing to the left of this one in a composite (null when there is none).
struct IMoniker : IPersistStream {
    virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;
    virtual HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;
    virtual HRESULT Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft,
                           IMoniker** ppmkReduced) = 0;
    // This moniker (left) joined with pmkRight. With fOnlyIfNotGeneric non-zero only a join that is not a
    // generic composite is acceptable; otherwise MK_E_NEEDGENERIC.
    virtual HRESULT ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) = 0;
    virtual HRESULT Enum(BOOL fForward, IEnumMoniker** ppenumMoniker) = 0;
    // S_OK when equal, S_FALSE when not.
    virtual HRESULT IsEqual(IMoniker* pmkOtherMoniker) = 0;
    virtual HRESULT Hash(DWORD* pdwHash) = 0;
    virtual HRESULT IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) = 0;
    virtual HRESULT GetTimeOfLastChange(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) = 0;
    virtual HRESULT Inverse(IMoniker** ppmk) = 0;
    virtual HRESULT CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) = 0;
    virtual HRESULT RelativePathTo(IMoniker* pmkOther, IMoniker** ppmkRelPath) = 0;
    virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;
    // Parses text that follows this moniker's display name into the moniker to join on its right;
    // *pchEaten is the number of characters used.
    virtual HRESULT ParseDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPCOLESTR pszDisplayName,
                                     ULONG* pchEaten, IMoniker** ppmkOut) = 0;
    // S_OK and an MKSYS_* kind for the monikers of the runtime, S_FALSE for others.
    virtual HRESULT IsSystemMoniker(DWORD* pdwMksys) = 0;

protected:
    ~IMoniker() = default;
};

// Turns display names into monikers; class objects implement it so that MkParseDisplayName reaches them
// through the ProgID that begins a display name.
struct IParseDisplayName : IUnknown {
    virtual HRESULT ParseDisplayName(IBindCtx* pbc, LPCOLESTR pszDisplayName, ULONG* pchEaten,
                                     IMoniker** ppmkOut) = 0;

protected:
    ~IParseDisplayName() = default;
};

// Enumerates monikers (the elements of a composite); each one comes with a reference for the caller.
struct IEnumMoniker : IUnknown {
    virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** ppenum) = 0;

protected:
    ~IEnumMoniker() = default;
};

using LPBC = IBindCtx*;
using LPBINDCTX = IBindCtx*;
using LPMONIKER = IMoniker*;
using LPENUMMONIKER = IEnumMoniker*;
using LPPARSEDISPLAYNAME = IParseDisplayName*;

KRX_UUID(IBindCtx, IID_IBindCtx)
KRX_UUID(IMoniker, IID_IMoniker)
KRX_UUID(IEnumMoniker, IID_IEnumMoniker)
KRX_UUID(IParseDisplayName, IID_IParseDisplayName)

// A new bind context with default options and one reference. reserved must be 0 (E_INVALIDARG).
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc);

// Turns a display name into a moniker. The name begins with a ProgID followed by ":"; the class object of
// that ProgID parses as much as it can through IParseDisplayName, then the moniker built so far parses the
// rest piece by piece (IMoniker::ParseDisplayName, no moniker to the left) and each piece is joined on its
// right with ComposeWith. *pchEaten is the number of characters used: all of them on success, where
// parsing stopped on failure. The ProgID is a letter, then letters, digits, "." and "_", at most 39 in
// all. MK_E_SYNTAX when the name has no ProgID prefix, the ProgID is not registered, its class object has
// no IParseDisplayName, or text is left that the moniker refuses (MK_E_SYNTAX or E_NOTIMPL); failures to
// get the class object and other failures of the parsers and of ComposeWith are passed on.
HRESULT MkParseDisplayName(IBindCtx* pbc, LPCOLESTR szUserName, ULONG* pchEaten, IMoniker** ppmk);

// The generic composite of two monikers, left then right; nested composites are flattened into one list
// of elements. A null side gives the other side (with a new reference); both null give E_INVALIDARG.
HRESULT CreateGenericComposite(IMoniker* pmkFirst, IMoniker* pmkRest, IMoniker** ppmkComposite);
