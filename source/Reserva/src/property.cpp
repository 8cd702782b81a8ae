/*
 * Gathers a satellite's allocatable ranges and each antenna's visibility, mode and required
 * bandwidth, has make_plan divide them, and writes the resulting restrictions back to the
 * antennas. Recalculate, SetParameters and SetRemoteMode share one path: plan, keep the sums,
 * write the values to the registry, then enforce, which queues uplink resets for slots outside
 * their visibility. They differ in what a failed plan undoes. The other methods carry the four
 * values to and from the registry, a stream or the caller. Initialize has to supply the site
 * first, since the satellite and the registry path are both reached through it.
 */
#include "property.h"

#include "registration.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <Onchannel/onchannel.h>
#include <inband/inband.h>
#include <inband/inband_subnet.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <reserva/plan.h>
#include <system/ip_model.h>
#include <system/krx.h>
#include <subnet/subnet.h>
#include <win/combaseapi.h>
#include <win/servprov.h>
#include <win/threadpool.h>

#include <cstring>
#include <vector>

namespace reserva {

using krx::com::com_ptr;

namespace {

// The in-band manager's service id is its class id (source/Onchannel/idl/onchannel.idl), as is the in-band
// subnet extension's.
constexpr const GUID& SID_OnchannelManager = CLSID_OnchannelManager;

constexpr RANGE everything{0, 0x7FFFFFFFFFFFFFFF};

// A plan's failure with its text.
struct plan_failure : error {
    // Keeps the pointer and not a copy, so the text must outlive the error and its clones. Callers
    // pass literals or the result of plan_error_text.
    explicit plan_failure(const WCHAR* text) : message(text) {}
    void describe(WCHAR* buffer, std::size_t size) const override {
        if (!size)
            return;
        // Copies at most size - 1 characters so that the terminator always fits: a buffer of 4
        // gets three characters and a zero.
        std::size_t n = 0;
        for (; message[n] && n + 1 < size; ++n)
            buffer[n] = message[n];
        buffer[n] = 0;
    }
    std::unique_ptr<error> clone() const override { return clone_of(*this); }
    const WCHAR* message;
};

[[noreturn]] void fail(const WCHAR* text) {
    throw plan_failure(text);
}

// Every element of the enumeration, read 32 at a time.
template <class Each>
void for_each_in(IEnumUnknown* enumeration, Each&& each) {
    // An enumeration method that succeeded without handing out an object is treated as an error,
    // not as an empty set.
    if (!enumeration)
        throw bad_pointer();
    for (;;) {
        IUnknown* batch[32] = {};
        ULONG fetched = 0;
        const HRESULT hr = com::check(enumeration->Next(32, batch, &fetched));
        // Takes over the references of the batch before any callback runs, so that a throw from
        // each still releases the objects not yet visited.
        std::vector<com_ptr<IUnknown>> held;
        for (ULONG i = 0; i < fetched && i < 32; ++i)
            held.push_back(com_ptr<IUnknown>::attach(batch[i]));
        // The callback gets a borrowed pointer and must take its own reference to keep the object
        // past the call. It has no way to stop the walk, so callers that want only the first match
        // test a flag.
        for (const auto& object : held)
            if (object)
                each(object.get());
        // A short batch or a result other than S_OK marks the end. With exactly 32 elements a
        // second call is made, which fetches none.
        if (hr != S_OK || fetched < 32)
            return;
    }
}

template <class Method>
com_ptr<IEnumUnknown> enumeration_of(Method&& method) {
    com_ptr<IEnumUnknown> enumeration;
    com::check(method(enumeration.put()));
    return enumeration;
}

// Copies the ranges, so the caller may free the array straight afterwards. Null Items give an
// empty list whatever Count says.
range_list to_list(const RANGEARRAY& array) {
    range_list out;
    if (array.Items)
        for (UINT i = 0; i < array.Count; ++i)
            out.push_back({array.Items[i].Base, array.Items[i].Top});
    return out;
}

// Clearing the array after the free makes a second call harmless; write_restrictions depends on
// this, because the destructor of antenna_data frees the same field again.
void free_ranges(RANGEARRAY& array) noexcept {
    CoTaskMemFree(array.Items);
    array = {};
}

// An antenna's data, freed when it goes.
struct antenna_data {
    // Zeroed at the start so that the destructor has only nulls to free if the read fails before
    // filling anything in.
    ANTENNADATA data{};
    ~antenna_data() {
        CoTaskMemFree(data.Name);
        CoTaskMemFree(data.Operator);
        CoTaskMemFree(data.Contact);
        free_ranges(data.Visibility);
        free_ranges(data.BwRestriction);
    }
};

template <class I>
void release(I*& p) noexcept {
    if (p)
        p->Release();
    p = nullptr;
}

void free_extra(KWS_EXTRA& extra) noexcept {
    CoTaskMemFree(extra.Data);
    extra = {};
}

// Frees from the inside out: the names and member references of the distribution entries have to
// go before the array that holds them.
void free_policy(IBS_POLICY& policy) noexcept {
    free_extra(policy.Extra);
    CoTaskMemFree(policy.Applications);
    if (policy.Distribution) {
        for (ULONG i = 0; i < policy.DistributionCount; ++i) {
            IBS_DISTRIBUTION_ENTRY& entry = policy.Distribution[i];
            CoTaskMemFree(entry.Name);
            if (entry.Members)
                for (ULONG m = 0; m < entry.MemberCount; ++m)
                    release(entry.Members[m]);
            CoTaskMemFree(entry.Members);
        }
    }
    CoTaskMemFree(policy.Distribution);
    policy = {};
}

// An in-band subnet's data, freed when it goes.
struct subnet_data {
    // Owns both the memory and the interface references that GetPolicy fills in. Pointers taken
    // from it, such as the modulator or an extra block, are valid only while this object lives.
    IBS_SUBNET_DATA data{};
    ~subnet_data() {
        free_extra(data.Home.Extra);
        release(data.Home.Modulator);
        release(data.Home.Demodulator);
        free_policy(data.Policy);
        release(data.Modulator);
        if (data.DomainExtras)
            for (ULONG i = 0; i < data.DomainExtraCount; ++i) {
                release(data.DomainExtras[i].Provider);
                free_extra(data.DomainExtras[i].Extra);
            }
        CoTaskMemFree(data.DomainExtras);
    }
};

struct manager_policy {
    IBS_POLICY policy{};
    ~manager_policy() { free_policy(policy); }
};

// The in-band subnet of the first IP interface behind the antenna's up-converters whose subnet has one.
com_ptr<IOnchannelSubnet> inband_subnet_of(IAntenna* antenna) {
    // Walks from the up-converters to the objects they contain, each a modem, then through its
    // unit and IP interfaces to the subnet and its extension. Stays null when no path leads to
    // one; since for_each_in cannot be stopped, each level tests it and skips the rest.
    com_ptr<IOnchannelSubnet> found;
    auto converters = enumeration_of([&](IEnumUnknown** e) { return antenna->EnumUpConverters(e); });
    for_each_in(converters.get(), [&](IUnknown* converter) {
        if (found)
            return;
        com_ptr<IContainer> container;
        com::check(converter->QueryInterface(IID_IContainer, container.put_void()));
        auto contained = enumeration_of([&](IEnumUnknown** e) { return container->EnumContained(e); });
        for_each_in(contained.get(), [&](IUnknown* object) {
            if (found)
                return;
            com_ptr<IKwsModem> modem;
            // A contained object that is not a modem is an error and ends the search with a throw,
            // whereas a modem with no unit, or a unit that is no IP node, is just passed over.
            com::check(object->QueryInterface(IID_IKwsModem, modem.put_void()));
            com_ptr<IKwsUnit> unit;
            com::check(modem->GetKwsUnit(unit.put()));
            com_ptr<IIpNode> node;
            if (!unit || FAILED(unit->QueryInterface(IID_IIpNode, node.put_void())))
                return;
            auto interfaces = enumeration_of([&](IEnumUnknown** e) { return node->EnumInterfaces(e); });
            for_each_in(interfaces.get(), [&](IUnknown* item) {
                if (found)
                    return;
                com_ptr<IIpInterface> ip;
                com::check(item->QueryInterface(IID_IIpInterface, ip.put_void()));
                com_ptr<IIpSubnet> subnet;
                com::check(ip->GetSubnet(subnet.put()));
                com_ptr<IManagedSubnet> managed;
                if (!subnet || FAILED(subnet->QueryInterface(IID_IManagedSubnet, managed.put_void())))
                    return;
                com_ptr<IOnchannelSubnet> extension;
                // A failed lookup counts as the extension being absent, so the search goes on to
                // the next interface.
                if (SUCCEEDED(managed->FindExtension(CLSID_OnchannelSubnet, IID_IOnchannelSubnet,
                                                     extension.put_void())) &&
                    extension)
                    found = extension;
            });
        });
    });
    return found;
}

com_ptr<IProperties> properties_of(IAntenna* antenna) {
    com_ptr<IProperties> properties;
    // A null antenna and one without properties give the same error.
    if (!antenna || FAILED(antenna->QueryInterface(IID_IProperties, properties.put_void())) || !properties)
        throw bad_pointer();
    return properties;
}

// The stored mode, 1 when none is stored.
std::int32_t stored_mode(IProperties* properties) {
    if (com::check(properties->IsValueProperty(GUID_RemoteMode)) != S_OK)
        return 1;
    std::int32_t mode = 0;
    com::check(properties->GetValue(GUID_RemoteMode, sizeof mode, reinterpret_cast<BYTE*>(&mode)));
    return mode;
}

void store_mode(IProperties* properties, std::int32_t mode) {
    com::check(properties->SetValue(GUID_RemoteMode, sizeof mode, reinterpret_cast<BYTE*>(&mode)));
}

void write_restrictions(IAntenna* antenna, const range_list& list) {
    // The whole record is read, one field replaced and the record written back, so the antenna's
    // other data keeps the values just read. An empty list clears the restriction.
    antenna_data current;
    com::check(antenna->ReadData(&current.data));
    free_ranges(current.data.BwRestriction);
    if (!list.empty()) {
        // Allocated with the task allocator because the record's destructor frees it with
        // CoTaskMemFree; once assigned below, the array belongs to the record.
        auto* items = static_cast<RANGE*>(CoTaskMemAlloc(list.size() * sizeof(RANGE)));
        if (!items)
            throw com::error(E_OUTOFMEMORY, nullptr);
        for (std::size_t i = 0; i < list.size(); ++i)
            items[i] = {list[i].base, list[i].top};
        current.data.BwRestriction = {static_cast<UINT>(list.size()), items};
    }
    com::check(antenna->WriteData(&current.data));
}

struct planned_remote {
    com_ptr<IAntenna> antenna;
};

// A queued item holds a reference to the subnet and a lock on the module, both taken when it was queued;
// the call's result is of no concern here.
DWORD reset_uplink(LPVOID context) {
    {
        // Takes over the queued reference without adding one. The inner block releases the subnet
        // before the module is unlocked, so the module's code stays loaded while the release runs.
        com_ptr<IOnchannelSubnet> subnet =
            com_ptr<IOnchannelSubnet>::attach(static_cast<IOnchannelSubnet*>(context));
        subnet->ResetUplink();
    }
    krx::com::module_unlock();
    return 0;
}

std::uint32_t read_unsigned(const krx::registry::_key& key, const WCHAR* name, std::uint32_t missing) {
    std::u16string text;
    try {
        key.query_value(name, text);
    } catch (const krx::registry::_key::_error& e) {
        // Only a missing value falls back to the default; any other registry error goes on to the
        // caller.
        if (e.code == ERROR_FILE_NOT_FOUND)
            return missing;
        throw;
    }
    io::text::input in(text.data(), text.data() + text.size());
    const auto value = io::text::read<integer<unsigned>>(in).value;
    // The whole text must be the number, so trailing characters, as in 12x, are an error and not
    // silently dropped.
    if (in.remaining())
        throw io::expected_type<integer<unsigned>>{};
    return value;
}

// Follows the same rules as read_unsigned but accepts a sign.
std::int32_t read_signed(const krx::registry::_key& key, const WCHAR* name, std::int32_t missing) {
    std::u16string text;
    try {
        key.query_value(name, text);
    } catch (const krx::registry::_key::_error& e) {
        if (e.code == ERROR_FILE_NOT_FOUND)
            return missing;
        throw;
    }
    io::text::input in(text.data(), text.data() + text.size());
    const auto value = io::text::read<integer<int>>(in).value;
    if (in.remaining())
        throw io::expected_type<integer<int>>{};
    return value;
}

} // namespace

void load_values(HKEY key, values& into) {
    krx::registry::_key own;
    own.open(key, nullptr, KEY_READ);
    // Everything is read into a local first, so a value that fails to parse leaves the caller's
    // copy unchanged.
    values read;
    read.cir_reserved = read_unsigned(own, u"CirReserved", 0);
    read.low_available = read_unsigned(own, u"LowAvailable", 0);
    // Stored as its unsigned 32-bit pattern: -5 is saved as 4294967291 and the cast turns it back
    // into -5.
    read.pri_reserved = static_cast<std::int32_t>(read_unsigned(own, u"PriReserved", 0));
    read.fairness = read_signed(own, u"Fairness", 1);
    into = read;
}

void save_values(HKEY key, const values& from) {
    krx::registry::_key own;
    own.open(key, nullptr, KEY_ALL_ACCESS);
    own.set_value(u"CirReserved", integer<unsigned>{from.cir_reserved});
    own.set_value(u"LowAvailable", integer<unsigned>{from.low_available});
    own.set_value(u"PriReserved", integer<unsigned>{static_cast<std::uint32_t>(from.pri_reserved)});
    own.set_value(u"Fairness", integer<int>{from.fairness});
}

HRESULT CReservaProperty::UpdateRegistry(BOOL do_register) {
    return update_property_registry(do_register);
}

HRESULT CReservaProperty::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_ReservaProperty;
    return S_OK;
}

// Returns a copy taken under the lock, so that callers can do registry, stream and planning work
// without holding it.
values CReservaProperty::current() const {
    std::lock_guard guard(m_lock);
    return m_values;
}

// A null site is accepted here and reported by site() when it is first needed.
HRESULT CReservaProperty::Initialize(IPropertiesObjectSite* site) {
    std::lock_guard guard(m_lock);
    m_site = site;
    return S_OK;
}

HRESULT CReservaProperty::Load(HKEY key) {
    return com::guarded([&] {
        values read;
        // Reading comes before locking: a failed read leaves the old values in place, and the lock
        // covers only the copy.
        load_values(key, read);
        std::lock_guard guard(m_lock);
        m_values = read;
    });
}

HRESULT CReservaProperty::Save(HKEY key) {
    return com::guarded([&] { save_values(key, current()); });
}

HRESULT CReservaProperty::Remove() {
    return com::guarded([&] {
        // Lifting comes first, and if it throws, the reserved figure stays as it was. The priority
        // reservation, the fairness and the available figure are kept either way.
        lift_restrictions();
        std::lock_guard guard(m_lock);
        m_values.cir_reserved = 0;
    });
}

HRESULT CReservaProperty::Backup(BOOL, IStream* stream) {
    return com::guarded([&] {
        const values v = current();
        std::uint8_t bytes[16];
        // The order of the fields and the low-byte-first layout are the stream format, and Restore
        // has to mirror them. A reserved figure of 150000000, 0x08F0D180, is written as 80 D1 F0
        // 08.
        const std::uint32_t fields[4] = {v.cir_reserved, v.low_available,
                                         static_cast<std::uint32_t>(v.pri_reserved),
                                         static_cast<std::uint32_t>(v.fairness)};
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b)
                bytes[i * 4 + b] = static_cast<std::uint8_t>(fields[i] >> (8 * b));
        if (!stream)
            throw bad_pointer();
        ULONG written = 0;
        com::check(stream->Write(bytes, sizeof bytes, &written));
        // A write that succeeds but stores fewer than 16 bytes still counts as a failure.
        if (written != sizeof bytes)
            throw com::error(STG_E_MEDIUMFULL, nullptr);
    });
}

HRESULT CReservaProperty::Restore(BOOL, IStream* stream) {
    return com::guarded([&] {
        if (!stream)
            throw bad_pointer();
        std::uint8_t bytes[16];
        ULONG read = 0;
        com::check(stream->Read(bytes, sizeof bytes, &read));
        // A short read is rejected before the values are touched, so they are replaced all four
        // together or not at all.
        if (read != sizeof bytes)
            throw com::error(STG_E_INCOMPLETE, nullptr);
        std::uint32_t fields[4] = {};
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b)
                fields[i] |= static_cast<std::uint32_t>(bytes[i * 4 + b]) << (8 * b);
        std::lock_guard guard(m_lock);
        m_values = {fields[0], fields[1], static_cast<std::int32_t>(fields[2]),
                    static_cast<std::int32_t>(fields[3])};
    });
}

// Hands out its own reference, so the site can be called after the lock is released.
com_ptr<IPropertiesObjectSite> CReservaProperty::site() const {
    std::lock_guard guard(m_lock);
    if (!m_site)
        throw bad_pointer();
    return m_site;
}

com_ptr<ISatellite> CReservaProperty::satellite() const {
    com_ptr<ISatellite> satellite;
    com::check(site()->GetOwner(IID_ISatellite, satellite.put_void()));
    if (!satellite)
        throw bad_pointer();
    return satellite;
}

// Takes both parameters from the caller and does not touch m_values: the caller decides whether to
// keep the returned sums or roll back. Antenna modes, in contrast, are read from the antennas'
// properties, so a new mode must be stored before this runs.
CReservaProperty::results CReservaProperty::plan(std::int32_t pri_reserved, std::int32_t fairness) {
    com_ptr<ISatellite> sat = satellite();
    com_ptr<IServiceProvider> services;
    com::check(sat->QueryInterface(IID_IServiceProvider, services.put_void()));
    // Identifies this satellite among the providers in a subnet's domain extras further down.
    com_ptr<IKwsSlotProvider> provider;
    com::check(sat->QueryInterface(IID_IKwsSlotProvider, provider.put_void()));
    com_ptr<IOnchannelManager> manager;
    com::check(services->QueryService(SID_OnchannelManager, IID_IOnchannelManager, manager.put_void()));
    if (!manager)
        throw bad_pointer();
    manager_policy global;
    com::check(manager->GetPolicy(&global.policy));

    plan_input input;
    input.pri_reserved = pri_reserved;
    input.fairness = fairness;
    {
        RANGE all = everything;
        RANGEARRAY free{};
        // The result is checked only after the array has been copied and freed, so a failed call
        // that still returned memory does not leak it.
        const HRESULT hr = sat->QueryAllocatableBandwidth(&all, &free);
        input.free = to_list(free);
        free_ranges(free);
        com::check(hr);
    }

    // Runs parallel to input.remotes: both get their entry at the end of the same callback, and
    // the restrictions are matched back to antennas by index.
    std::vector<com_ptr<IAntenna>> antennas;
    auto all_antennas = enumeration_of([&](IEnumUnknown** e) { return sat->EnumAntennas(e); });
    for_each_in(all_antennas.get(), [&](IUnknown* object) {
        com_ptr<IProperties> properties;
        com::check(object->QueryInterface(IID_IProperties, properties.put_void()));
        com_ptr<IAntenna> antenna;
        com::check(object->QueryInterface(IID_IAntenna, antenna.put_void()));
        remote entry;
        {
            antenna_data data;
            com::check(antenna->ReadData(&data.data));
            entry.visibility = to_list(data.data.Visibility);
        }
        entry.mode = stored_mode(properties.get());
        com_ptr<IOnchannelSubnet> subnet = inband_subnet_of(antenna.get());
        if (subnet) {
            subnet_data record;
            com::check(subnet->GetPolicy(&record.data));
            // The policy's general block applies unless a domain entry names this satellite as its
            // provider. The pointer leads into record, which therefore has to live until the
            // bandwidth is calculated.
            KWS_EXTRA* extra = &record.data.Policy.Extra;
            if (record.data.DomainExtras)
                for (ULONG i = 0; i < record.data.DomainExtraCount; ++i) {
                    com_ptr<IUnknown> domain(record.data.DomainExtras[i].Provider);
                    if (domain && domain.is_same_object(provider.get())) {
                        extra = &record.data.DomainExtras[i].Extra;
                        break;
                    }
                }
            // A subnet minimum of 0 means none of its own, so the manager's applies: 0 with a
            // manager minimum of 64000 plans for 64000.
            const LONG bit_rate =
                record.data.Policy.Minimum ? record.data.Policy.Minimum : global.policy.Minimum;
            if (!record.data.Modulator)
                throw bad_pointer();
            INT bandwidth = 0;
            com::check(record.data.Modulator->CalcBandwidthFromBitrate(bit_rate, 0, extra, &bandwidth));
            entry.cir_bandwidth = static_cast<std::uint32_t>(bandwidth);
        } else {
            // Overrides whatever mode is stored: an antenna without an in-band subnet takes no
            // slot, and the plan leaves its restriction alone.
            entry.mode = 0;
            entry.cir_bandwidth = 0;
        }
        input.remotes.push_back(std::move(entry));
        antennas.push_back(std::move(antenna));
    });

    // The complete plan is computed before the first antenna is written, so a plan that fails
    // changes no restriction.
    plan_result result = make_plan(input);
    if (result.error != plan_error::none)
        fail(plan_error_text(result.error));
    // An unset entry leaves the antenna as it is, while an empty list is written and clears an old
    // restriction.
    for (std::size_t i = 0; i < antennas.size(); ++i)
        if (result.restrictions[i])
            write_restrictions(antennas[i].get(), *result.restrictions[i]);
    return {result.cir_reserved, result.low_available};
}

// Stores the current values, so keep has to run before this for new sums to reach the registry.
// The key is created if it does not exist yet.
void CReservaProperty::write_values() const {
    WCHAR path[1024];
    com::check(site()->GetKeyPath(path, 1024));
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, path);
    save_values(key, current());
}

void CReservaProperty::lift_restrictions() {
    com_ptr<ISatellite> sat = satellite();
    auto antennas = enumeration_of([&](IEnumUnknown** e) { return sat->EnumAntennas(e); });
    // Clears every antenna whatever its mode, including those of mode 0 that plan passes over.
    for_each_in(antennas.get(), [&](IUnknown* object) {
        com_ptr<IAntenna> antenna;
        com::check(object->QueryInterface(IID_IAntenna, antenna.put_void()));
        write_restrictions(antenna.get(), {});
    });
}

// Looks at each slot allocated to an in-band subnet and queues an uplink reset when the slot is
// not inside what its modem site can see. It runs after plan, since the new restrictions may have
// changed that visibility.
void CReservaProperty::enforce() {
    com_ptr<ISatellite> sat = satellite();
    auto transponders = enumeration_of([&](IEnumUnknown** e) { return sat->EnumTransponders(e); });
    for_each_in(transponders.get(), [&](IUnknown* t) {
        com_ptr<ITransponder> transponder;
        com::check(t->QueryInterface(IID_ITransponder, transponder.put_void()));
        auto pools = enumeration_of([&](IEnumUnknown** e) { return transponder->EnumPools(e); });
        for_each_in(pools.get(), [&](IUnknown* p) {
            com_ptr<IPool> pool;
            com::check(p->QueryInterface(IID_IPool, pool.put_void()));
            auto slots = enumeration_of([&](IEnumUnknown** e) { return pool->EnumSlots(e); });
            for_each_in(slots.get(), [&](IUnknown* s) {
                com_ptr<ISlot> slot;
                com::check(s->QueryInterface(IID_ISlot, slot.put_void()));
                SLOTDATA data{};
                com::check(slot->ReadData(&data));
                // Takes over the reference that ReadData returned, so it is released on every way
                // out of the callback.
                com_ptr<IKrxAllocator> allocator = com_ptr<IKrxAllocator>::attach(data.Allocator);
                com_ptr<IOnchannelSubnet> subnet;
                // Slots held by some other kind of allocator, or by none, are left alone.
                if (!allocator ||
                    FAILED(allocator->QueryInterface(IID_IOnchannelSubnet, subnet.put_void())) || !subnet)
                    return;
                subnet_data record;
                com::check(subnet->GetPolicy(&record.data));
                if (!record.data.Modulator)
                    throw bad_pointer();
                com_ptr<IKwsModemSite> site;
                com::check(record.data.Modulator->GetKwsModemSite(site.put()));
                if (!site)
                    throw bad_pointer();
                KWS_FREQ_MAP visible{};
                // Checked only after the map has been searched and freed, so that the error path
                // does not leak Items.
                const HRESULT hr = site->CalcVisibility(&visible);
                bool inside = false;
                if (SUCCEEDED(hr) && visible.Items)
                    for (UINT i = 0; i < visible.Count; ++i)
                        if (visible.Items[i].Base <= data.RANGE.Base &&
                            data.RANGE.Top <= visible.Items[i].Top)
                            inside = true;
                CoTaskMemFree(visible.Items);
                com::check(hr);
                if (inside)
                    return;
                // Hands the reference to the queued item, with a module lock to match. If queuing
                // fails, reset_uplink never runs, so both have to be given back here.
                IOnchannelSubnet* held = subnet.detach();
                krx::com::module_lock();
                if (!QueueUserWorkItem(&reset_uplink, held, WT_EXECUTELONGFUNCTION)) {
                    held->Release();
                    krx::com::module_unlock();
                    throw com::error(E_OUTOFMEMORY, nullptr);
                }
            });
        });
    });
}

// The plans run without the object's lock, which guards the values only: a plan calls into the bandwidth
// module, whose save calls back into this object under its own lock.
HRESULT CReservaProperty::Recalculate() {
    return com::guarded([&] {
        // One snapshot supplies both parameters, so a change made meanwhile cannot mix old and
        // new.
        const values now = current();
        results planned;
        try {
            planned = plan(now.pri_reserved, now.fairness);
        } catch (const error&) {
            // The plan's error goes back to the caller; lifting and writing what is left are best effort.
            try {
                // With no valid plan, restrictions from an earlier one would no longer match the
                // satellite, so they are all lifted and the reserved figure drops to 0. The
                // available figure keeps its last value.
                lift_restrictions();
            } catch (const error&) {
            }
            {
                std::lock_guard guard(m_lock);
                m_values.cir_reserved = 0;
            }
            try {
                write_values();
            } catch (const error&) {
            }
            // The inner handlers have finished by now, so this rethrows the plan's error and not
            // one from the clean-up.
            throw;
        }
        // The order matters: write_values saves what keep has just stored, and enforce runs once
        // the plan is recorded.
        keep(planned);
        write_values();
        enforce();
    });
}

HRESULT CReservaProperty::SetParameters(RESERVA_VALUE_PAIR* parameters) {
    return com::guarded([&] {
        if (!parameters)
            throw bad_pointer();
        values before;
        {
            // Comparing and changing happen under one lock. First is the fairness and Second the
            // priority reservation; when both are unchanged, the call succeeds without planning
            // again.
            std::lock_guard guard(m_lock);
            if (parameters->First == m_values.fairness && parameters->Second == m_values.pri_reserved)
                return;
            before = m_values;
            // Set before planning, so a save that calls back during the plan already sees the new
            // parameters.
            m_values.fairness = parameters->First;
            m_values.pri_reserved = parameters->Second;
        }
        results planned;
        try {
            planned = plan(parameters->Second, parameters->First);
        } catch (const error&) {
            std::lock_guard guard(m_lock);
            // Puts back only the two parameters and leaves the sums as they are now, in case
            // another call updated them during the plan.
            m_values.fairness = before.fairness;
            m_values.pri_reserved = before.pri_reserved;
            throw;
        }
        keep(planned);
        write_values();
        enforce();
    });
}

// Changes the two sums only, so parameters set by a concurrent call are not overwritten with older
// ones.
void CReservaProperty::keep(const results& planned) {
    std::lock_guard guard(m_lock);
    m_values.cir_reserved = planned.cir_reserved;
    m_values.low_available = planned.low_available;
}

HRESULT CReservaProperty::GetValues(RESERVA_VALUE_PAIR* parameters, RESERVA_VALUE_PAIR* results) {
    // Both pairs come from one snapshot and either pointer may be null. The sums keep their 32
    // bits in a signed field, so the capped value 0xFFFFFFFF arrives as -1 and the caller has to
    // read it as unsigned.
    const values v = current();
    if (parameters)
        *parameters = {v.fairness, v.pri_reserved};
    if (results)
        *results = {static_cast<LONG>(v.cir_reserved), static_cast<LONG>(v.low_available)};
    return S_OK;
}

HRESULT CReservaProperty::SetRemoteMode(IAntenna* antenna, LONG mode) {
    return com::guarded([&] {
        // Mode 0 cannot be set; it is what an antenna without an in-band subnet counts as.
        if (mode < 1 || mode > 3)
            fail(u"invalid mode specified");
        if (!antenna)
            throw bad_pointer();
        if (!inband_subnet_of(antenna))
            fail(u"Antenna must have an assoicated onchannel");
        com_ptr<IProperties> properties = properties_of(antenna);
        // If no mode was stored this is 1, and a rollback then stores an explicit 1, which reads
        // back the same.
        const std::int32_t before = stored_mode(properties.get());
        // Stored before planning because plan reads the mode of every antenna, this one included,
        // from its properties.
        store_mode(properties.get(), mode);
        const values now = current();
        results planned;
        try {
            planned = plan(now.pri_reserved, now.fairness);
        } catch (const error&) {
            store_mode(properties.get(), before);
            throw;
        }
        keep(planned);
        write_values();
        enforce();
    });
}

HRESULT CReservaProperty::GetRemoteMode(IAntenna* antenna, LONG* mode) {
    return com::guarded([&] {
        if (!antenna || !mode)
            throw bad_pointer();
        *mode = 0;
        // An antenna without an in-band subnet reports 0 even if a mode is stored on it, matching
        // how plan treats it.
        if (!inband_subnet_of(antenna))
            return;
        *mode = stored_mode(properties_of(antenna).get());
    });
}

} // namespace reserva
