// The guaranteed-bandwidth property on satellites of the real bandwidth module in this process, with a
// stand-in in-band manager: its answers, the plan's results written into its key, failed plans that keep
// the old values, the lifting of restrictions, and its registry and stream forms.
#include "inband_fakes.h"
#include "property.h"

#include <Bandwidth/bandwidth.h>
#include <bandwidth/inventory.h>
#include <bandwidth/manager.h>
#include <bandwidth/satellite.h>
#include <inband/inband.h>
#include <krx/com/ptr.h>
#include <krx/testing/eventually.h>
#include <krx/testing/scratch.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <win/objbase.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::make_object;
using reserva::CLSID_ReservaProperty;

// LONGLONG, because a product such as 14000 * MHz is 14000000000 and does not fit in 32 bits.
// Parameter pairs take a LONG, so their values are cast, and 401 MHz still fits there.
constexpr LONGLONG MHz = 1000000;
constexpr LONGLONG GHz = 1000 * MHz;
// Relative to HKEY_LOCAL_MACHINE. SetUp appends the satellite's own key path and the property's
// class id to find the stored values.
const std::u16string module_path = u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth\\";

// ReadData hands over memory that the caller must free: three strings and two arrays, although
// only one array is wanted. The restrictions are copied out before their array is freed.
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

// A key that cannot be opened and a value that cannot be read both give "(none)", so a comparison
// fails with readable text instead of an exception ending the test.
std::u16string text_value(const std::u16string& path, const WCHAR* name) {
    krx::registry::_key key;
    std::u16string text;
    try {
        key.open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ);
        key.query_value(name, text);
    } catch (const error&) {
        return u"(none)";
    }
    return text;
}

// The antenna gets no up-converter or modulator and so belongs to no in-band subnet. Its
// visibility stays empty, unlike that of make_remote.
com_ptr<IAntenna> make_antenna(ISatellite* satellite, const char16_t* name,
                               std::vector<RANGE> restrictions = {}) {
    ANTENNADATA data{};
    data.Name = const_cast<LPWSTR>(name);
    data.Operator = const_cast<LPWSTR>(u"operator");
    data.Contact = const_cast<LPWSTR>(u"contact");
    // The vector is taken by value, so its data is writable as RANGE needs and lives until
    // CreateAntenna returns.
    data.BwRestriction = RANGEARRAY{static_cast<UINT>(restrictions.size()), restrictions.data()};
    com_ptr<IAntenna> antenna;
    EXPECT_EQ(satellite->CreateAntenna(&data, antenna.put()), S_OK);
    return antenna;
}

// The bandwidth manager on a fake site over the scratch store, one satellite with pools of 100 and 300 MHz
// free, and the property created on it by the satellite's bag.
class reserva_property : public ::testing::Test {
protected:
    // The order matters: the install path comes before the registration tool, the object service
    // and the class object before the bag creates the property, and the pools before any plan. An
    // ASSERT that fails leaves the later members null, which TearDown has to cope with.
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        const std::u16string path = krx::platform::to_utf16(std::string(root) + "/");
        {
            krx::registry::_key key;
            key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
            key.set_value(krx::registry::install_path_value, path.c_str());
        }
        // The same name as the last part of module_path, under which the tests look for stored
        // values.
        krx::registry::set_module_name(u"Bandwidth");
        auto registered = krx::testing::run_program("krxregsvr", {"bandwidth-proxy.dll"});
        ASSERT_EQ(registered.exit_code, 0) << registered.err;
        manager = make_object<bandwidth::CBandwidthManager>();
        ASSERT_EQ(manager->Initialize(site.get()), S_OK);
        auto services = make_object<krx::modulekit::testing::fake_object_service>();
        // The property finds the in-band manager through the site's object service, so the fake is
        // put there before the property exists.
        services->add(reserva_test::SID_OnchannelManager, inband_manager.get());
        site->object_service = services;
        com_ptr<IUnknown> factory;
        ASSERT_EQ(krx::com::class_object_of<reserva::CReservaProperty>(IID_IUnknown, factory.put_void()),
                  S_OK);
        // Puts the factory into COM's table for this process, so the bag's creation by class id
        // gets the class linked into this test. The cookie is kept to revoke it in TearDown.
        ASSERT_EQ(CoRegisterClassObject(CLSID_ReservaProperty, factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        SATELLITEDATA data{};
        data.Name = const_cast<LPWSTR>(u"S1");
        data.Operator = const_cast<LPWSTR>(u"operator");
        data.Contact = const_cast<LPWSTR>(u"contact");
        data.TxRfCenter = 14250000000;
        data.Translation = 2300000000;
        ASSERT_EQ(manager->CreateSatellite(&data, satellite.put()), S_OK);
        TRANSPONDERDATA t{const_cast<LPWSTR>(u"t1"), {14000 * MHz, 14500 * MHz}, 0, -350};
        com_ptr<ITransponder> transponder;
        ASSERT_EQ(satellite->CreateTransponder(&t, transponder.put()), S_OK);
        // The pools leave a gap from 14100 to 14200 MHz. That makes 400 MHz in all, but no single
        // free range wider than 300 MHz, and the expected plans below depend on both numbers.
        for (RANGE range : {RANGE{14000 * MHz, 14100 * MHz}, RANGE{14200 * MHz, 14500 * MHz}}) {
            POOLDATA p{range};
            com_ptr<IPool> pool;
            ASSERT_EQ(transponder->CreatePool(&p, pool.put()), S_OK);
        }
        ASSERT_EQ(satellite->QueryInterface(IID_IProperties, bag.put_void()), S_OK);
        // The class id serves twice, as the property's id in the bag and as the class to create,
        // so the later GetObject and RemoveProperty calls use it too.
        ASSERT_EQ(bag->CreateObject(CLSID_ReservaProperty, CLSID_ReservaProperty), S_OK);
        ASSERT_EQ(bag->GetObject(CLSID_ReservaProperty, IID_IReservaProperty, property.put_void()), S_OK);
        // The cast holds because the manager was made in this process, so the satellite is the
        // real class and not a proxy.
        key_path = module_path + static_cast<bandwidth::CSatellite*>(satellite.get())->key_path() +
                   u"\\Properties\\{43731826-D8EC-415E-9910-17061D3E1EE6}";
    }
    // The test's references go before the manager is unloaded and terminated. gtest also runs
    // TearDown after a failed SetUp, hence the check for a manager.
    void TearDown() override {
        property.reset();
        bag.reset();
        satellite.reset();
        if (manager) {
            EXPECT_EQ(manager->Unload(), S_OK);
            EXPECT_EQ(manager->Terminate(), S_OK);
        }
        CoRevokeClassObject(cookie);
    }

    // Both pairs start at -7, a value no test expects, so a member that GetValues leaves unwritten
    // shows up instead of passing as 0.
    std::pair<RESERVA_VALUE_PAIR, RESERVA_VALUE_PAIR> values() {
        RESERVA_VALUE_PAIR parameters{-7, -7}, results{-7, -7};
        EXPECT_EQ(property->GetValues(&parameters, &results), S_OK);
        return {parameters, results};
    }
    // The order is fixed and the expected lists rely on it: results.First, results.Second,
    // parameters.Second, parameters.First as GetValues names them.
    std::vector<std::u16string> stored() {
        std::vector<std::u16string> out;
        for (const WCHAR* name : {u"CirReserved", u"LowAvailable", u"PriReserved", u"Fairness"})
            out.push_back(text_value(key_path, name));
        return out;
    }

    com_ptr<krx::modulekit::testing::fake_site> site = make_object<krx::modulekit::testing::fake_site>();
    com_ptr<bandwidth::CBandwidthManager> manager;
    com_ptr<reserva_test::inband_manager> inband_manager = make_object<reserva_test::inband_manager>();
    DWORD cookie = 0;
    com_ptr<ISatellite> satellite;
    com_ptr<IProperties> bag;
    com_ptr<IReservaProperty> property;
    std::u16string key_path;
};

TEST_F(reserva_property, a_new_property_answers_its_defaults) {
    auto [parameters, results] = values();
    // First is the fairness and defaults to 1; Second is the width of the priority region and
    // defaults to 0, which reserves nothing.
    EXPECT_EQ(parameters.First, 1);
    EXPECT_EQ(parameters.Second, 0);
    EXPECT_EQ(results.First, 0);
    EXPECT_EQ(results.Second, 0);
    com_ptr<IPersist> persist;
    ASSERT_EQ(property->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_ReservaProperty));

    // The class information, as the satellite's bag hands the property out: no type library registered.
    com_ptr<IProvideClassInfo> info;
    ASSERT_EQ(bag->GetObject(CLSID_ReservaProperty, IID_IProvideClassInfo, info.put_void()), S_OK);
    // Starts as a non-null pointer that is never followed, so the null check below proves that the
    // failing call cleared it.
    ITypeInfo* type_info = reinterpret_cast<ITypeInfo*>(&clsid);
    // 0x8002801D is TYPE_E_LIBNOTREGISTERED.
    EXPECT_EQ(info->GetClassInfo(&type_info), static_cast<HRESULT>(0x8002801D));
    EXPECT_EQ(type_info, nullptr);
    EXPECT_EQ(info->GetClassInfo(nullptr), E_POINTER);
}

TEST_F(reserva_property, parameters_plan_the_region_and_a_region_that_does_not_fit_keeps_the_old_ones) {
    RESERVA_VALUE_PAIR thirty{0, static_cast<LONG>(30 * MHz)};
    ASSERT_EQ(property->SetParameters(&thirty), S_OK) << krx::platform::to_utf8(error_description());
    auto [parameters, results] = values();
    EXPECT_EQ(parameters.First, 0);
    EXPECT_EQ(parameters.Second, 30 * MHz);
    EXPECT_EQ(results.First, 0);
    // The pools' 400 MHz less the region of 30 MHz. No remote has a slot, so results.First stays
    // 0.
    EXPECT_EQ(results.Second, 370 * MHz);
    EXPECT_EQ(stored(), (std::vector<std::u16string>{u"0", u"370000000", u"30000000", u"0"}));

    // The same values again run no plan and write nothing.
    {
        krx::registry::_key key;
        key.open(HKEY_LOCAL_MACHINE, key_path.c_str(), KEY_ALL_ACCESS);
        // Changed behind the property's back: if a plan ran and stored its results, 370000000
        // would replace this text.
        key.set_string(u"LowAvailable", u"untouched");
    }
    EXPECT_EQ(property->SetParameters(&thirty), S_OK);
    EXPECT_EQ(text_value(key_path, u"LowAvailable"), u"untouched");

    // One MHz more than both pools together. The fairness changes as well, so the checks below
    // show that neither half of a refused pair is kept.
    RESERVA_VALUE_PAIR too_wide{1, static_cast<LONG>(401 * MHz)};
    EXPECT_EQ(property->SetParameters(&too_wide), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"insufficient bandwidth to assign priority region");
    std::tie(parameters, results) = values();
    EXPECT_EQ(parameters.First, 0);
    EXPECT_EQ(parameters.Second, 30 * MHz);
    EXPECT_EQ(text_value(key_path, u"LowAvailable"), u"untouched");
}

TEST_F(reserva_property, a_failed_recalculation_and_the_removal_lift_every_restriction) {
    // Neither antenna is in an in-band subnet. A successful plan leaves such antennas alone, but a
    // failed recalculation lifts their restrictions too.
    auto a = make_antenna(satellite.get(), u"A", {{1, 2}, {5, 9}});
    auto b = make_antenna(satellite.get(), u"B", {{3, 4}});

    // A stream whose region cannot fit: Recalculate fails, lifts, records CirReserved 0.
    com_ptr<IPropertiesObject> object;
    ASSERT_EQ(property->QueryInterface(IID_IPropertiesObject, object.put_void()), S_OK);
    const std::vector<std::uint8_t> bytes{5, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0x40, 1, 0, 0, 0};
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    // Writing leaves the position at the end, and Restore reads from the current position.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    // Restore only takes the values over and succeeds even for a region that cannot fit. The plan
    // runs in Recalculate.
    ASSERT_EQ(object->Restore(FALSE, stream.get()), S_OK);
    // The restored region is 1073741824 Hz, about 1074 MHz against 400 MHz free. SetParameters
    // would go back to its old values here, while Recalculate has none to go back to and lifts the
    // restrictions instead.
    EXPECT_EQ(property->Recalculate(), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"insufficient bandwidth to assign priority region");
    EXPECT_TRUE(restrictions_of(a.get()).empty());
    EXPECT_TRUE(restrictions_of(b.get()).empty());
    // Only CirReserved is reset. The other three keep what the stream gave, including the region
    // that did not fit.
    EXPECT_EQ(stored(), (std::vector<std::u16string>{u"0", u"6", u"1073741824", u"1"}));

    // Removing the property lifts what was written since.
    std::vector<RANGE> r{{10, 20}};
    ANTENNADATA data{const_cast<LPWSTR>(u"A"), const_cast<LPWSTR>(u"o"), const_cast<LPWSTR>(u"c"), 0,
                     RANGEARRAY{0, nullptr},   RANGEARRAY{1, r.data()}};
    // The recalculation has emptied the list, so a fresh restriction is needed to see the removal
    // do its own lifting.
    ASSERT_EQ(a->WriteData(&data), S_OK);
    ASSERT_EQ(restrictions_of(a.get()).size(), 1u);
    // The test gives up its own references first, and the removal is then watched on the antenna
    // alone.
    property.reset();
    object.reset();
    ASSERT_EQ(bag->RemoveProperty(CLSID_ReservaProperty), S_OK);
    EXPECT_TRUE(restrictions_of(a.get()).empty());
}

TEST_F(reserva_property, remote_modes_are_checked_before_anything_changes) {
    auto a = make_antenna(satellite.get(), u"A");
    // 4 is just past the highest mode these tests use, which is 3.
    EXPECT_EQ(property->SetRemoteMode(a.get(), 4), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"invalid mode specified");
    // A null antenna is refused with the same text as a bad mode, although mode 0 itself is valid.
    EXPECT_EQ(property->SetRemoteMode(nullptr, 0), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"invalid mode specified");
    // Mode 2 is a valid number, so this gets past the mode check and fails because the antenna has
    // no in-band subnet.
    EXPECT_EQ(property->SetRemoteMode(a.get(), 2), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Antenna must have an assoicated onchannel");

    // Without an in-band subnet the mode reads 0, whatever is stored.
    com_ptr<IProperties> properties;
    ASSERT_EQ(a->QueryInterface(IID_IProperties, properties.put_void()), S_OK);
    std::int32_t three = 3;
    // Written straight into the antenna's bag, since SetRemoteMode would refuse it, as shown
    // above. The 4 is the size of the value in bytes.
    ASSERT_EQ(properties->SetValue(reserva::GUID_RemoteMode, 4, reinterpret_cast<BYTE*>(&three)), S_OK);
    LONG mode = -1;
    EXPECT_EQ(property->GetRemoteMode(a.get(), &mode), S_OK);
    EXPECT_EQ(mode, 0);
}

// A remote antenna: visible over the whole transponder, its modulator on an up-converter, in a subnet with
// an in-band extension whose minimum bit rate is given.
struct remote {
    com_ptr<IAntenna> antenna;
    com_ptr<reserva_test::remote_modulator> modulator;
    com_ptr<reserva_test::inband_subnet> subnet;
};

// A minimum bit rate of 0 leaves the slot's width to the in-band manager's own value. The returned
// struct holds the references, so it must outlive the plans that use the remote.
remote make_remote(ISatellite* satellite, const char16_t* name, LONG minimum_bit_rate) {
    remote r;
    // Covers the whole transponder, including the gap between the pools, so visibility never
    // decides where a slot goes.
    std::vector<RANGE> visible{{14000 * MHz, 14500 * MHz}};
    ANTENNADATA data{const_cast<LPWSTR>(name),      const_cast<LPWSTR>(u"o"), const_cast<LPWSTR>(u"c"), 0,
                     RANGEARRAY{1, visible.data()}, RANGEARRAY{0, nullptr}};
    EXPECT_EQ(satellite->CreateAntenna(&data, r.antenna.put()), S_OK);
    UPCONVERTERDATA u{const_cast<LPWSTR>(u"u"), 1, 70 * MHz, 14 * GHz, 36 * MHz, 1234};
    com_ptr<IUpConverter> up;
    EXPECT_EQ(r.antenna->CreateUpConverter(&u, up.put()), S_OK);
    r.modulator = make_object<reserva_test::remote_modulator>();
    r.subnet = make_object<reserva_test::inband_subnet>();
    r.subnet->minimum_bit_rate = minimum_bit_rate;
    // Modulator and subnet are linked in both directions before the modulator is inserted, so the
    // subnet can be found as soon as the antenna has the modulator.
    r.subnet->modulator = r.modulator.get();
    r.modulator->in_subnet = static_cast<IManagedSubnet*>(r.subnet.get());
    // This ties the in-band subnet to the antenna: antenna, up-converter, modulator, subnet.
    EXPECT_EQ(up->InsertModulator(r.modulator.get()), S_OK);
    return r;
}

// Whole-number division drops anything below 1 MHz: {1, 2} in Hz would become {0, 0}. Use it only
// where the edges lie on whole MHz.
std::vector<std::pair<LONGLONG, LONGLONG>> in_mhz(const std::vector<RANGE>& list) {
    std::vector<std::pair<LONGLONG, LONGLONG>> out;
    for (RANGE r : list)
        out.push_back({r.Base / MHz, r.Top / MHz});
    return out;
}

TEST_F(reserva_property, modes_and_parameters_restrict_the_remote_antennas_as_planned) {
    remote r1 = make_remote(satellite.get(), u"R1", static_cast<LONG>(40 * MHz));
    remote r2 = make_remote(satellite.get(), u"R2", 0); // planned with the manager's 20 MHz
    remote r3 = make_remote(satellite.get(), u"R3", static_cast<LONG>(400 * MHz));
    auto plain = make_antenna(satellite.get(), u"P", {{1, 2}});
    using list = std::vector<std::pair<LONGLONG, LONGLONG>>;

    // R1 gets a slot of its 40 MHz at the bottom of the first pool, 14000 to 14040. A restriction
    // lists what an antenna must keep out of, so R1 gets none and the other two remotes get R1's
    // slot.
    ASSERT_EQ(property->SetRemoteMode(r1.antenna.get(), 2), S_OK)
        << krx::platform::to_utf8(error_description());
    EXPECT_EQ(in_mhz(restrictions_of(r1.antenna.get())), list{});
    EXPECT_EQ(in_mhz(restrictions_of(r2.antenna.get())), (list{{14000, 14040}}));
    EXPECT_EQ(in_mhz(restrictions_of(r3.antenna.get())), (list{{14000, 14040}}));

    // R2's slot of 20 MHz follows R1's, at 14040 to 14060.
    ASSERT_EQ(property->SetRemoteMode(r2.antenna.get(), 3), S_OK)
        << krx::platform::to_utf8(error_description());
    RESERVA_VALUE_PAIR fifty{1, static_cast<LONG>(50 * MHz)};
    // Only 40 MHz of the first pool is left above 14060, so the region of 50 MHz goes to the start
    // of the second pool, 14200 to 14250.
    ASSERT_EQ(property->SetParameters(&fifty), S_OK) << krx::platform::to_utf8(error_description());
    // R1 keeps out of R2's slot and of the region, but not of its own slot.
    EXPECT_EQ(in_mhz(restrictions_of(r1.antenna.get())), (list{{14040, 14060}, {14200, 14250}}));
    EXPECT_EQ(in_mhz(restrictions_of(r2.antenna.get())), (list{{14000, 14040}})); // mode 3: not the region
    // R3 has no slot, so both slots apply to it. They touch at 14040 and appear as one range.
    EXPECT_EQ(in_mhz(restrictions_of(r3.antenna.get())), (list{{14000, 14060}, {14200, 14250}}));
    EXPECT_EQ(restrictions_of(plain.get()).size(), 1u); // no in-band subnet: left alone
    auto [parameters, results] = values();
    // The slots take 40 + 20 = 60 MHz, and 400 - 60 - 50 leaves 290 MHz.
    EXPECT_EQ(results.First, 60 * MHz);
    EXPECT_EQ(results.Second, 290 * MHz);
    EXPECT_EQ(stored(), (std::vector<std::u16string>{u"60000000", u"290000000", u"50000000", u"1"}));

    // R3 never had a mode set and reads 1, the default for an antenna with an in-band subnet. The
    // plain antenna has no subnet and reads 0.
    for (auto [antenna, mode] :
         {std::pair{r1.antenna.get(), 2}, {r2.antenna.get(), 3}, {r3.antenna.get(), 1}, {plain.get(), 0}}) {
        LONG read = -1;
        EXPECT_EQ(property->GetRemoteMode(antenna, &read), S_OK);
        EXPECT_EQ(read, mode);
    }

    // A slot that does not fit: the old mode is written back, nothing else changes.
    EXPECT_EQ(property->SetRemoteMode(r3.antenna.get(), 2), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"insufficient bandwidth to assign CIR slot");
    LONG mode = -1;
    EXPECT_EQ(property->GetRemoteMode(r3.antenna.get(), &mode), S_OK);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(in_mhz(restrictions_of(r3.antenna.get())), (list{{14000, 14060}, {14200, 14250}}));
    EXPECT_EQ(stored(), (std::vector<std::u16string>{u"60000000", u"290000000", u"50000000", u"1"}));
}

TEST_F(reserva_property, a_remote_uses_the_extra_settings_of_this_satellite_only) {
    SATELLITEDATA data{};
    data.Name = const_cast<LPWSTR>(u"S2");
    data.Operator = const_cast<LPWSTR>(u"operator");
    data.Contact = const_cast<LPWSTR>(u"contact");
    com_ptr<ISatellite> other;
    // This satellite gets no transponder. It only serves as a different slot provider for the
    // second subnet's domain.
    ASSERT_EQ(manager->CreateSatellite(&data, other.put()), S_OK);
    remote here = make_remote(satellite.get(), u"Here", static_cast<LONG>(10 * MHz));
    remote elsewhere = make_remote(satellite.get(), u"Elsewhere", static_cast<LONG>(10 * MHz));
    // Both remotes are antennas of S1 with the same bit rate and extra size. They differ only in
    // the satellite that their subnet's domain names.
    ASSERT_EQ(satellite->QueryInterface(IID_IKwsSlotProvider, here.subnet->domain.put_void()), S_OK);
    ASSERT_EQ(other->QueryInterface(IID_IKwsSlotProvider, elsewhere.subnet->domain.put_void()), S_OK);
    here.subnet->domain_extra_size = 1;
    elsewhere.subnet->domain_extra_size = 1;
    com_ptr<IProperties> properties;
    std::int32_t two = 2;
    for (IAntenna* antenna : {here.antenna.get(), elsewhere.antenna.get()}) {
        ASSERT_EQ(antenna->QueryInterface(IID_IProperties, properties.put_void()), S_OK);
        // The modes go straight into the bags so that no plan runs until both are set. The single
        // Recalculate below then places both slots at once.
        ASSERT_EQ(properties->SetValue(reserva::GUID_RemoteMode, 4, reinterpret_cast<BYTE*>(&two)), S_OK);
    }
    ASSERT_EQ(property->Recalculate(), S_OK) << krx::platform::to_utf8(error_description());
    using list = std::vector<std::pair<LONGLONG, LONGLONG>>;
    // Each antenna's restriction shows the other one's slot. Elsewhere has 14020 to 14030, its
    // plain 10 MHz, and Here has 14000 to 14020, 20 MHz because its extra setting counts.
    EXPECT_EQ(in_mhz(restrictions_of(here.antenna.get())), (list{{14020, 14030}}));
    EXPECT_EQ(in_mhz(restrictions_of(elsewhere.antenna.get())), (list{{14000, 14020}}));
}

TEST_F(reserva_property, an_inband_uplink_outside_its_modulators_visibility_goes_home) {
    remote r1 = make_remote(satellite.get(), u"R1", static_cast<LONG>(10 * MHz));
    auto site = make_object<reserva_test::fixed_site>();
    // The uplink slot allocated below, 14300 to 14310, lies inside this range, so the first plan
    // has no reason to reset the subnet.
    site->visible = {{14300 * MHz, 14400 * MHz}};
    r1.modulator->reported_site = site.get();
    RANGE range{14300 * MHz, 14310 * MHz};
    com_ptr<ISlot> slot;
    // The subnet itself is passed as the allocator, which makes the slot its in-band uplink when
    // the plan looks at it.
    ASSERT_EQ(
        satellite->AllocateSpecificSlot(static_cast<IKrxAllocator*>(r1.subnet.get()), &range, 0, slot.put()),
        S_OK)
        << krx::platform::to_utf8(error_description());

    ASSERT_EQ(property->Recalculate(), S_OK) << krx::platform::to_utf8(error_description());
    {
        // The fake site guards its visible list with this lock, so the list is replaced under it.
        std::lock_guard guard(site->lock);
        // The new upper edge, 14305, cuts through the slot from 14300 to 14310. Being partly
        // outside is enough to send the uplink home.
        site->visible = {{14000 * MHz, 14305 * MHz}};
    }
    ASSERT_EQ(property->Recalculate(), S_OK) << krx::platform::to_utf8(error_description());
    // The reset may come after Recalculate has returned, so the test polls for it and checks the
    // exact count afterwards.
    EXPECT_TRUE(krx::testing::eventually([&] { return r1.subnet->resets >= 1; }));
    EXPECT_EQ(r1.subnet->resets, 1); // the first plan found the slot inside
}

// The host saves its properties under its module lock while a console's plan waits for that lock inside
// the bandwidth module: the plan must not hold the property's own lock meanwhile.
TEST_F(reserva_property, a_save_under_the_hosts_lock_is_not_blocked_by_a_plan_waiting_for_it) {
    com_ptr<IPropertiesObject> object;
    ASSERT_EQ(property->QueryInterface(IID_IPropertiesObject, object.put_void()), S_OK);
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, u"Software\\ReservaSaveTest");
    std::thread console;
    // Starts as a failure, so the last check passes only if the thread really stored a success.
    HRESULT planned = E_FAIL;
    {
        // Taken before the thread starts, so the plan cannot get through the bandwidth module
        // ahead of the save.
        bandwidth::module_lock host;
        com_ptr<IReservaProperty> shared = property;
        // The pointer is captured by value and gives the thread a reference of its own. COM has to
        // be initialised on each thread that uses it.
        console = std::thread([&planned, shared] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            RESERVA_VALUE_PAIR parameters{1, static_cast<LONG>(5 * MHz)};
            planned = shared->SetParameters(&parameters);
            CoUninitialize();
        });
        // Give the plan time to reach the host's lock; the save must not wait for it either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // If the plan held the property's lock while waiting for the host's, this call would wait
        // for the plan and the plan for this block: the test would hang rather than fail.
        EXPECT_EQ(object->Save(key), S_OK);
    }
    // Joined only after the block has released the host's lock, because the plan may need that
    // lock to finish. The join also makes it valid to read planned.
    console.join();
    EXPECT_EQ(planned, S_OK);
}

TEST_F(reserva_property, without_a_site_a_plan_fails_and_changes_nothing) {
    // Made directly and not by a bag, so it was never given a site and cannot reach a satellite to
    // plan for.
    auto alone = make_object<reserva::CReservaProperty>();
    RESERVA_VALUE_PAIR parameters{0, static_cast<LONG>(5 * MHz)};
    EXPECT_EQ(alone->SetParameters(&parameters), E_POINTER);
    // The refused parameters were not taken over, not even the region of 5 MHz that would fit.
    EXPECT_EQ(alone->current(), reserva::values{});
    EXPECT_EQ(alone->Recalculate(), E_POINTER);
    EXPECT_EQ(alone->Remove(), E_POINTER);
}

// The values' registry form, on a key of their own.
TEST_F(reserva_property, registry_form_reads_missing_values_as_defaults_and_refuses_other_text) {
    struct row {
        const char* name;
        std::vector<std::pair<const WCHAR*, const WCHAR*>> set;
        bool loads;
        // In the order CirReserved, LowAvailable, PriReserved, Fairness. It is compared only when
        // loads is true.
        reserva::values expected;
    };
    // 4000000000 is above 2147483647, so CirReserved must be read as unsigned, while Fairness
    // takes a minus sign. "12abc" must be refused as a whole and not read as 12.
    const row rows[] = {
        {"empty key", {}, true, {0, 0, 0, 1}},
        {"all",
         {{u"CirReserved", u"4000000000"},
          {u"LowAvailable", u"7"},
          {u"PriReserved", u"9"},
          {u"Fairness", u"-2"}},
         true,
         {4000000000u, 7, 9, -2}},
        {"not a number", {{u"PriReserved", u"nine"}}, false, {}},
        {"trailing text", {{u"CirReserved", u"12abc"}}, false, {}},
        {"negative unsigned", {{u"LowAvailable", u"-1"}}, false, {}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, u"Software\\ReservaTest");
        // The rows share one key, so values left by the row before would otherwise count as set in
        // this one.
        key.delete_all_values();
        for (auto [name, text] : c.set)
            key.set_string(name, text);
        // A new object for each row, so a refused load can be compared with the untouched initial
        // values.
        auto object = make_object<reserva::CReservaProperty>();
        HRESULT hr = object->Load(key);
        EXPECT_EQ(SUCCEEDED(hr), c.loads);
        if (c.loads) {
            EXPECT_EQ(object->current(), c.expected);
        } else {
            EXPECT_EQ(object->current(), reserva::values{}); // nothing changed
        }
    }
    auto object = make_object<reserva::CReservaProperty>();
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, u"Software\\ReservaTest");
    key.delete_all_values();
    key.set_string(u"Fairness", u"-2");
    key.set_string(u"CirReserved", u"4000000000");
    // Two of the four values are missing and load as their defaults. Save then writes them out as
    // well, which is why PriReserved reads "0" at the end and not "(none)".
    ASSERT_EQ(object->Load(key), S_OK);
    ASSERT_EQ(object->Save(key), S_OK);
    EXPECT_EQ(text_value(u"Software\\ReservaTest", u"CirReserved"), u"4000000000");
    EXPECT_EQ(text_value(u"Software\\ReservaTest", u"Fairness"), u"-2");
    EXPECT_EQ(text_value(u"Software\\ReservaTest", u"PriReserved"), u"0");
}

TEST_F(reserva_property, stream_form_is_four_little_endian_values_and_a_short_stream_changes_nothing) {
    auto object = make_object<reserva::CReservaProperty>();
    const std::vector<std::uint8_t> bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    // The flag must make no difference: both settings read and write the same 16 bytes.
    for (BOOL system : {FALSE, TRUE}) {
        com_ptr<IStream> in;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, in.put()), S_OK);
        in->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
        in->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        ASSERT_EQ(object->Restore(system, in.get()), S_OK);
        EXPECT_EQ(object->current(), (reserva::values{1, 2, 3, -2}));
        com_ptr<IStream> out;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, out.put()), S_OK);
        ASSERT_EQ(object->Backup(system, out.get()), S_OK);
        out->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        // Larger than the 16 bytes expected, so anything written beyond them would be read too and
        // fail the comparison. The vector is then cut to the count really read.
        std::vector<std::uint8_t> written(32);
        ULONG n = 0;
        out->Read(written.data(), 32, &n);
        written.resize(n);
        EXPECT_EQ(written, bytes);
    }
    com_ptr<IStream> short_stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, short_stream.put()), S_OK);
    // One byte short of the 16 needed, so the last value is incomplete and the whole stream is
    // refused.
    short_stream->Write(bytes.data(), 15, nullptr);
    short_stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(object->Restore(FALSE, short_stream.get()), STG_E_INCOMPLETE);
    EXPECT_EQ(object->current(), (reserva::values{1, 2, 3, -2}));
}

} // namespace
