// Doubles of the equipment a switch drives: a hardware module that records every switch plan and the
// demodulator calls, hub demodulators on a managed subnet, a remote's modulator that is its own modulator
// site, and a satellite handing out slots up to a capacity.
#pragma once

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/testing/bandwidth_notimpl.h>
#include <Bandwidth/bandwidth_shared.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <krx/com/ptr.h>
#include <subnet/subnet.h>
#include <subnet/subnet_shared.h>
#include <system/ip_model.h>
#include <system/testing/ip_model_notimpl.h>
#include <inband/inband_shared.h>
#include <xolm/xolm_shared.h>
#include <xolm/testing/xolm_shared_notimpl.h>

#include <win/atlcom.h>
#include <win/objbase.h>
#include <modulekit/testing/service_contract_notimpl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace onchannel_test {

using krx::com::com_ptr;

// CreateInstance returns an object whose reference count is zero, so it has to go into a com_ptr
// at once; from then on the count decides its lifetime.
template <class T>
com_ptr<T> make_double() {
    CComObject<T>* raw = nullptr;
    CComObject<T>::CreateInstance(&raw);
    return com_ptr<T>(raw);
}

// Declared early because the modems point to their module while the module holds demodulators. The
// two GetKwsModule bodies stand at the end of the header, where test_module is complete.
class test_module;

// A demodulator whose unit is one IP node with one interface in a managed subnet; it is its own site.
class test_demodulator : public CComObjectRootEx<CComMultiThreadModel>,
                         public krx::testing::notimpl<IKwsDemodulator>,
                         public krx::testing::notimpl<IKwsDemodulatorSite>,
                         public krx::testing::notimpl<IKwsUnit>,
                         public krx::testing::notimpl<IIpNode>,
                         public krx::testing::notimpl<IIpInterface>,
                         public krx::testing::notimpl<IMonikerSource> {
public:
    BEGIN_COM_MAP(test_demodulator)
    COM_INTERFACE_ENTRY(IKwsDemodulator)
    COM_INTERFACE_ENTRY(IKwsModem)
    COM_INTERFACE_ENTRY(IKwsDemodulatorSite)
    COM_INTERFACE_ENTRY(IKwsModemSite)
    COM_INTERFACE_ENTRY(IKwsUnit)
    COM_INTERFACE_ENTRY(IIpNode)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    // IKwsModem
    HRESULT GetKwsUnit(IKwsUnit** unit) override {
        *unit = this;
        // The pointer handed out carries its own reference, as COM requires, even though unit,
        // site, node and interface are all this one object.
        AddRef();
        return S_OK;
    }
    HRESULT GetKwsModule(IKwsModule** result) override;
    HRESULT GetKwsModemSite(IKwsModemSite** site) override {
        *site = static_cast<IKwsDemodulatorSite*>(this);
        // The site is reached through IKwsDemodulatorSite, the base that leads to IKwsModemSite.
        AddRef();
        return S_OK;
    }
    HRESULT GetKwsDemodState(KWS_DEMOD_STATE* state) override {
        *state = KWS_DEMOD_STATE{};
        // All other fields stay zero; this is the one field that differs from an empty state.
        state->Validity = 1;
        return S_OK;
    }
    // IKwsDemodulatorSite
    HRESULT GetRxGain(SHORT* value) override {
        *value = gain;
        return S_OK;
    }
    // IIpNode
    HRESULT GetInterface(ULONG index, IIpInterface** result) override {
        // Index 0 is the only interface, in line with the count of 1 below.
        if (index != 0)
            return E_INVALIDARG;
        *result = this;
        AddRef();
        return S_OK;
    }
    HRESULT GetInterfaceCount(ULONG* count) override {
        *count = 1;
        return S_OK;
    }
    // IIpInterface
    HRESULT GetAddress(FULL_IP_ADDRESS* address) override {
        *address = FULL_IP_ADDRESS{0, 0};
        return S_OK;
    }
    HRESULT GetNode(IIpNode** node) override {
        *node = this;
        AddRef();
        return S_OK;
    }
    HRESULT GetSubnet(IIpSubnet** result) override {
        *result = subnet.get();
        // A demodulator without a subnet still answers S_OK with a null pointer, so callers have
        // to test the pointer. GetMoniker differs: without a name it fails.
        if (subnet)
            subnet->AddRef();
        return S_OK;
    }
    HRESULT GetMoniker(IMoniker** result) override {
        *result = name.get();
        if (name)
            name->AddRef();
        return name ? S_OK : E_FAIL;
    }

    // The text by which test_module names this demodulator in its plans and calls; tests compare
    // these labels, so they should be distinct.
    std::string label;
    SHORT gain = 0;
    com_ptr<IIpSubnet> subnet;
    com_ptr<IMoniker> name;
    // A plain pointer without a reference: the module's free_pool holds demodulators, and a
    // counted pointer back would form a cycle that never ends. The test must keep the module alive
    // as long as its demodulators are used.
    test_module* module = nullptr;
};

// A slot of the test satellite.
class test_slot : public CComObjectRootEx<CComMultiThreadModel>,
                  public krx::testing::notimpl<IKwsSlot>,
                  public krx::testing::notimpl<IKrxAllocated>,
                  public krx::testing::notimpl<IMonikerSource> {
public:
    BEGIN_COM_MAP(test_slot)
    COM_INTERFACE_ENTRY(IKwsSlot)
    COM_INTERFACE_ENTRY(IKrxAllocated)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    HRESULT GetKwsSlotState(KWS_SLOT_STATE* state) override {
        *state = KWS_SLOT_STATE{frequency, bandwidth, nullptr};
        return S_OK;
    }
    HRESULT Purge() override { return S_OK; }
    // S_FALSE is also a success code, so a caller must compare with S_OK; SUCCEEDED would be true
    // for a slot that was merely reserved.
    HRESULT IsAllocated() override { return committed ? S_OK : S_FALSE; }
    HRESULT Commit(IKrxAllocator*) override {
        committed = true;
        return S_OK;
    }
    HRESULT Free(IKrxAllocator*) override {
        // Only marks the slot and leaves committed as it is, so a test can ask separately whether
        // a slot was committed and whether it was given back.
        freed = true;
        return S_OK;
    }
    HRESULT GetMoniker(IMoniker** result) override {
        *result = name.get();
        if (name)
            name->AddRef();
        return name ? S_OK : E_FAIL;
    }

    LONGLONG frequency = 0;
    INT bandwidth = 0;
    // Atomic, so that a test may read the two flags while another thread commits or frees the
    // slot.
    std::atomic<bool> committed{false};
    std::atomic<bool> freed{false};
    com_ptr<IMoniker> name;
};

// A satellite whose visible band holds slots up to a capacity (Hz); 0 sees nothing.
class test_provider : public CComObjectRootEx<CComMultiThreadModel>, public IKwsSlotProvider {
public:
    BEGIN_COM_MAP(test_provider)
    COM_INTERFACE_ENTRY(IKwsSlotProvider)
    END_COM_MAP()

    HRESULT CalcVisibility(IKwsModulator*, KWS_DEMODULATOR_ARRAY*, KWS_FREQ_MAP* map) override {
        *map = KWS_FREQ_MAP{};
        // Seeing nothing is a success with a zeroed map, not an error; this is how a test puts the
        // satellite out of sight.
        if (capacity <= 0)
            return S_OK;
        // Memory that crosses a COM interface comes from the task allocator, because the caller
        // frees it with CoTaskMemFree.
        map->Items = static_cast<KWS_FREQ_RANGE*>(CoTaskMemAlloc(sizeof(KWS_FREQ_RANGE)));
        // With the default figures the one range runs from 1300000000 to 1301000000.
        map->Items[0] = KWS_FREQ_RANGE{base, base + capacity};
        map->Count = 1;
        return S_OK;
    }
    HRESULT AllocateSlot(KWS_SLOT_REQUEST* request, IKwsSlot*, IKwsSlot** result) override {
        std::lock_guard lock(m_lock);
        // Noted before the capacity test, so refused requests show up in asked as well.
        asked.push_back({request->Minimum, request->Maximum});
        // Each request is measured against the full capacity; slots handed out earlier are not
        // subtracted.
        if (request->Minimum > capacity)
            return E_FAIL;
        auto slot = make_double<test_slot>();
        // The slot may be smaller than the maximum asked for. With a capacity of 1000000, a
        // request for 800000 to 1400000 gets 1000000.
        slot->bandwidth = std::min(request->Maximum, capacity);
        // The frequency is the centre of a slot that starts at the low edge of the band:
        // 1300000000 + 1000000 / 2 = 1300500000.
        slot->frequency = base + slot->bandwidth / 2;
        // An allocated slot is committed from the start, whereas one from ReserveSpecificSlot
        // stays uncommitted until Commit is called.
        slot->committed = true;
        slot->name = slot_name;
        slots.push_back(slot);
        *result = slot.get();
        slot->AddRef();
        return S_OK;
    }
    HRESULT ReserveSpecificSlot(KWS_SLOT_STATE* state, IKwsSlot** result) override {
        auto slot = make_double<test_slot>();
        // The caller's figures are taken as given; neither base nor capacity is consulted, so a
        // specific slot is granted even where AllocateSlot would refuse.
        slot->frequency = state->Frequency;
        slot->bandwidth = state->Bandwidth;
        slot->name = slot_name;
        std::lock_guard lock(m_lock);
        slots.push_back(slot);
        *result = slot.get();
        slot->AddRef();
        return S_OK;
    }
    HRESULT AllocateSpecificSlot(KWS_SLOT_STATE* state, LONG, IKwsSlot*, IKwsSlot** result) override {
        auto slot = make_double<test_slot>();
        slot->frequency = state->Frequency;
        slot->bandwidth = state->Bandwidth;
        slot->committed = true;
        slot->name = slot_name;
        std::lock_guard lock(m_lock);
        slots.push_back(slot);
        *result = slot.get();
        slot->AddRef();
        return S_OK;
    }
    HRESULT FreeAdditionalSlots(IKrxAllocator*, IKwsSlot*) override { return S_OK; }

    struct range {
        INT minimum;
        INT maximum;
    };
    LONGLONG base = 1300000000;
    INT capacity = 1000000;
    // The lock covers the additions made by the methods above. A test that reads asked or slots
    // directly should do so when no allocation can be running.
    std::vector<range> asked;
    std::vector<com_ptr<test_slot>> slots;
    com_ptr<IMoniker> slot_name;

private:
    std::mutex m_lock;
};

// A remote's modulator that is its own modulator site: bandwidth = 1.25 x bit rate, power = home power
// + 100 for any change.
class test_modulator : public CComObjectRootEx<CComMultiThreadModel>,
                       public IConnectionPointContainerImpl<test_modulator>,
                       public IConnectionPointImpl<test_modulator, &IID_IKwsModulatorEvents>,
                       public krx::testing::notimpl<IKwsIbModulator>,
                       public krx::testing::notimpl<IKwsModulatorSite>,
                       public krx::testing::notimpl<IModulatorSite>,
                       public krx::testing::notimpl<IMonikerSource> {
public:
    BEGIN_COM_MAP(test_modulator)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IKwsIbModulator)
    COM_INTERFACE_ENTRY(IKwsModulator)
    COM_INTERFACE_ENTRY(IKwsModem)
    COM_INTERFACE_ENTRY(IKwsModulatorSite)
    COM_INTERFACE_ENTRY(IKwsModemSite)
    COM_INTERFACE_ENTRY(IModulatorSite)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(test_modulator)
    CONNECTION_POINT_ENTRY(IID_IKwsModulatorEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetKwsModule(IKwsModule** result) override;
    HRESULT GetKwsModemSite(IKwsModemSite** site) override {
        *site = static_cast<IKwsModulatorSite*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT GetKwsModState(KWS_MOD_STATE* state) override {
        *state = KWS_MOD_STATE{};
        return S_OK;
    }
    // Dividing first keeps the intermediate value small: 512000 / 4 * 5 = 640000, and the reverse,
    // 640000 / 5 * 4, gives 512000 again. The division drops remainders, so rates should be
    // multiples of 4 to come back exactly.
    HRESULT CalcBandwidthFromBitrate(INT rate, ULONG, KWS_EXTRA*, INT* bandwidth) override {
        *bandwidth = rate / 4 * 5;
        return S_OK;
    }
    HRESULT CalcBitrateFromBandwidth(INT bandwidth, ULONG, KWS_EXTRA*, INT* rate) override {
        *rate = bandwidth / 5 * 4;
        return S_OK;
    }
    HRESULT SetKwsIbModulatorSite(IKwsIbModulatorSite* next) override {
        // Passing null clears the site, and the getter below then answers S_OK with a null
        // pointer.
        site = com_ptr<IKwsIbModulatorSite>(next);
        return S_OK;
    }
    HRESULT GetKwsIbModulatorSite(IKwsIbModulatorSite** result) override {
        *result = site.get();
        if (site)
            site->AddRef();
        return S_OK;
    }
    // IKwsModulatorSite
    HRESULT GetKwsSlotProvider(IKwsSlotProvider** result) override {
        *result = provider.get();
        // There is no null test here: provider starts with a satellite of its own, and a test that
        // replaces it must put in another one.
        provider->AddRef();
        return S_OK;
    }
    // Both conversions return their input, so the slot frequency chosen by the provider is the one
    // to expect in the recorded plan.
    HRESULT IfToTxRf(LONGLONG in, LONGLONG* out) override {
        *out = in;
        return S_OK;
    }
    HRESULT TxRfToIf(LONGLONG in, LONGLONG* out) override {
        *out = in;
        return S_OK;
    }
    HRESULT CalcTxPower(KWS_POWER_STATE*, SHORT old_power, KWS_POWER_STATE*, SHORT* power) override {
        *power = static_cast<SHORT>(old_power + 100);
        return S_OK;
    }
    // IModulatorSite: the up-converter, when the test gives one.
    HRESULT GetParent(IUpConverter** result) override {
        *result = converter.get();
        // No converter is an error here, which ends the walk from modulator to converter, antenna
        // and satellite at its first step.
        if (!converter)
            return E_FAIL;
        converter->AddRef();
        return S_OK;
    }
    HRESULT GetMoniker(IMoniker** result) override {
        *result = name.get();
        if (name)
            name->AddRef();
        return name ? S_OK : E_FAIL;
    }

    com_ptr<IUpConverter> converter;
    com_ptr<IKwsIbModulatorSite> site;
    com_ptr<test_provider> provider = make_double<test_provider>();
    com_ptr<IMoniker> name;
    // Not counted, as in test_demodulator: the module has to outlive the modulator's use of it.
    test_module* module = nullptr;
};

// A satellite known by its identity alone.
class test_satellite : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<ISatellite> {
public:
    // Tests tell satellites apart by pointer, which is also what test_antenna keeps in its moves.
    BEGIN_COM_MAP(test_satellite)
    COM_INTERFACE_ENTRY(ISatellite)
    END_COM_MAP()
};

// An antenna on a satellite that records the moves it is asked for.
class test_antenna : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IAntenna> {
public:
    BEGIN_COM_MAP(test_antenna)
    COM_INTERFACE_ENTRY(IAntenna)
    END_COM_MAP()

    HRESULT GetParent(ISatellite** result) override {
        *result = satellite.get();
        // An antenna without a satellite succeeds with a null pointer, unlike the converter, which
        // fails when it has no antenna.
        if (satellite)
            satellite->AddRef();
        return S_OK;
    }
    HRESULT TransitionSatellite(ISatellite* from, ISatellite* to) override {
        // Records the two pointers without taking references, so they serve for comparison and
        // must not be called through once the satellites are gone.
        moves.push_back({from, to});
        return S_OK;
    }

    com_ptr<ISatellite> satellite;
    std::vector<std::pair<ISatellite*, ISatellite*>> moves;
};

// An up-converter that tells its power limit.
class test_up_converter : public CComObjectRootEx<CComMultiThreadModel>,
                          public krx::testing::notimpl<IUpConverter> {
public:
    BEGIN_COM_MAP(test_up_converter)
    COM_INTERFACE_ENTRY(IUpConverter)
    END_COM_MAP()

    HRESULT GetParent(IAntenna** result) override {
        *result = antenna.get();
        if (!antenna)
            return E_FAIL;
        antenna->AddRef();
        return S_OK;
    }
    HRESULT ReadData(UPCONVERTERDATA* data) override {
        *data = UPCONVERTERDATA{};
        // The limit is the one field filled in; the rest of the data is zero.
        data->PowerLimit = power_limit;
        return S_OK;
    }

    SHORT power_limit = 0;
    com_ptr<IAntenna> antenna;
};

// A search context that selects nothing; the module hands out its free demodulators in turn.
class test_search_context : public CComObjectRootEx<CComMultiThreadModel>, public IKrxSearchContext {
public:
    // The search result is left untouched, and AllocateFreeDemodulator ignores its enumerator, so
    // a search has no influence on which demodulator is chosen.
    BEGIN_COM_MAP(test_search_context)
    COM_INTERFACE_ENTRY(IKrxSearchContext)
    END_COM_MAP()
    HRESULT SearchObject(IUnknown*, IKrxSearchResult*) override { return S_OK; }
};

// One switch plan as the module got it.
struct recorded_entry {
    // Kept for identity only: no reference is taken, so compare it with a known modulator and do
    // not call through it.
    IUnknown* modulator = nullptr;
    ULONG flags = 0;
    LONGLONG frequency = 0;
    INT bit_rate = 0;
    SHORT power = 0;
    // Demodulators are stored as label texts, which stay valid after the plan and its objects are
    // gone. An empty text means that the entry had no demodulator there.
    std::string new_demodulator;
    std::string old_demodulator;
    std::vector<std::string> a;
    std::vector<std::string> b;
    std::vector<std::string> c;
};
struct recorded_plan {
    ULONG flags = 0;
    std::vector<recorded_entry> entries;
};

// The hardware module: records each plan and the demodulator calls ("reserve d1", "commit d1",
// "release d1", "allocate d1"); answers each plan through outcome (default: every device switched).
class test_module : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IKwsModule>,
                    public krx::testing::notimpl<IKwsIbModule> {
public:
    BEGIN_COM_MAP(test_module)
    COM_INTERFACE_ENTRY(IKwsModule)
    COM_INTERFACE_ENTRY(IKwsIbModule)
    END_COM_MAP()

    static std::string label_of(IUnknown* object) {
        // Null, or an object that is not a demodulator, gives an empty label.
        com_ptr<IKwsDemodulator> demodulator;
        if (!object || FAILED(object->QueryInterface(IID_IKwsDemodulator, demodulator.put_void())))
            return "";
        // The cast is valid only because the demodulators used with this module are
        // test_demodulator objects; any other implementation of the interface must not reach it.
        return static_cast<test_demodulator*>(demodulator.get())->label;
    }

    // Copies the plan into values of its own, answers each target and then stores the copy. The
    // call itself returns S_OK in all cases; a device failure is reported through the target
    // records, which outcome can change.
    HRESULT ExecuteSwitch(KWS_SWITCH_PLAN* plan, KWS_SWITCH_TARGETS* targets) override {
        recorded_plan made;
        made.flags = plan->flags;
        for (ULONG i = 0; i < plan->count; ++i) {
            const KWS_SWITCH_ENTRY& e = plan->entries[i];
            recorded_entry r;
            r.modulator = e.modulator;
            r.flags = e.flags;
            r.frequency = e.new_carrier.Frequency;
            r.bit_rate = e.new_carrier.BitRate;
            r.power = e.new_carrier.Power;
            r.new_demodulator = label_of(e.new_demodulator.object);
            r.old_demodulator = label_of(e.old_demodulator.object);
            for (ULONG k = 0; k < e.a.count; ++k)
                r.a.push_back(label_of(e.a.items[k].object));
            for (ULONG k = 0; k < e.b.count; ++k)
                r.b.push_back(label_of(e.b.items[k].object));
            for (ULONG k = 0; k < e.c.count; ++k)
                r.c.push_back(label_of(e.c.items[k].object));
            made.entries.push_back(std::move(r));
        }
        // The targets are walked by their own count, separately from the plan's entries.
        for (ULONG i = 0; i < targets->count; ++i) {
            KWS_SWITCH_TARGET& t = targets->records[i];
            t.modulator = S_OK;
            t.new_demodulator = S_OK;
            t.old_demodulator = S_OK;
            // Runs after the defaults are set, so it needs to change only the results that should
            // fail. The lock is not held yet, so outcome may call taken_plans or taken_calls; the
            // current plan is not in the list at that moment.
            if (outcome)
                outcome(t);
        }
        std::lock_guard lock(m_lock);
        plans.push_back(std::move(made));
        return S_OK;
    }
    HRESULT AllocateFreeDemodulator(IEnumUnknown*, IKrxAllocator*, IKwsDemodulator** result) override {
        std::lock_guard lock(m_lock);
        // An empty pool fails without noting a call, so the recorded calls contain successful
        // allocations only.
        if (free_pool.empty())
            return E_FAIL;
        // This copy holds the demodulator while erase drops the pool's reference. Taking from the
        // front hands them out in the order the test added them.
        com_ptr<test_demodulator> next = free_pool.front();
        free_pool.erase(free_pool.begin());
        calls.push_back("allocate " + next->label);
        *result = next.get();
        next->AddRef();
        return S_OK;
    }
    // Only notes the call: a released demodulator does not return to free_pool, so a test that
    // wants it handed out again must add it itself.
    HRESULT ReleaseDemodulator(IKrxAllocator*, IKwsDemodulator* d) override { return note("release", d); }
    HRESULT CommitDemodulator(IKrxAllocator*, IKwsDemodulator* d) override { return note("commit", d); }
    HRESULT ReserveDemodulator(IKrxAllocator*, IKwsDemodulator* d) override { return note("reserve", d); }
    HRESULT AllocateDemodulator(IKrxAllocator*, IKwsDemodulator* d) override { return note("allocate", d); }
    HRESULT TransferRoutes(IKwsModulator*, IKwsModulator*, ULONG count, ULONG* networks, LONG wait) override {
        std::lock_guard lock(m_lock);
        calls.push_back("transfer " + std::to_string(count) + " wait " + std::to_string(wait) + " first " +
                        std::to_string(count ? networks[0] : 0));
        return S_OK;
    }
    HRESULT CreateDemodSearchContext(IKwsModulator*, IKrxSearchContext** context) override {
        auto made = make_double<test_search_context>();
        *context = made.get();
        made->AddRef();
        return S_OK;
    }

    std::vector<recorded_plan> taken_plans() {
        // Returns a copy made under the lock, so a test can examine the plans while another thread
        // goes on switching.
        std::lock_guard lock(m_lock);
        return plans;
    }
    std::vector<std::string> taken_calls() {
        std::lock_guard lock(m_lock);
        return calls;
    }
    // Forgets what was recorded, for instance after a set-up switch; outcome and free_pool stay as
    // they are.
    void clear() {
        std::lock_guard lock(m_lock);
        plans.clear();
        calls.clear();
    }

    // Neither this function nor the pool is locked against the test, so set both before the switch
    // starts.
    std::function<void(KWS_SWITCH_TARGET&)> outcome;
    std::vector<com_ptr<test_demodulator>> free_pool;

private:
    // Takes m_lock itself, and std::mutex is not recursive, so it must not be called with the lock
    // already held. The order of the notes is the order in which the calls got the lock.
    HRESULT note(const char* what, IKwsDemodulator* d) {
        std::lock_guard lock(m_lock);
        calls.push_back(std::string(what) + " " + label_of(d));
        return S_OK;
    }
    std::mutex m_lock;
    std::vector<recorded_plan> plans;
    std::vector<std::string> calls;
};

inline HRESULT test_demodulator::GetKwsModule(IKwsModule** result) {
    *result = module;
    // AddRef is inherited through more than one base of test_module, so the cast has to pick one.
    // Without a module the call fails and the result is null.
    if (module)
        static_cast<IKwsModule*>(module)->AddRef();
    return module ? S_OK : E_FAIL;
}

inline HRESULT test_modulator::GetKwsModule(IKwsModule** result) {
    *result = module;
    if (module)
        static_cast<IKwsModule*>(module)->AddRef();
    return module ? S_OK : E_FAIL;
}

} // namespace onchannel_test
