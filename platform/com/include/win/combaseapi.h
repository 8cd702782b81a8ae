// The task allocator, and the process's call security (below).
//
// Task memory: memory that crosses an interface boundary (out-parameters, records handed to the caller) is
// allocated here and freed by whoever receives it, in any module of the process.
#pragma once

#include <win/rpcdce.h>
#include <win/types.h>

// A block of at least cb bytes, suitably aligned for any type; a size of 0 gives a valid block of its own.
// Null when the memory cannot be had.
LPVOID CoTaskMemAlloc(SIZE_T cb);
// Resizes a block, keeping its contents up to the smaller size. A null block allocates one; a size of 0
// frees the block and returns null. Null on failure, the block then unchanged and still owned by the caller.
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
// Frees a block of CoTaskMemAlloc or CoTaskMemRealloc; null is allowed.
void CoTaskMemFree(LPVOID pv);

// Process-wide call security.
//
// Every connection of remoting is authenticated whatever the level asked: a local peer by its socket
// credentials, a remote one by TLS with a client certificate, the whole connection encrypted where it
// leaves the machine. So every level up to RPC_C_AUTHN_LEVEL_PKT_PRIVACY is met, and
// RPC_C_AUTHN_LEVEL_NONE (or RPC_C_IMP_LEVEL_ANONYMOUS) never lets an unauthenticated peer reach an object:
// the settings are recorded for the runtime to read (krx/com/security.h) and change nothing else.

// Capabilities of CoInitializeSecurity.
enum EOLE_AUTHENTICATION_CAPABILITIES : DWORD {
    EOAC_NONE = 0x0,
    EOAC_MUTUAL_AUTH = 0x1,
    EOAC_SECURE_REFS = 0x2,
    EOAC_ACCESS_CONTROL = 0x4,
    EOAC_APPID = 0x8,
    EOAC_DYNAMIC = 0x10,
    EOAC_STATIC_CLOAKING = 0x20,
    EOAC_DYNAMIC_CLOAKING = 0x40,
    EOAC_ANY_AUTHORITY = 0x80,
    EOAC_MAKE_FULLSIC = 0x100,
    EOAC_REQUIRE_FULLSIC = 0x200,
    EOAC_AUTO_IMPERSONATE = 0x400,
    EOAC_DEFAULT = 0x800,
    EOAC_DISABLE_AAA = 0x1000,
    EOAC_NO_CUSTOM_MARSHAL = 0x2000,
};

// An authentication service a server registers.
struct SOLE_AUTHENTICATION_SERVICE {
    DWORD dwAuthnSvc;
    DWORD dwAuthzSvc;
    WCHAR* pPrincipalName;
    HRESULT hr;
};

using PSECURITY_DESCRIPTOR = void*;

// Sets the process's call security, once: S_OK the first time, RPC_E_TOO_LATE on every later call.
// E_INVALIDARG, and nothing recorded, for: a reserved pointer that is not null, a level or an
// impersonation level out of range, cAuthSvc below -1, a list of services missing for cAuthSvc > 0 or given
// with -1, capabilities outside EOAC_*, or both cloaking capabilities. What would restrict or change access
// beyond the transports' own authentication is not applied here and so is refused with E_NOTIMPL rather than
// ignored: a security descriptor (pSecDesc), EOAC_APPID, EOAC_ACCESS_CONTROL, and a client authentication
// list (pAuthList). The list of services is accepted: the transports' authentication stands in for each.
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                             SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* pReserved1, DWORD dwAuthnLevel,
                             DWORD dwImpLevel, void* pAuthList, DWORD dwCapabilities, void* pReserved3);
