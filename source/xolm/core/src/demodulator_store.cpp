#include <xolm/core/demodulator_store.h>

#include <xolm/core/device.h>
#include <xolm/core/error.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/switching.h>

#include <foundation/error.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/write_range.h>
#include <modulekit/moniker.h>
#include <modulekit/registry_key.h>
#include <win/combaseapi.h>
#include <win/debug.h>

#include <algorithm>
#include <string>
#include <utility>

namespace tarnwick::demodulator_allocations {

namespace {

using krx::com::com_ptr;
using krx::registry::_key;

constexpr const WCHAR* demodulators_path = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Allocations\\Demodulators";
constexpr const WCHAR* state_names[] = {u"Reserved", u"Commited"};
constexpr std::size_t text_size = 260;

struct entry {
    std::uint32_t state = committed_state;
    com_ptr<IUnknown> owner;
    com_ptr<IMoniker> moniker;
    device_key device;
};

std::vector<entry>& entries() {
    static std::vector<entry> store;
    return store;
}

// The identity of an owner: its IUnknown.
com_ptr<IUnknown> identity(IUnknown* owner) {
    com_ptr<IUnknown> same;
    if (owner)
        owner->QueryInterface(IID_IUnknown, same.put_void());
    return same;
}

bool same_owner(const entry& e, IUnknown* owner) {
    return e.owner.get() == identity(owner).get();
}

entry* find(const device_key& device, std::uint32_t state) {
    for (entry& e : entries()) {
        if (e.state == state && e.device == device)
            return &e;
    }
    return nullptr;
}

entry* find_owned(const device_key& device, IUnknown* owner, std::uint32_t state) {
    entry* e = find(device, state);
    return e && same_owner(*e, owner) ? e : nullptr;
}

// The entry's moniker, asked from its owner the first time; null when neither has one.
IMoniker* moniker_of(entry& e) {
    if (!e.moniker && e.owner) {
        try {
            krx::get_moniker(e.owner, e.moniker.put());
        } catch (const error&) {
            e.moniker.reset();
        }
    }
    return e.moniker.get();
}

std::u16string display_name(IMoniker* moniker) {
    std::u16string text;
    com_ptr<IBindCtx> context;
    LPOLESTR name = nullptr;
    if (moniker && SUCCEEDED(CreateBindCtx(0, context.put())) &&
        SUCCEEDED(moniker->GetDisplayName(context, nullptr, &name)) && name) {
        text = name;
        CoTaskMemFree(name);
    }
    return text;
}

std::u16string key_text(const device_key& device) {
    WCHAR text[text_size];
    io::text::write_range out(text, text_size);
    write_device_key(out, device);
    return text;
}

const WCHAR* state_name(std::uint32_t state) {
    return state_names[state == reserved_state ? 0 : 1];
}

// The key of the state's values, made when missing: for a value to write.
_key state_key(std::uint32_t state) {
    _key demodulators;
    demodulators.create(HKEY_LOCAL_MACHINE, demodulators_path);
    _key sub_key;
    sub_key.create(demodulators, state_name(state));
    return sub_key;
}

// The key of the state's values as it is; false when it does not exist, so that there is nothing in it.
// Reading or deleting makes no key: a start-up that finds none writes nothing.
bool existing_state_key(std::uint32_t state, REGSAM access, _key& out) {
    const std::u16string path = std::u16string(demodulators_path) + u"\\" + state_name(state);
    try {
        out.open(HKEY_LOCAL_MACHINE, path.c_str(), access);
    } catch (const _key::_error& e) {
        if (e.code == ERROR_FILE_NOT_FOUND)
            return false;
        throw;
    }
    return true;
}

void write_value(_key& to, entry& e) {
    std::u16string data = display_name(moniker_of(e));
    if (data.empty())
        data = u"(none)";
    to.set_value(key_text(e.device).c_str(), data.c_str());
}

// One entry's value at once; a failing registry call is dropped (the next module save writes it again).
void store_value(entry& e) {
    try {
        _key to = state_key(e.state);
        write_value(to, e);
    } catch (const error&) {
        OutputDebugStringW(u"demodulator allocation: value not written");
    }
}

void delete_value(const device_key& device, std::uint32_t state) {
    try {
        _key from;
        if (existing_state_key(state, KEY_SET_VALUE, from))
            from.delete_value(key_text(device).c_str(), false);
    } catch (const error&) {
        OutputDebugStringW(u"demodulator allocation: value not deleted");
    }
}

void queue_changed(const device_key& device) {
    if (auto* d = dynamic_cast<device::modem::demodulator::object*>(device::lookup(device)))
        d->allocation_changed();
}

bool is_demodulator_type(std::uint8_t type) {
    return type == 201 || type == 203 || type == 205 || type == 207;
}

// The refusals of a new reservation or allocation of the device.
void check_unallocated(const device_key& device, IUnknown* owner) {
    if (find(device, reserved_state))
        switching::raise_reserved(device, owner);
    if (find(device, committed_state))
        switching::raise_commited(device, owner);
}

void add(const device_key& device, IUnknown* owner, std::uint32_t state) {
    entries().push_back({state, identity(owner), nullptr, device});
    store_value(entries().back());
}

com_ptr<IUnknown> owner_of(const device_key& device, std::uint32_t state) {
    model_guard lock;
    const entry* e = find(device, state);
    return e ? e->owner : nullptr;
}

// The entry of one registry value; false for a value that does not parse.
bool parse_value(const WCHAR* name, const WCHAR* data, entry& out) {
    try {
        io::text::input in(name);
        out.device = read_device_key(in);
        if (in.remaining() != 0)
            return false;
        com::parse_moniker(data, out.moniker.put());
    } catch (const error&) {
        return false;
    }
    return true;
}

void load_state(std::uint32_t state) {
    _key from;
    if (!existing_state_key(state, KEY_READ, from))
        return;
    WCHAR name[text_size];
    WCHAR data[text_size];
    for (DWORD index = 0; from.enum_value_name(index, name, text_size); ++index) {
        entry loaded;
        bool parsed = false;
        try {
            from.query_string(name, data, text_size);
            parsed = parse_value(name, data, loaded);
        } catch (const error&) {
            parsed = false;
        }
        if (!parsed) {
            OutputDebugStringW((std::u16string(u"demodulator allocation skipped: ") + name).c_str());
            continue;
        }
        if (find(loaded.device, committed_state)) {
            OutputDebugStringW((std::u16string(u"demodulator allocation loaded twice: ") + name).c_str());
            continue;
        }
        entries().push_back(std::move(loaded));
    }
}

void bind(entry& e, IBindCtx* context) {
    e.owner.reset();
    if (e.moniker && FAILED(e.moniker->BindToObject(context, nullptr, IID_IUnknown, e.owner.put_void())))
        e.owner.reset();
}

} // namespace

void update(const device_key& device, IUnknown* owner) {
    model_guard lock;
    check_unallocated(device, owner);
    add(device, owner, committed_state);
    queue_changed(device);
}

void reserve(const device_key& device, IUnknown* owner) {
    model_guard lock;
    check_unallocated(device, owner);
    add(device, owner, reserved_state);
}

void commit(const device_key& device, IUnknown* owner) {
    model_guard lock;
    entry* e = find_owned(device, owner, reserved_state);
    if (!e)
        switching::raise_not_reserved(device, owner);
    if (find(device, committed_state))
        switching::raise_commited(device, owner);
    e->state = committed_state;
    store_value(*e);
    delete_value(device, reserved_state);
    queue_changed(device);
}

void release(const device_key& device, IUnknown* owner) {
    model_guard lock;
    if (!is_demodulator_type(device.device_type))
        throw _error(_error::not_a_demodulator);
    entry* e = find_owned(device, owner, reserved_state);
    if (!e)
        e = find_owned(device, owner, committed_state);
    if (!e)
        switching::raise_not_allocated(device, owner);
    delete_value(device, e->state);
    std::vector<entry>& store = entries();
    store.erase(store.begin() + (e - store.data()));
    queue_changed(device);
}

com_ptr<IUnknown> reserved_owner(const device_key& device) {
    return owner_of(device, reserved_state);
}

com_ptr<IUnknown> committed_owner(const device_key& device) {
    return owner_of(device, committed_state);
}

bool is_free(const device_key& device) {
    model_guard lock;
    return !find(device, reserved_state) && !find(device, committed_state);
}

bool is_reserved(const device_key& device) {
    model_guard lock;
    return find(device, reserved_state) != nullptr;
}

bool is_committed(const device_key& device) {
    model_guard lock;
    return find(device, committed_state) != nullptr;
}

bool is_committed_to(const device_key& device, IUnknown* owner) {
    model_guard lock;
    return find_owned(device, owner, committed_state) != nullptr;
}

std::size_t size() {
    model_guard lock;
    return entries().size();
}

void load() {
    model_guard lock;
    load_state(reserved_state);
    load_state(committed_state);
}

void save_all() {
    model_guard lock;
    _key demodulators;
    demodulators.create(HKEY_LOCAL_MACHINE, demodulators_path);
    demodulators.delete_subkeys();
    for (entry& e : entries()) {
        _key to;
        to.create(demodulators, state_name(e.state));
        write_value(to, e);
    }
}

std::vector<demodulator_allocation> backup_entries() {
    model_guard lock;
    std::vector<demodulator_allocation> out;
    out.reserve(entries().size());
    for (entry& e : entries())
        out.push_back({display_name(moniker_of(e)), e.state, e.device.node, e.device.device_type,
                       e.device.device_number});
    return out;
}

void restore(const std::vector<demodulator_allocation>& restored) {
    model_guard lock;
    std::vector<entry> fresh;
    fresh.reserve(restored.size());
    for (const demodulator_allocation& a : restored) {
        entry e;
        e.state = a.state;
        e.device = {a.node, a.device_type, a.device_number};
        if (!a.owner.empty()) {
            try {
                com::parse_moniker(a.owner.c_str(), e.moniker.put());
            } catch (const error&) {
                e.moniker.reset();
            }
        }
        fresh.push_back(std::move(e));
    }
    entries() = std::move(fresh);
}

void bind_owners(IBindCtx* context) {
    model_guard lock;
    for (entry& e : entries()) {
        if (e.moniker)
            bind(e, context);
    }
}

void rebind_owners() {
    model_guard lock;
    com_ptr<IBindCtx> context;
    const bool made = SUCCEEDED(CreateBindCtx(0, context.put()));
    for (entry& e : entries()) {
        if (made)
            bind(e, context);
        else
            e.owner.reset();
    }
}

void release_owners() {
    model_guard lock;
    for (entry& e : entries())
        e.owner.reset();
}

void clear() {
    model_guard lock;
    entries().clear();
}

device_key allocate_free(const std::vector<device_key>& candidates, IUnknown* owner) {
    model_guard lock;
    for (const device_key& key : usable_in_order(candidates)) {
        if (!find(key, reserved_state) && !find(key, committed_state)) {
            update(key, owner);
            return key;
        }
    }
    throw generic_error(u"No free demodulators.");
}

} // namespace tarnwick::demodulator_allocations
