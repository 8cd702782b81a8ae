// The inventory's objects: the manager, its satellites, their transponders, the transponders' pools and
// the pools' slots. A parent holds one reference on each child in its lists; a child points back at its
// parent without a reference and is valid while that link is set. Every method of an object's own
// interface holds the module lock (the recursive lock of every CComObjectRootGlobalCS object) for its whole
// body, and first checks that the object is still valid.
#pragma once

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/bandwidth_naming.h>
#include <Bandwidth/bandwidth_shared.h>
#include <bandwidth/class_ids.h>
#include <foundation/com/boundary.h>
#include <foundation/error.h>
#include <krx/com/ptr.h>
#include <modulekit/binding_table.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/servprov.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace bandwidth {

class CBandwidthManager;
class CSatellite;
class CTransponder;
class CPool;
class CSlot;
class CAntenna;
class CUpConverter;
class CDownConverter;

} // namespace bandwidth

// The bound classes' names in messages and whether their instances are limited.
#define KRX_BANDWIDTH_BOUND_CLASS(C, limit)                                                                  \
    template <>                                                                                              \
    struct krx::binding_traits<bandwidth::C> {                                                               \
        static constexpr const char* name = #C;                                                              \
        static constexpr bool limited = limit;                                                               \
        static constexpr bool zero_reserved = false;                                                         \
        static std::u16string text(std::uint32_t value) { return krx::binding_number_text(value); }          \
    };
KRX_BANDWIDTH_BOUND_CLASS(CSlot, true)
KRX_BANDWIDTH_BOUND_CLASS(CPool, true)
KRX_BANDWIDTH_BOUND_CLASS(CTransponder, true)
KRX_BANDWIDTH_BOUND_CLASS(CUpConverter, true)
KRX_BANDWIDTH_BOUND_CLASS(CDownConverter, true)
KRX_BANDWIDTH_BOUND_CLASS(CAntenna, false)
KRX_BANDWIDTH_BOUND_CLASS(CSatellite, true)
#undef KRX_BANDWIDTH_BOUND_CLASS

namespace bandwidth {

using krx::binding_table;

inline constexpr const CLSID& CLSID_satellite = class_ids::satellite;
inline constexpr const CLSID& CLSID_transponder = class_ids::transponder;
inline constexpr const CLSID& CLSID_pool = class_ids::pool;
inline constexpr const CLSID& CLSID_Slot = class_ids::slot;

// The module lock, held for the scope.
class module_lock {
public:
    module_lock() { EnterCriticalSection(&krx::com::module_critical_section); }
    ~module_lock() { LeaveCriticalSection(&krx::com::module_critical_section); }
    module_lock(const module_lock&) = delete;
    module_lock& operator=(const module_lock&) = delete;
};

// "The <word>, '<text>' was invalid.": a method called on an object taken out of the tree.
struct invalid_object : error_impl<invalid_object> {
    invalid_object(const char* w, std::u16string t) : word(w), text(std::move(t)) {}
    void write_message(io::text::write_range& out) const noexcept;
    const char* word;
    std::u16string text;
};

// "<child> was not found found inside <parent>\n".
struct object_not_found : error_impl<object_not_found> {
    object_not_found(const char* p, const char* c) : parent(p), child(c) {}
    void write_message(io::text::write_range& out) const noexcept;
    const char* parent;
    const char* child;
};

[[noreturn]] void raise_active_slots();

// An error whose message is a text made for it.
struct text_error : error_impl<text_error> {
    explicit text_error(std::u16string_view t) : text(t) {}
    void write_message(io::text::write_range& out) const noexcept;
    std::u16string text;
};

// The sink calls of an event, queued on the object's own point and then on each ancestor's point of the
// same interface, nearest first. call owns copies of what it passes.
template <class Sink, const IID* piid, class T, class Call>
void post_up(T* object, const Call& call) {
    if constexpr (std::is_base_of_v<IConnectionPointImpl<T, piid>, T>)
        static_cast<IConnectionPointImpl<T, piid>*>(object)->template post<Sink>(Call(call));
    if constexpr (requires { object->parent(); }) {
        if (auto* parent = object->parent())
            post_up<Sink, piid>(parent, call);
    }
}

// IServiceProvider of the inventory's objects: passed on to the server's object service, reached through
// the manager's site; E_UNEXPECTED while the module has no manager or site.
class forwarded_services : public IServiceProvider {
public:
    HRESULT QueryService(REFGUID service, REFIID iid, void** object) override;

protected:
    ~forwarded_services() = default;
};

// What a bound tree object shares: its parent link and its binding number, and the bodies of GetParent,
// ReadData and ReadState of its interface, which hold the module lock, check that the object is valid
// (C::check_valid) and then that the pointer is not null.
template <class C, class P>
class tree_node {
public:
    P* parent() const { return m_parent; }
    void set_parent(P* parent) { m_parent = parent; }
    bool attached() const { return m_parent != nullptr; }
    std::uint32_t binding() const {
        return binding_table<C>::instance().with_lock([this] { return m_binding; });
    }
    void bind_new() {
        m_bound = static_cast<C*>(this);
        m_binding = binding_table<C>::instance().bind_new(m_bound);
        m_in_table = true;
    }
    // Binds the number a stored key names; binding_in_use when another object holds it.
    void bind_as(std::uint32_t value) {
        m_bound = static_cast<C*>(this);
        binding_table<C>::instance().bind(value, m_bound);
        m_binding = value;
        m_in_table = true;
    }
    void unbind() {
        m_in_table = false;
        binding_table<C>::instance().unbind(m_binding);
    }

protected:
    // Releases the object's number when it is still bound, as it was bound, without casting down: C's own
    // destructor has ended here, and a template between C and this node (CConverter) has made the object
    // that template's type again. An object unbound before (a removal, the unload) costs no look-up.
    ~tree_node() {
        if (m_in_table)
            binding_table<C>::instance().release(m_binding, m_bound);
    }

    // The parent, with a reference.
    template <class I>
    HRESULT get_parent(I** parent) const {
        return com::guarded([&] {
            module_lock lock;
            static_cast<const C*>(this)->check_valid();
            if (!parent)
                throw bad_pointer();
            *parent = m_parent;
            (*parent)->AddRef();
        });
    }
    // C::data(), its texts task-allocated.
    template <class Record>
    HRESULT read_data(Record* data) const {
        return com::guarded([&] {
            module_lock lock;
            static_cast<const C*>(this)->check_valid();
            if (!data)
                throw bad_pointer();
            static_cast<const C*>(this)->data().copy_to(*data);
        });
    }
    // C::read_state.
    template <class State>
    HRESULT read_state_to(UINT depth, State* state) {
        return com::guarded([&] {
            module_lock lock;
            static_cast<C*>(this)->check_valid();
            if (!state)
                throw bad_pointer();
            static_cast<C*>(this)->read_state(depth, *state);
        });
    }

    P* m_parent = nullptr;
    std::uint32_t m_binding = 0;

private:
    C* m_bound = nullptr;    // set when bound; no entry of the table is null
    bool m_in_table = false; // bound under m_binding since the last unbind
};

// OnDataChanged(object, data) of the object's events, queued up the tree (post_up) with a copy of the data;
// I is the object's interface.
template <class Sink, const IID* piid, class I, class T, class Data>
void post_data_changed(T* object, const Data& data) {
    struct changed {
        krx::com::com_ptr<I> object;
        Data data;
        HRESULT operator()(Sink* sink) const {
            auto view = data.view();
            return sink->OnDataChanged(object.get(), &view);
        }
    };
    post_up<Sink, piid>(object, changed{object, data});
}

// An enumerator of the objects, each as its interface I, with a reference.
template <class I, class C>
HRESULT enumerate_as(const std::vector<C*>& objects, IEnumUnknown** result) {
    std::vector<IUnknown*> items;
    items.reserve(objects.size());
    for (C* o : objects)
        items.push_back(static_cast<I*>(o));
    return krx::com::create_enumerator(items, result);
}

// The COM identity of an object (null for null).
inline krx::com::com_ptr<IUnknown> identity_of(IUnknown* object) {
    krx::com::com_ptr<IUnknown> unknown;
    if (object)
        object->QueryInterface(IID_IUnknown, unknown.put_void());
    return unknown;
}

// The moniker bw:<type>,<binding> of an object, made by the bandwidth moniker class.
HRESULT make_moniker(HRESULT (ICreateBandwidthMoniker::*create)(std::uint32_t, IMoniker**),
                     std::uint32_t binding, IMoniker** moniker);

// Task-allocated copies for the caller.
LPWSTR task_text(const std::u16string& text);
// Zero-filled; std::bad_alloc when the allocator has no room.
template <class Item>
Item* task_array(std::size_t count) {
    auto* items = static_cast<Item*>(CoTaskMemAlloc(count * sizeof(Item)));
    if (!items)
        throw std::bad_alloc();
    std::memset(static_cast<void*>(items), 0, count * sizeof(Item));
    return items;
}

// Records with owned texts, for the objects' data and the events' copies.
struct satellite_data {
    std::u16string name = u"unnamed";
    std::u16string operator_name = u"not specified";
    std::u16string contact = u"not specified";
    std::int64_t tx_rf_center = 14250000000;
    std::int64_t translation = 2300000000;
    std::int64_t optimal_fit_threshold = 0;
    std::int64_t minimum_fragment_size = 0;
    COORDINATES location{};

    static satellite_data from(const SATELLITEDATA& data);
    // Texts point into this object.
    SATELLITEDATA view() const;
    // Texts task-allocated for the caller.
    void copy_to(SATELLITEDATA& data) const;
};

struct transponder_data {
    std::u16string name = u"transponder";
    RANGE range{-18000000, 18000000};
    std::int64_t translation = 0;
    std::int16_t gain_attenuation = 0;

    static transponder_data from(const TRANSPONDERDATA& data);
    TRANSPONDERDATA view() const;
    void copy_to(TRANSPONDERDATA& data) const;
};

} // namespace bandwidth
