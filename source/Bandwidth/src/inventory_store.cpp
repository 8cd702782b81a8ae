/*
 * Reads the satellite tree from the registry into live objects and writes it back. Loading
 * descends from satellites to antennas and converters, and to transponders, pools and slots:
 * load_children makes, parents, binds and reads one object per sub-key, then the lists are sorted
 * and handed to the parent. An object that fails is dropped with its subtree and its path goes to
 * manager.unloaded_keys(), which save_children consults so that the key survives a save. Saving
 * walks the same tree inside one registry transaction.
 */
#include "inventory_store.h"

#include "antenna.h"
#include "down_converter.h"
#include "manager.h"
#include "pool.h"
#include "satellite.h"
#include "slot.h"
#include "transponder.h"
#include "up_converter.h"
#include "value_text.h"

#include <bandwidth/registry_values.h>
#include <krx/platform/registry_store.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <win/moniker.h>

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace bandwidth {

namespace {

using krx::registry::_key;

// Quotes the whole text, not the part left at the cursor: a missing colon in "12-5" reads ":
// expected in '12-5'".
[[noreturn]] void bad_text(std::u16string_view what, std::u16string_view text) {
    throw text_error(std::u16string(what) + u" expected in '" + std::u16string(text) + u"'");
}

// Unsigned decimal of at most max at the cursor: optional "+", digits up to the first non-digit.
std::uint32_t read_unsigned(std::u16string_view text, std::size_t& at, std::uint32_t max) {
    if (at < text.size() && text[at] == u'+')
        ++at;
    // Empty text or a lone "+" ends here, so a call that returns has read at least one digit.
    if (at >= text.size() || text[at] < u'0' || text[at] > u'9')
        bad_text(u"An unsigned number", text);
    std::uint64_t value = 0;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
        // value is at most max before this step, so ten times it plus nine fits 64 bits even when
        // max is 0xFFFFFFFF. With max 255, "256" goes 2, 25, 256 and throws at the last digit.
        value = value * 10 + static_cast<std::uint64_t>(text[at] - u'0');
        if (value > max)
            throw text_error(u"integer overflow");
        ++at;
    }
    return static_cast<std::uint32_t>(value);
}

std::u16string read_text(const _key& key, const WCHAR* name) {
    std::u16string value;
    key.query_value(name, value);
    return value;
}

std::int64_t read_frequency_value(const _key& key, const WCHAR* name) {
    // The input below runs over this string's own buffer, so the text has to stay a named local
    // until the parse is done. The other readers here follow the same pattern.
    const std::u16string text = read_text(key, name);
    io::text::input in(text.data(), text.data() + text.size());
    return text::read_frequency(in);
}

RANGE read_range_value(const _key& key, const WCHAR* name) {
    const std::u16string text = read_text(key, name);
    io::text::input in(text.data(), text.data() + text.size());
    const auto range = text::read_range(in);
    return RANGE{range.base, range.top};
}

std::int16_t read_power_value(const _key& key, const WCHAR* name) {
    const std::u16string text = read_text(key, name);
    io::text::input in(text.data(), text.data() + text.size());
    return text::read_power(in);
}

std::int16_t read_gain_value(const _key& key, const WCHAR* name) {
    const std::u16string text = read_text(key, name);
    io::text::input in(text.data(), text.data() + text.size());
    return text::read_gain(in);
}

std::vector<RANGE> read_range_list_value(const _key& key, const WCHAR* name) {
    const std::u16string text = read_text(key, name);
    io::text::input in(text.data(), text.data() + text.size());
    std::vector<RANGE> ranges;
    for (const auto& r : text::read_range_list(in))
        ranges.push_back(RANGE{r.base, r.top});
    return ranges;
}

std::int32_t read_inversion_value(const _key& key, const WCHAR* name) {
    return read_inversion(read_text(key, name));
}

// The sort orders of the load step.
bool range_before(const RANGE& a, const RANGE& b) {
    // A range comes first when it ends below the other's base: 10 to 20 precedes 21 to 30. Ranges
    // that share a value compare as equal, and std::sort promises no order between equals.
    return a.Top < b.Base;
}
bool name_before(const std::u16string& a, const std::u16string& b) {
    // Compares code units, so case counts: "Zeta" sorts before "alpha".
    return a < b;
}

// One container of the load step: each sub-key of parent\word read as an object of class C. make
// creates, parents and binds it (binding_in_use for a number taken), load reads it; a failure drops
// that object and its subtree, and the key's path is kept for the save.
template <class C, class Make, class Load>
std::vector<C*> load_children(CBandwidthManager& manager, const _key& parent,
                              const std::u16string& parent_path, const WCHAR* word, Make make, Load load) {
    // Each pointer added here carries one reference, which goes with the list to its new owner.
    std::vector<C*> loaded;
    _key container;
    try {
        container.open(parent, word, KEY_READ);
    } catch (const error&) {
        // A container that can't be opened counts as one without children, which matches
        // save_children removing a container left empty.
        return loaded;
    }
    // An empty parent_path gives "Satellites"; a parent_path of "Satellites\1" with the word
    // "Antennas" gives "Satellites\1\Antennas".
    const std::u16string container_path = (parent_path.empty() ? u"" : parent_path + u"\\") + word;
    for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_PATH];
        // The call takes the buffer size here and overwrites it with the name's length, so it is
        // set again on every pass.
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(container, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // These three live outside the try block so that the handler can tell how far the object
        // got.
        CComObject<C>* made = nullptr;
        krx::com::com_ptr<IUnknown> held;
        bool bound = false;
        try {
            // The key's name is the object's number. Text after the digits is ignored and leading
            // zeros vanish, so "007" loads as 7 and the next save stores it under its plain
            // decimal name.
            const std::uint32_t id = read_object_id(name);
            if (HRESULT hr = CComObject<C>::CreateInstance(&made); FAILED(hr))
                com::raise(hr, nullptr);
            // CreateInstance returns an object with a reference count of zero. held keeps it alive
            // while it loads, and releases it at the end of the pass, which destroys a failed
            // object once nothing else refers to it.
            held = made->GetUnknown();
            make(made, id);
            // Set after make returns: when bind_as fails because the number is taken, unbind()
            // must not run for an object that never got it.
            bound = true;
            _key key;
            key.open(container, name, KEY_READ);
            // Runs with the parent and number already in place, because nested loaders ask the
            // object for its key_path().
            load(made, key);
            made->GetUnknown()->AddRef(); // the list's
            loaded.push_back(made);
        } catch (const error&) {
            if (made) {
                // Undone from the inside out: children, then the number, then the parent link. The
                // requires test lets classes without unload_children() use the same handler.
                if constexpr (requires { made->unload_children(); })
                    made->unload_children();
                if (bound)
                    made->unbind();
                made->set_parent(nullptr);
            }
            // Keeps the stored data of an object that isn't in memory: without this entry
            // save_children would take the key for that of a deleted object and remove it.
            manager.unloaded_keys().push_back(container_path + u"\\" + name);
        }
    }
    return loaded;
}

void load_slot(CSlot* slot, const _key& key) {
    // All three values are read before set(), so one that fails leaves the slot as it was made. An
    // allocator stored as "(none)" arrives as a null pointer.
    const RANGE range = read_range_value(key, u"Range");
    const auto allocator = read_link(read_text(key, u"Allocator"));
    const std::uint8_t allocation = read_allocation(read_text(key, u"Allocation"));
    slot->set(range, nullptr, allocator.get(), allocation);
}

void load_pool(CBandwidthManager& manager, CPool* pool, const _key& key) {
    // Read before any slot is made, so a pool with a bad range fails early. A bad slot costs only
    // itself: if slot 2 of 1, 2 and 3 does not load, the pool adopts 1 and 3.
    pool->set_range(read_range_value(key, u"Range"));
    auto slots = load_children<CSlot>(
        manager, key, pool->key_path(), u"Slots",
        [pool](CSlot* slot, std::uint32_t id) {
            slot->set_parent(pool);
            slot->bind_as(id);
        },
        load_slot);
    // Registry enumeration follows key names, not frequency, so the list is put in range order
    // before it is adopted.
    std::sort(slots.begin(), slots.end(),
              [](const CSlot* a, const CSlot* b) { return range_before(a->range(), b->range()); });
    pool->adopt(std::move(slots));
    // A failure here comes after the slots were adopted, which is one reason why the handler in
    // load_children unloads children.
    pool->bag().load(key);
}

// Works depth first: each pool reaches the list with its slots already adopted. The transponder's
// own values are set before that, so one that can't be read stops the load before a pool is made.
void load_transponder(CBandwidthManager& manager, CTransponder* transponder, const _key& key) {
    transponder_data data;
    data.name = read_text(key, u"Name");
    data.range = read_range_value(key, u"Range");
    data.translation = read_frequency_value(key, u"Translation");
    data.gain_attenuation = read_power_value(key, u"GainAttenuation");
    transponder->set_data(data);
    auto pools = load_children<CPool>(
        manager, key, transponder->key_path(), u"Pools",
        [transponder](CPool* pool, std::uint32_t id) {
            pool->set_parent(transponder);
            pool->bind_as(id);
        },
        [&manager](CPool* pool, const _key& pool_key) { load_pool(manager, pool, pool_key); });
    std::sort(pools.begin(), pools.end(),
              [](const CPool* a, const CPool* b) { return range_before(a->range(), b->range()); });
    transponder->adopt(std::move(pools));
    transponder->bag().load(key);
}

// The values of a site list in enumeration order; a value that does not read is left out.
std::vector<std::u16string> load_site_list(const _key& converter, const WCHAR* word) {
    std::vector<std::u16string> links;
    _key list;
    try {
        list.open(converter, word, KEY_READ);
    } catch (const error&) {
        // Normal for a converter without sites, since save_site_list then writes no key.
        return links;
    }
    for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_PATH];
        DWORD length = MAX_PATH;
        if (RegEnumValueW(list, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        try {
            links.push_back(read_text(list, name));
        } catch (const error&) {
        }
    }
    return links;
}

void load_up_converter(CUpConverter* converter, const _key& key) {
    up_converter_data data;
    data.name = read_text(key, u"Name");
    data.inversion = read_inversion_value(key, u"Inversion");
    data.if_reference = read_frequency_value(key, u"IfReference");
    data.rf_reference = read_frequency_value(key, u"RfReference");
    data.bandwidth = read_frequency_value(key, u"Bandwidth");
    data.power_limit = read_power_value(key, u"PowerLimit");
    converter->set_data(data);
    // The links are handed on as text; this step does not parse them into monikers.
    converter->adopt_site_links(load_site_list(key, u"Modulators"));
    converter->bag().load(key);
}

// Same steps as for an up-converter, but without PowerLimit and with the links under
// "Demodulators". Every value must read, or load_children drops the converter.
void load_down_converter(CDownConverter* converter, const _key& key) {
    down_converter_data data;
    data.name = read_text(key, u"Name");
    data.inversion = read_inversion_value(key, u"Inversion");
    data.if_reference = read_frequency_value(key, u"IfReference");
    data.rf_reference = read_frequency_value(key, u"RfReference");
    data.bandwidth = read_frequency_value(key, u"Bandwidth");
    converter->set_data(data);
    converter->adopt_site_links(load_site_list(key, u"Demodulators"));
    converter->bag().load(key);
}

// Converters by IfReference, then RfReference.
template <class C>
void sort_converters(std::vector<C*>& converters) {
    // RF decides only when the IF references are equal: 950 MHz with 14.0 GHz precedes 950 MHz
    // with 14.25 GHz, and both precede 1200 MHz with 12.275 GHz.
    std::sort(converters.begin(), converters.end(), [](const C* a, const C* b) {
        if (a->data().if_reference != b->data().if_reference)
            return a->data().if_reference < b->data().if_reference;
        return a->data().rf_reference < b->data().rf_reference;
    });
}

void load_antenna(CBandwidthManager& manager, CAntenna* antenna, const _key& key) {
    antenna_data data;
    data.name = read_text(key, u"Name");
    data.operator_name = read_text(key, u"Operator");
    data.contact = read_text(key, u"Contact");
    data.rx_gain = read_gain_value(key, u"RxGain");
    data.visibility = read_range_list_value(key, u"Visibility");
    data.restrictions = read_range_list_value(key, u"BwRestriction");
    antenna->set_data(data);
    auto up = load_children<CUpConverter>(
        manager, key, antenna->key_path(), u"UpConverters",
        [antenna](CUpConverter* converter, std::uint32_t id) {
            converter->set_parent(antenna);
            converter->bind_as(id);
        },
        load_up_converter);
    auto down = load_children<CDownConverter>(
        manager, key, antenna->key_path(), u"DownConverters",
        [antenna](CDownConverter* converter, std::uint32_t id) {
            converter->set_parent(antenna);
            converter->bind_as(id);
        },
        load_down_converter);
    // Both lists have to be complete and sorted by now, because adopt() takes them in one call.
    sort_converters(up);
    sort_converters(down);
    antenna->adopt(std::move(up), std::move(down));
    antenna->bag().load(key);
}

// Returns the list instead of adopting it: the satellite takes its antennas after its
// transponders, although they are loaded first.
std::vector<CAntenna*> load_antennas(CBandwidthManager& manager, CSatellite* satellite, const _key& key) {
    auto antennas = load_children<CAntenna>(
        manager, key, satellite->key_path(), u"Antennas",
        [satellite](CAntenna* antenna, std::uint32_t id) {
            antenna->set_parent(satellite);
            antenna->bind_as(id);
        },
        [&manager](CAntenna* antenna, const _key& antenna_key) {
            load_antenna(manager, antenna, antenna_key);
        });
    std::sort(antennas.begin(), antennas.end(), [](const CAntenna* a, const CAntenna* b) {
        return name_before(a->data().name, b->data().name);
    });
    return antennas;
}

void load_satellite(CBandwidthManager& manager, CSatellite* satellite, const _key& key) {
    // Gathered in a local record, so a value that can't be read throws before the satellite's data
    // is changed or a child is made.
    satellite_data data;
    data.name = read_text(key, u"Name");
    data.operator_name = read_text(key, u"Operator");
    data.contact = read_text(key, u"Contact");
    data.tx_rf_center = read_frequency_value(key, u"TxRfCenter");
    data.translation = read_frequency_value(key, u"Translation");
    data.optimal_fit_threshold = read_frequency_value(key, u"OptimalFitThreshold");
    data.minimum_fragment_size = read_frequency_value(key, u"MinimumFragmentSize");
    data.location = read_coordinates(read_text(key, u"Location"));
    satellite->set_data(data);
    auto antennas = load_antennas(manager, satellite, key);
    auto transponders = load_children<CTransponder>(
        manager, key, satellite->key_path(), u"Transponders",
        [satellite](CTransponder* transponder, std::uint32_t id) {
            transponder->set_parent(satellite);
            transponder->bind_as(id);
        },
        [&manager](CTransponder* transponder, const _key& transponder_key) {
            load_transponder(manager, transponder, transponder_key);
        });
    // Transponders go by range, while antennas and satellites go by name.
    std::sort(transponders.begin(), transponders.end(), [](const CTransponder* a, const CTransponder* b) {
        return range_before(a->data().range, b->data().range);
    });
    satellite->adopt(std::move(transponders));
    satellite->adopt_antennas(std::move(antennas));
    satellite->bag().load(key);
}

// The save step's writer of one container: the keys of objects that are gone are deleted, the keys that
// did not load stay, every child is written in full; a container left empty goes. A key that did not load
// but is a held child's now (one restored with its id) is that child's: it is written anew.
template <class C, class Write>
void save_children(CBandwidthManager& manager, _key& parent, const std::u16string& parent_path,
                   const WCHAR* word, const std::vector<C*>& children, Write write) {
    // Has to be built as in load_children, because the unloaded paths recorded there are compared
    // with it.
    const std::u16string container_path = (parent_path.empty() ? u"" : parent_path + u"\\") + word;
    std::set<std::u16string> held;
    for (const C* child : children)
        held.insert(decimal_text(child->binding()));
    std::set<std::u16string> unloaded;
    // Picks the direct children of this container. For "Satellites\1\Antennas", the path
    // "Satellites\1\Antennas\7" yields "7", while "Satellites\1\Antennas\7\UpConverters\2" is
    // passed over by the search for a further backslash and "Satellites\1\Transponders\7" by the
    // prefix test.
    for (const std::u16string& path : manager.unloaded_keys()) {
        if (path.size() > container_path.size() + 1 && path.starts_with(container_path) &&
            path[container_path.size()] == u'\\' &&
            path.find(u'\\', container_path.size() + 1) == std::u16string::npos)
            unloaded.insert(path.substr(container_path.size() + 1));
    }
    std::set<std::u16string> keep = held;
    keep.insert(unloaded.begin(), unloaded.end());
    _key container;
    // Created even when nothing is to be kept, so that the keys of removed objects can be
    // enumerated and deleted; an empty container is removed again below.
    container.create(parent, word, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
    // Names are collected first and deleted after the walk, since deleting during enumeration
    // would shift the indexes and skip keys.
    std::vector<std::u16string> doomed;
    for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_PATH];
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(container, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // With children 1 and 2 held, 2 and 5 unloaded, and keys 1, 2, 3 and 5 stored: 3 goes
        // because its object is gone, 2 goes so that it is written afresh, 1 is written over and 5
        // stays untouched.
        if (!keep.count(name) || (unloaded.count(name) && held.count(name)))
            doomed.emplace_back(name);
    }
    for (const std::u16string& name : doomed)
        container.delete_key(name.c_str(), false);
    if (keep.empty()) {
        // Closed first, so no handle to the container is open when the parent deletes it.
        container.close();
        parent.delete_key(word, false);
        return;
    }
    for (C* child : children) {
        // Only held children are written; an unloaded key that no child has taken over keeps its
        // old contents.
        _key key;
        key.create(container, decimal_text(child->binding()).c_str(), REG_OPTION_NON_VOLATILE,
                   KEY_ALL_ACCESS);
        write(child, key);
    }
}

// The slots of a pool: its list, then those a walk set aside from it.
std::vector<CSlot*> slots_to_save(CBandwidthManager& manager, CPool* pool) {
    std::vector<CSlot*> slots = pool->slots();
    // COM identity: two interface pointers belong to one object when their IUnknown pointers are
    // equal, so the interfaces themselves are not compared.
    const krx::com::com_ptr<IUnknown> self = identity_of(static_cast<IPool*>(pool));
    // A slot set aside is missing from the pool's list but still belongs to it. Left out here, its
    // number would not be among the held ones and save_children would delete its key.
    for (const auto& kept : manager.set_aside()) {
        CSlot* slot = CSlot::from(kept.object.get());
        if (slot && identity_of(kept.parent.get()).get() == self.get())
            slots.push_back(slot);
    }
    return slots;
}

void save_pool(CBandwidthManager& manager, CPool* pool, _key& key) {
    // Own values, then slots, then the property bag, the same order in which load_pool reads them.
    pool->save_values();
    save_children(manager, key, pool->key_path(), u"Slots", slots_to_save(manager, pool),
                  [](CSlot* slot, _key&) { slot->save_values(); });
    pool->bag().save(key);
}

void save_transponder(CBandwidthManager& manager, CTransponder* transponder, _key& key) {
    transponder->save_values();
    save_children(manager, key, transponder->key_path(), u"Pools", transponder->pools(),
                  [&manager](CPool* pool, _key& pool_key) { save_pool(manager, pool, pool_key); });
    transponder->bag().save(key);
}

// A converter's site list, rewritten: "1" to "n", none when it has no sites.
void save_site_list(_key& key, const WCHAR* word, const std::vector<std::u16string>& links) {
    // The old list is dropped whole, so that going from three links to two leaves no value "3" to
    // be read back at the next load.
    key.delete_key(word, false);
    if (links.empty())
        return;
    _key list;
    list.create(key, word, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
    for (const registry_value& v : site_list_values(links))
        list.set_string(v.name.c_str(), v.text);
}

void save_up_converter(CUpConverter* converter, _key& key) {
    converter->save_values();
    // The links are taken from site_links() before forget_stored_sites() is called; keep that
    // order.
    save_site_list(key, u"Modulators", converter->site_links());
    converter->forget_stored_sites();
    converter->bag().save(key);
}

void save_down_converter(CDownConverter* converter, _key& key) {
    converter->save_values();
    save_site_list(key, u"Demodulators", converter->site_links());
    converter->forget_stored_sites();
    converter->bag().save(key);
}

void save_antenna(CBandwidthManager& manager, CAntenna* antenna, _key& key) {
    antenna->save(false);
    // The two kinds have separate containers and separate paths, so up-converter 3 and
    // down-converter 3 don't affect each other's keys.
    save_children(manager, key, antenna->key_path(), u"UpConverters", antenna->up_converters(),
                  save_up_converter);
    save_children(manager, key, antenna->key_path(), u"DownConverters", antenna->down_converters(),
                  save_down_converter);
    antenna->bag().save(key);
}

// Each child's writer saves its own subtree before the next child starts, so when this returns the
// satellite's antennas and transponders are written down to their converters and slots.
void save_satellite(CBandwidthManager& manager, CSatellite* satellite, _key& key) {
    satellite->save_values();
    save_children(manager, key, satellite->key_path(), u"Antennas", satellite->antennas(),
                  [&manager](CAntenna* antenna, _key& a_key) { save_antenna(manager, antenna, a_key); });
    save_children(manager, key, satellite->key_path(), u"Transponders", satellite->transponders(),
                  [&manager](CTransponder* transponder, _key& t_key) {
                      save_transponder(manager, transponder, t_key);
                  });
    satellite->bag().save(key);
}

} // namespace

// Counterpart of read_link: a null moniker becomes "(none)", which read_link turns back into null.
// Other monikers are stored by display name, and a failing COM call throws.
std::u16string link_text(IMoniker* moniker) {
    if (!moniker)
        return u"(none)";
    krx::com::com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    LPOLESTR name = nullptr;
    com::check(moniker->GetDisplayName(context.get(), nullptr, &name));
    std::u16string text = name ? name : u"";
    // GetDisplayName allocates the name with the task allocator and leaves it to the caller to
    // free.
    CoTaskMemFree(name);
    return text;
}

// Takes up to 4294967295; "4294967296" throws. Whatever follows the digits is ignored, so "12x"
// gives 12.
std::uint32_t read_object_id(std::u16string_view text) {
    std::size_t at = 0;
    return read_unsigned(text, at, 0xFFFFFFFFu);
}

// Reads latitude, a comma, then longitude, each as degree:minute'second". The text
// 12:34'56",7:8'9" gives latitude 12, 34, 56 and longitude 7, 8, 9. No spaces are skipped, and
// text after the last mark is not looked at.
COORDINATES read_coordinates(std::u16string_view text) {
    std::size_t at = 0;
    // Both lambdas move the same cursor, so the order of the calls is the grammar.
    auto separator = [&](char16_t c) {
        if (at >= text.size() || text[at] != c)
            bad_text(std::u16string(1, c), text);
        ++at;
    };
    auto one = [&](COORDINATE& c) {
        // The limit of 255 makes the cast to BYTE lossless; 256 throws instead of wrapping to 0.
        c.Degree = static_cast<BYTE>(read_unsigned(text, at, 255));
        separator(u':');
        c.Minute = static_cast<BYTE>(read_unsigned(text, at, 255));
        separator(u'\'');
        c.Second = static_cast<BYTE>(read_unsigned(text, at, 255));
        separator(u'"');
    };
    COORDINATES location{};
    one(location.Latitude);
    separator(u',');
    one(location.Longitude);
    return location;
}

namespace {

// The label sharing the longest start with the text (case-insensitive), the first on a tie.
std::size_t read_label(std::u16string_view text, std::span<const std::u16string_view> labels,
                       std::u16string_view what) {
    // Folds ASCII letters only, which is enough for the labels used here.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    std::size_t best = 0;
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        std::size_t shared = 0;
        while (shared < labels[i].size() && shared < text.size() &&
               lower(labels[i][shared]) == lower(text[shared]))
            ++shared;
        // Strictly greater, so a later label with an equal match does not replace an earlier one.
        if (shared > best) {
            best = shared;
            chosen = i;
        }
    }
    // Not even a first letter matched, which also covers empty text.
    if (best == 0)
        bad_text(what, text);
    return chosen;
}

} // namespace

std::uint8_t read_allocation(std::u16string_view text) {
    // The position is the value returned: "Free" is 0 and "Persistant" 3, so the order must not
    // change. The initials differ, so the first letter settles it: "r" gives 1, and "Persistent"
    // shares seven letters with the last label and gives 3.
    static constexpr std::array<std::u16string_view, 4> labels = {u"Free", u"Reserved", u"Committed",
                                                                  u"Persistant"};
    return static_cast<std::uint8_t>(read_label(text, labels, u"An allocation label"));
}

std::int32_t read_inversion(std::u16string_view text) {
    // Position is again the value: "Normal" is 0 and "Inverted" 1.
    static constexpr std::array<std::u16string_view, 2> labels = {u"Normal", u"Inverted"};
    return static_cast<std::int32_t>(read_label(text, labels, u"An inversion label"));
}

krx::com::com_ptr<IMoniker> read_link(std::u16string_view text) {
    krx::com::com_ptr<IMoniker> moniker;
    // A prefix test: any text that begins with "(none)" gives a null moniker, and nothing is
    // parsed.
    if (text.starts_with(u"(none)"))
        return moniker;
    const std::u16string name(text);
    krx::com::com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    ULONG eaten = 0;
    // Parsing can fail for text that once was a valid name; the error is raised, and for a slot's
    // allocator that drops the slot.
    if (HRESULT hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()); FAILED(hr))
        com::raise(hr, nullptr);
    return moniker;
}

// Builds the whole tree and hands it to the manager at the end, so the manager gets its satellites
// in one step, sorted by name.
void load_inventory(CBandwidthManager& manager) {
    _key module;
    krx::registry::open_module_key(module);
    // Cleared before the walk, because load_children appends to it; paths from an earlier load
    // would otherwise shield keys that no longer need it.
    manager.unloaded_keys().clear();
    auto satellites = load_children<CSatellite>(
        manager, module, u"", u"Satellites",
        [&manager](CSatellite* satellite, std::uint32_t id) {
            satellite->set_parent(&manager);
            satellite->bind_as(id);
        },
        [&manager](CSatellite* satellite, const _key& key) { load_satellite(manager, satellite, key); });
    std::sort(satellites.begin(), satellites.end(), [](const CSatellite* a, const CSatellite* b) {
        return name_before(a->data().name, b->data().name);
    });
    manager.adopt(std::move(satellites));
}

// Writes the tree below the module key. A failure anywhere throws past the commit at the end.
void save_inventory(CBandwidthManager& manager) {
    // All or nothing; a save that runs inside a transaction of its caller is already one.
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    const LSTATUS begun = transaction.begin();
    // ERROR_BUSY is let through: it means that a transaction is already open, and the save joins
    // it.
    if (begun != ERROR_SUCCESS && begun != ERROR_BUSY)
        throw _key::_error(_key::_error::create_key, u"Satellites", begun);
    _key module;
    krx::registry::open_module_key(module);
    save_children(manager, module, u"", u"Satellites", manager.satellites(),
                  [&manager](CSatellite* satellite, _key& key) { save_satellite(manager, satellite, key); });
    // The transaction belongs to the caller, so the commit is left to it.
    if (begun != ERROR_SUCCESS)
        return;
    // A failed commit is reported as an error, since nothing counts as saved until it succeeds.
    if (LSTATUS status = transaction.commit(); status != ERROR_SUCCESS)
        throw _key::_error(_key::_error::create_key, u"Satellites", status);
}

} // namespace bandwidth
