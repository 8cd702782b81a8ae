// Activation: class objects, creating objects by CLSID, ProgIDs, and the per-thread COM initialisation.
//
// CoGetClassObject looks for a class object in this order, stopping at the first place that has the
// class for the requested context:
//   1. class objects this process registered with CoRegisterClassObject (their context must overlap the
//      requested one; suspended registrations wait for CoResumeClassObject);
//   2. the classes the runtime itself serves (the component categories manager), in process;
//   3. with CLSCTX_INPROC_SERVER: the in-process server named by the default value of
//      HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loaded once through LoadLibraryW and never unloaded,
//      whose DllGetClassObject answers.
// Local and remote servers (other processes and hosts) are not reachable yet: a context that asks only
// for them gives REGDB_E_CLASSNOTREG, and a COSERVERINFO that names another host gives
// HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE).
//
// A class that is not registered gives REGDB_E_CLASSNOTREG. A library that does not load gives
// CO_E_DLLNOTFOUND, one without DllGetClassObject CO_E_ERRORINDLL; both leave error information
// (GetErrorInfo) whose description names the library's path, the symbol and the loader's text.
//
// Activation does not require CoInitializeEx on the calling thread; the initialisation count is kept
// as on Windows for the callers that pair the calls.
#pragma once

#include <krx/com/uuid.h>
#include <win/combaseapi.h>
#include <win/error.h>
#include <win/guid.h>
#include <win/types.h>
#include <win/unknwn.h>

#define STDAPI extern "C" HRESULT
#define STDAPI_(type) extern "C" type

inline constexpr IID IID_IClassFactory = krx::guid("00000001-0000-0000-C000-000000000046");

// What a class object offers to make objects of its class.
struct IClassFactory : IUnknown {
    // A new object, asked for iid. With an outer unknown the object is aggregated and iid must be
    // IID_IUnknown (CLASS_E_NOAGGREGATION otherwise, or when the class cannot be aggregated).
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    // Keeps the server loaded (TRUE) or gives that lock back (FALSE).
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;

KRX_UUID(IClassFactory, IID_IClassFactory)

// Where a class may be served.
enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
    CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
    CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};

// How a class object registered by CoRegisterClassObject is handed out.
enum REGCLS : DWORD {
    REGCLS_SINGLEUSE = 0,      // to one request only, then it is hidden
    REGCLS_MULTIPLEUSE = 1,    // to every request; with CLSCTX_LOCAL_SERVER also in process
    REGCLS_MULTI_SEPARATE = 2, // to every request of the registered context only
    REGCLS_SUSPENDED = 4,      // not before CoResumeClassObject
};

// Concurrency models of CoInitializeEx.
enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

// Authentication for a remote activation; its fields belong to remoting.
struct COAUTHINFO;

// The machine a class is activated on. A null pwszName, "", "localhost", "127.0.0.1" and this
// computer's name mean this machine.
struct COSERVERINFO {
    DWORD dwReserved1;
    LPWSTR pwszName;
    COAUTHINFO* pAuthInfo;
    DWORD dwReserved2;
};

// One interface asked of CoCreateInstanceEx and its answer.
struct MULTI_QI {
    const IID* pIID;
    IUnknown* pItf;
    HRESULT hr;
};

// The entry points of an in-process server, as the runtime calls them.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID iid, LPVOID* object);
using LPFNCANUNLOADNOW = HRESULT (*)();

// Joins the thread to COM. S_OK the first time, S_FALSE again with the same model (each call counts and
// needs its CoUninitialize), RPC_E_CHANGED_MODE for the other model (not counted). E_INVALIDARG when
// pvReserved is not null. The first call of the process starts COM for it: CLSIDFromString takes ProgIDs
// from then on, and activation reaches server processes through the remoting runtime (loaded when the
// program does not link it).
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(LPVOID pvReserved);
// Gives back one count of the thread's initialisation; nothing when the thread has none.
void CoUninitialize();

// The class object of rclsid for riid (see above). E_INVALIDARG for a null ppv.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                         LPVOID* ppv);
// A new object of the class through its IClassFactory. E_POINTER for a null ppv; a class object without
// IClassFactory gives E_NOINTERFACE.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
// A new object on the machine pServerInfo names, asked for every interface of pResults: S_OK when all
// were given, CO_S_NOTALLINTERFACES when some, E_NOINTERFACE when none; each entry gets its own hr and
// interface (or null). A failure to create sets every entry's hr to it. E_INVALIDARG for no entries.
HRESULT CoCreateInstanceEx(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsCtx, COSERVERINFO* pServerInfo,
                           DWORD dwCount, MULTI_QI* pResults);

// Puts an object into its running state. Every object here runs once it exists (a proxy's server runs
// while the proxy is connected), so this is S_OK for any object; E_INVALIDARG for null.
HRESULT OleRun(IUnknown* pUnknown);

// Makes pUnk the class object of rclsid for requests of this process in dwClsContext, with the REGCLS
// flags; *lpdwRegister receives the cookie for CoRevokeClassObject. The object is held until revoked.
// E_INVALIDARG for a null object or cookie pointer.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister);
// Withdraws a registration and releases its object. CO_E_OBJNOTREG for an unknown cookie.
HRESULT CoRevokeClassObject(DWORD dwRegister);
// Makes every suspended registration of the process available.
HRESULT CoResumeClassObject();

// The CLSID of a ProgID: the default value of HKEY_CLASSES_ROOT\<ProgID>\CLSID or, only when the ProgID
// has no such key, that of the ProgID its CurVer value names. CO_E_CLASSSTRING when neither gives a
// CLSID (or the text cannot be a ProgID); E_INVALIDARG for null arguments.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// The ProgID of a class (HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID) in task memory, freed with
// CoTaskMemFree. REGDB_E_CLASSNOTREG when the class has none; E_INVALIDARG for a null result pointer.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
