// Encoding and decoding of the argument kinds.
#include "runtime.h"

#include <krx/com/ptr.h>
#include <krx/platform/copy_bytes.h>
#include <win/combaseapi.h>
#include <win/ocidl.h>
#include <win/security.h>

#include <limits>
#include <mutex>

namespace krx::remoting {

namespace {

constexpr std::uint32_t null_count = 0xFFFFFFFFu;
constexpr std::uint8_t reference_null = 0;
constexpr std::uint8_t reference_object = 1;
// A reference passed on by a process that is not the owner, with the token of a reference that it set
// aside at the owner for the receiver to claim.
constexpr std::uint8_t reference_passed = 2;
constexpr std::uint8_t sid_null = 0xFF;
// The bytes of a SID before its sub-authorities.
constexpr std::size_t sid_head = 8;

} // namespace

void* alloc_array(std::size_t count, std::size_t size) {
    void* p = CoTaskMemAlloc(count * size);
    if (p)
        std::memset(p, 0, count * size);
    return p;
}

void writer::put(const GUID& value) {
    put(value.Data1);
    put(value.Data2);
    put(value.Data3);
    put_bytes(value.Data4, sizeof value.Data4);
}

namespace {

struct spare_block {
    std::mutex lock;
    std::vector<std::byte> bytes;
};

spare_block& spare() {
    static auto* block = new spare_block;
    return *block;
}

} // namespace

std::vector<std::byte> runtime::take_spare_filled() {
    std::vector<std::byte> taken;
    spare_block& s = spare();
    std::lock_guard guard(s.lock);
    taken.swap(s.bytes);
    return taken;
}

std::vector<std::byte> runtime::take_spare() {
    std::vector<std::byte> taken = take_spare_filled();
    taken.clear();
    return taken;
}

void runtime::keep_spare(std::vector<std::byte>&& bytes) {
    std::vector<std::byte> given = std::move(bytes);
    bytes.clear();
    if (given.capacity() < spare_least_bytes || given.capacity() > spare_most_bytes)
        return;
    // Its bytes stay as they are: a reader that takes it overwrites them instead of zeroing them first.
    spare_block& s = spare();
    std::lock_guard guard(s.lock);
    if (given.capacity() > s.bytes.capacity())
        s.bytes.swap(given);
}

void writer::put_bytes(const void* data, std::size_t size) {
    auto* p = static_cast<const std::byte*>(data);
    const std::size_t needed = m_bytes.size() + size;
    if (needed > m_bytes.capacity() && needed > runtime::spare_least_bytes &&
        needed <= runtime::spare_most_bytes) {
        // A large piece goes into the kept block when it has the room.
        std::vector<std::byte> room = runtime::take_spare();
        if (room.capacity() >= needed) {
            room.assign(m_bytes.begin(), m_bytes.end());
            m_bytes.swap(room);
        }
        runtime::keep_spare(std::move(room));
    }
    krx::platform::append_bytes(m_bytes, p, size);
}

void writer::put_borrowed_bytes(const void* data, std::size_t size) {
    if (m_borrowed.data || size < runtime::spare_least_bytes) {
        put_bytes(data, size);
        return;
    }
    m_borrowed = {static_cast<const std::byte*>(data), size, m_bytes.size()};
}

void writer::put_array_count(const void* data, std::size_t count) {
    if (!data) {
        put(null_count);
        return;
    }
    if (count >= null_count) {
        fail(E_INVALIDARG);
        return;
    }
    put(static_cast<std::uint32_t>(count));
}

void writer::put_text(const char16_t* text, std::size_t n) {
    if (!text) {
        put(null_count);
        return;
    }
    if (n >= null_count) {
        fail(E_INVALIDARG);
        return;
    }
    put(static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i)
        put(static_cast<std::uint16_t>(text[i]));
}

void writer::put_bstr(const OLECHAR* text) {
    put_text(text, text ? SysStringLen(const_cast<BSTR>(text)) : 0);
}

void writer::put_wstr(const WCHAR* text) {
    put_text(text, text ? std::char_traits<char16_t>::length(text) : 0);
}

void writer::put_sid(const void* sid) {
    if (!sid) {
        put(sid_null);
        return;
    }
    PSID s = const_cast<void*>(sid);
    if (!IsValidSid(s)) {
        fail(E_INVALIDARG);
        return;
    }
    auto* bytes = static_cast<const std::uint8_t*>(sid);
    put(bytes[1]); // the sub-authority count sizes the rest
    put_bytes(bytes, GetLengthSid(s));
}

namespace {

proxy_manager* manager_of(IUnknown* identity) {
    return dynamic_cast<proxy_manager*>(identity);
}

// The interface a reference to a local object names: a sink passed as IUnknown to the connection point
// it is being advised to names the point's events, which it answers, so that the receiver has their proxy
// without asking; else iid.
IID sent_as(IUnknown* identity, const IID& iid) {
    const krx::com::advising* advising = krx::com::advising::current();
    if (!advising || !IsEqualIID(iid, IID_IUnknown) || !advising->sink() ||
        !runtime::find_interface(advising->events()))
        return iid;
    krx::com::com_ptr<IUnknown> sink;
    advising->sink()->QueryInterface(IID_IUnknown, sink.put_void());
    krx::com::com_ptr<IUnknown> events;
    if (sink.get() != identity || FAILED(identity->QueryInterface(advising->events(), events.put_void())) ||
        !events)
        return iid;
    return advising->events();
}

} // namespace

void writer::put_interface(IUnknown* object, const IID& iid) {
    if (!object) {
        put(reference_null);
        return;
    }
    if (!m_via) {
        fail(E_UNEXPECTED);
        return;
    }
    std::uint64_t oid = 0;
    std::string endpoint;
    hand_on_token token{};
    std::uint8_t kind = reference_object;
    krx::com::com_ptr<IUnknown> identity;
    object->QueryInterface(IID_IUnknown, identity.put_void());
    if (!identity) {
        fail(E_NOINTERFACE);
        return;
    }
    if (auto* manager = dynamic_cast<proxy_manager*>(identity.get())) {
        // A proxy travels as the owner's reference, with one of ours that keeps the object alive until the
        // receiver holds it: given back to the owner itself, or set aside at the owner for a third process
        // to claim with the token.
        std::shared_ptr<connection> owner = m_via->shared_from_this();
        if (manager->endpoint() != m_via->peer_endpoint()) {
            kind = reference_passed;
            owner = manager->route();
        }
        // An owner the receiver cannot reach (on this machine, for a receiver on another) is not named.
        endpoint = m_via->wire_name(manager->endpoint());
        HRESULT hr = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
        if (owner && !endpoint.empty() && kind == reference_object) {
            hr = manager->give_ref(*owner);
        } else if (owner && !endpoint.empty()) {
            // Between local processes the owner knows the receiver by the same name, and lets no other
            // process claim it.
            const bool local = !m_via->remote() && !owner->remote() && m_via->named() &&
                               runtime::is_endpoint_path(m_via->peer_endpoint());
            hr = manager->hand_on(*owner, local ? m_via->peer_endpoint() : std::string(), token);
        }
        if (FAILED(hr)) {
            fail(hr);
            return;
        }
        oid = manager->oid();
    } else {
        endpoint = m_via->wire_name(runtime::self_endpoint());
        oid = runtime::export_object(identity.get(), *m_via);
    }
    put(kind);
    put_count(endpoint.size());
    put_bytes(endpoint.data(), endpoint.size());
    put(oid);
    put(kind == reference_object && !manager_of(identity.get()) ? sent_as(identity.get(), iid) : iid);
    if (kind == reference_passed)
        put_bytes(token.data(), token.size());
}

void reader::get(GUID& value) {
    get(value.Data1);
    get(value.Data2);
    get(value.Data3);
    const std::byte* p = take(sizeof value.Data4);
    if (p)
        std::memcpy(value.Data4, p, sizeof value.Data4);
    else
        std::memset(value.Data4, 0, sizeof value.Data4);
}

const std::byte* reader::take(std::size_t n) {
    if (n > m_left) {
        fail();
        return nullptr;
    }
    const std::byte* p = m_data;
    m_data += n;
    m_left -= n;
    return p;
}

std::uint32_t reader::get_count(std::size_t min_wire) {
    std::uint32_t n = 0;
    get(n);
    if (min_wire == 0)
        min_wire = 1;
    if (n > m_left / min_wire) {
        fail();
        return 0;
    }
    return n;
}

std::uint32_t reader::get_array_count(std::size_t min_wire, bool& present) {
    present = false;
    std::uint32_t n = 0;
    get(n);
    if (!ok() || n == null_count)
        return 0;
    if (min_wire == 0)
        min_wire = 1;
    if (n > m_left / min_wire) {
        fail();
        return 0;
    }
    present = true;
    return n;
}

std::vector<char16_t> reader::get_units(bool& present) {
    present = false;
    std::uint32_t n = 0;
    get(n);
    if (!ok() || n == null_count)
        return {};
    if (n > m_left / 2) {
        fail();
        return {};
    }
    std::vector<char16_t> units(n);
    for (auto& u : units) {
        std::uint16_t v = 0;
        get(v);
        u = v;
    }
    present = ok();
    return units;
}

void reader::get_wstr(LPWSTR& text) {
    text = nullptr;
    bool present = false;
    auto units = get_units(present);
    if (!present)
        return;
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((units.size() + 1) * sizeof(WCHAR)));
    if (!p) {
        set_call_error(E_OUTOFMEMORY);
        return;
    }
    std::copy(units.begin(), units.end(), p);
    p[units.size()] = 0;
    text = p;
}

void reader::get_bstr(BSTR& text) {
    text = nullptr;
    bool present = false;
    auto units = get_units(present);
    if (!present)
        return;
    text = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
    if (!text)
        set_call_error(E_OUTOFMEMORY);
}

void reader::get_sid(void*& sid) {
    sid = nullptr;
    std::uint8_t count = 0;
    get(count);
    if (!ok() || count == sid_null)
        return;
    if (count > SID_MAX_SUB_AUTHORITIES) {
        fail();
        return;
    }
    std::size_t size = sid_head + 4u * count;
    const std::byte* p = take(size);
    if (!p)
        return;
    if (std::to_integer<std::uint8_t>(p[1]) != count) {
        fail();
        return;
    }
    void* copy = CoTaskMemAlloc(size);
    if (!copy) {
        set_call_error(E_OUTOFMEMORY);
        return;
    }
    std::memcpy(copy, p, size);
    if (!IsValidSid(copy)) {
        CoTaskMemFree(copy);
        fail();
        return;
    }
    sid = copy;
}

void reader::get_interface(const IID& iid, void** object) {
    *object = nullptr;
    std::uint8_t kind = 0;
    get(kind);
    if (!ok() || kind == reference_null)
        return;
    if ((kind != reference_object && kind != reference_passed) || !m_via) {
        fail();
        return;
    }
    std::uint32_t length = get_count(1);
    const std::byte* text = take(length);
    std::uint64_t oid = 0;
    GUID wire_iid{};
    get(oid);
    get(wire_iid);
    hand_on_token token{};
    if (kind == reference_passed) {
        if (const std::byte* p = take(token.size()))
            std::memcpy(token.data(), p, token.size());
    }
    if (!ok())
        return;
    std::string endpoint = m_via->local_name(std::string(reinterpret_cast<const char*>(text), length));
    if (oid == process_object_id || endpoint.empty()) {
        fail();
        return;
    }
    if (endpoint == runtime::self_endpoint()) {
        // A reference that comes home is the original object, when the sender holds it or shows the token
        // of the process that passed it on. It brought one reference of theirs, given back once the object
        // is held here.
        IUnknown* original = kind == reference_passed ? runtime::exported_object(oid)
                                                      : runtime::exported_object_held_by(oid, *m_via);
        if (original) {
            bool brought = true;
            if (kind == reference_passed)
                brought = runtime::move_exported_ref(oid, token, nullptr);
            else
                runtime::release_exported(oid, 1, *m_via);
            if (!brought) {
                original->Release();
                original = nullptr;
            }
        }
        if (!original) {
            set_call_error(RPC_E_DISCONNECTED);
            return;
        }
        HRESULT hr = original->QueryInterface(iid, object);
        original->Release();
        if (FAILED(hr))
            set_call_error(hr);
        return;
    }
    std::shared_ptr<connection> owner;
    if (kind == reference_object) {
        if (endpoint != m_via->peer_endpoint()) {
            fail();
            return;
        }
        owner = m_via->shared_from_this();
    } else {
        // Passed on by a third process: connect to the owner and claim the reference that came with it.
        if (!m_via->may_connect(endpoint)) {
            fail();
            return;
        }
        owner = runtime::connect_to(endpoint);
        HRESULT hr =
            owner ? runtime::claim_ref(owner, oid, token) : HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
        if (FAILED(hr)) {
            set_call_error(hr);
            return;
        }
    }
    std::uint32_t refs = kind == reference_object ? refs_sent : 1;
    HRESULT hr = runtime::unmarshal_proxy(owner, oid, refs, wire_iid, iid, object,
                                          kind == reference_object ? &m_arrivals : nullptr);
    if (FAILED(hr))
        set_call_error(hr);
}

} // namespace krx::remoting
