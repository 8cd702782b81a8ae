// The bytes of a call: little-endian numbers, length-prefixed texts and arrays. A reader never trusts a
// count: every count is checked against the bytes left before anything is allocated, and a failed read
// marks the reader as failed (the message is then malformed and its connection is closed).
#pragma once

#include <win/error.h>
#include <win/oleauto.h>
#include <win/guid.h>
#include <win/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

struct IUnknown;
struct IMoniker;

namespace krx::remoting {

class connection;
struct arrival_group;

// The largest message either side sends or accepts.
inline constexpr std::size_t max_message_bytes = 64u << 20;
// The most bytes one byte-buffer argument carries, so that its message (and its reply) stays below the
// largest.
inline constexpr std::size_t max_byte_buffer = max_message_bytes / 2;

class writer {
public:
    explicit writer(connection* via = nullptr) : m_via(via) {}

    template <class T>
    requires std::is_arithmetic_v<T>
    void put(T value) {
        if constexpr (std::is_floating_point_v<T>) {
            using bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
            bits b;
            std::memcpy(&b, &value, sizeof b);
            put(b);
        } else {
            using U = std::make_unsigned_t<T>;
            U u = static_cast<U>(value);
            for (std::size_t i = 0; i < sizeof(T); ++i)
                m_bytes.push_back(static_cast<std::byte>((u >> (8 * i)) & 0xFF));
        }
    }
    void put(const GUID& value);
    void put_bytes(const void* data, std::size_t size);
    // The same bytes, sent from data itself rather than copied: data must stay until the message is sent
    // (a proxy's [in] buffer, which the call sends before it returns). One such piece per message; another
    // one, or a small one, is copied.
    void put_borrowed_bytes(const void* data, std::size_t size);
    // A text of n UTF-16 units; null is kept apart from empty.
    void put_text(const char16_t* text, std::size_t n);
    void put_bstr(const OLECHAR* text);
    void put_wstr(const WCHAR* text);
    // A SID sized by its own sub-authority count; null allowed. A SID that is not valid fails the writer
    // with E_INVALIDARG.
    void put_sid(const void* sid);
    // An interface pointer as a reference to its owner (null allowed); needs a writer made for a connection.
    void put_interface(IUnknown* object, const IID& iid);
    void put_count(std::size_t count) { put(static_cast<std::uint32_t>(count)); }
    // The count of the counted array at data, null kept apart from empty: an allocated empty block arrives
    // as one.
    void put_array_count(const void* data, std::size_t count);

    // The first failure while writing (S_OK when none); the message is then not sent.
    HRESULT status() const { return m_status; }
    void fail(HRESULT hr) {
        if (m_status == S_OK)
            m_status = hr;
    }
    std::vector<std::byte>& bytes() { return m_bytes; }
    connection* via() const { return m_via; }

    // The piece put_borrowed_bytes left out of bytes(): size bytes at data that belong at offset at.
    struct borrowed_piece {
        const std::byte* data = nullptr;
        std::size_t size = 0;
        std::size_t at = 0;
    };
    const borrowed_piece& borrowed() const { return m_borrowed; }

private:
    std::vector<std::byte> m_bytes;
    borrowed_piece m_borrowed;
    connection* m_via;
    HRESULT m_status = S_OK;
};

class reader {
public:
    reader(const std::byte* data, std::size_t size, connection* via = nullptr)
        : m_data(data), m_left(size), m_via(via) {}

    template <class T>
    requires std::is_arithmetic_v<T>
    void get(T& value) {
        value = T{};
        if constexpr (std::is_floating_point_v<T>) {
            using bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
            bits b;
            get(b);
            std::memcpy(&value, &b, sizeof b);
        } else {
            const std::byte* p = take(sizeof(T));
            if (!p)
                return;
            using U = std::make_unsigned_t<T>;
            U u = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i)
                u = static_cast<U>(u | (static_cast<U>(std::to_integer<std::uint8_t>(p[i])) << (8 * i)));
            value = static_cast<T>(u);
        }
    }
    void get(GUID& value);
    // The bytes of the next n, or null (and failed) when fewer are left.
    const std::byte* take(std::size_t n);
    // A text in task memory or as a BSTR; null on the wire gives null.
    void get_wstr(LPWSTR& text);
    void get_bstr(BSTR& text);
    // A SID in task memory (CoTaskMemFree); null on the wire gives null.
    void get_sid(void*& sid);
    // An interface pointer, given with one reference; null on the wire gives null.
    void get_interface(const IID& iid, void** object);
    // An element count, failed when count elements of at least min_wire bytes each cannot follow.
    std::uint32_t get_count(std::size_t min_wire);
    // The count of a counted array, as get_count; present is false for a null array (count 0).
    std::uint32_t get_array_count(std::size_t min_wire, bool& present);

    void fail(HRESULT hr = HRESULT_FROM_WIN32(RPC_S_CALL_FAILED)) {
        if (m_status == S_OK)
            m_status = hr;
        m_left = 0;
    }
    bool ok() const { return m_status == S_OK; }
    HRESULT status() const { return m_status; }
    // A failure that is no fault of the message (an object gone, memory short): the call fails with it.
    void set_call_error(HRESULT hr) {
        if (m_call_status == S_OK)
            m_call_status = hr;
    }
    HRESULT call_status() const { return m_call_status; }
    // True when every byte was read and nothing failed.
    bool finish() {
        if (m_left != 0)
            fail();
        return ok();
    }
    std::size_t left() const { return m_left; }
    connection* via() const { return m_via; }

private:
    std::vector<char16_t> get_units(bool& present);

    const std::byte* m_data;
    std::size_t m_left;
    connection* m_via;
    HRESULT m_status = S_OK;
    HRESULT m_call_status = S_OK;
    // The objects new to this process that this message brought, asked together later.
    std::shared_ptr<arrival_group> m_arrivals;
};

// The value kinds that records and arrays are made of. The generator adds put/get/release for its records
// next to these.
template <class T>
requires std::is_arithmetic_v<T>
inline void put(writer& w, T v) {
    w.put(v);
}
template <class T>
requires std::is_arithmetic_v<T>
inline void get(reader& r, T& v) {
    r.get(v);
}
template <class T>
requires std::is_arithmetic_v<T>
inline void release(T&) {}
inline void put(writer& w, const GUID& v) {
    w.put(v);
}
inline void get(reader& r, GUID& v) {
    r.get(v);
}
inline void release(GUID&) {}

// A moniker travels by value: its class id and what its IPersistStream::Save writes (a generic
// composite as its elements, each so), and the receiver makes a new in-process moniker of that class
// (CoCreateInstance, CLSCTX_INPROC_SERVER) and loads it. A moniker that cannot be saved fails the writer;
// a class the receiver cannot make fails the call with the reason (REGDB_E_CLASSNOTREG for an unknown
// class), never the connection. Null allowed. release drops the reference and nulls the pointer.
inline constexpr std::size_t max_moniker_bytes = 1u << 20;
void put(writer& w, IMoniker* v);
void get(reader& r, IMoniker*& v);
void release(IMoniker*& v);

// Task memory for count elements of size bytes each, zeroed (an empty block for 0 elements); null when it
// cannot be had.
void* alloc_array(std::size_t count, std::size_t size);

} // namespace krx::remoting
