// Streams, persistence and enumerator interfaces of the COM runtime, and the calls over them.
#pragma once

#include <krx/com/uuid.h>
#include <win/error.h>
#include <win/time.h>
#include <win/types.h>

// Seek origins.
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// Access and creation modes of streams.
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_DIRECT = 0x00000000;
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;

// What Stat fills.
inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STATFLAG_NOOPEN = 2;

// Kinds of storage element (STATSTG::type).
inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;
inline constexpr DWORD STGTY_PROPERTY = 4;

// Commit flags.
inline constexpr DWORD STGC_DEFAULT = 0;
inline constexpr DWORD STGC_OVERWRITE = 1;
inline constexpr DWORD STGC_ONLYIFCURRENT = 2;
inline constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;

// Region lock kinds.
inline constexpr DWORD LOCK_WRITE = 1;
inline constexpr DWORD LOCK_EXCLUSIVE = 2;
inline constexpr DWORD LOCK_ONLYONCE = 4;

struct STATSTG {
    LPOLESTR pwcsName; // task memory (CoTaskMemFree) unless STATFLAG_NONAME
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

inline constexpr IID IID_ISequentialStream = krx::guid("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
inline constexpr IID IID_IStream = krx::guid("0000000C-0000-0000-C000-000000000046");
inline constexpr IID IID_IPersist = krx::guid("0000010C-0000-0000-C000-000000000046");
inline constexpr IID IID_IPersistStream = krx::guid("00000109-0000-0000-C000-000000000046");
inline constexpr IID IID_IPersistStreamInit = krx::guid("7FD52380-4E07-101B-AE2D-08002B2EC713");
inline constexpr IID IID_IEnumUnknown = krx::guid("00000100-0000-0000-C000-000000000046");
inline constexpr IID IID_IEnumString = krx::guid("00000101-0000-0000-C000-000000000046");
inline constexpr IID IID_IEnumGUID = krx::guid("0002E000-0000-0000-C000-000000000046");

struct ISequentialStream : IUnknown {
    // A short read (0 bytes at the end) is no failure: S_OK with the count read.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
    virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                           ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    virtual HRESULT Clone(IStream** ppstm) = 0;

protected:
    ~IStream() = default;
};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;

protected:
    ~IPersist() = default;
};

struct IPersistStream : IPersist {
    // S_OK when the object changed since it was last saved, S_FALSE when not.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* pStm) = 0;
    virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) = 0;

protected:
    ~IPersistStream() = default;
};

struct IPersistStreamInit : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* pStm) = 0;
    virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* pCbSize) = 0;
    virtual HRESULT InitNew() = 0;

protected:
    ~IPersistStreamInit() = default;
};

// Enumerators: Next gives up to celt items (S_FALSE when fewer; pceltFetched may be null only when
// celt is 1), Skip passes items (S_FALSE when fewer were left), Reset starts again, Clone gives an
// independent enumerator at the same position.
struct IEnumUnknown : IUnknown {
    virtual HRESULT Next(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumUnknown** ppenum) = 0;

protected:
    ~IEnumUnknown() = default;
};

// Strings come in task memory; the caller frees each with CoTaskMemFree.
struct IEnumString : IUnknown {
    virtual HRESULT Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumString** ppenum) = 0;

protected:
    ~IEnumString() = default;
};

struct IEnumGUID : IUnknown {
    virtual HRESULT Next(ULONG celt, GUID* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumGUID** ppenum) = 0;

protected:
    ~IEnumGUID() = default;
};
using IEnumCLSID = IEnumGUID;
inline constexpr const IID& IID_IEnumCLSID = IID_IEnumGUID;

using LPSTREAM = IStream*;
using LPPERSISTSTREAM = IPersistStream*;
using LPENUMUNKNOWN = IEnumUnknown*;
using LPENUMSTRING = IEnumString*;

KRX_UUID(ISequentialStream, IID_ISequentialStream)
KRX_UUID(IStream, IID_IStream)
KRX_UUID(IPersist, IID_IPersist)
KRX_UUID(IPersistStream, IID_IPersistStream)
KRX_UUID(IPersistStreamInit, IID_IPersistStreamInit)
KRX_UUID(IEnumUnknown, IID_IEnumUnknown)
KRX_UUID(IEnumString, IID_IEnumString)
KRX_UUID(IEnumGUID, IID_IEnumGUID)

// Global memory blocks: our own movable blocks of bytes, reached through GlobalLock. A handle is never the
// data pointer itself (GMEM_FIXED is accepted and behaves like GMEM_MOVEABLE), and blocks always start
// zeroed. A handle that is not a live block fails with ERROR_INVALID_HANDLE.
using HGLOBAL = HANDLE;
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A new block of bytes bytes (0 allowed); null with ERROR_NOT_ENOUGH_MEMORY when memory runs out, or
// ERROR_INVALID_PARAMETER for flags other than the ones above.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's data, valid until the block is resized or freed; every lock counts one.
LPVOID GlobalLock(HGLOBAL mem);
// TRUE while locks remain; FALSE with last error 0 when this was the last one, ERROR_NOT_LOCKED when the
// block was not locked.
BOOL GlobalUnlock(HGLOBAL mem);
// The size asked for at allocation or by the last resize; 0 with the last error set on failure.
SIZE_T GlobalSize(HGLOBAL mem);
// Null once freed; the handle itself when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL mem);

// A stream over a global memory block: the stream's size is the block's, writes past the end grow it. A
// null block makes a new empty one. With deleteOnRelease the block is freed when the stream and its clones
// are gone; otherwise it stays the caller's, who must keep it until then. E_INVALIDARG for a null result or
// a handle that is not a live block. Seeking before the start or from an unknown origin gives
// STG_E_INVALIDFUNCTION; a seek past the end is allowed and a write there zero-fills the gap; a write that
// memory cannot hold gives STG_E_MEDIUMFULL; Stat names nothing; clones share the block, not the position.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
// The block under a stream made by CreateStreamOnHGlobal; E_INVALIDARG for any other stream.
HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);

// Writes the class identifier (16 bytes) at the stream's position.
HRESULT WriteClassStm(IStream* pStm, REFCLSID rclsid);
// Reads it back; STG_E_READFAULT when the stream ends first.
HRESULT ReadClassStm(IStream* pStm, CLSID* pclsid);

// Writes the object's class identifier, then its data (IPersistStream::Save with the dirty flag cleared).
// E_INVALIDARG for a null object or stream; otherwise the first failure of the steps.
HRESULT OleSaveToStream(IPersistStream* pPStm, IStream* pStm);
// Reads a class identifier, creates an object of that class (CoCreateInstance), loads it from what follows
// through its IPersistStream and answers its interface iidInterface. On any failure *ppvObj is null and no
// object is left. E_POINTER for a null ppvObj, E_INVALIDARG for a null stream.
HRESULT OleLoadFromStream(IStream* pStm, REFIID iidInterface, void** ppvObj);
