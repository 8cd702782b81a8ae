// In-process stand-ins for the server's objects that the operations walk: a network manager, networks with
// sites and groups, sites with properties, alarms and items, managed subnets with an in-band extension,
// antennas with their modems, satellites with transponders and pools, the out-of-band manager and string
// tables; and the access that binds their ids and names them, in place of monikers and panekit.
#pragma once

#include "stubs.h"

#include "objects.h"

#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <win/objbase.h>
#include <win/text.h>
#include <krx/testing/ole_notimpl.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace lom_stand_ins {

using krx::com::com_ptr;

// Reference counting and QueryInterface over the interfaces a stand-in lists in offer().
template <class Self, class... Interfaces>
class object : public Interfaces... {
public:
    // Virtual so that a derived class, such as onchannel with its task memory, can override it and
    // clean up when the last reference goes.
    virtual ~object() = default;

    // The fold over Interfaces compares iid with the interface of each listed stub in turn and
    // stops at the first match, because || short-circuits. The comma expression stores the cast
    // pointer and then yields true. An iid that matches nothing leaves *result null.
    HRESULT QueryInterface(REFIID iid, void** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        // With several bases there are several IUnknown subobjects, so a direct cast would be
        // ambiguous. Going through the first listed interface gives one fixed address, which COM
        // requires for identity and which stand_in_objects uses as a map key.
        if (IsEqualIID(iid, IID_IUnknown))
            *result = static_cast<IUnknown*>(static_cast<first*>(this));
        else
            (void)((IsEqualIID(iid, krx::com::uuid_of<typename Interfaces::interface_type>()) &&
                    (*result = static_cast<typename Interfaces::interface_type*>(this), true)) ||
                   ...);
        if (!*result)
            return E_NOINTERFACE;
        // The pointer handed out carries its own reference. All the interfaces of one object share
        // the single m_count.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override {
        // The new count is kept in a local because m_count no longer exists once the object has
        // been deleted.
        const ULONG count = --m_count;
        if (count == 0)
            delete static_cast<Self*>(this);
        return count;
    }

    // The constructor leaves the count at 1, and attach is handed that reference, so no AddRef is
    // needed here.
    template <class... Args>
    static com_ptr<Self> make(Args&&... args) {
        return com_ptr<Self>::attach(new Self(std::forward<Args>(args)...));
    }

    // The same address that QueryInterface gives for IID_IUnknown, but without a reference added:
    // the caller must not release it.
    IUnknown* unknown() { return static_cast<first*>(this); }

private:
    using first = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    // Starts at 1, the creator's own reference, which make passes on to the com_ptr.
    std::atomic<ULONG> m_count{1};
};

// A fixed list, fetched as asked; counts the Next calls.
class enumerator final : public krx::testing::notimpl<IEnumUnknown> {
public:
    // Takes its own list of references, so the items live at least as long as the enumerator, and
    // later changes to the source list do not show.
    explicit enumerator(std::vector<com_ptr<IUnknown>> items) : m_items(std::move(items)) {}
    HRESULT QueryInterface(REFIID iid, void** result) override {
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IEnumUnknown)) {
            *result = nullptr;
            return E_NOINTERFACE;
        }
        *result = static_cast<IEnumUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override {
        const ULONG count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }
    // Follows the IEnumUnknown contract: S_OK when all the wanted items were given, S_FALSE when
    // fewer were. With three items, Next(2) gives two and S_OK, the next Next(2) gives one and
    // S_FALSE, and another gives none and S_FALSE.
    HRESULT Next(ULONG wanted, IUnknown** items, ULONG* fetched) override {
        ++calls;
        // The batch size is noted before anything is fetched, so calls at the end of the list are
        // recorded too.
        asked.push_back(wanted);
        ULONG n = 0;
        while (n < wanted && m_next < m_items.size()) {
            // The list keeps its reference; the AddRef on the following line makes one for the
            // caller, who has to release it.
            items[n] = m_items[m_next++].get();
            items[n++]->AddRef();
        }
        // A caller that asks for a single item may pass null for fetched.
        if (fetched)
            *fetched = n;
        return n == wanted ? S_OK : S_FALSE;
    }
    // Rewinds the position alone; calls and asked keep counting across a Reset.
    HRESULT Reset() override {
        m_next = 0;
        return S_OK;
    }

    // The enumerator's initial count of 1 becomes the caller's reference. The list comes by value,
    // so each Enum call starts a fresh enumerator at the first item.
    static HRESULT hand_out(std::vector<com_ptr<IUnknown>> items, IEnumUnknown** result) {
        *result = new enumerator(std::move(items));
        return S_OK;
    }

    int calls = 0;
    // The wanted argument of each Next call, in call order; its size equals calls.
    std::vector<ULONG> asked;

private:
    std::vector<com_ptr<IUnknown>> m_items;
    std::size_t m_next = 0;
    std::atomic<ULONG> m_count{1};
};

// Turns a typed list into the IUnknown list the enumerator takes, by QueryInterface rather than a
// cast, so the entries are identity pointers. The entries must not be null, as they are
// dereferenced.
template <class T>
std::vector<com_ptr<IUnknown>> unknowns(const std::vector<com_ptr<T>>& items) {
    std::vector<com_ptr<IUnknown>> out;
    for (const com_ptr<T>& item : items) {
        com_ptr<IUnknown> unknown;
        item->QueryInterface(IID_IUnknown, unknown.put_void());
        out.push_back(unknown);
    }
    return out;
}

// Copies a text into task memory, which the receiver frees with CoTaskMemFree as for any COM out
// string. The + 1 takes the terminating NUL along: "dish" copies 5 units.
inline LPWSTR task_text(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

class string_table final : public object<string_table, stub_IStringTableProperty> {
public:
    // S_FALSE is a success code, so a caller must compare with S_OK; SUCCEEDED would be true for a
    // missing name as well.
    HRESULT HasString(LPWSTR name) override { return values.count(name) ? S_OK : S_FALSE; }
    // Adds the name or replaces its value; the text is copied, so the caller keeps its own
    // buffers.
    HRESULT SetString(LPWSTR name, LPWSTR value) override {
        values[name] = value;
        return S_OK;
    }
    // A missing name is a failure here, unlike in HasString, and *value is then left untouched.
    HRESULT GetString(LPWSTR name, LPWSTR* value) override {
        auto found = values.find(name);
        if (found == values.end())
            return E_INVALIDARG;
        *value = task_text(found->second);
        return S_OK;
    }
    // Removing a name that is not there succeeds as well.
    HRESULT RemoveString(LPWSTR name) override {
        values.erase(name);
        return S_OK;
    }
    std::map<std::u16string, std::u16string> values;
};

// Has no behaviour beyond its identity: tests tell modems apart by pointer, and the interface's
// own methods answer E_NOTIMPL from the stub.
class modulator final : public object<modulator, stub_IKwsModulator> {};
class demodulator final : public object<demodulator, stub_IKwsDemodulator> {};
// Differs from demodulator in also answering QueryInterface for ISnmpDevice, so code that probes
// for that interface takes its other path.
class snmp_demodulator final : public object<snmp_demodulator, stub_IKwsDemodulator, stub_ISnmpDevice> {};

class pool final : public object<pool, stub_IPool> {
public:
    pool(LONGLONG base, LONGLONG top) : range{base, top} {}
    HRESULT ReadData(POOLDATA* data) override {
        // Sets this one field; whatever else POOLDATA holds stays as the caller passed it.
        data->RANGE = range;
        return S_OK;
    }
    RANGE range;
};

class transponder final : public object<transponder, stub_ITransponder> {
public:
    // The pools are kept typed, so that tests can reach their ranges, and are converted at each
    // call.
    HRESULT EnumPools(IEnumUnknown** result) override {
        return enumerator::hand_out(unknowns(pools), result);
    }
    std::vector<com_ptr<pool>> pools;
};

class satellite final : public object<satellite, stub_ISatellite> {
public:
    HRESULT EnumTransponders(IEnumUnknown** result) override {
        return enumerator::hand_out(transponders, result);
    }
    // Kept as IUnknown, so objects other than transponder can be put in the list too.
    std::vector<com_ptr<IUnknown>> transponders;
};

// One up-converter with the modulators and one down-converter with the demodulators; ReadState hands
// out references, as the bandwidth service does.
class antenna final : public object<antenna, stub_IAntenna> {
public:
    // Without a parent the result is null and the call fails with E_UNEXPECTED; otherwise the
    // caller gets a reference to release.
    HRESULT GetParent(ISatellite** result) override {
        *result = parent.get();
        if (*result)
            (*result)->AddRef();
        return parent ? S_OK : E_UNEXPECTED;
    }
    HRESULT ReadState(UINT depth, ANTENNASTATE* state) override {
        // Counted before the depth check, so refused calls count as well.
        ++reads;
        *state = ANTENNASTATE{};
        // Fails after the state has been zeroed, so the caller finds null pointers and zero counts
        // rather than leftovers. Depth 3 is refused, depth 4 gives the whole state.
        if (depth < 4)
            return E_INVALIDARG;
        state->Data.Name = task_text(u"dish");
        auto* up = static_cast<UPCONVERTERSTATE*>(CoTaskMemAlloc(sizeof(UPCONVERTERSTATE)));
        *up = UPCONVERTERSTATE{};
        up->Modulators.Count = static_cast<UINT>(modulators.size());
        // One element more than needed, so that an empty list still asks for a block of non-zero
        // size. Count holds the true number.
        up->Modulators.Items =
            static_cast<IKwsModulator**>(CoTaskMemAlloc((modulators.size() + 1) * sizeof(IKwsModulator*)));
        for (std::size_t i = 0; i < modulators.size(); ++i) {
            up->Modulators.Items[i] = modulators[i].get(); // null: a site whose modem is not bound
            if (up->Modulators.Items[i])
                up->Modulators.Items[i]->AddRef();
        }
        // The state holds an array of exactly one converter. The block, its inner arrays, the name
        // and the modem references all pass to the caller.
        state->UpConverters = UPCONVERTERARRAY{1, up};
        auto* down = static_cast<DOWNCONVERTERSTATE*>(CoTaskMemAlloc(sizeof(DOWNCONVERTERSTATE)));
        *down = DOWNCONVERTERSTATE{};
        down->Demodulators.Count = static_cast<UINT>(demodulators.size());
        down->Demodulators.Items = static_cast<IKwsDemodulator**>(
            CoTaskMemAlloc((demodulators.size() + 1) * sizeof(IKwsDemodulator*)));
        // Null entries keep their place here too, so Count includes them and positions match the
        // demodulators vector.
        for (std::size_t i = 0; i < demodulators.size(); ++i) {
            down->Demodulators.Items[i] = demodulators[i].get();
            if (down->Demodulators.Items[i])
                down->Demodulators.Items[i]->AddRef();
        }
        state->DownConverters = DOWNCONVERTERARRAY{1, down};
        return S_OK;
    }
    com_ptr<ISatellite> parent;
    std::vector<com_ptr<IKwsModulator>> modulators;
    std::vector<com_ptr<IKwsDemodulator>> demodulators;
    int reads = 0;
};

// The in-band extension: a state, a stored policy and the switches asked of it.
class onchannel final : public object<onchannel, stub_IOnchannelSubnet> {
public:
    // Extra.Data has to be task memory from the start, because SetPolicy and the destructor free
    // it with CoTaskMemFree.
    onchannel() {
        policy.Policy.Extra.Size = 2;
        policy.Policy.Extra.Data = static_cast<BYTE*>(CoTaskMemAlloc(2));
        policy.Policy.Extra.Data[0] = 0xAB;
        policy.Policy.Extra.Data[1] = 0xCD;
        policy.Policy.EnableManual = 1;
        policy.Home.BitRate = 64000;
    }
    // policy owns these two blocks. Applications is null until the first SetPolicy, and
    // CoTaskMemFree ignores null.
    ~onchannel() override {
        CoTaskMemFree(policy.Policy.Extra.Data);
        CoTaskMemFree(policy.Policy.Applications);
    }
    HRESULT GetState(IBS_SUBNET_STATE* out) override {
        *out = IBS_SUBNET_STATE{};
        out->Current = state;
        // Taken from state_demodulator, whatever pointer state itself carries, so the object that
        // owns the reference is the one handed out. The caller releases the one added below.
        out->Current.Demodulator = state_demodulator.get();
        if (out->Current.Demodulator)
            out->Current.Demodulator->AddRef();
        return S_OK;
    }
    HRESULT GetPolicy(IBS_SUBNET_DATA* out) override {
        *out = policy;
        // The struct assignment above copied the pointers too. They are replaced by fresh blocks,
        // so the caller can free its copy without touching the stored policy.
        out->Policy.Extra.Data = static_cast<BYTE*>(CoTaskMemAlloc(policy.Policy.Extra.Size + 1));
        std::memcpy(out->Policy.Extra.Data, policy.Policy.Extra.Data, policy.Policy.Extra.Size);
        // With no applications the caller still gets a non-null block, of one unused element;
        // ApplicationCount says how many entries are valid.
        const std::size_t count = policy.Policy.ApplicationCount;
        out->Policy.Applications = static_cast<IBS_APPLICATION_POLICY*>(
            CoTaskMemAlloc((count + 1) * sizeof(IBS_APPLICATION_POLICY)));
        if (count)
            std::memcpy(out->Policy.Applications, policy.Policy.Applications,
                        count * sizeof(IBS_APPLICATION_POLICY));
        return S_OK;
    }
    HRESULT SetPolicy(IBS_SUBNET_DATA* in) override {
        // All types are checked before anything stored is changed, so a refused policy leaves the
        // earlier one whole.
        for (ULONG i = 0; i < in->Policy.ApplicationCount; ++i)
            if (in->Policy.Applications[i].Type == 0)
                return refuse(u"The application type must not be 0.");
        const std::size_t count = in->Policy.ApplicationCount;
        // The old blocks must go before the assignment below overwrites the only pointers to them.
        CoTaskMemFree(policy.Policy.Applications);
        CoTaskMemFree(policy.Policy.Extra.Data);
        policy = *in;
        // After the assignment this points at the caller's memory, which the caller keeps; from
        // here on policy has its own copy.
        policy.Policy.Extra.Data = static_cast<BYTE*>(CoTaskMemAlloc(in->Policy.Extra.Size + 1));
        std::memcpy(policy.Policy.Extra.Data, in->Policy.Extra.Data, in->Policy.Extra.Size);
        policy.Policy.Applications = static_cast<IBS_APPLICATION_POLICY*>(
            CoTaskMemAlloc((count + 1) * sizeof(IBS_APPLICATION_POLICY)));
        if (count)
            std::memcpy(policy.Policy.Applications, in->Policy.Applications,
                        count * sizeof(IBS_APPLICATION_POLICY));
        // No reference is taken on the caller's interface pointers, so keeping them could leave
        // them dangling. A later GetPolicy therefore returns null for these fields, even if they
        // were set.
        policy.Home.Modulator = nullptr;
        policy.Home.Demodulator = nullptr;
        policy.Modulator = nullptr;
        policy.Policy.Distribution = nullptr;
        policy.DomainExtras = nullptr;
        return S_OK;
    }
    HRESULT ResetUplink() override {
        // A reset is recorded as 0 among the rates, so switches shows resets and resizes in the
        // order asked. It is recorded before the refusal, so refused requests appear too.
        switches.push_back(0);
        return failing ? refuse(refusal.c_str()) : S_OK;
    }
    HRESULT ResizeUplink(LONG rate, KWS_EXTRA* extra) override {
        switches.push_back(rate);
        // 0xFFFFFFFF marks a call without an extra, to tell it from an extra of size 0.
        // ResetUplink adds nothing here, so extras can be shorter than switches.
        extras.push_back(extra ? extra->Size : 0xFFFFFFFFu);
        return failing ? refuse(refusal.c_str()) : S_OK;
    }

    IBS_CURRENT_STATE state{};
    com_ptr<IKwsDemodulator> state_demodulator;
    IBS_SUBNET_DATA policy{};
    std::vector<LONG> switches;
    std::vector<ULONG> extras;
    // Makes both uplink calls answer with refusal as their error text; GetPolicy and SetPolicy do
    // not look at it.
    bool failing = false;
    std::u16string refusal = u"The uplink cannot switch.";

private:
    // Reports a failure the Automation way: the text goes into the calling thread's error info and
    // the result is DISP_E_EXCEPTION. The reader must fetch it on the same thread. If the error
    // object cannot be created, the code is returned without a text.
    static HRESULT refuse(const char16_t* text) {
        com_ptr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.put()))) {
            create->SetDescription(const_cast<LPOLESTR>(reinterpret_cast<const OLECHAR*>(text)));
            com_ptr<IErrorInfo> info;
            create->QueryInterface(IID_IErrorInfo, info.put_void());
            SetErrorInfo(0, info.get());
        }
        return DISP_E_EXCEPTION;
    }
};

class subnet final : public object<subnet, stub_IManagedSubnet> {
public:
    subnet(ULONG address, ULONG mask, com_ptr<onchannel> extension)
        : address{address, mask}, extension(std::move(extension)) {}
    HRESULT GetAddress(FULL_IP_ADDRESS* out) override {
        *out = address;
        return S_OK;
    }
    // The class id is ignored, as there is one extension at most. E_FAIL means the subnet has
    // none; an interface the extension does not offer gives E_NOINTERFACE.
    HRESULT FindExtension(REFCLSID, REFIID iid, void** result) override {
        *result = nullptr;
        if (!extension)
            return E_FAIL;
        return extension->QueryInterface(iid, result);
    }
    FULL_IP_ADDRESS address;
    com_ptr<onchannel> extension;
};

// A site: its items, value properties, alarm count and object properties (a string table at most).
class site final : public object<site, stub_ISite, stub_IProperties, stub_IAlarmStatus> {
public:
    HRESULT EnumItems(IEnumUnknown** result) override { return enumerator::hand_out(items, result); }
    HRESULT IsValueProperty(REFGUID guid) override { return values.count(key(guid)) ? S_OK : S_FALSE; }
    // The size must match the stored bytes exactly: a value of 4 bytes asked for with a size of 8
    // gives E_INVALIDARG and writes nothing.
    HRESULT GetValue(REFGUID guid, ULONG size, BYTE* bytes) override {
        auto found = values.find(key(guid));
        if (found == values.end() || found->second.size() != size)
            return E_INVALIDARG;
        std::memcpy(bytes, found->second.data(), size);
        return S_OK;
    }
    // The GUID is not looked at: whichever object property is asked for, the answer is the one
    // table.
    HRESULT IsObjectProperty(REFGUID) override { return table ? S_OK : S_FALSE; }
    HRESULT GetObject(REFGUID, REFIID iid, void** result) override {
        *result = nullptr;
        return table ? table->QueryInterface(iid, result) : E_FAIL;
    }
    // Puts an empty table in place even if there was one; a caller still holding the old table
    // keeps it, detached from the site.
    HRESULT CreateObject(REFGUID, REFCLSID) override {
        table = string_table::make();
        return S_OK;
    }
    HRESULT GetAlarmCount(LONG* count) override {
        *count = alarms;
        return S_OK;
    }

    // The raw bytes of the GUID serve as the map key, since GUID has no ordering of its own. The
    // length is given explicitly, so zero bytes inside it do not cut the key short.
    static std::string key(REFGUID guid) {
        return std::string(reinterpret_cast<const char*>(&guid), sizeof guid);
    }
    void set_value(REFGUID guid, std::vector<BYTE> bytes) { values[key(guid)] = std::move(bytes); }

    std::vector<com_ptr<IUnknown>> items;
    std::map<std::string, std::vector<BYTE>> values;
    com_ptr<string_table> table;
    LONG alarms = 0;
};

class group final : public object<group, stub_IGroup> {
public:
    HRESULT EnumSites(IEnumUnknown** result) override { return enumerator::hand_out(sites, result); }
    std::vector<com_ptr<IUnknown>> sites;
};

// The three lists are independent: a site put in a group is not found by EnumSites unless it is
// added to sites as well.
class network final : public object<network, stub_INetwork> {
public:
    HRESULT EnumSites(IEnumUnknown** result) override { return enumerator::hand_out(sites, result); }
    HRESULT EnumGroups(IEnumUnknown** result) override { return enumerator::hand_out(groups, result); }
    HRESULT EnumItems(IEnumUnknown** result) override { return enumerator::hand_out(items, result); }
    std::vector<com_ptr<IUnknown>> sites, groups, items;
};

class network_manager final : public object<network_manager, stub_INetworkManager> {
public:
    HRESULT EnumNetworks(IEnumUnknown** result) override { return enumerator::hand_out(networks, result); }
    std::vector<com_ptr<IUnknown>> networks;
};

// Records the channels of each switch; a modulator is managed when listed.
class offchannel_manager final : public object<offchannel_manager, stub_IOffchannelManager> {
public:
    // The modem pointers are borrowed, without references, and serve for comparison with the
    // test's own objects.
    struct channel {
        LONG type, flags, bit_rate;
        IKwsModulator* modulator;
        std::vector<IKwsDemodulator*> demodulators;
    };
    // Compares raw interface pointers, so managed must hold the same IKwsModulator pointers that
    // the code under test passes.
    HRESULT IsManaged(IKwsModulator* modulator) override {
        for (IKwsModulator* m : managed)
            if (m == modulator)
                return S_OK;
        return S_FALSE;
    }
    // Copies what it needs out of the caller's array, which need not outlive the call. Each call
    // adds one entry to switches, an empty one if Count is 0.
    HRESULT ExecuteSwitch(OBS_CHANNEL_ARRAY* channels) override {
        std::vector<channel> asked;
        for (ULONG i = 0; i < channels->Count; ++i) {
            const OBS_CHANNEL& c = channels->Items[i];
            channel seen{c.Type, c.Flags, c.Settings.BitRate, c.Modulator, {}};
            for (UINT d = 0; d < c.Demodulators.Count; ++d)
                seen.demodulators.push_back(c.Demodulators.Items[d]);
            asked.push_back(seen);
        }
        switches.push_back(asked);
        return S_OK;
    }
    std::vector<IKwsModulator*> managed;
    std::vector<std::vector<channel>> switches;
};

// Binds ids to the registered objects and names them, as the program's access does through monikers and
// panekit. Each object's name is its id with "name of " before it; a device's columns are "State" with
// its name and its alarm count.
class stand_in_objects final : public lom::server_objects {
public:
    // Registers the object under its IUnknown identity, so it can be found later from any of its
    // interfaces, and holds a reference to it. An object added under two ids can be bound by both,
    // while id_of gives the later one.
    void add(const std::string& id, IUnknown* object) {
        com_ptr<IUnknown> identity;
        object->QueryInterface(IID_IUnknown, identity.put_void());
        std::lock_guard hold(m_lock);
        m_by_id[id] = identity;
        m_ids[identity.get()] = id;
    }
    // Ids bound while none is active fail as the program's do.
    std::atomic<bool> active{true};
    // Alarm counts by object id, read by fill_columns; an id without an entry counts as 0.
    std::map<std::string, LONG> device_alarms;

    com_ptr<IUnknown> bind(const std::string& id, REFIID iid) override {
        if (!active)
            throw lom::error(lom::no_active_server);
        // A reserved id with which a test provokes an error other than that of an unknown id.
        if (id == "(none)")
            com::raise(E_UNEXPECTED, nullptr);
        com_ptr<IUnknown> found;
        {
            // The lock covers the lookup alone; found holds its own reference, so the
            // QueryInterface below runs without the lock.
            std::lock_guard hold(m_lock);
            auto it = m_by_id.find(id);
            if (it != m_by_id.end())
                found = it->second;
        }
        if (!found)
            com::raise(MK_E_SYNTAX, nullptr);
        // Typed as IUnknown, but the pointer inside is the one for iid. The caller may cast it to
        // that interface, but should not compare it with an identity pointer.
        com_ptr<IUnknown> typed;
        com::check(found->QueryInterface(iid, typed.put_void()));
        return typed;
    }
    std::string id_of(IUnknown* object) override {
        // An object with several interfaces, such as site, has a different address for each, so
        // the pointer is first reduced to the identity that add stored.
        com_ptr<IUnknown> identity;
        object->QueryInterface(IID_IUnknown, identity.put_void());
        std::lock_guard hold(m_lock);
        auto it = m_ids.find(identity.get());
        if (it == m_ids.end())
            com::raise(E_NOINTERFACE, nullptr);
        return it->second;
    }
    std::string name_of(IUnknown* object) override {
        if (!names_on_ui_thread)
            return "name of " + id_of(object);
        // As the program's names come: a work item on panekit's UI thread, waited for.
        std::string name;
        // The lambda writes to a local by reference, which works because the call does not return
        // before the work item has run.
        lom::on_ui_thread([&] { name = "name of " + id_of(object); });
        return name;
    }
    // The names of one answer in one work item, as the program asks them.
    std::vector<std::string> names_of(const std::vector<IUnknown*>& objects) override {
        // Counts calls, not names, so a test can check that one answer asked for its names once.
        ++name_batches;
        std::vector<std::string> names;
        // Names are appended in the order of objects, so the two lists match by index. An object
        // that was never added makes id_of raise, and no list is returned.
        auto name_all = [&] {
            for (IUnknown* object : objects)
                names.push_back("name of " + id_of(object));
        };
        if (names_on_ui_thread)
            lom::on_ui_thread(name_all);
        else
            name_all();
        return names;
    }
    bool names_on_ui_thread = false;
    std::atomic<int> name_batches{0};
    void fill_columns(IUnknown* device, data__device_status& record) override {
        const std::string id = id_of(device);
        // Looked up with count first because operator[] would insert an entry for an unknown id.
        record.alarms = device_alarms.count(id) ? device_alarms[id] : 0;
        data__status_item item;
        item.name = "State";
        item.value = "ok " + id;
        // Appended to whatever the record already holds. A device with the id "d1" gets the column
        // "State" with the value "ok d1".
        record.status_items.push_back(item);
    }

private:
    // Guards the two maps below. It is not recursive, so the methods release it before they call
    // each other or an object.
    std::mutex m_lock;
    std::map<std::string, com_ptr<IUnknown>> m_by_id;
    // Keyed by the identity pointer; the reference that add stores in m_by_id keeps the object
    // alive.
    std::map<IUnknown*, std::string> m_ids;
};

} // namespace lom_stand_ins
