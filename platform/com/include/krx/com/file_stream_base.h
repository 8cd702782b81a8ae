// An IStream over a file handle of the files facility: sequential reading, writing and seeking at the
// handle's file pointer; the other stream methods answer E_NOTIMPL. The object owns the handle and closes
// it when it goes. Streams over files that the system's code offers build on it.
#pragma once

#include <win/objidl.h>

#include <atomic>

namespace krx::com {

class file_stream_base : public IStream {
public:
    // No file yet (INVALID_HANDLE_VALUE) and no reference; the first AddRef is the creator's.
    file_stream_base() = default;
    file_stream_base(const file_stream_base&) = delete;
    file_stream_base& operator=(const file_stream_base&) = delete;

    // A new stream over CreateFileW with exactly these arguments, with one reference. When the file does
    // not open, the failure as an HRESULT (0x80070000 | the Win32 code, which stays the last error) and
    // no object.
    static HRESULT open(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                        DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile,
                        IStream** result);

    // Takes over handle, closing the one held before.
    void attach(HANDLE handle);
    HANDLE handle() const { return m_handle; }

    // IUnknown and IStream only.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // E_UNEXPECTED without a file; a failing call gives 0x80070000 | its Win32 code. Reading at the end
    // is S_OK with 0 bytes.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    // Origins 0, 1, 2 move from the start, the current position, the end; any other gives E_INVALIDARG
    // and leaves the position.
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;

    HRESULT SetSize(ULARGE_INTEGER libNewSize) override;
    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override;
    HRESULT Commit(DWORD grfCommitFlags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    HRESULT Clone(IStream** ppstm) override;

protected:
    // Closes the handle; only Release destroys a stream.
    virtual ~file_stream_base();

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    std::atomic<ULONG> m_references{0};
};

} // namespace krx::com
