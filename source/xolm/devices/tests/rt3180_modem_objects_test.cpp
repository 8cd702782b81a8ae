// The modulator and demodulator objects driven as their unit drives them (a stand-in unit), with sinks on
// their connection points and their records in the registry of the test's KRX_ROOT.
#include <pel/allocatable_demodulator.h>
#include "allocator_fixture.h"
#include "rt3180_demodulator.h"

#include <xolm/core/range_set.h>
#include <xolm/core/settings.h>
#include <xolm/core/switch_records.h>
#include <xolm/devices/rt3180_devices.h>
#include <xolm/devices/rt3180_modem.h>
#include <xolm/xolm.h>
#include <xolm/xolm_shared.h>

#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <win/ocidl.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace devices_test;
namespace rt3180 = pel::rt3180;

namespace {

// The unit as its devices see it.
class fake_unit final : public rt3180::device_host {
public:
    // Hands out a borrowed pointer: m_identity keeps the reference, so the pointer is good only as
    // long as this unit lives.
    IUnknown* unit_identity() noexcept override { return m_identity.get(); }
    std::uint32_t address() const noexcept override { return 0x7F000005; }
    // Wider than one byte on purpose of the check below: GetNetworkId on the modulator is expected
    // to give only the low byte, 0x34.
    std::uint32_t network_id() const noexcept override { return 0x1234; }
    std::uint32_t fips_rate() const noexcept override { return fips; }
    std::u16string unit_name() const override { return u"unit A"; }
    tarnwick::parameters::RT3180::parameter_cache& parameters() noexcept override { return cache; }
    // stored() reads below this same path, so the two strings have to change together.
    std::u16string key_path() const override { return u"rt3180\\127.0.0.5"; }
    void set_reachable(bool reachable) override { reachable_calls.push_back(reachable); }
    // The mask is recorded before the throw, so a test can see that the unit was asked even when
    // it did not answer.
    void send_unlock_alarm_mask(bool masked) override {
        masks_sent.push_back(masked);
        if (silent)
            throw generic_error(u"timeout error");
    }
    // All three parameter calls record just the device number and leave the buffer alone; the
    // tests check which device was addressed, not the bytes.
    HRESULT get_parameters(std::uint32_t device, BYTE*, ULONG) override { return parameter_call(device); }
    HRESULT read_parameters(std::uint32_t device, BYTE*, ULONG) override { return parameter_call(device); }
    HRESULT write_parameters(std::uint32_t device, const BYTE*, ULONG) override {
        return parameter_call(device);
    }

    HRESULT parameter_call(std::uint32_t device) {
        parameter_devices.push_back(device);
        return S_OK;
    }

    // Read through fips_rate() at the time of the call, so a test can change it after the devices
    // have been created.
    std::uint32_t fips = 0;
    bool silent = false;
    tarnwick::parameters::RT3180::parameter_cache cache;
    std::vector<bool> reachable_calls;
    std::vector<bool> masks_sent;
    std::vector<std::uint32_t> parameter_devices;

private:
    com_ptr<IKrxAllocator> m_identity = allocator::make(u"unit");
};

// One sink for every event interface of the two modems: what arrived, as text lines.
class sink : public CComObjectRootEx<CComMultiThreadModel>,
             public IRT3180ModulatorEvents,
             public IRT3180DemodulatorEvents,
             public IKwsModulatorEvents,
             public IKwsDemodulatorEvents,
             public IAlarmStatusEvents {
public:
    // A connection point asks its sink for the event interface it serves, so each interface passed
    // to advise() needs an entry here as well as a base class.
    BEGIN_COM_MAP(sink)
    COM_INTERFACE_ENTRY(IRT3180ModulatorEvents)
    COM_INTERFACE_ENTRY(IRT3180DemodulatorEvents)
    COM_INTERFACE_ENTRY(IKwsModulatorEvents)
    COM_INTERFACE_ENTRY(IKwsDemodulatorEvents)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    END_COM_MAP()

    HRESULT OnDataChanged(IRT3180Modulator*, RT3180_MOD_DATA* data) override {
        return add("mod data " + narrow(data->Name) + " " + std::to_string(data->Allocatable));
    }
    HRESULT OnStatusChanged(IRT3180Modulator*, RT3180_MOD_STATUS* status) override {
        return add("mod status " + std::to_string(status->Alarms) + " " + narrow(status->UnitName));
    }
    // The three flags are written without spaces, in the order allocatable, burst controller,
    // unlock alarm mask: "demod data Rx 010" means only the burst controller is on.
    HRESULT OnDataChanged(IRT3180Demodulator*, RT3180_DEMOD_DATA* data) override {
        return add("demod data " + narrow(data->Name) + " " + std::to_string(data->Allocatable) +
                   std::to_string(data->BurstController) + std::to_string(data->UnlockAlarmMask));
    }
    // Only the presence of an allocator is written, not which one; the pointer is neither kept nor
    // released.
    HRESULT OnStatusChanged(IRT3180Demodulator*, RT3180_DEMOD_STATUS* status) override {
        return add("demod status " + std::to_string(status->Available) +
                   (status->Allocator ? " held" : " free"));
    }
    // Validity is printed in decimal, so the mask 0x19F shows up in the expected line as 415.
    HRESULT OnKwsModStateChanged(KWS_MOD_STATE* state) override {
        return add("mod state " + std::to_string(state->Validity) + " " + std::to_string(state->Bandwidth));
    }
    HRESULT OnKwsModDestroyed() override { return add("mod destroyed"); }
    HRESULT OnKwsDemodStateChanged(KWS_DEMOD_STATE* state) override {
        return add("demod state " + std::to_string(state->Validity) + " " + std::to_string(state->Parked) +
                   " " + std::to_string(state->EbN0));
    }
    HRESULT OnKwsDemodDestroyed() override { return add("demod destroyed"); }
    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        return add("alarms " + std::to_string(count));
    }

    // The lines once count have arrived (at most ten seconds), sorted: deliveries come in no fixed order.
    std::vector<std::string> wait(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before blocking, so lines that came in earlier count too. When
        // time runs out the lines so far are returned, and the caller's comparison then shows what
        // is missing.
        m_arrived.wait_for(lock, std::chrono::seconds(60), [&] { return m_lines.size() >= count; });
        // Sorts a copy and removes nothing: a later wait(2) still counts the line that an earlier
        // wait(1) returned, unless clear() was called in between.
        std::vector<std::string> lines = m_lines;
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    // Cuts each character to one byte, which is enough for the ASCII names used here; a null
    // pointer gives an empty string.
    static std::string narrow(const WCHAR* text) {
        std::string out;
        for (; text && *text; ++text)
            out += static_cast<char>(*text);
        return out;
    }
    HRESULT add(std::string line) {
        // Deliveries may run on other threads than the test, so the list is changed only under the
        // mutex that wait() and clear() also take.
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
        m_arrived.notify_all();
        return S_OK;
    }

    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::string> m_lines;
};

// Uses EXPECT, not ASSERT, because ASSERT can't be used in a function that returns a value. A
// refused interface is therefore recorded as a failure and the function still returns. The
// returned pointer owns the reference QueryInterface added.
template <class I>
com_ptr<I> query(IUnknown* object, REFIID iid) {
    com_ptr<I> face;
    EXPECT_EQ(object->QueryInterface(iid, face.put_void()), S_OK);
    return face;
}

// A failed ASSERT leaves only this function, not the calling test. The cookie is dropped because
// no test unadvises; the connection lasts until the device lets go of it.
void advise(IUnknown* object, IUnknown* events, const IID& iid) {
    auto container = query<IConnectionPointContainer>(object, IID_IConnectionPointContainer);
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(iid, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(events, &cookie), S_OK);
}

// Reads the registry directly rather than asking the device, so a match proves that the value was
// written out and not just changed in memory.
std::u16string stored(const char16_t* device, const char16_t* value) {
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"rt3180\\127.0.0.5\\%s", device);
    std::u16string text;
    // Only the value lookup is guarded: an unreadable value becomes "(absent)", while an error
    // from opening the key goes on to the test.
    try {
        key.query_value(value, text);
    } catch (const error&) {
        return u"(absent)";
    }
    return text;
}

// Each test gets its own unit, sink and pair of devices. The member initializers run before SetUp,
// so both devices already exist when the install path and the module name are set.
class modem_objects : public allocator_monikers {
protected:
    void SetUp() override {
        allocator_monikers::SetUp();
        const char* root = std::getenv("KRX_ROOT");
        // If this fails the test body is skipped but TearDown still runs, which is why TearDown
        // touches only the devices and not the sink.
        ASSERT_NE(root, nullptr);
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        // The slash is appended here, so KRX_ROOT is given without one: "/tmp/root" is stored as
        // "/tmp/root/".
        system.set_value(krx::registry::install_path_value,
                         krx::platform::to_utf16(std::string(root) + "/").c_str());
        krx::registry::set_module_name(u"PEL");
        // The third Withdraw in a row is the one that makes a device unavailable; the failure test
        // loops exactly this many times.
        tarnwick::settings::set_modem_failure_threshold(3);
        // The expected bandwidths depend on this 35 percent. For the demodulator, 123,456 bit/s at
        // QPSK 3/4 carries 1.5 bits per symbol: 123,456 / 1.5 × 1.35 = 111,110.4.
        tarnwick::settings::set_guardband(35);
        events = make_object<sink>();
    }
    void TearDown() override {
        // The devices are released before the base fixture is torn down, the reverse of the order
        // in SetUp.
        for (auto* d : {&modulator, &demodulator})
            if (*d)
                (*d)->release();
        allocator_monikers::TearDown();
    }

    // The sink inherits IUnknown once through each event interface, so a direct conversion would
    // be ambiguous; any one of the bases serves to pick a path. The result is borrowed from
    // events.
    IUnknown* events_unknown() { return static_cast<IAlarmStatusEvents*>(events.get()); }

    // Declared ahead of the devices because they are created with a reference to it. Members are
    // destroyed in reverse order, so the unit also outlives both device references.
    fake_unit unit;
    com_ptr<sink> events;
    rt3180::device_ref modulator = rt3180::create_modulator(unit, rt3180::new_modulator_name);
    rt3180::device_ref demodulator = rt3180::create_demodulator(unit, rt3180::new_demodulator_name);
};

TEST_F(modem_objects, answer_their_interfaces_and_name_their_device) {
    const IID modulator_faces[] = {IID_IPersist,
                                   IID_IDeviceParameterAccess,
                                   tarnwick::switching::IID_ISwitchableMod,
                                   IID_IRT3180Modulator,
                                   IID_IKwsModem,
                                   IID_IKwsModulator,
                                   IID_IKwsIbModulator,
                                   tarnwick::switching::IID_IModemSearch,
                                   IID_IKrxAllocated,
                                   IID_IMonikerSource,
                                   IID_IAlarmStatus,
                                   IID_IConnectionPointContainer};
    // The check sits inside query(); the returned pointer is dropped at once, which gives the
    // reference back.
    for (const IID& iid : modulator_faces)
        query<IUnknown>(modulator->identity(), iid);
    const IID demodulator_faces[] = {IID_IPersist,
                                     IID_IDeviceParameterAccess,
                                     IID_IRT3180Demodulator,
                                     IID_IKwsModem,
                                     IID_IKwsDemodulator,
                                     tarnwick::switching::IID_IModemSearch,
                                     tarnwick::switching::IID_ISwitchableDemod,
                                     pel::IID_IAllocatableDemodulator,
                                     IID_IKrxAllocated,
                                     IID_IMonikerSource,
                                     IID_IAlarmStatus,
                                     IID_IConnectionPointContainer};
    for (const IID& iid : demodulator_faces)
        query<IUnknown>(demodulator->identity(), iid);
    // The two devices share many interfaces, so this makes sure the modulator does not answer for
    // the other one's.
    com_ptr<IUnknown> none;
    EXPECT_EQ(modulator->identity()->QueryInterface(IID_IKwsDemodulator, none.put_void()), E_NOINTERFACE);

    CLSID id;
    query<IPersist>(modulator->identity(), IID_IPersist)->GetClassID(&id);
    EXPECT_EQ(id, rt3180::CLSID_RT3180_Mod);
    query<IPersist>(demodulator->identity(), IID_IPersist)->GetClassID(&id);
    EXPECT_EQ(id, rt3180::CLSID_RT3180_Demod);

    // The key joins the unit's address with the device's number on that unit. The demodulator is 2
    // here and the modulator 1, the same numbers the parameter calls below pass to the unit.
    auto switch_face = query<tarnwick::switching::ISwitchableDemod>(
        demodulator->identity(), tarnwick::switching::IID_ISwitchableDemod);
    BYTE unit_type = 0, device_type = 0;
    ULONG unit_address = 0, device_address = 0;
    ASSERT_EQ(switch_face->GetDeviceKey(&unit_type, &unit_address, &device_type, &device_address), S_OK);
    EXPECT_EQ(unit_type, ':');
    EXPECT_EQ(unit_address, 0x7F000005u);
    EXPECT_EQ(device_type, ':');
    EXPECT_EQ(device_address, 2u);
    // The kind is 2 while the burst controller flag is off; the write test turns the flag on and
    // gets 4 from the same call.
    ULONG kind = 0;
    switch_face->GetSwitchKind(&kind);
    EXPECT_EQ(kind, 2u);
    // Notify is passed on to the unit as set_reachable: FALSE has to arrive as exactly one call
    // with false.
    EXPECT_EQ(switch_face->Notify(FALSE), S_OK);
    EXPECT_EQ(unit.reachable_calls, std::vector<bool>{false});

    auto search = query<tarnwick::switching::IModemSearch>(modulator->identity(),
                                                           tarnwick::switching::IID_IModemSearch);
    EXPECT_EQ(search->GetNetworkId(), 0x34);
    // This call reports failure by throwing through the interface, not with an HRESULT.
    // ADD_FAILURE is reached only if nothing was thrown; the text check then tells the expected
    // refusal from another generic_error.
    try {
        KWS_FREQ_MAP map{};
        search->CalcVisibility(&map);
        ADD_FAILURE();
    } catch (const generic_error& e) {
        EXPECT_EQ(std::u16string(e.message), rt3180::not_onchannel_modulator_text);
    }

    BYTE data[42] = {};
    query<IDeviceParameterAccess>(demodulator->identity(), IID_IDeviceParameterAccess)
        ->GetDeviceParameters(data, 42);
    query<IDeviceParameterAccess>(modulator->identity(), IID_IDeviceParameterAccess)
        ->ReadDeviceParameters(data, 42);
    // In call order: the demodulator was asked first and gave 2, then the modulator gave 1.
    EXPECT_EQ(unit.parameter_devices, (std::vector<std::uint32_t>{2, 1}));
}

TEST_F(modem_objects, alarm_count_follows_alive_and_folds_negative_counts) {
    advise(demodulator->identity(), events_unknown(), IID_IAlarmStatusEvents);
    auto status = query<IAlarmStatus>(demodulator->identity(), IID_IAlarmStatus);
    LONG count = 0;
    status->GetAlarmCount(&count);
    EXPECT_EQ(count, -1);
    // A count set while the device is not alive is kept but not shown: the reading stays -1 here,
    // and the 2 appears once set_alive(true) is called, with no second set.
    demodulator->set_alarm_count(2);
    EXPECT_EQ(demodulator->alarm_count(), -1);
    demodulator->set_alive(true);
    status->GetAlarmCount(&count);
    EXPECT_EQ(count, 2);
    // Every negative count reads as the single value -1, so a caller cannot tell -5 from
    // "unknown".
    demodulator->set_alarm_count(-5);
    EXPECT_EQ(demodulator->alarm_count(), -1);
    EXPECT_EQ(status->GetAlarmCount(nullptr), E_POINTER);
    // The only line expected comes from this explicit post, so the setters above are expected to
    // send nothing by themselves.
    demodulator->post_alarm_count_changed(-1);
    EXPECT_EQ(events->wait(1), std::vector<std::string>{"alarms -1"});
}

TEST_F(modem_objects, demodulator_allocation_sequence_writes_and_tells_each_change) {
    advise(demodulator->identity(), events_unknown(), IID_IRT3180DemodulatorEvents);
    auto a = allocator::make(u"a");
    auto b = allocator::make(u"b");
    auto allocatable =
        query<pel::IAllocatableDemodulator>(demodulator->identity(), pel::IID_IAllocatableDemodulator);
    auto allocated = query<IKrxAllocated>(demodulator->identity(), IID_IKrxAllocated);
    auto console = query<IRT3180Demodulator>(demodulator->identity(), IID_IRT3180Demodulator);

    // A fresh demodulator is not allocatable, so it is not available to anyone until the console
    // call below turns the flag on.
    EXPECT_FALSE(allocatable->is_available(a.get()));
    ASSERT_EQ(console->SetAllocatable(1), S_OK);
    EXPECT_TRUE(allocatable->is_available(a.get()));
    EXPECT_EQ(allocated->IsAllocated(), S_FALSE);

    // A reservation is stored under the allocator's display name but does not count as an
    // allocation, so IsAllocated still says S_FALSE.
    allocatable->reserve(a.get());
    EXPECT_EQ(stored(u"demodulator", u"ReservedFor"), u"alloc:a");
    EXPECT_EQ(allocated->IsAllocated(), S_FALSE);
    // While a reservation stands, a direct allocate is refused even for the allocator that holds
    // it; commit is the way from reserved to allocated.
    EXPECT_THROW(allocatable->allocate(a.get()), not_expected);
    allocatable->commit(a.get());
    EXPECT_EQ(allocated->IsAllocated(), S_OK);
    EXPECT_EQ(stored(u"demodulator", u"AllocatedTo"), u"alloc:a");
    EXPECT_EQ(stored(u"demodulator", u"ReservedFor"), u"");
    // GetAllocator returns a reference that the caller owns, which the com_ptr gives back. The
    // pointer must be the very object passed to reserve and commit.
    com_ptr<IKrxAllocator> owner;
    ASSERT_EQ(allocated->GetAllocator(owner.put()), S_OK);
    EXPECT_EQ(owner.get(), a.get());
    // Only the holder may release. The refusal for b must leave the allocation as it was, or the
    // release by a on the next line would fail.
    EXPECT_THROW(allocatable->release(b.get()), not_expected);
    allocatable->release(a.get());
    EXPECT_EQ(allocated->IsAllocated(), S_FALSE);
    EXPECT_EQ(stored(u"demodulator", u"AllocatedTo"), u"");

    // SetAllocatable accounts for the data line, and reserve, commit and release for the three
    // status lines; the two refused calls add none. The list is in sorted order, not in the order
    // of the calls.
    EXPECT_EQ(events->wait(4), (std::vector<std::string>{"demod data Demodulator 100", "demod status 1 free",
                                                         "demod status 1 free", "demod status 1 held"}));
}

TEST_F(modem_objects, a_stale_allocation_link_stays_a_name_and_the_other_binds) {
    // Only "live" is entered, so "alloc:live" can be bound and "alloc:gone" cannot. Both records
    // are restored as plain names first; the objects behind them are looked up in bind_links.
    bound_allocators[u"live"] = allocator::make(u"live");
    rt3180::device_record record = demodulator->record();
    record.allocated_to = u"alloc:gone";
    demodulator->restore(record);
    record = modulator->record();
    record.allocated_to = u"alloc:live";
    modulator->restore(record);
    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);

    // The device with the stale link goes first, so the test also shows that its failure to bind
    // neither throws nor stops the next one.
    demodulator->bind_links(context.get());
    modulator->bind_links(context.get());

    // IsAllocated follows the bound object, not the stored name: the name is still in the record
    // while the answer is S_FALSE.
    EXPECT_EQ(query<IKrxAllocated>(demodulator->identity(), IID_IKrxAllocated)->IsAllocated(), S_FALSE);
    EXPECT_EQ(demodulator->record().allocated_to, u"alloc:gone");
    EXPECT_EQ(query<IKrxAllocated>(modulator->identity(), IID_IKrxAllocated)->IsAllocated(), S_OK);
    // Unbinding drops the object but puts its name back in the record, so the link can be saved or
    // bound again later.
    modulator->unbind_links();
    EXPECT_EQ(query<IKrxAllocated>(modulator->identity(), IID_IKrxAllocated)->IsAllocated(), S_FALSE);
    EXPECT_EQ(modulator->record().allocated_to, u"alloc:live");
}

TEST_F(modem_objects, failures_tell_only_availability_flips) {
    advise(demodulator->identity(), events_unknown(), IID_IRT3180DemodulatorEvents);
    auto switch_face = query<tarnwick::switching::ISwitchableDemod>(
        demodulator->identity(), tarnwick::switching::IID_ISwitchableDemod);
    auto console = query<IRT3180Demodulator>(demodulator->identity(), IID_IRT3180Demodulator);
    // The first two calls raise only the stored count; the third reaches the threshold of 3 and
    // sends the one status line.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(switch_face->Withdraw(), S_OK);
    EXPECT_EQ(stored(u"demodulator", u"FailureCount"), u"3");
    EXPECT_EQ(events->wait(1), std::vector<std::string>{"demod status 0 free"});
    EXPECT_FALSE(demodulator->searchable());
    // One Confirm is enough to make the device available again. The list was not cleared, so
    // wait(2) returns the earlier line as well.
    ASSERT_EQ(switch_face->Confirm(), S_OK);
    EXPECT_EQ(events->wait(2), (std::vector<std::string>{"demod status 0 free", "demod status 1 free"}));
    events->clear();
    // One failure is below the threshold, so neither this call nor MakeAvailable changes
    // availability. The count goes back to 0, yet no status line may appear in the final list.
    ASSERT_EQ(switch_face->Withdraw(), S_OK);
    ASSERT_EQ(console->MakeAvailable(), S_OK);
    EXPECT_EQ(stored(u"demodulator", u"FailureCount"), u"0");
    // The same allocatable flag writes and tells nothing; a new one does.
    ASSERT_EQ(console->SetAllocatable(0), S_OK);
    ASSERT_EQ(console->SetAllocatable(1), S_OK);
    EXPECT_EQ(events->wait(1), std::vector<std::string>{"demod data Demodulator 100"});
}

TEST_F(modem_objects, demodulator_write_stores_before_the_unit_is_asked) {
    advise(demodulator->identity(), events_unknown(), IID_IRT3180DemodulatorEvents);
    auto console = query<IRT3180Demodulator>(demodulator->identity(), IID_IRT3180Demodulator);
    // Kept in a local string because the structure holds only a writable pointer to the text; the
    // string must outlive both WriteData calls.
    std::u16string name = u"Rx";
    RT3180_DEMOD_DATA data{name.data(), 0, 1, 0};
    ASSERT_EQ(console->WriteData(&data), S_OK);
    // The mask in the data equals the one already held, so the unit is not contacted and the write
    // is purely local.
    EXPECT_TRUE(unit.masks_sent.empty());
    EXPECT_EQ(stored(u"demodulator", u"BurstController"), u"true");

    // From here on the unit throws when asked. WriteData has to turn that into a failed HRESULT,
    // while the new mask is already stored, readable and announced to the sink.
    unit.silent = true;
    data.UnlockAlarmMask = 1;
    EXPECT_TRUE(FAILED(console->WriteData(&data)));
    EXPECT_EQ(unit.masks_sent, std::vector<bool>{true});
    EXPECT_EQ(stored(u"demodulator", u"UnlockAlarmMask"), u"true");
    EXPECT_EQ(stored(u"demodulator", u"Name"), u"Rx");
    RT3180_DEMOD_DATA read{};
    ASSERT_EQ(console->ReadData(&read), S_OK);
    EXPECT_EQ(read.UnlockAlarmMask, 1);
    EXPECT_EQ(std::u16string(read.Name), u"Rx");
    // ReadData returns the name in memory from the COM task allocator, and the caller has to free
    // it.
    CoTaskMemFree(read.Name);
    ULONG kind = 0;
    query<tarnwick::switching::ISwitchableDemod>(demodulator->identity(),
                                                 tarnwick::switching::IID_ISwitchableDemod)
        ->GetSwitchKind(&kind);
    EXPECT_EQ(kind, 4u);
    // The second line, ending in 011, belongs to the write that returned a failure: the sink is
    // told about it all the same.
    EXPECT_EQ(events->wait(2), (std::vector<std::string>{"demod data Rx 010", "demod data Rx 011"}));
}

TEST_F(modem_objects, registry_record_loads_with_tolerance) {
    // Another address than the unit's, which shows that load() reads the key it is given and not
    // the unit's own path.
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"rt3180\\127.0.0.9\\demodulator");
    key.set_value(u"Name", u"Kept");
    // Not a number, so it must load as 0 without throwing and without losing the name beside it.
    // Flags missing from the key load as false.
    key.set_value(u"FailureCount", u"x1");
    demodulator->load(key);
    const rt3180::device_record loaded = demodulator->record();
    EXPECT_EQ(loaded.name, u"Kept");
    EXPECT_FALSE(loaded.allocatable);
    EXPECT_FALSE(loaded.burst_controller);
    EXPECT_EQ(loaded.failure_count, 0u);
    EXPECT_EQ(loaded.allocated_to, u"");

    rt3180::device_record full = loaded;
    full.allocatable = true;
    full.failure_count = 7;
    // Set to true on a modulator so that its absence after save() means the value is left out for
    // this device, not merely that it was false.
    full.unlock_alarm_mask = true;
    modulator->restore(full);
    modulator->save();
    EXPECT_EQ(stored(u"modulator", u"Allocatable"), u"true");
    EXPECT_EQ(stored(u"modulator", u"FailureCount"), u"7");
    EXPECT_EQ(stored(u"modulator", u"UnlockAlarmMask"), u"(absent)");
}

TEST_F(modem_objects, demodulator_status_element_gives_its_state) {
    advise(demodulator->identity(), events_unknown(), IID_IKwsDemodulatorEvents);
    const std::vector<std::uint8_t> element = {0x00, 0x01, 0xE2, 0x40, 0x00, 0x38, 0x9F, 0xD9,
                                               0x80, 0x00, 0x57, 0x01, 0x02, 0x00, 0x01};
    // One call both updates the state that GetKwsDemodState returns and sends it to the sink,
    // where 0x1E7 is printed as 487.
    demodulator->status_element(element);
    KWS_DEMOD_STATE state{};
    ASSERT_EQ(query<IKwsDemodulator>(demodulator->identity(), IID_IKwsDemodulator)->GetKwsDemodState(&state),
              S_OK);
    EXPECT_EQ(state.Validity, 0x1E7);
    EXPECT_EQ(state.Frequency, 950'000'000);
    EXPECT_EQ(state.BitRate, 123'456);
    EXPECT_EQ(state.Parked, 1);
    EXPECT_EQ(state.EbN0, 870);
    EXPECT_EQ(state.Bandwidth, 111'110); // QPSK 3/4: 111,110.4
    ASSERT_EQ(state.Extra.Size, 4u);
    EXPECT_EQ(std::vector<BYTE>(state.Extra.Data, state.Extra.Data + 4), (std::vector<BYTE>{':', 1, 2, 1}));
    // Extra.Data is a separate task allocator block in each returned state, so the caller frees it
    // after each successful call.
    CoTaskMemFree(state.Extra.Data);
    EXPECT_EQ(events->wait(1), std::vector<std::string>{"demod state 487 1 870"});
    // Three bytes are too few for the fields, and the reader throws underflow out of
    // status_element rather than accept a partial element.
    EXPECT_THROW(demodulator->status_element(std::span(element).first(3)), io::underflow);
}

TEST_F(modem_objects, modulator_state_calculations_and_in_band_site) {
    advise(modulator->identity(), events_unknown(), IID_IKwsModulatorEvents);
    unit.fips = 1;
    auto kws = query<IKwsIbModulator>(modulator->identity(), IID_IKwsIbModulator);
    const std::vector<std::uint8_t> element = {0x00, 0x0F, 0x42, 0x40, 0x01, 0x3B, 0x9A, 0xCA,
                                               0x00, 0xFF, 0x85, 0x01, 0x02, 0x00, 0x01};
    // Before a status element a FIPS unit's bandwidth is unknown.
    tarnwick::parameters::RT3180::modulator& record = unit.cache.modulator;
    // Fills the unit's parameter cache directly, going round the modulator's status_element. The
    // state can then be read, but the bandwidth bit 0x002 must still be clear.
    rt3180::read_modulator_status(record, element);
    KWS_MOD_STATE state{};
    ASSERT_EQ(kws->GetKwsModState(&state), S_OK);
    EXPECT_EQ(state.Validity & 0x002, 0);
    CoTaskMemFree(state.Extra.Data);
    modulator->status_element(element);
    ASSERT_EQ(kws->GetKwsModState(&state), S_OK);
    // 0x19F now contains bit 0x002, so the bandwidth counts as known.
    EXPECT_EQ(state.Validity, 0x19F);
    // At 1.5 bits per symbol and 35 percent guardband, 1,000,000 bit/s would need 900,000. With
    // fips_rate() at 1 the expected figure is 19/16 of that: 900,000 × 1.1875 = 1,068,750.
    EXPECT_EQ(state.Bandwidth, 1'068'750);
    EXPECT_EQ(state.Power, -1230);
    CoTaskMemFree(state.Extra.Data);
    EXPECT_EQ(events->wait(1), std::vector<std::string>{"mod state 415 1068750"});

    BYTE extra_data[] = {':', 1, 2, 1};
    KWS_EXTRA extra{4, extra_data};
    INT bandwidth = 0;
    ASSERT_EQ(kws->CalcBandwidthFromBitrate(1'000'000, 0, &extra, &bandwidth), S_OK);
    EXPECT_EQ(bandwidth, 1'068'750);
    // One byte short of the four needed: the call fails with DISP_E_EXCEPTION and leaves the
    // output variable untouched.
    KWS_EXTRA short_extra{3, extra_data};
    EXPECT_EQ(kws->CalcBandwidthFromBitrate(1'000'000, 0, &short_extra, &bandwidth), DISP_E_EXCEPTION);
    EXPECT_EQ(bandwidth, 1'068'750);
    KWS_POWER_STATE from{{4, extra_data}, 1'000'000, 0};
    KWS_POWER_STATE to{{4, extra_data}, 2'000'000, 0};
    SHORT adjustment = 0;
    ASSERT_EQ(kws->CalcPowerAdjustment(&from, &to, &adjustment), S_OK);
    // The adjustment is in hundredths of a decibel: doubling the rate gives 10 × log10(2) = 3.0103
    // dB, so 301.
    EXPECT_EQ(adjustment, 301);
    // A zero rate has no ratio to compute and is answered with E_INVALIDARG, unlike the short
    // extra block above.
    to.BitRate = 0;
    EXPECT_EQ(kws->CalcPowerAdjustment(&from, &to, &adjustment), E_INVALIDARG);

    KWS_FREQ_LIMITS limits{};
    kws->GetKwsFreqLimits(&limits);
    EXPECT_EQ(limits.Base, 50'000'000);
    EXPECT_EQ(limits.Top, 2'000'000'000);
    EXPECT_EQ(limits.Ref, 1'200'000'000);

    auto site_one = allocator::make(u"site");
    auto site_two = allocator::make(u"other");
    // The allocators only lend their identity as sites. After this cast no method beyond those of
    // IUnknown may be called on the pointer, since the object has no site methods.
    auto* one = reinterpret_cast<IKwsIbModulatorSite*>(static_cast<IUnknown*>(site_one.get()));
    auto* two = reinterpret_cast<IKwsIbModulatorSite*>(static_cast<IUnknown*>(site_two.get()));
    // The slot takes one site at a time: null is refused when it is empty, a second site is
    // refused while one is held, and null on a held site empties it for the next.
    EXPECT_EQ(kws->SetKwsIbModulatorSite(nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(kws->SetKwsIbModulatorSite(one), S_OK);
    EXPECT_EQ(kws->SetKwsIbModulatorSite(two), DISP_E_EXCEPTION);
    EXPECT_EQ(kws->SetKwsIbModulatorSite(nullptr), S_OK);
    EXPECT_EQ(kws->SetKwsIbModulatorSite(two), S_OK);
    IKwsIbModulatorSite* held = nullptr;
    ASSERT_EQ(kws->GetKwsIbModulatorSite(&held), S_OK);
    EXPECT_EQ(held, two);
    // The getter added a reference, given back here through IUnknown because the object is not a
    // real site.
    reinterpret_cast<IUnknown*>(held)->Release();
}

// The home request reaches the installed call on the thread pool, with the site and Confirm.
struct home_calls {
    // Shared at namespace scope because the installed call is a plain function pointer and has no
    // argument through which a test could pass its own state.
    std::mutex mutex;
    std::condition_variable arrived;
    // The site pointers are kept without a reference and serve only for comparison.
    std::vector<std::pair<IUnknown*, LONG>> calls;
} home;

HRESULT record_home(IUnknown* site, IUnknown*, LONG confirm) {
    std::lock_guard lock(home.mutex);
    home.calls.emplace_back(site, confirm);
    home.arrived.notify_all();
    return S_OK;
}

TEST_F(modem_objects, home_requests_go_through_the_in_band_site_only) {
    rt3180::set_home_request_call(&record_home);
    // No site is set yet, so this request must not reach record_home; if it did, the exact count
    // of 2 below would fail.
    modulator->send_home_request(true);
    auto site = allocator::make(u"site");
    auto kws = query<IKwsIbModulator>(modulator->identity(), IID_IKwsIbModulator);
    ASSERT_EQ(kws->SetKwsIbModulatorSite(
                  reinterpret_cast<IKwsIbModulatorSite*>(static_cast<IUnknown*>(site.get()))),
              S_OK);
    modulator->send_home_request(true);
    modulator->send_home_request(false);
    // Held until the end of the test, so the list is also read under the lock that record_home
    // takes.
    std::unique_lock lock(home.mutex);
    home.arrived.wait_for(lock, std::chrono::seconds(60), [] { return home.calls.size() >= 2; });
    ASSERT_EQ(home.calls.size(), 2u);
    EXPECT_EQ(home.calls[0].first, static_cast<IUnknown*>(site.get()));
    // The two requests may run in either order on the pool, so the sum is checked: one TRUE and
    // one FALSE give 1 + 0.
    EXPECT_EQ(home.calls[0].second + home.calls[1].second, 1);
    // The installed call is not tied to this fixture, so it is removed to keep later tests from
    // reaching record_home.
    rt3180::set_home_request_call(nullptr);
}

} // namespace
