#include <krx/com/file_stream_base.h>

#include <win/file.h>

#include <new>

namespace krx::com {

namespace {

HRESULT last_error_result() {
    return static_cast<HRESULT>(0x80070000u | GetLastError());
}

bool is_open(HANDLE handle) {
    return handle && handle != INVALID_HANDLE_VALUE;
}

} // namespace

HRESULT file_stream_base::open(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                               SECURITY_ATTRIBUTES* security, DWORD creationDisposition,
                               DWORD flagsAndAttributes, HANDLE templateFile, IStream** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    auto* stream = new (std::nothrow) file_stream_base;
    if (!stream)
        return E_OUTOFMEMORY;
    stream->AddRef();
    HANDLE handle = CreateFileW(fileName, desiredAccess, shareMode, security, creationDisposition,
                                flagsAndAttributes, templateFile);
    if (!is_open(handle)) {
        DWORD code = GetLastError();
        stream->Release();
        SetLastError(code);
        return static_cast<HRESULT>(0x80070000u | code);
    }
    stream->attach(handle);
    *result = stream;
    return S_OK;
}

file_stream_base::~file_stream_base() {
    if (is_open(m_handle))
        CloseHandle(m_handle);
}

void file_stream_base::attach(HANDLE handle) {
    if (is_open(m_handle))
        CloseHandle(m_handle);
    m_handle = handle;
}

HRESULT file_stream_base::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IStream)) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG file_stream_base::AddRef() {
    return ++m_references;
}

ULONG file_stream_base::Release() {
    ULONG count = --m_references;
    if (count == 0)
        delete this;
    return count;
}

HRESULT file_stream_base::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (!is_open(m_handle))
        return E_UNEXPECTED;
    DWORD done = 0;
    if (!ReadFile(m_handle, pv, cb, &done, nullptr))
        return last_error_result();
    if (pcbRead)
        *pcbRead = done;
    return S_OK;
}

HRESULT file_stream_base::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (!is_open(m_handle))
        return E_UNEXPECTED;
    DWORD done = 0;
    if (!WriteFile(m_handle, pv, cb, &done, nullptr))
        return last_error_result();
    if (pcbWritten)
        *pcbWritten = done;
    return S_OK;
}

HRESULT file_stream_base::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
    if (dwOrigin > STREAM_SEEK_END)
        return E_INVALIDARG;
    LONG high = dlibMove.u.HighPart;
    DWORD low = SetFilePointer(m_handle, static_cast<LONG>(dlibMove.u.LowPart), &high, dwOrigin);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        return last_error_result();
    if (plibNewPosition) {
        plibNewPosition->u.LowPart = low;
        plibNewPosition->u.HighPart = static_cast<DWORD>(high);
    }
    return S_OK;
}

HRESULT file_stream_base::SetSize(ULARGE_INTEGER) {
    return E_NOTIMPL;
}
HRESULT file_stream_base::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
    return E_NOTIMPL;
}
HRESULT file_stream_base::Commit(DWORD) {
    return E_NOTIMPL;
}
HRESULT file_stream_base::Revert() {
    return E_NOTIMPL;
}
HRESULT file_stream_base::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return E_NOTIMPL;
}
HRESULT file_stream_base::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return E_NOTIMPL;
}
HRESULT file_stream_base::Stat(STATSTG*, DWORD) {
    return E_NOTIMPL;
}
HRESULT file_stream_base::Clone(IStream**) {
    return E_NOTIMPL;
}

} // namespace krx::com
