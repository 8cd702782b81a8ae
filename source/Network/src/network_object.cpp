/*
 * Implements the part that networks, groups and sites share: a name, a list of items stored by
 * moniker, a property bag and alarm counts. Loading or restoring yields monikers only; binding
 * turns them into objects, connecting reads alarm counts and subscribes to changes, and
 * disconnecting and unbinding undo this in that order. Alarm changes are found by comparing counts
 * over the whole network before and after a change, then reported from the changed object up
 * through its parents. Stored data that could not be loaded or is not known is held in m_kept and
 * written back beside the live data. The step, load and save methods take no lock themselves.
 */
#include "containers.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <modulekit/moniker.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/combaseapi.h>
#include <win/debug.h>
#include <win/moniker.h>

#include <algorithm>
#include <cstring>

namespace network {

// Positive counts add up; a negative count is a mark that ranks above 0 and below anything
// positive, and is never summed. So -1 with 3 gives 3, 2 with -1 gives 2, 0 with -5 gives -1, and
// -1 with -1 stays -1.
LONG combine_alarms(LONG total, LONG count) {
    if (count > 0)
        return total < 0 ? count : total + count;
    if (count < 0)
        return total == 0 ? -1 : total;
    return total;
}

// Null passes, as it stands for no name. 259 characters and the terminator just fill the
// 260-character buffers that load_own and restore_own read names into.
void check_name(const WCHAR* name) {
    if (name && std::u16string_view(name).size() > max_item_text)
        throw generic_error(u"The name is longer than 259 characters.");
}

std::u16string number_text(std::uint32_t number) {
    std::u16string text;
    // The loop runs at least once so that 0 becomes "0" and not an empty text, which the save
    // methods would take for a missing path. Digits come out lowest first and go in at the front:
    // 305 grows as "5", "05", "305".
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + number % 10));
        number /= 10;
    } while (number);
    return text;
}

// A null moniker gives an empty text, which backup_own writes and restore_own reads back as an
// entry without a moniker. The text from GetDisplayName belongs to the caller and is freed here.
std::u16string display_name(IMoniker* moniker) {
    if (!moniker)
        return {};
    krx::com::com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    LPOLESTR text = nullptr;
    com::check(moniker->GetDisplayName(context.get(), nullptr, &text));
    std::u16string result = text ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    return result;
}

namespace {

// The moniker an entry is stored with: its own, else the one its object gives, else none.
krx::com::com_ptr<IMoniker> stored_moniker(const item_entry& entry) {
    if (entry.moniker)
        return entry.moniker;
    krx::com::com_ptr<IMoniker> moniker;
    if (entry.object)
        com::check(krx::get_moniker(entry.object.get(), moniker.put()));
    return moniker;
}

std::u16string item_text(const item_entry& entry) {
    krx::com::com_ptr<IMoniker> moniker = stored_moniker(entry);
    return moniker ? display_name(moniker.get()) : std::u16string(u"(none)");
}

// Two interface pointers of one object may differ, but its IUnknown is always the same pointer, so
// entries and alarms are stored and compared by it.
krx::com::com_ptr<IUnknown> identity_of(IUnknown* object) {
    krx::com::com_ptr<IUnknown> identity;
    com::check(object->QueryInterface(IID_IUnknown, identity.put_void()));
    return identity;
}

} // namespace

// IProperties.

HRESULT network_object::IsValueProperty(REFGUID guid) {
    module_guard lock;
    // S_FALSE counts as success for SUCCEEDED, so callers must compare with S_OK; the same goes
    // for the two queries below.
    return m_bag.has(guid, value_property) ? S_OK : S_FALSE;
}

HRESULT network_object::IsLinkProperty(REFGUID guid) {
    module_guard lock;
    return m_bag.has(guid, link_property) ? S_OK : S_FALSE;
}

HRESULT network_object::IsObjectProperty(REFGUID guid) {
    module_guard lock;
    return m_bag.has(guid, object_property) ? S_OK : S_FALSE;
}

HRESULT network_object::GetValueSize(REFGUID guid, ULONG* size) {
    return com::guarded([&] {
        if (!size)
            throw bad_pointer();
        module_guard lock;
        *size = m_bag.value_size(guid);
    });
}

HRESULT network_object::GetValue(REFGUID guid, ULONG cb, BYTE* buffer) {
    return com::guarded([&] {
        module_guard lock;
        m_bag.get_value(guid, cb, buffer);
    });
}

HRESULT network_object::GetValueBlob(REFGUID guid, BLOB* blob) {
    return com::guarded([&]() -> HRESULT {
        if (!blob)
            throw bad_pointer();
        module_guard lock;
        // A reference into the bag, not a copy, so the bytes must be copied out while the lock is
        // held.
        const std::vector<BYTE>& bytes = m_bag.value_of(guid);
        // At least one byte is allocated, so an empty value still yields a pointer that is not
        // null, with cbSize 0. The caller owns the block and frees it with CoTaskMemFree.
        auto* copy = static_cast<BYTE*>(CoTaskMemAlloc(bytes.empty() ? 1 : bytes.size()));
        if (!copy)
            return E_OUTOFMEMORY;
        if (!bytes.empty())
            std::memcpy(copy, bytes.data(), bytes.size());
        blob->cbSize = static_cast<ULONG>(bytes.size());
        blob->pBlobData = copy;
        return S_OK;
    });
}

HRESULT network_object::SetValue(REFGUID guid, ULONG cb, BYTE* bytes) {
    return com::guarded([&] {
        // Null bytes are fine for an empty value, that is when cb is 0.
        if (!bytes && cb)
            throw bad_pointer();
        module_guard lock;
        // The bag holds the entry from here on, also when its store fails.
        try {
            m_bag.set_value(guid, cb, bytes);
        } catch (...) {
            // If the bag took the entry before the error, the live property replaces the kept
            // stored one, which must go. If the bag did not take it, the kept copy is all there is
            // and stays.
            if (m_bag.entries().count(guid))
                forget_kept_property(guid);
            throw;
        }
        forget_kept_property(guid);
        // Reached only when the bag call succeeded, so a failed set announces nothing.
        fire_property_modified(identity(), guid);
    });
}

HRESULT network_object::GetObject(REFGUID guid, REFIID riid, void** ppv) {
    return com::guarded([&] {
        module_guard lock;
        return m_bag.get_object(guid, riid, ppv);
    });
}

HRESULT network_object::CreateObject(REFGUID guid, REFCLSID clsid) {
    return com::guarded([&] {
        module_guard lock;
        try {
            m_bag.create_object(guid, clsid);
        } catch (...) {
            // The same rule as in SetValue: the kept copy goes as soon as the bag holds the
            // property, even if creation then failed.
            if (m_bag.entries().count(guid))
                forget_kept_property(guid);
            throw;
        }
        forget_kept_property(guid);
    });
}

HRESULT network_object::RemoveProperty(REFGUID guid) {
    return com::guarded([&] {
        module_guard lock;
        m_bag.remove_property(guid);
    });
}

// Alarms.

HRESULT network_object::GetAlarmCount(LONG* count) {
    if (!count)
        return E_POINTER;
    module_guard lock;
    *count = alarm_total();
    return S_OK;
}

// Covers only the items directly in this object; alarm_total is where a container adds its
// children.
LONG network_object::own_alarm_total() const {
    LONG total = 0;
    for (const alarm_source& source : m_alarms)
        total = combine_alarms(total, source.count);
    return total;
}

// Called by the items that add_entry and connect_own subscribed to. S_OK is returned whatever
// happens, so an error here never reaches the item that reported. A source that matches no stored
// identity changes nothing.
HRESULT network_object::AlarmCountChanged(IUnknown* source, LONG count) {
    com::ignore_errors([&] {
        module_guard lock;
        CNetwork* owner = network();
        // An event can still arrive when the object no longer belongs to a network; it is dropped.
        if (!owner)
            return;
        // Must be taken before the count is stored, or before and after would be equal and nothing
        // would be reported.
        alarm_snapshot snapshot(owner);
        auto it = std::find_if(m_alarms.begin(), m_alarms.end(),
                               [&](const alarm_source& s) { return s.identity.get() == source; });
        if (it != m_alarms.end())
            it->count = count;
        snapshot.fire();
    });
    return S_OK;
}

// Posts at this object and then at each parent, with source still naming where the change began: a
// change in a site inside a group is posted at the site, the group and the network.
void network_object::fire_property_modified(IUnknown* source, const GUID& guid) {
    for (network_object* object = this; object; object = object->parent_object())
        object->post_property_modified(source, guid);
}

void network_object::fire_alarm_count_changed(IUnknown* source, LONG count) {
    for (network_object* object = this; object; object = object->parent_object())
        object->post_alarm_count_changed(source, count);
}

// Remembers counts by position in containers(), not by object, so snapshot and fire belong within
// one hold of the module lock.
alarm_snapshot::alarm_snapshot(CNetwork* network) : m_network(network) {
    for (network_object* container : network->containers())
        m_counts.push_back(container->alarm_total());
}

void alarm_snapshot::fire() {
    std::vector<network_object*> containers = m_network->containers();
    // If a container came or went in between, the positions no longer match and nothing is
    // reported. Changes to items leave the number of containers alone.
    if (containers.size() != m_counts.size())
        return;
    std::vector<LONG> now;
    now.reserve(containers.size());
    for (network_object* container : containers)
        now.push_back(container->alarm_total());
    auto fire_at = [&](std::size_t position) {
        if (now[position] != m_counts[position])
            containers[position]->fire_alarm_count_changed(containers[position]->identity(), now[position]);
    };
    // Positions: 0 the network, then its own sites, then each group followed by its sites.
    std::size_t position = 1;
    for (std::size_t i = 0; i < m_network->m_sites.size(); ++i)
        fire_at(position++);
    for (const auto& group : m_network->m_groups) {
        // The group's position is set aside so that its sites are reported first. With one direct
        // site and one group of two sites, the positions are reported in the order 1, 3, 4, 2, 0:
        // children before parents and the network last.
        std::size_t group_position = position++;
        for (std::size_t i = 0; i < group->m_sites.size(); ++i)
            fire_at(position++);
        fire_at(group_position);
    }
    fire_at(0);
}

// Items.

bool network_object::holds_item(IUnknown* identity) const {
    // Compares pointers, so it needs the IUnknown identity and cannot find an item whose entry is
    // not bound.
    return std::any_of(m_items.begin(), m_items.end(),
                       [&](const item_entry& entry) { return entry.object.get() == identity; });
}

void network_object::check_insertable(IUnknown* item) {
    CNetwork* owner = network();
    // The whole network is asked, not just this object, since an item may sit only once in a
    // network. An object outside any network accepts nothing.
    if (!owner || !owner->insertable(item))
        throw generic_error(u"This item cannot be inserted");
}

void network_object::add_entry(IUnknown* item, bool connected) {
    item_entry entry;
    entry.object = identity_of(item);
    krx::com::com_ptr<IMonikerSource> source;
    com::check(item->QueryInterface(IID_IMonikerSource, source.put_void()));
    com::check(source->GetMoniker(entry.moniker.put()));
    // Identity and moniker are both in hand by now, so an item that fails to give either leaves
    // the list unchanged.
    m_items.push_back(entry);
    krx::com::com_ptr<IAlarmStatus> status;
    // An item without alarm status is complete at this point and simply has no alarm source.
    if (FAILED(item->QueryInterface(IID_IAlarmStatus, status.put_void())) || !status)
        return;
    alarm_source alarm;
    alarm.status = status;
    alarm.identity = entry.object;
    m_alarms.push_back(alarm);
    // When the object is not connected, count and subscription are left to connect_own.
    if (!connected)
        return;
    alarm_source& added = m_alarms.back();
    com::check(status->GetAlarmCount(&added.count));
    DWORD cookie = 0;
    // A failed subscription is tolerated: the count read above stays and cookie 0 tells the later
    // steps that there is nothing to end.
    if (SUCCEEDED(AtlAdvise(item, static_cast<IAlarmStatusEvents*>(this), IID_IAlarmStatusEvents, &cookie)))
        m_alarms.back().cookie = cookie;
}

void network_object::remove_entry(IUnknown* item) {
    krx::com::com_ptr<IUnknown> identity = identity_of(item);
    krx::com::com_ptr<IMoniker> moniker;
    com::check(krx::get_moniker(item, moniker.put()));
    // The alarm source is found by object identity, while the entry below is found by moniker. The
    // subscription must end before the source is erased, since its cookie is lost with it.
    auto alarm = std::find_if(m_alarms.begin(), m_alarms.end(),
                              [&](const alarm_source& s) { return s.identity.get() == identity.get(); });
    if (alarm != m_alarms.end()) {
        if (alarm->cookie)
            AtlUnadvise(alarm->identity.get(), IID_IAlarmStatusEvents, alarm->cookie);
        m_alarms.erase(alarm);
    }
    // IsEqual answers S_FALSE for different monikers, which is also a success code, hence the
    // comparison with S_OK. Entries without a moniker never match.
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const item_entry& entry) {
        return entry.moniker && moniker && entry.moniker->IsEqual(moniker.get()) == S_OK;
    });
    if (it == m_items.end())
        throw generic_error(u"Item not found!");
    m_items.erase(it);
}

HRESULT network_object::enum_items(IEnumUnknown** result) {
    return com::guarded([&] {
        module_guard lock;
        std::vector<IUnknown*> items;
        for (const item_entry& entry : m_items)
            items.push_back(entry.object.get());
        return krx::com::create_enumerator(items, result);
    });
}

// The steps.

void network_object::bind_own(IBindCtx* bind_context) {
    // Each entry must have a moniker that binds; the first one that does not raises, and the
    // entries after it are not bound.
    for (item_entry& entry : m_items) {
        if (!entry.moniker)
            com::raise(E_UNEXPECTED, nullptr);
        entry.object.reset();
        com::check(entry.moniker->BindToObject(bind_context, nullptr, IID_IUnknown, entry.object.put_void()));
    }
    // Alarm sources are rebuilt from the fresh objects with no count or cookie yet. Subscriptions
    // still open would lose their cookies here, so disconnect_own has to come before another bind.
    m_alarms.clear();
    for (item_entry& entry : m_items) {
        krx::com::com_ptr<IAlarmStatus> status;
        if (entry.object && SUCCEEDED(entry.object->QueryInterface(IID_IAlarmStatus, status.put_void())) &&
            status) {
            alarm_source alarm;
            alarm.status = status;
            alarm.identity = entry.object;
            m_alarms.push_back(alarm);
        }
    }
    m_bag.bind(bind_context);
}

void network_object::connect_own() {
    // Counts are read again for each source, even for one already subscribed, because they may
    // have changed while nobody listened. The cookie test prevents a second subscription.
    for (alarm_source& source : m_alarms) {
        com::check(source.status->GetAlarmCount(&source.count));
        if (source.cookie)
            continue;
        DWORD cookie = 0;
        if (SUCCEEDED(AtlAdvise(source.identity.get(), static_cast<IAlarmStatusEvents*>(this),
                                IID_IAlarmStatusEvents, &cookie)))
            source.cookie = cookie;
    }
    m_bag.connect();
}

void network_object::disconnect_own() {
    for (alarm_source& source : m_alarms) {
        if (source.cookie)
            AtlUnadvise(source.identity.get(), IID_IAlarmStatusEvents, source.cookie);
        // Zero marks the subscription as ended, so connect_own can subscribe again and clear_own
        // does not end it a second time.
        source.cookie = 0;
    }
    m_bag.disconnect();
}

// Only the objects are let go; the monikers stay, so bind_own can find the items again. Run
// disconnect_own first, as clearing m_alarms discards the cookies.
void network_object::unbind_own() {
    m_alarms.clear();
    for (item_entry& entry : m_items)
        entry.object.reset();
    m_bag.unbind();
}

void network_object::clear_own() {
    // Ends subscriptions that are still open, so the object can be cleared from the connected
    // state too.
    for (alarm_source& source : m_alarms)
        if (source.cookie)
            AtlUnadvise(source.identity.get(), IID_IAlarmStatusEvents, source.cookie);
    m_name.clear();
    m_alarms.clear();
    m_items.clear();
    m_bag.unload();
    // The kept store goes as well; whoever needs it after an unload must take it before this call.
    m_kept = {};
}

// Registry.

namespace {

// Joins a path such as "17" to the module's key. An empty path would point at the module's key
// itself, which is why the callers reject it first.
std::u16string full_path(const std::u16string& relative) {
    return std::u16string(module_key_path) + u"\\" + relative;
}

// Adds entry to list unless the list has one of its name.
void add_kept(krx::registry::named_key_trees& list,
              const std::pair<std::u16string, krx::registry::key_tree>& entry) {
    // The entry already in the list wins, so the order in which sources are added decides which of
    // two equal names survives.
    if (std::none_of(list.begin(), list.end(),
                     [&](const auto& own) { return krx::registry::same_key_name(own.first, entry.first); }))
        list.push_back(entry);
}

// Adds the values to list but those of a name it has.
void add_kept_values(std::vector<krx::registry::key_tree::value>& list,
                     const std::vector<krx::registry::key_tree::value>& values) {
    for (const auto& item : values) {
        if (std::none_of(list.begin(), list.end(),
                         [&](const auto& own) { return krx::registry::same_key_name(own.name, item.name); }))
            list.push_back(item);
    }
}

// The properties of the owner's bag that did not load, by their value names in "Properties": each with
// that value, its "Data" value and its own key, as they are stored.
krx::registry::named_key_trees unloaded_properties(HKEY owner, const std::vector<std::u16string>& names) {
    // Each fragment is shaped like the inside of "Properties": the value at the top, a "Data" key
    // with the value of the same name, and the property's own key. save_kept can therefore write
    // it there as it is.
    krx::registry::named_key_trees kept;
    if (names.empty())
        return kept;
    krx::registry::_key bag;
    try {
        bag.open(owner, u"Properties", KEY_READ);
    } catch (const error&) {
        return kept;
    }
    krx::registry::_key data;
    // A missing "Data" key is not an error; data then tests false below and that part is left out.
    try {
        data.open(bag, u"Data", KEY_READ);
    } catch (const error&) {
    }
    for (const std::u16string& name : names) {
        // Each property is read on its own, so one that cannot be read does not cost the others.
        com::ignore_errors([&] {
            krx::registry::key_tree fragment;
            krx::registry::key_tree::value item;
            if (krx::registry::key_tree::read_value(bag, name.c_str(), item))
                fragment.values.push_back(std::move(item));
            if (data && krx::registry::key_tree::read_value(data, name.c_str(), item)) {
                krx::registry::key_tree data_part;
                data_part.values.push_back(std::move(item));
                fragment.keys.emplace_back(u"Data", std::move(data_part));
            }
            HKEY own = nullptr;
            // Opened only to learn whether the property has a key of its own; the subtree is read
            // only if it does.
            if (RegOpenKeyExW(bag, name.c_str(), 0, KEY_READ, &own) == ERROR_SUCCESS) {
                RegCloseKey(own);
                fragment.keys.emplace_back(name, krx::registry::key_tree::read(bag, name.c_str()));
            }
            kept.emplace_back(name, std::move(fragment));
        });
    }
    return kept;
}

} // namespace

// Copies a child's whole key into m_kept so that later saves put it back. The path joins word and
// name, "Groups" and "5" giving "Groups\5", the form held_child_paths uses. Errors in here are
// swallowed, because the load is already dealing with the one in why.
void network_object::keep_child_key(HKEY container, const WCHAR* word, const WCHAR* name,
                                    const error& why) noexcept {
    const std::u16string path = std::u16string(word) + u"\\" + name;
    com::ignore_errors([&] {
        // The copy comes before the debug text, so a failure in building the message loses only
        // the message.
        m_kept.keys.emplace_back(path, krx::registry::key_tree::read(container, name));
        WCHAR text[1024];
        why.describe(text, 1024);
        OutputDebugStringW((u"Network: the key '" + key_path() + u"\\" + path +
                            u"' did not load and stays in the store: " + text + u"\n")
                               .c_str());
    });
}

// Run it after load_own, which reads the name and collects the unloaded properties; those are only
// reported here. It then keeps each value other than "Name" and each subkey not in known, so known
// must list every subkey the caller loads itself, or live data would be kept as well.
void network_object::keep_unknown_keys(HKEY key, std::initializer_list<std::u16string_view> known) noexcept {
    com::ignore_errors([&] {
        for (const auto& [name, fragment] : m_kept.properties)
            OutputDebugStringW((u"Network: the property '" + key_path() + u"\\Properties\\" + name +
                                u"' did not load and stays in the store.\n")
                                   .c_str());
    });
    com::ignore_errors([&] {
        std::vector<std::u16string> names;
        // Registry value names have at most 16383 characters, so this holds any of them with its
        // terminator.
        std::vector<WCHAR> room(16384);
        for (DWORD index = 0;; ++index) {
            // RegEnumValueW overwrites the length with that of the name it found, so it must be
            // set back to the full room on each round.
            DWORD length = static_cast<DWORD>(room.size());
            if (RegEnumValueW(key, index, room.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            names.emplace_back(room.data(), length);
        }
        for (const std::u16string& name : names) {
            if (krx::registry::same_key_name(name, u"Name"))
                continue;
            // Guarded one by one, so a value that cannot be read does not end the loop.
            com::ignore_errors([&] {
                krx::registry::key_tree::value item;
                if (!krx::registry::key_tree::read_value(key, name.c_str(), item))
                    return;
                m_kept.values.push_back(std::move(item));
                OutputDebugStringW((u"Network: the value '" + name + u"' of '" + key_path() +
                                    u"' is not one the service reads and stays in the store.\n")
                                       .c_str());
            });
        }
    });
    com::ignore_errors([&] {
        std::vector<std::u16string> names;
        for (DWORD index = 0;; ++index) {
            // Registry key names are limited to 255 characters, so MAX_PATH is enough.
            WCHAR name[MAX_PATH];
            DWORD length = MAX_PATH;
            if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.emplace_back(name, length);
        }
        for (const std::u16string& name : names) {
            if (std::any_of(known.begin(), known.end(),
                            [&](std::u16string_view own) { return krx::registry::same_key_name(own, name); }))
                continue;
            com::ignore_errors([&] {
                m_kept.keys.emplace_back(name, krx::registry::key_tree::read(key, name.c_str()));
                OutputDebugStringW((u"Network: the key '" + key_path() + u"\\" + name +
                                    u"' is not one the service reads and stays in the store.\n")
                                       .c_str());
            });
        }
    });
}

// Entries of over win and those of into fill the gaps: into with A1 and B1 and over with A2 give
// A2 and B1. The result is built aside and moved in at the end, so an exception on the way leaves
// into unchanged.
void merge_kept(krx::registry::named_key_trees& into, const krx::registry::named_key_trees& over) {
    krx::registry::named_key_trees merged = over;
    for (const auto& entry : into)
        add_kept(merged, entry);
    into = std::move(merged);
}

void merge_kept(kept_store& into, const kept_store& over) {
    merge_kept(into.keys, over.keys);
    merge_kept(into.properties, over.properties);
    std::vector<krx::registry::key_tree::value> values = over.values;
    add_kept_values(values, into.values);
    into.values = std::move(values);
}

namespace {

bool named_in(const std::vector<std::u16string>& names, const std::u16string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::u16string& own) { return krx::registry::same_key_name(own, name); });
}

bool held_in(const property_bag& bag, const std::u16string& name) {
    // The bag is keyed by GUID and kept properties by text, so each GUID is turned into text and
    // compared by the rule for key names.
    return std::any_of(bag.entries().begin(), bag.entries().end(), [&](const auto& entry) {
        return krx::registry::same_key_name(guid_text(entry.first), name);
    });
}

} // namespace

void network_object::save_kept() {
    // With nothing kept, the key is not even created.
    if (m_kept.empty())
        return;
    const std::vector<std::u16string> held = held_child_paths();
    std::u16string relative = key_path();
    if (relative.empty())
        com::raise(E_UNEXPECTED, nullptr);
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, full_path(relative).c_str());
    // A tree with values but no subkeys writes just the kept values into the object's own key.
    krx::registry::key_tree{m_kept.values, {}}.write(key);
    for (const auto& [path, tree] : m_kept.keys) {
        // A live child with this path saves its own data there, so the old copy must not be
        // written over it.
        if (!named_in(held, path))
            tree.write(key, path.c_str());
    }
    for (const auto& [name, fragment] : m_kept.properties) {
        // Written into "Properties" next to what the bag saved; a property the bag now holds is
        // skipped for the same reason as a live child.
        if (!held_in(m_bag, name))
            fragment.write(key, u"Properties");
    }
}

// Takes in what was kept earlier for an object of this kind, as after a restore. Live children,
// live properties and entries already in m_kept all win over the incoming ones, so call it once
// the children and the bag are filled.
void network_object::adopt_kept(const kept_store& kept) {
    const std::vector<std::u16string> held = held_child_paths();
    for (const auto& entry : kept.keys) {
        if (!named_in(held, entry.first))
            add_kept(m_kept.keys, entry);
    }
    for (const auto& entry : kept.properties) {
        if (!held_in(m_bag, entry.first))
            add_kept(m_kept.properties, entry);
    }
    add_kept_values(m_kept.values, kept.values);
}

// Takes a path such as "Groups\5". Without this, save_kept would write the old key again as soon
// as no live child has that path.
void network_object::forget_kept_key(const std::u16string& path) {
    std::erase_if(m_kept.keys,
                  [&](const auto& entry) { return krx::registry::same_key_name(entry.first, path); });
}

// While the property is in the bag, save_kept skips the kept copy anyway; this matters later, when
// the live property is removed and the next save would otherwise bring the old stored one back.
void network_object::forget_kept_property(const GUID& guid) {
    const std::u16string name = guid_text(guid);
    std::erase_if(m_kept.properties,
                  [&](const auto& entry) { return krx::registry::same_key_name(entry.first, name); });
}

void network_object::save_own() {
    std::u16string relative = key_path();
    // An empty path means the object has no place in the store; going on would write its name and
    // items into the module's own key.
    if (relative.empty())
        com::raise(E_UNEXPECTED, nullptr);
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, full_path(relative).c_str());
    key.set_value(u"Name", m_name.c_str());
    krx::registry::_key items;
    items.create(key, u"Items");
    // Items are numbered from 0 on each save, so old values must go first: after a list shrinks
    // from three to two, the value "2" would otherwise remain and load as an item.
    items.delete_all_values();
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        std::u16string text = item_text(m_items[i]);
        items.set_value(number_text(static_cast<std::uint32_t>(i)).c_str(), text.c_str());
    }
    m_bag.save(key);
}

// Adds to m_items without emptying it, so the object must be fresh or cleared. The items get
// monikers only; their objects come with bind_own.
void network_object::load_own(krx::registry::_key& key) {
    WCHAR name[MAX_PATH];
    key.query_string(u"Name", name, MAX_PATH);
    m_name = name;
    krx::registry::_key items;
    bool has_items = true;
    // An object stored without an "Items" key is valid and has no items.
    try {
        items.open(key, u"Items", KEY_READ);
    } catch (const krx::registry::_key::_error&) {
        has_items = false;
    }
    if (has_items) {
        for (DWORD index = 0;; ++index) {
            WCHAR value_name[64];
            if (!items.enum_value_name(index, value_name, 64))
                break;
            WCHAR text[MAX_PATH];
            items.query_string(value_name, text, MAX_PATH);
            item_entry entry;
            com::parse_moniker(text, entry.moniker.put());
            m_items.push_back(entry);
        }
    }
    // The bag names the properties it could not load instead of failing the whole load. Their
    // stored form is copied at once, so that the next save can put it back.
    std::vector<std::u16string> skipped;
    m_bag.load(key, &skipped);
    m_kept.properties = unloaded_properties(key, skipped);
}

void network_object::delete_key() {
    std::u16string relative = key_path();
    // An empty path would make the deletion below act on the module's key with everything in it.
    if (relative.empty())
        com::raise(E_UNEXPECTED, nullptr);
    krx::registry::_key key;
    key.open(HKEY_LOCAL_MACHINE, full_path(relative).c_str(), KEY_READ | DELETE);
    // RegDeleteKeyW refuses a key that still has subkeys, so they go first. The handle is closed
    // before the final call because a deleted key lingers until its last handle is closed.
    key.delete_subkeys();
    key.close();
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, full_path(relative).c_str());
}

// Backup.

void network_object::backup_own(IStream* stream, bool system) {
    // The stream holds the name, the item count, one display name per item and then the bag.
    // restore_own reads in exactly this order without any markers, so the two must change
    // together.
    com::stream_writer out(stream);
    out.write_string(m_name.c_str());
    out.write_u32(static_cast<std::uint32_t>(m_items.size()));
    for (const item_entry& entry : m_items) {
        krx::com::com_ptr<IMoniker> moniker = stored_moniker(entry);
        out.write_string(display_name(moniker.get()).c_str());
    }
    m_bag.backup(stream, system);
}

// Like load_own it adds to m_items, so it needs a cleared object, and it leaves binding to
// bind_own.
void network_object::restore_own(IStream* stream, bool system) {
    WCHAR text[260];
    com::stream_read_string(stream, text);
    m_name = text;
    std::uint32_t count = com::stream_read_u32(stream);
    for (std::uint32_t i = 0; i < count; ++i) {
        com::stream_read_string(stream, text);
        item_entry entry;
        // An empty text is what backup_own writes for an item without a moniker. The entry is
        // still added, so the number of items is preserved.
        if (text[0])
            com::parse_moniker(text, entry.moniker.put());
        m_items.push_back(entry);
    }
    m_bag.restore(stream, system);
}

} // namespace network
