// An IStream over one binary registry value: the whole value is read into memory when the stream opens,
// and a read-write stream that was written to stores its contents back as REG_BINARY when its last
// reference goes (creating the key; a failure there leaves the old value). The event log keeps its
// settings below its class key with it, the console the views' settings below HKEY_CURRENT_USER.
//
// Threading: one user at a time (the event log uses it under its module lock, the console on its UI
// thread).
#pragma once

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/objidl.h>
#include <win/registry.h>

#include <string>
#include <vector>

namespace krx {

class registry_stream : public CComObjectRootEx<CComMultiThreadModel>, public IStream {
public:
    enum class mode { read, read_write };

    BEGIN_COM_MAP(registry_stream)
    COM_INTERFACE_ENTRY(IStream)
    COM_INTERFACE_ENTRY(ISequentialStream)
    END_COM_MAP()

    // Opens HKEY_CLASSES_ROOT\CLSID\{clsid}[\sub_key] and reads value_name whole. A missing key or value
    // gives an empty stream in read-write mode and HRESULT_FROM_WIN32 of the failure in read mode; a
    // failing read of the value gives its error in either mode.
    static HRESULT open(REFCLSID clsid, const WCHAR* sub_key, const WCHAR* value_name, mode open_mode,
                        IStream** stream);
    // The same for root\key_path: a write stream over a missing value starts empty, with room for 1024
    // bytes.
    static HRESULT open(HKEY root, const std::u16string& key_path, const WCHAR* value_name, mode open_mode,
                        IStream** stream);

    void FinalRelease();

    // ISequentialStream
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    // Cuts the stream at the end of what was written.
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

    // IStream
    // E_INVALIDARG for an unknown origin or a position before the start or past the end.
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    HKEY m_root = HKEY_CLASSES_ROOT;
    std::u16string m_key_path;
    std::u16string m_value_name;
    mode m_mode = mode::read;
    std::vector<BYTE> m_buffer; // the stream's bytes; its size is the stream size
    std::size_t m_position = 0;
    bool m_dirty = false;
};

} // namespace krx
