// The guaranteed-bandwidth property on the real bandwidth module, with the real subnet service and the real
// in-band manager and subnets behind its remote antennas, all in this process; only the equipment (the
// remote modulators, the hub demodulators, the hardware module) is doubled. The plan's restrictions land on
// the antennas, a refused plan keeps the old values, removal lifts them, and an uplink whose slot its
// modulator no longer sees is switched home by the in-band module's switch engine.
#include "property.h"

#include "inband_fakes.h"
#include "onchannel_testing.h"
#include "subnet_fakes.h"
#include "switch_doubles.h"

#include <onchannel/manager.h>
#include <onchannel/module_state.h>
#include <onchannel/onchannel_subnet.h>
#include <onchannel/switch_engine.h>
#include <onchannel/switch_event.h>

#include <Bandwidth/bandwidth.h>
#include <bandwidth/manager.h>
#include <bandwidth/satellite.h>
#include <reserva/plan.h>
#include <krx/com/ptr.h>
#include <krx/testing/eventually.h>
#include <krx/testing/scratch.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <naming/subnet_moniker.h>
#include <win/atlfactory.h>
#include <win/objbase.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::fake_event_log;
using krx::modulekit::testing::make_object;
using onchannel::COnchannelManager;
using onchannel::COnchannelSubnet;
using onchannel_test::make_double;
using reserva::CLSID_ReservaProperty;
using subnet_test::ip;

// The units are 64-bit because the frequencies do not fit a LONG: 14500 * MHz is 14500000000, well
// past the 32-bit limit of 2147483647.
constexpr LONGLONG MHz = 1000000;
constexpr LONGLONG GHz = 1000 * MHz;
constexpr ULONG mask16 = ip(255, 255, 0, 0);
using mhz_list = std::vector<std::pair<LONGLONG, LONGLONG>>;

void register_inband_classes() {
    // The fixture's constructor runs for each test, but the initializer of a static local runs
    // once per process, so the classes are registered a single time and stay registered for the
    // tests that follow. The failures in here are EXPECTs, since ASSERT returns no value and a
    // lambda that returns bool cannot use it.
    static const bool done = [] {
        com_ptr<IClassFactory> factory;
        EXPECT_EQ(krx::com::class_object_of<COnchannelSubnet>(IID_IClassFactory, factory.put_void()), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(CoRegisterClassObject(onchannel::CLSID_OnchannelSubnet, factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        WCHAR clsid[40];
        StringFromGUID2(CLSID_SubnetMoniker, clsid, 40);
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"subnet\\CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // The default value of subnet\CLSID leads COM's moniker parser from the prefix "subnet" to
        // the moniker class. A GUID's text has 38 characters with its braces; the 39th is the
        // terminator, which REG_SZ data has to include, and the size is in bytes.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid), 39 * sizeof(WCHAR));
        RegCloseKey(key);
        com_ptr<IUnknown> monikers;
        EXPECT_EQ(krx::com::class_object_of<CSubnetMoniker>(IID_IUnknown, monikers.put_void()), S_OK);
        EXPECT_EQ(CoRegisterClassObject(CLSID_SubnetMoniker, monikers.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        // With the property's class object registered here, COM creates the CReservaProperty
        // linked into this test and needs no server path in the registry.
        com_ptr<IUnknown> property_factory;
        EXPECT_EQ(
            krx::com::class_object_of<reserva::CReservaProperty>(IID_IUnknown, property_factory.put_void()),
            S_OK);
        EXPECT_EQ(CoRegisterClassObject(CLSID_ReservaProperty, property_factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        return true;
    }();
    (void)done;
}

// The remote's modulator: the switch doubles' modulator, accepted by an up-converter, whose unit leads to
// its managed subnet and whose site reports the visibility the test sets.
class remote_modulator : public onchannel_test::test_modulator {
public:
    HRESULT SetKwsModemSite(IKwsModemSite*) override { return S_OK; }
    HRESULT GetKwsUnit(IKwsUnit** result) override {
        // Without a unit the call fails, so a walk from the up-converter ends here instead of
        // going on to the subnet. The fixture's destructor uses this when it clears the unit.
        return unit ? unit->QueryInterface(IID_IKwsUnit, reinterpret_cast<void**>(result)) : E_FAIL;
    }
    HRESULT CalcVisibility(KWS_FREQ_MAP* map) override {
        std::lock_guard guard(lock);
        map->Count = static_cast<UINT>(visible.size());
        // The caller owns the array and frees it with CoTaskMemFree. The one extra element keeps
        // the allocation from being zero bytes long when nothing is visible.
        map->Items =
            static_cast<KWS_FREQ_RANGE*>(CoTaskMemAlloc(sizeof(KWS_FREQ_RANGE) * (visible.size() + 1)));
        for (std::size_t i = 0; i < visible.size(); ++i)
            map->Items[i] = visible[i];
        return S_OK;
    }
    void see(std::vector<KWS_FREQ_RANGE> ranges) {
        // The same lock covers CalcVisibility, so a reader on another thread gets either the old
        // ranges or the new ones, never a mixture.
        std::lock_guard guard(lock);
        visible = std::move(ranges);
    }

    // The unit, IP node and IP interface in the remote's managed subnet.
    com_ptr<reserva_test::remote_modulator> unit;
    std::mutex lock;
    // The default spans the whole transponder, so no uplink falls outside its visibility until a
    // test narrows it through see.
    std::vector<KWS_FREQ_RANGE> visible{{14000 * MHz, 14500 * MHz}};
};

// Returns copies of the restriction ranges. ReadData hands over three strings and two arrays that
// the caller must free, so the ranges are copied out before their array goes.
std::vector<RANGE> restrictions_of(IAntenna* antenna) {
    ANTENNADATA data{};
    EXPECT_EQ(antenna->ReadData(&data), S_OK);
    std::vector<RANGE> out(data.BwRestriction.Items, data.BwRestriction.Items + data.BwRestriction.Count);
    for (LPWSTR text : {data.Name, data.Operator, data.Contact})
        CoTaskMemFree(text);
    CoTaskMemFree(data.Visibility.Items);
    CoTaskMemFree(data.BwRestriction.Items);
    return out;
}

// Integer division drops any part below 1 MHz. The expected ranges lie on whole megahertz, as
// 14010000000 / 1000000 = 14010, but an error smaller than that in a range's edge would not show
// in these lists.
mhz_list in_mhz(const std::vector<RANGE>& list) {
    mhz_list out;
    for (RANGE r : list)
        out.push_back({r.Base / MHz, r.Top / MHz});
    return out;
}

// A remote antenna on the satellite with its up-converter and modulator, the modulator's managed subnet
// and that subnet's real in-band extension, at home.
struct remote {
    com_ptr<IAntenna> antenna;
    com_ptr<remote_modulator> modulator;
    com_ptr<IManagedSubnet> managed;
    com_ptr<IOnchannelSubnet> inband;
};

// The real subnet service and in-band manager (as the switch engine's tests set them up), the real
// bandwidth manager with one satellite whose pools are 14000-14100 and 14200-14500 MHz, and the property.
class reserva_inband_road : public subnet_test::manager_fixture {
protected:
    reserva_inband_road() {
        register_inband_classes();
        const char* root = std::getenv("KRX_ROOT");
        EXPECT_NE(root, nullptr);
        {
            // The install path is written and the Onchannel key deleted before either manager
            // loads, so settings that an earlier test left under that key do not reach this one.
            // If KRX_ROOT is unset the expectation fails, but the path falls back to "./" and the
            // set-up goes on.
            krx::registry::_key system;
            system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
            system.set_value(krx::registry::install_path_value,
                             krx::platform::to_utf16(std::string(root ? root : ".") + "/").c_str());
            system.delete_key(u"Onchannel", false);
        }
        krx::registry::set_module_name(u"Bandwidth");
        onchannel::set_max_retry_count(onchannel::default_max_retry_count);
        EXPECT_EQ(manager->Load(), S_OK);
        EXPECT_EQ(manager->Bind(nullptr), S_OK);
        EXPECT_EQ(manager->Connect(), S_OK);
        hub = create(ip(10, 9, 0, 0), mask16);

        // The in-band manager gets its services through its site, so the event log and the subnet
        // manager are put into the object service before Initialize. The log is kept as a member
        // because the tests read their switch records from it.
        onchannel_log = make_double<fake_event_log>();
        object_service->event_log = com_ptr<IUnknown>(static_cast<IEventLog*>(onchannel_log.get()));
        object_service->add(CLSID_SubnetManager, subnets.get());
        onchannel_site->object_service = static_cast<IServiceProvider*>(object_service.get());
        onchannel_site->update_answer = S_OK;
        inband = make_double<COnchannelManager>();
        EXPECT_EQ(inband->Initialize(onchannel_site.get()), S_OK);
        EXPECT_EQ(inband->Load(), S_OK);
        EXPECT_EQ(inband->Bind(nullptr), S_OK);

        module = make_double<onchannel_test::test_module>();
        // The first two demodulators serve as the remotes' home demodulators, chosen in add_remote
        // by n % 2. The last two go into the module's free pool, apart from the home ones.
        for (int i = 0; i < 4; ++i) {
            auto d = make_double<onchannel_test::test_demodulator>();
            d->label = "d" + std::to_string(i);
            d->module = module.get();
            d->subnet = com_ptr<IIpSubnet>(static_cast<IIpSubnet*>(hub.get()));
            // The names run from demoda to demodd. Each demodulator carries its moniker, and the
            // same name is tied to the object, so that the two lead to each other.
            const std::u16string name = u"demod" + std::u16string(1, static_cast<char16_t>(u'a' + i));
            d->name = monikers.make(name);
            monikers.name_object(name, static_cast<IKwsDemodulator*>(d.get()));
            demodulators.push_back(d);
        }
        module->free_pool = {demodulators[2], demodulators[3]};

        auto registered = krx::testing::run_program("krxregsvr", {"bandwidth-proxy.dll"});
        EXPECT_EQ(registered.exit_code, 0) << registered.err;
        bandwidth = make_object<bandwidth::CBandwidthManager>();
        EXPECT_EQ(bandwidth->Initialize(bandwidth_site.get()), S_OK);
        auto services = make_object<krx::modulekit::testing::fake_object_service>();
        // The bandwidth side finds the in-band manager under this service id. It is the same
        // object that the remotes' subnets work with, and it is in place before the satellite and
        // the property are created.
        services->add(reserva_test::SID_OnchannelManager, static_cast<IOnchannelManager*>(inband.get()));
        bandwidth_site->object_service = services;
        SATELLITEDATA data{};
        data.Name = const_cast<LPWSTR>(u"S1");
        data.Operator = const_cast<LPWSTR>(u"operator");
        data.Contact = const_cast<LPWSTR>(u"contact");
        // The middle of the 14000-14500 MHz transponder created below.
        data.TxRfCenter = 14250000000;
        data.Translation = 2300000000;
        EXPECT_EQ(bandwidth->CreateSatellite(&data, satellite.put()), S_OK);
        TRANSPONDERDATA t{const_cast<LPWSTR>(u"t1"), {14000 * MHz, 14500 * MHz}, 0, -350};
        com_ptr<ITransponder> transponder;
        EXPECT_EQ(satellite->CreateTransponder(&t, transponder.put()), S_OK);
        // The gap from 14100 to 14200 MHz leaves two separate free ranges of 100 and 300 MHz. The
        // expected restrictions and the 400 MHz total in the first test follow from this layout.
        for (RANGE range : {RANGE{14000 * MHz, 14100 * MHz}, RANGE{14200 * MHz, 14500 * MHz}}) {
            POOLDATA p{range};
            com_ptr<IPool> pool;
            EXPECT_EQ(transponder->CreatePool(&p, pool.put()), S_OK);
        }
        EXPECT_EQ(satellite->QueryInterface(IID_IProperties, bag.put_void()), S_OK);
        // The class id is passed twice because the property's GUID in the bag is the same as the
        // class it is created from.
        EXPECT_EQ(bag->CreateObject(CLSID_ReservaProperty, CLSID_ReservaProperty), S_OK);
        EXPECT_EQ(bag->GetObject(CLSID_ReservaProperty, IID_IReservaProperty, property.put_void()), S_OK);
    }

    ~reserva_inband_road() override {
        // The order matters. Running switches use the modulators, subnets and demodulators, so the
        // engine comes to rest first. The property and the satellite are then released before
        // their manager shuts down, and the in-band manager goes last because the property's plans
        // reach into it.
        inband->switches().wait_idle();
        property.reset();
        bag.reset();
        satellite.reset();
        for (remote& r : remotes) {
            r.inband = nullptr;
            // The unit points to its subnet without holding it, so the way to it is cut before
            // remotes.clear() releases the subnets.
            r.modulator->unit = nullptr;
        }
        remotes.clear();
        if (bandwidth) {
            EXPECT_EQ(bandwidth->Unload(), S_OK);
            EXPECT_EQ(bandwidth->Terminate(), S_OK);
        }
        inband->Unbind();
        inband->Terminate();
    }

    // A remote in subnet 10.n.0.0 whose in-band policy asks for 8 Mbit/s (10 MHz on its modulator).
    remote& add_remote(const char16_t* name, std::uint8_t n) {
        remote r;
        std::vector<RANGE> visible{{14000 * MHz, 14500 * MHz}};
        // The antenna starts with the whole transponder visible and no restriction, so whatever
        // restrictions_of returns later was written by the property.
        ANTENNADATA data{const_cast<LPWSTR>(name),      const_cast<LPWSTR>(u"o"), const_cast<LPWSTR>(u"c"), 0,
                         RANGEARRAY{1, visible.data()}, RANGEARRAY{0, nullptr}};
        EXPECT_EQ(satellite->CreateAntenna(&data, r.antenna.put()), S_OK);
        UPCONVERTERDATA u{const_cast<LPWSTR>(u"u"), 1, 70 * MHz, 14 * GHz, 36 * MHz, 1234};
        com_ptr<IUpConverter> up;
        EXPECT_EQ(r.antenna->CreateUpConverter(&u, up.put()), S_OK);
        r.managed = create(ip(10, n, 0, 0), mask16);
        r.modulator = make_double<remote_modulator>();
        r.modulator->module = module.get();
        // One digit goes into the name, so n has to stay within 0 to 9, and it has to differ
        // between remotes because the subnet's address is built from it too.
        const std::u16string modulator_name =
            u"modulator" + std::u16string(1, static_cast<char16_t>(u'0' + n));
        r.modulator->name = monikers.make(modulator_name);
        monikers.name_object(modulator_name, static_cast<IKwsIbModulator*>(r.modulator.get()));
        r.modulator->provider->slot_name = monikers.make(modulator_name + u"slot");
        r.modulator->unit = make_object<reserva_test::remote_modulator>();
        // A plain pointer that adds no reference: r.managed keeps the subnet alive. Holding it
        // here would close a circle, since the subnet's extension has a policy that names the
        // modulator, and the modulator holds this unit.
        r.modulator->unit->in_subnet = static_cast<IUnknown*>(r.managed.get());
        EXPECT_EQ(up->InsertModulator(r.modulator.get()), S_OK);

        EXPECT_EQ(r.managed->CreateExtension(onchannel::CLSID_OnchannelSubnet, IID_IOnchannelSubnet,
                                             r.inband.put_void()),
                  S_OK);
        IBS_APPLICATION_POLICY applications[1] = {{3, onchannel::policy::enabled, 64000, 512000}};
        IBS_SUBNET_DATA policy{};
        // The last test expects this power, bit rate and frequency as bytes at the end of the
        // switch record, so a change here has to be made there as well.
        policy.Home.Power = -1000;
        policy.Home.BitRate = 128000;
        policy.Home.Frequency = 1200000000;
        policy.Home.Modulator = r.modulator.get();
        // Remotes 1 and 3 share demodulator d1 as their home, and remote 2 has d0.
        policy.Home.Demodulator = demodulators[n % 2].get();
        policy.Modulator = r.modulator.get();
        // The plan's slot width comes from this rate: 8 Mbit/s takes 10 MHz on the modulator, and
        // the 10 MHz slots in the first test rest on it.
        policy.Policy.Minimum = 8000000;
        policy.Policy.EnablePelp = onchannel::policy::inherit;
        policy.Policy.EnableLoad = onchannel::policy::inherit;
        policy.Policy.EnableManual = onchannel::policy::inherit;
        policy.Policy.EnableScheduled = onchannel::policy::inherit;
        policy.Policy.ApplicationCount = 1;
        policy.Policy.Applications = applications;
        EXPECT_EQ(r.inband->SetPolicy(&policy), S_OK) << krx::platform::to_utf8(error_description());
        // No switch has run yet, so the uplink is put at home by hand: the current carrier is
        // copied from the home values, which is why this comes after SetPolicy. Idle status then
        // leaves the uplink ready for a first switch.
        onchannel::subnet_ref::of(r.inband.get())->with_state([&](onchannel::subnet_state& state) {
            state.type = onchannel::type_home;
            state.status = onchannel::status_idle;
            state.frequency = state.home_frequency;
            state.bit_rate = state.home_bit_rate;
            state.power = state.home_power;
            state.primary = state.home_demodulator;
        });
        remotes.push_back(std::move(r));
        return remotes.back();
    }

    // Only type, status and bit rate are copied, within a single with_state call, so the three
    // belong to the same moment. The other fields of the result keep their defaults and say
    // nothing about the subnet.
    onchannel::subnet_state state_of(IOnchannelSubnet* target) {
        onchannel::subnet_state copy;
        onchannel::subnet_ref::of(target)->with_state([&](onchannel::subnet_state& state) {
            copy.type = state.type;
            copy.status = state.status;
            copy.bit_rate = state.bit_rate;
        });
        return copy;
    }

    // The log can hold events of other kinds, so the switch records are picked out by their kind.
    // The result is a copy and does not grow when further records arrive.
    std::vector<fake_event_log::event> switch_records() {
        std::vector<fake_event_log::event> found;
        for (const auto& e : onchannel_log->events)
            if (IsEqualGUID(e.kind, onchannel::switch_event_kind))
                found.push_back(e);
        return found;
    }
    std::size_t switch_events() { return switch_records().size(); }

    std::pair<RESERVA_VALUE_PAIR, RESERVA_VALUE_PAIR> values() {
        // The tests expect -7 nowhere, so a field that GetValues leaves unwritten shows up in the
        // comparison.
        RESERVA_VALUE_PAIR parameters{-7, -7}, results{-7, -7};
        EXPECT_EQ(property->GetValues(&parameters, &results), S_OK);
        return {parameters, results};
    }

    // Members are destroyed from the last to the first, so the remotes and the demodulators are
    // gone before the monikers that name them.
    onchannel_test::glue_monikers monikers;
    com_ptr<IManagedSubnet> hub;
    com_ptr<krx::modulekit::testing::fake_site> onchannel_site =
        make_double<krx::modulekit::testing::fake_site>();
    com_ptr<krx::modulekit::testing::fake_object_service> object_service =
        make_double<krx::modulekit::testing::fake_object_service>();
    com_ptr<fake_event_log> onchannel_log;
    com_ptr<COnchannelManager> inband;
    com_ptr<onchannel_test::test_module> module;
    std::vector<com_ptr<onchannel_test::test_demodulator>> demodulators;

    com_ptr<krx::modulekit::testing::fake_site> bandwidth_site =
        make_object<krx::modulekit::testing::fake_site>();
    com_ptr<bandwidth::CBandwidthManager> bandwidth;
    com_ptr<ISatellite> satellite;
    com_ptr<IProperties> bag;
    com_ptr<IReservaProperty> property;
    std::deque<remote> remotes; // references stay valid as remotes are added
};

TEST_F(reserva_inband_road, modes_and_parameters_restrict_the_antennas_and_removal_lifts_them) {
    remote& r1 = add_remote(u"R1", 1);
    remote& r2 = add_remote(u"R2", 2);
    // R3 is given no mode. It reads back as 1 further down, so an antenna without a stored mode
    // counts as mode 1.
    remote& r3 = add_remote(u"R3", 3);

    ASSERT_EQ(property->SetRemoteMode(r1.antenna.get(), 2), S_OK)
        << krx::platform::to_utf8(error_description());
    ASSERT_EQ(property->SetRemoteMode(r2.antenna.get(), 3), S_OK)
        << krx::platform::to_utf8(error_description());
    // First is the fairness switch and Second the priority region's width in hertz. The width is a
    // 32-bit LONG, which the 50 and 400 MHz used in this test fit.
    RESERVA_VALUE_PAIR fifty{1, static_cast<LONG>(50 * MHz)};
    ASSERT_EQ(property->SetParameters(&fifty), S_OK) << krx::platform::to_utf8(error_description());

    // 10 MHz slots first fit in Base order; the 50 MHz region fits only the 300 MHz range, cut
    // from its low end (Fairness 1).
    EXPECT_EQ(in_mhz(restrictions_of(r1.antenna.get())), (mhz_list{{14010, 14020}, {14200, 14250}}));
    // R2 holds the slot 14010-14020 itself and, in mode 3, is not kept out of the priority region.
    // What remains is R1's slot. R1, in mode 2, is barred from R2's slot and from the region.
    EXPECT_EQ(in_mhz(restrictions_of(r2.antenna.get())), (mhz_list{{14000, 14010}}));
    // R3 has no slot of its own and is barred from everything set aside. The two slots touch, so
    // they come back as the single range 14000-14020.
    EXPECT_EQ(in_mhz(restrictions_of(r3.antenna.get())), (mhz_list{{14000, 14020}, {14200, 14250}}));
    // The same as the plan over the satellite's free ranges, each remote asking 10 MHz.
    reserva::plan_input input;
    // No slot has been allocated on the satellite, so the free ranges are the two pools in full.
    input.free = {{14000 * MHz, 14100 * MHz}, {14200 * MHz, 14500 * MHz}};
    // The modes follow the order in which the antennas were added. That order decides who gets the
    // lower slot, and it lets restrictions[i] be compared with remotes[i] below.
    for (std::int32_t mode : {2, 3, 1})
        input.remotes.push_back({mode, {{14000 * MHz, 14500 * MHz}}, static_cast<std::uint32_t>(10 * MHz)});
    input.pri_reserved = static_cast<std::int32_t>(50 * MHz);
    input.fairness = 1;
    const reserva::plan_result plan = reserva::make_plan(input);
    ASSERT_EQ(plan.error, reserva::plan_error::none);
    for (std::size_t i = 0; i < 3; ++i) {
        // A plan may hold no restriction list for a remote, and the loop below dereferences it, so
        // the test stops here if one is absent.
        ASSERT_TRUE(plan.restrictions[i]);
        std::vector<RANGE> expected;
        for (const auto& range : *plan.restrictions[i])
            expected.push_back({range.base, range.top});
        EXPECT_EQ(in_mhz(restrictions_of(remotes[i].antenna.get())), in_mhz(expected)) << i;
    }
    auto [parameters, results] = values();
    // Two remotes, in modes 2 and 3, reserve 10 MHz each; R3 reserves nothing.
    EXPECT_EQ(results.First, 20 * MHz);
    // The pools hold 100 + 300 = 400 MHz. Less 20 MHz of slots and the 50 MHz region, 330 MHz
    // remain.
    EXPECT_EQ(results.Second, 330 * MHz);
    for (auto [antenna, mode] :
         {std::pair{r1.antenna.get(), 2}, {r2.antenna.get(), 3}, {r3.antenna.get(), 1}}) {
        LONG read = -1;
        EXPECT_EQ(property->GetRemoteMode(antenna, &read), S_OK);
        EXPECT_EQ(read, mode);
    }

    // A region that does not fit keeps the old parameters and restrictions.
    RESERVA_VALUE_PAIR too_wide{1, static_cast<LONG>(400 * MHz)};
    // After the two slots 380 of the 400 MHz are left, so a region of 400 MHz cannot fit wherever
    // it is cut.
    EXPECT_EQ(property->SetParameters(&too_wide), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"insufficient bandwidth to assign priority region");
    std::tie(parameters, results) = values();
    EXPECT_EQ(parameters.First, 1);
    EXPECT_EQ(parameters.Second, 50 * MHz);
    EXPECT_EQ(in_mhz(restrictions_of(r3.antenna.get())), (mhz_list{{14000, 14020}, {14200, 14250}}));

    // Removing the property lifts every restriction it wrote.
    property.reset();
    // The test has given up its own reference by now, so the bag removes a property that nothing
    // in the test still holds.
    ASSERT_EQ(bag->RemoveProperty(CLSID_ReservaProperty), S_OK);
    for (remote* r : {&r1, &r2, &r3})
        EXPECT_TRUE(restrictions_of(r->antenna.get()).empty());
    EXPECT_EQ(switch_events(), 0u); // every uplink sat in its modulator's visibility
}

TEST_F(reserva_inband_road, an_uplink_left_outside_its_new_visibility_is_switched_home) {
    remote& r1 = add_remote(u"R1", 1);
    // Away from home on a manual switch, holding a slot of this satellite; its record may come a little
    // after the call.
    const std::size_t initial = switch_events();
    // The rate differs from the home rate of 128000. The switch makes the uplink a manual one,
    // which gives the plan something to send home.
    ASSERT_EQ(r1.inband->ResizeUplink(200000, nullptr), S_OK);
    ASSERT_EQ(state_of(r1.inband.get()).type, onchannel::type_manual);
    // Waiting for this switch's record keeps it out of the count taken next; if it came late, it
    // would look like a switch caused by Recalculate.
    ASSERT_TRUE(krx::testing::eventually([&] { return switch_events() > initial; }));
    const std::size_t before = switch_events();
    // The slot lies inside the upper pool. The in-band subnet is named as its owner through
    // IKrxAllocator, and this ties the slot to R1's uplink when the plan looks at the satellite's
    // slots.
    RANGE range{14300 * MHz, 14310 * MHz};
    com_ptr<IKrxAllocator> owner;
    ASSERT_EQ(r1.inband->QueryInterface(IID_IKrxAllocator, owner.put_void()), S_OK);
    com_ptr<ISlot> slot;
    ASSERT_EQ(satellite->AllocateSpecificSlot(owner.get(), &range, 0, slot.put()), S_OK)
        << krx::platform::to_utf8(error_description());

    ASSERT_EQ(property->Recalculate(), S_OK) << krx::platform::to_utf8(error_description());
    // The counter-check: with 14000-14500 MHz visible, the slot at 14300-14310 is inside and the
    // plan must leave the uplink alone. The engine is brought to rest before the records are
    // counted.
    inband->switches().wait_idle();
    EXPECT_EQ(switch_events(), before); // the slot is still seen

    // The new edge at 14305 MHz cuts through the slot at 14300-14310. Being seen in part is not
    // enough, so the uplink counts as outside.
    r1.modulator->see({{14000 * MHz, 14305 * MHz}});
    ASSERT_EQ(property->Recalculate(), S_OK) << krx::platform::to_utf8(error_description());
    // The switch home is carried out by the engine and may still be under way when Recalculate
    // returns, so the type is polled. The status is read only after the engine is idle.
    ASSERT_TRUE(
        krx::testing::eventually([&] { return state_of(r1.inband.get()).type == onchannel::type_home; }));
    inband->switches().wait_idle();
    EXPECT_EQ(state_of(r1.inband.get()).status, onchannel::status_idle);

    // The switch record: phase 3, the one channel of 10.1.0.0 from its manual carrier to its home carrier.
    // The record is posted as the switch's writer goes, which may come after the engine went idle.
    ASSERT_TRUE(krx::testing::eventually([&] { return switch_events() > before; }));
    const auto records = switch_records();
    // A reference into the local copy in records, which therefore has to live until the last
    // comparison.
    const onchannel_test::bytes& last = records.back().data;
    onchannel_test::field_bytes head;
    // Five 32-bit fields, 20 bytes in all, ending with the type that the uplink had before the
    // switch.
    head.u32(3).u32(1).u32(ip(10, 1, 0, 0)).u32(mask16).u32(onchannel::type_manual);
    onchannel_test::field_bytes home;
    // The record's last 26 bytes: 4 + 4 + 8 + 4 + 2, and 4 more on the next line. The power is
    // written as 16 bits, so -1000 appears as 64536.
    home.u32(onchannel::type_home).u32(0).u64(1200000000).u32(128000).u16(static_cast<std::uint16_t>(-1000));
    home.u32(0);
    // At least 46 bytes are needed, or the iterators below would leave the buffer. The size also
    // keeps head and tail from overlapping. What lies between them, the rest of the manual
    // carrier, is not compared.
    ASSERT_GE(last.size(), head.data.size() + home.data.size());
    EXPECT_EQ(
        onchannel_test::bytes(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(head.data.size())),
        head.data);
    EXPECT_EQ(onchannel_test::bytes(last.end() - static_cast<std::ptrdiff_t>(home.data.size()), last.end()),
              home.data);
}

} // namespace
