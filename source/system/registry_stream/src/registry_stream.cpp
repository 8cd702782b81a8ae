/*
 * Loads a registry value into memory, serves reads, writes and seeks from that copy, and stores it
 * back when the last reference goes. The two open functions end in the same path: it creates the
 * object, fills the buffer through read_value and only then hands out the interface. Read, Write
 * and Seek share one position, which stays between zero and the buffer's size. A successful Write
 * marks the buffer dirty, and FinalRelease touches the registry only for a dirty read-write
 * stream.
 */
#include <registry_stream/registry_stream.h>

#include <win/format.h>
#include <win/guid.h>

#include <cstring>
#include <new>

namespace krx {

namespace {

// Closes a registry key when the scope ends.
class key_holder {
public:
    key_holder() = default;
    ~key_holder() {
        if (m_key)
            RegCloseKey(m_key);
    }
    key_holder(const key_holder&) = delete;
    key_holder& operator=(const key_holder&) = delete;
    // For one call per holder: a second would overwrite an open key without closing it.
    HKEY* put() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

std::u16string class_key_path(REFCLSID clsid, const WCHAR* sub_key) {
    // A GUID in braces takes 38 characters, plus the terminating null.
    OLECHAR text[39];
    StringFromGUID2(clsid, text, 39);
    if (sub_key && *sub_key)
        return krx::platform::format(u"CLSID\\%ls\\%s", text, sub_key);
    return krx::platform::format(u"CLSID\\%ls", text);
}

// The whole value, or the Win32 code of the failure.
LSTATUS read_value(HKEY key, const WCHAR* name, std::vector<BYTE>& bytes) {
    // The size query and the read are separate calls, so another process can change the value in
    // between; the loop starts over with the new size.
    for (;;) {
        DWORD size = 0;
        LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size);
        if (status != ERROR_SUCCESS)
            return status;
        bytes.resize(size);
        status = RegQueryValueExW(key, name, nullptr, nullptr, bytes.data(), &size);
        if (status == ERROR_MORE_DATA)
            continue; // the value grew in between
        // The value may have shrunk since the size query; the second call reports the bytes really
        // read.
        if (status == ERROR_SUCCESS)
            bytes.resize(size);
        return status;
    }
}

} // namespace

HRESULT registry_stream::open(REFCLSID clsid, const WCHAR* sub_key, const WCHAR* value_name, mode open_mode,
                              IStream** stream) {
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    // Building the path can also run out of memory, outside the other overload's own try block.
    try {
        return open(HKEY_CLASSES_ROOT, class_key_path(clsid, sub_key), value_name, open_mode, stream);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT registry_stream::open(HKEY root, const std::u16string& key_path, const WCHAR* value_name,
                              mode open_mode, IStream** stream) {
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    try {
        CComObject<registry_stream>* object = nullptr;
        if (HRESULT hr = CComObject<registry_stream>::CreateInstance(&object); FAILED(hr))
            return hr;
        // CreateInstance gives an object with no references; this one keeps it alive and destroys
        // it on an early return. It is not dirty then, so nothing is stored.
        krx::com::com_ptr<IStream> held(object);
        object->m_root = root;
        object->m_key_path = key_path;
        object->m_value_name = value_name ? value_name : u"";
        object->m_mode = open_mode;

        key_holder key;
        LSTATUS status = RegOpenKeyExW(root, object->m_key_path.c_str(), 0, KEY_READ, key.put());
        if (status == ERROR_SUCCESS)
            status = read_value(key.get(), value_name, object->m_buffer);
        if (status == ERROR_FILE_NOT_FOUND && open_mode == mode::read_write) {
            // A value deleted between read_value's two queries leaves a buffer already sized,
            // which must not pass for contents.
            object->m_buffer.clear();
            object->m_buffer.reserve(1024);
        } else if (status != ERROR_SUCCESS) {
            return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
        }
        *stream = held.detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void registry_stream::FinalRelease() {
    if (m_mode != mode::read_write || !m_dirty)
        return;
    // Nobody is left to hear of a failure here: the stored value simply stays as it was.
    key_holder key;
    if (RegCreateKeyExW(m_root, m_key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key.get(), m_value_name.c_str(), 0, REG_BINARY, m_buffer.data(),
                   static_cast<DWORD>(m_buffer.size()));
}

HRESULT registry_stream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead)
        *pcbRead = 0;
    if (!pv && cb)
        return E_POINTER;
    // Cannot wrap, since the position never exceeds the size.
    std::size_t left = m_buffer.size() - m_position;
    ULONG count = cb < left ? cb : static_cast<ULONG>(left);
    if (count)
        std::memcpy(pv, m_buffer.data() + m_position, count);
    m_position += count;
    if (pcbRead)
        *pcbRead = count;
    // A short read still delivers its bytes: with 10 bytes held and the position at 8, a request
    // for 4 copies 2 and returns S_FALSE.
    return count < cb ? S_FALSE : S_OK;
}

HRESULT registry_stream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten)
        *pcbWritten = 0;
    if (m_mode != mode::read_write)
        return E_UNEXPECTED;
    if (!pv && cb)
        return E_POINTER;
    try {
        // Grows or cuts the buffer: 2 bytes written at position 4 of 10 leave a size of 6. If
        // memory runs out, contents and position stay as they were.
        m_buffer.resize(m_position + cb);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (cb)
        std::memcpy(m_buffer.data() + m_position, pv, cb);
    m_position += cb;
    // Set for a write of zero bytes too, as that can cut the stream.
    m_dirty = true;
    if (pcbWritten)
        *pcbWritten = cb;
    return S_OK;
}

HRESULT registry_stream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
    LONGLONG base;
    switch (dwOrigin) {
    case STREAM_SEEK_SET:
        base = 0;
        break;
    case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(m_position);
        break;
    case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(m_buffer.size());
        break;
    default:
        return E_INVALIDARG;
    }
    LONGLONG target = 0;
    // The position moves only after these checks. With 10 bytes held, -3 from the end gives 7, 0
    // gives 10 and is allowed, +1 is refused.
    if (__builtin_add_overflow(base, dlibMove.QuadPart, &target) || target < 0 ||
        static_cast<ULONGLONG>(target) > m_buffer.size())
        return E_INVALIDARG;
    m_position = static_cast<std::size_t>(target);
    if (plibNewPosition)
        plibNewPosition->QuadPart = static_cast<ULONGLONG>(target);
    return S_OK;
}

} // namespace krx
