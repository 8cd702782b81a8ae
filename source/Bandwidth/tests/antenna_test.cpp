// Antennas and their converters through their interfaces: registry values, events up the tree, records,
// RF data, moves and removals, and the pictures the modem sites read without the module lock.
#include "antenna.h"
#include "antenna_fixture.h"
#include "down_converter.h"
#include "satellite.h"
#include "up_converter.h"

#include <bandwidth/database_record.h>

#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using bandwidth_test::antenna_sink;
using bandwidth_test::com_ptr;
using bandwidth_test::event_sink;
using bandwidth_test::make_antenna;
using bandwidth_test::make_down_converter;
using bandwidth_test::make_up_converter;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::make_object;

// Frequencies are 64-bit hertz: 14 * GHz is 14000000000, which would overflow a 32-bit integer.
constexpr LONGLONG GHz = 1000000000;
constexpr LONGLONG MHz = 1000000;

// Adds to the inventory fixture a view behind the interfaces: what was stored in the registry, and
// the implementation objects with their binding numbers and key paths.
class antenna_test : public bandwidth_test::inventory {
protected:
    // The paths the tests handle, key_path() included, are relative to this key.
    static std::u16string full(const std::u16string& path) {
        return u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth\\" + path;
    }
    // The key has to exist: open() throws for a missing one, and here nothing catches it, so the
    // test fails.
    std::u16string value_of(const std::u16string& path, const char16_t* name) {
        krx::registry::_key key;
        key.open(HKEY_LOCAL_MACHINE, full(path).c_str(), GENERIC_READ);
        std::u16string value;
        key.query_value(name, value);
        return value;
    }
    // Existence is judged by whether open() throws the library's error; an exception of another
    // type passes through.
    bool key_exists(const std::u16string& path) {
        krx::registry::_key key;
        try {
            key.open(HKEY_LOCAL_MACHINE, full(path).c_str(), GENERIC_READ);
            return true;
        } catch (const error&) {
            return false;
        }
    }
    // Keys of satellites, antennas and converters are named by their binding number in decimal.
    static std::u16string id(std::uint32_t binding) {
        return krx::platform::to_utf16(std::to_string(binding));
    }
    // An unchecked downcast: C must be the class that really implements the object. The result is
    // borrowed, so the com_ptr has to outlive its use.
    template <class C, class I>
    static C* object(const com_ptr<I>& i) {
        return static_cast<C*>(i.get());
    }
    // Built from the binding number here, whereas the antenna overload asks the object itself and
    // therefore follows a move to another satellite.
    static std::u16string path_of(const com_ptr<ISatellite>& s) {
        return u"Satellites\\" + id(object<bandwidth::CSatellite>(s)->binding());
    }
    static std::u16string path_of(const com_ptr<IAntenna>& a) {
        return object<bandwidth::CAntenna>(a)->key_path();
    }
    // Takes the enumerating method as a member pointer, so one helper serves satellites and
    // antennas. If no enumerator comes back, the failure is noted and the list is empty.
    template <class I>
    static std::vector<com_ptr<IUnknown>> items(I* parent, HRESULT (I::*enumerate)(IEnumUnknown**)) {
        com_ptr<IEnumUnknown> e;
        EXPECT_EQ((parent->*enumerate)(e.put()), S_OK);
        std::vector<com_ptr<IUnknown>> found;
        IUnknown* item = nullptr;
        // Next may get a null count because one item is asked for at a time. Each item arrives
        // with a reference of its own, which attach takes over without adding another.
        while (e && e->Next(1, &item, nullptr) == S_OK)
            found.push_back(com_ptr<IUnknown>::attach(item));
        return found;
    }
};

// Sinks sit at the antenna, the satellite and the manager, to show that an event raised low in the
// tree is also passed on by the levels above.
TEST_F(antenna_test, creation_writes_the_values_and_is_announced_up_the_tree) {
    auto satellite_sink = make_object<event_sink>();
    auto manager_sink = make_object<event_sink>();
    auto antenna_events = make_object<antenna_sink>();
    auto satellite_antenna_events = make_object<antenna_sink>();
    auto manager_antenna_events = make_object<antenna_sink>();
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    IUnknown* manager_unknown = static_cast<IBandwidthManager*>(manager.get());
    satellite_sink->expected_source = bandwidth_test::identity(satellite.get()).get();
    // The manager passes the satellite's event on with the satellite as its source, so both sinks
    // expect the same object.
    manager_sink->expected_source = satellite_sink->expected_source;
    bandwidth_test::connect(satellite.get(), satellite_sink->GetUnknown(), IID_ISatelliteEvents);
    bandwidth_test::connect(satellite.get(), satellite_sink->GetUnknown(), IID_IContainerEvents);
    bandwidth_test::connect(manager_unknown, manager_sink->GetUnknown(), IID_ISatelliteEvents);
    // These two are connected before any antenna exists; converters made later under it must still
    // reach them.
    bandwidth_test::connect(satellite.get(), satellite_antenna_events->GetUnknown(), IID_IAntennaEvents);
    bandwidth_test::connect(manager_unknown, manager_antenna_events->GetUnknown(), IID_IAntennaEvents);

    com_ptr<IAntenna> first = make_antenna(satellite.get(), u"A", {{14 * GHz, 14500 * MHz}}, {}, 250);
    com_ptr<IAntenna> antenna = make_antenna(satellite.get(), u"B");
    // Two antennas give two events each: "antenna created" through ISatelliteEvents and "inserted"
    // through IContainerEvents. Their order is not fixed, hence the sort.
    ASSERT_TRUE(satellite_sink->wait_for(4));
    auto seen = satellite_sink->received();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"antenna created", "antenna created", "inserted", "inserted"}));
    // This sink is connected for ISatelliteEvents alone, so it gets one event per antenna, and the
    // texts are equal whatever their order.
    ASSERT_TRUE(manager_sink->wait_for(2));
    EXPECT_EQ(manager_sink->received(), (std::vector<std::string>{"antenna created", "antenna created"}));
    // The new antenna comes last, also among the satellite's contents.
    auto antennas = items<ISatellite>(satellite.get(), &ISatellite::EnumAntennas);
    // The size is asserted, not just expected, because antennas[1] is read next.
    ASSERT_EQ(antennas.size(), 2u);
    EXPECT_EQ(bandwidth_test::identity(antennas[1].get()).get(),
              bandwidth_test::identity(antenna.get()).get());
    com_ptr<IContainer> container;
    ASSERT_EQ(satellite->QueryInterface(IID_IContainer, container.put_void()), S_OK);
    LONG count = 0;
    EXPECT_EQ(container->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 2);

    const std::u16string a = path_of(first);
    EXPECT_EQ(value_of(a, u"Name"), u"A");
    EXPECT_EQ(value_of(a, u"RxGain"), u"2.5dB");
    // Each bound is written in the largest fitting unit: 14500 MHz becomes 14.5GHz.
    EXPECT_EQ(value_of(a, u"Visibility"), u"14GHz-14.5GHz");
    EXPECT_EQ(value_of(a, u"BwRestriction"), u"");
    // The subkey for converters is not made with the antenna; it appears once the first converter
    // is stored below.
    EXPECT_FALSE(key_exists(a + u"\\UpConverters"));
    EXPECT_FALSE(key_exists(a + u"\\Properties"));

    // The antenna's own sink can be connected only now, after the antenna exists and before its
    // converters do.
    bandwidth_test::connect(first.get(), antenna_events->GetUnknown(), IID_IAntennaEvents);
    com_ptr<IUpConverter> up = make_up_converter(first.get(), 1200 * MHz, 14250 * MHz, 500 * MHz, -350);
    com_ptr<IDownConverter> down = make_down_converter(first.get(), 1200 * MHz, 12275 * MHz);
    const std::u16string u = a + u"\\UpConverters\\" + id(object<bandwidth::CUpConverter>(up)->binding());
    EXPECT_EQ(value_of(u, u"Inversion"), u"Normal");
    EXPECT_EQ(value_of(u, u"IfReference"), u"1.2GHz");
    EXPECT_EQ(value_of(u, u"RfReference"), u"14.25GHz");
    EXPECT_EQ(value_of(u, u"Bandwidth"), u"500MHz");
    EXPECT_EQ(value_of(u, u"PowerLimit"), u"-3.5dBm");
    const std::u16string d =
        a + u"\\DownConverters\\" + id(object<bandwidth::CDownConverter>(down)->binding());
    EXPECT_EQ(value_of(d, u"RfReference"), u"12.275GHz");
    // As with the antenna, a child key with nothing to hold is not written.
    EXPECT_FALSE(key_exists(u + u"\\Modulators"));

    // Each creation's event is a work item of its own: they may arrive in either order.
    for (auto* sink : {antenna_events.get(), satellite_antenna_events.get(), manager_antenna_events.get()}) {
        // Each level must deliver both events to its own sink, so the wait and the comparison are
        // repeated for each of the three.
        ASSERT_TRUE(sink->wait_for(2));
        auto seen = sink->received();
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::string>{"down created", "up created"}));
    }
    EXPECT_EQ(items<IAntenna>(first.get(), &IAntenna::EnumUpConverters).size(), 1u);
}

// The sink listens at the manager only, which shows that data changes of antennas and converters
// travel all the way up.
TEST_F(antenna_test, changes_of_the_data_are_stored_and_announced_by_each_level) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<IAntenna> antenna = make_antenna(satellite.get(), u"A");
    com_ptr<IUpConverter> up = make_up_converter(antenna.get(), 1200 * MHz, 14250 * MHz);
    com_ptr<IDownConverter> down = make_down_converter(antenna.get(), 1200 * MHz, 12275 * MHz);
    auto sink = make_object<antenna_sink>();
    // Data changes of converters come through the converters' own event interfaces, so
    // IAntennaEvents alone would miss two of the three events.
    bandwidth_test::connect(static_cast<IBandwidthManager*>(manager.get()), sink->GetUnknown(),
                            IID_IAntennaEvents);
    bandwidth_test::connect(static_cast<IBandwidthManager*>(manager.get()), sink->GetUnknown(),
                            IID_IUpConverterEvents);
    bandwidth_test::connect(static_cast<IBandwidthManager*>(manager.get()), sink->GetUnknown(),
                            IID_IDownConverterEvents);

    std::vector<RANGE> restriction{{1, 2}, {5, 9}};
    // The initializer follows the field order: name, operator, contact, gain, visibility,
    // restriction. The visibility is emptied while two restrictions are added.
    ANTENNADATA a{const_cast<LPWSTR>(u"A2"), const_cast<LPWSTR>(u"o"),         const_cast<LPWSTR>(u"c"), -100,
                  RANGEARRAY{0, nullptr},    RANGEARRAY{2, restriction.data()}};
    ASSERT_EQ(antenna->WriteData(&a), S_OK);
    // Waiting after each write keeps the next event from overtaking this one, which is why the
    // texts can be compared below without sorting.
    ASSERT_TRUE(sink->wait_for(1));
    UPCONVERTERDATA u{const_cast<LPWSTR>(u"u2"), 1, 70 * MHz, 14 * GHz, 36 * MHz, 1234};
    ASSERT_EQ(up->WriteData(&u), S_OK);
    ASSERT_TRUE(sink->wait_for(2));
    DOWNCONVERTERDATA d{const_cast<LPWSTR>(u"d2"), 1, 70 * MHz, 11 * GHz, 36 * MHz};
    ASSERT_EQ(down->WriteData(&d), S_OK);
    ASSERT_TRUE(sink->wait_for(3));
    EXPECT_EQ(sink->received(),
              (std::vector<std::string>{"antenna data -100", "up data 1234", "down data 1"}));

    const std::u16string path = path_of(antenna);
    EXPECT_EQ(value_of(path, u"Name"), u"A2");
    // A gain of -100 hundredths is written without trailing zeros, as "-1dB".
    EXPECT_EQ(value_of(path, u"RxGain"), u"-1dB");
    // Ranges are joined by a comma and a space, in the order given: {1, 2} and {5, 9}.
    EXPECT_EQ(value_of(path, u"BwRestriction"), u"1Hz-2Hz, 5Hz-9Hz");
    const std::u16string up_path =
        path + u"\\UpConverters\\" + id(object<bandwidth::CUpConverter>(up)->binding());
    EXPECT_EQ(value_of(up_path, u"Inversion"), u"Inverted");
    // 1234 hundredths of a dBm keep both decimals.
    EXPECT_EQ(value_of(up_path, u"PowerLimit"), u"12.34dBm");

    ANTENNADATA read{};
    // ReadData allocates the three texts and both range blocks with the COM task allocator; the
    // caller owns them and frees them below.
    ASSERT_EQ(antenna->ReadData(&read), S_OK);
    EXPECT_EQ(std::u16string(read.Name), u"A2");
    EXPECT_EQ(read.Visibility.Count, 0u);
    EXPECT_NE(read.Visibility.Items, nullptr); // a zero-length block, not null
    ASSERT_EQ(read.BwRestriction.Count, 2u);
    EXPECT_EQ(read.BwRestriction.Items[1].Top, 9);
    for (LPWSTR text : {read.Name, read.Operator, read.Contact})
        CoTaskMemFree(text);
    CoTaskMemFree(read.Visibility.Items);
    CoTaskMemFree(read.BwRestriction.Items);
}

// Depth 0 reports how many children there are without listing them; depth 1 fills the lists as
// well.
TEST_F(antenna_test, read_state_fills_converters_to_the_depth_asked) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<IAntenna> antenna = make_antenna(satellite.get(), u"A");
    make_up_converter(antenna.get(), 1, 2);
    make_up_converter(antenna.get(), 3, 4);
    make_down_converter(antenna.get(), 5, 6);
    struct depth_case {
        UINT depth;
        bool items;
    };
    for (const depth_case& c : {depth_case{0, false}, depth_case{1, true}}) {
        ANTENNASTATE state{};
        ASSERT_EQ(antenna->ReadState(c.depth, &state), S_OK);
        // The counts are right at either depth, so a caller can learn the number of children
        // without paying for their data.
        EXPECT_EQ(state.UpConverters.Count, 2u);
        EXPECT_EQ(state.DownConverters.Count, 1u);
        EXPECT_EQ(state.UpConverters.Items != nullptr, c.items);
        if (c.items) {
            // Items come in order of creation: index 1 is the second up converter, made with the
            // references 3 and 4.
            EXPECT_EQ(state.UpConverters.Items[1].Data.IfReference, 3);
            EXPECT_EQ(state.DownConverters.Items[0].Data.RfReference, 6);
            for (UINT i = 0; i < 2; ++i) {
                // A filled item owns a name of its own and holds a reference on its object; both
                // have to be given back before the array itself is freed.
                CoTaskMemFree(state.UpConverters.Items[i].Data.Name);
                state.UpConverters.Items[i].Object->Release();
            }
            CoTaskMemFree(state.DownConverters.Items[0].Data.Name);
            state.DownConverters.Items[0].Object->Release();
        }
        // At depth 0 these pointers are null, which CoTaskMemFree accepts, so one clean-up serves
        // both cases.
        CoTaskMemFree(state.UpConverters.Items);
        CoTaskMemFree(state.DownConverters.Items);
        for (LPWSTR text : {state.Data.Name, state.Data.Operator, state.Data.Contact})
            CoTaskMemFree(text);
        CoTaskMemFree(state.Data.Visibility.Items);
        CoTaskMemFree(state.Data.BwRestriction.Items);
        // The state also carries a reference on the antenna itself, at depth 0 too.
        state.Object->Release();
    }
    // The satellite follows the same rule: one antenna is counted, but no list is allocated that
    // would need freeing.
    SATELLITESTATE satellite_state{};
    ASSERT_EQ(satellite->ReadState(0, &satellite_state), S_OK);
    EXPECT_EQ(satellite_state.Antennas.Count, 1u);
    EXPECT_EQ(satellite_state.Antennas.Items, nullptr);
    for (LPWSTR text :
         {satellite_state.Data.Name, satellite_state.Data.Operator, satellite_state.Data.Contact})
        CoTaskMemFree(text);
    satellite_state.Object->Release();
}

// The limits are the RF reference minus and plus half the bandwidth, in whole hertz. The result
// also names the antenna and the satellite above the converter.
TEST_F(antenna_test, rf_data_is_the_passband_around_the_rf_reference_with_the_chain_above) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<IAntenna> antenna = make_antenna(satellite.get(), u"A", {}, {}, 321);
    struct rf_case {
        LONGLONG rf;
        LONGLONG bandwidth;
        RANGE limit;
    };
    // Traced: 14250 MHz with 500 MHz gives 14250 - 250 and 14250 + 250. A bandwidth of 1 halves to
    // 0 and 3 halves to 1. With -40 the half is -20, so the base is 100 + 20 and the top 100 - 20.
    const rf_case cases[] = {
        {14250 * MHz, 500 * MHz, {14 * GHz, 14500 * MHz}},
        {12275 * MHz, 500 * MHz, {12025 * MHz, 12525 * MHz}},
        {14250 * MHz, 1, {14250 * MHz, 14250 * MHz}},         // the odd hertz is lost
        {14250 * MHz, 3, {14250 * MHz - 1, 14250 * MHz + 1}}, // halving truncates
        {100, -40, {120, 80}},                                // a negative bandwidth turns the range over
    };
    for (const rf_case& c : cases) {
        // Puts the RF reference into the message of a failing check, which otherwise would not
        // show the row it belongs to.
        SCOPED_TRACE(c.rf);
        // The IF reference stays 0 throughout: the expected limits depend on the RF side alone.
        com_ptr<IUpConverter> up = make_up_converter(antenna.get(), 0, c.rf, c.bandwidth, -77);
        UCRFDATA u{};
        ASSERT_EQ(up->ReadRfData(&u), S_OK);
        EXPECT_EQ(u.FrequencyLimit.Base, c.limit.Base);
        EXPECT_EQ(u.FrequencyLimit.Top, c.limit.Top);
        // The gain comes from the antenna, the power limit from the converter; distinct values
        // show that neither is taken from the wrong place.
        EXPECT_EQ(u.RxGain, 321);
        EXPECT_EQ(u.PowerLimit, -77);
        EXPECT_EQ(bandwidth_test::identity(u.antenna).get(), bandwidth_test::identity(antenna.get()).get());
        EXPECT_EQ(bandwidth_test::identity(u.satellite).get(),
                  bandwidth_test::identity(satellite.get()).get());
        // ReadRfData hands out a reference on each of the two objects; without these calls they
        // would stay alive after the test.
        u.antenna->Release();
        u.satellite->Release();
        // The same reference and bandwidth must give the same limits in a down converter.
        com_ptr<IDownConverter> down = make_down_converter(antenna.get(), 0, c.rf, c.bandwidth);
        DCRFDATA d{};
        ASSERT_EQ(down->ReadRfData(&d), S_OK);
        EXPECT_EQ(d.FrequencyLimit.Base, c.limit.Base);
        EXPECT_EQ(d.FrequencyLimit.Top, c.limit.Top);
        d.antenna->Release();
        d.satellite->Release();
    }
}

// The order of the connection points is part of what is checked, because a client may see it
// through the enumerator. The antenna offers its converters' event interfaces too, since it passes
// their events on.
TEST_F(antenna_test, each_class_names_its_class_id_and_offers_its_connection_points_in_order) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<IAntenna> antenna = make_antenna(satellite.get(), u"A");
    com_ptr<IUpConverter> up = make_up_converter(antenna.get(), 1, 2);
    com_ptr<IDownConverter> down = make_down_converter(antenna.get(), 3, 4);
    // The object pointer is borrowed from the com_ptrs above, which outlive the table.
    struct class_case {
        IUnknown* object;
        CLSID clsid;
        std::vector<IID> points;
    };
    const class_case cases[] = {
        {antenna.get(),
         bandwidth::CLSID_antenna,
         {IID_IAntennaEvents, IID_IUpConverterEvents, IID_IDownConverterEvents, IID_IPropertiesEvents}},
        {up.get(), bandwidth::CLSID_upConverter, {IID_IPropertiesEvents, IID_IUpConverterEvents}},
        {down.get(), bandwidth::CLSID_downConverter, {IID_IPropertiesEvents, IID_IDownConverterEvents}},
    };
    for (const class_case& c : cases) {
        com_ptr<IPersist> persist;
        ASSERT_EQ(c.object->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
        CLSID clsid{};
        EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
        EXPECT_TRUE(IsEqualGUID(clsid, c.clsid));
        // A null argument is answered with E_FAIL here, not with E_POINTER.
        EXPECT_EQ(persist->GetClassID(nullptr), E_FAIL);
        com_ptr<IConnectionPointContainer> container;
        ASSERT_EQ(c.object->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
        com_ptr<IEnumConnectionPoints> points;
        ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
        std::vector<IID> offered;
        IConnectionPoint* point = nullptr;
        // Each point comes with a reference that must be released once its interface id has been
        // read.
        while (points->Next(1, &point, nullptr) == S_OK) {
            IID iid{};
            point->GetConnectionInterface(&iid);
            offered.push_back(iid);
            point->Release();
        }
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(offered.size(), c.points.size());
        for (std::size_t i = 0; i < offered.size(); ++i)
            EXPECT_TRUE(IsEqualGUID(offered[i], c.points[i])) << i;
        com_ptr<IConnectionPoint> none;
        // Events travel up the tree and not down, so objects below the satellite offer no point
        // for the satellite's events.
        EXPECT_EQ(container->FindConnectionPoint(IID_ISatelliteEvents, none.put()), CONNECT_E_NOCONNECTION);
    }
}

// The com_ptrs keep the objects in memory after Destroy. They can still be called, but methods
// that need a place in the tree fail with DISP_E_EXCEPTION and leave a text naming the object.
TEST_F(antenna_test, removed_objects_answer_with_their_invalid_object_text) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<IAntenna> antenna = make_antenna(satellite.get(), u"Dish");
    com_ptr<IUpConverter> up = make_up_converter(antenna.get(), 1200 * MHz, 14250 * MHz);
    com_ptr<IDownConverter> down = make_down_converter(antenna.get(), 1200 * MHz, 12275 * MHz);
    // The converters go first so that each one's own Destroy is used; destroying the antenna first
    // would take them along and make these calls fail.
    ASSERT_EQ(up->Destroy(), S_OK);
    ASSERT_EQ(down->Destroy(), S_OK);
    ASSERT_EQ(antenna->Destroy(), S_OK);

    com_ptr<ISatellite> parent;
    EXPECT_EQ(antenna->GetParent(parent.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The Antenna, 'Dish' was invalid.");
    // A second Destroy is refused like other calls on a removed object, not quietly accepted.
    EXPECT_EQ(antenna->Destroy(), DISP_E_EXCEPTION);
    com_ptr<IUpConverter> created;
    UPCONVERTERDATA u{const_cast<LPWSTR>(u"u"), 0, 0, 0, 0, 0};
    EXPECT_EQ(antenna->CreateUpConverter(&u, created.put()), DISP_E_EXCEPTION);
    UPCONVERTERDATA up_data{};
    EXPECT_EQ(up->ReadData(&up_data), DISP_E_EXCEPTION);
    // The text names a converter by its frequencies rather than its name, in the direction of the
    // signal: IF to RF here, RF to IF for the down converter below.
    EXPECT_EQ(error_description(), u"The UpConverter, '1.2GHz -> 14.25GHz' was invalid.");
    DOWNCONVERTERDATA down_data{};
    EXPECT_EQ(down->ReadData(&down_data), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The DownConverter, '12.275GHz -> 1.2GHz' was invalid.");
    // The moniker still names the former binding number.
    com_ptr<IMonikerSource> source;
    // QueryInterface and the moniker do not depend on the object still being in the tree.
    ASSERT_EQ(antenna->QueryInterface(IID_IMonikerSource, source.put_void()), S_OK);
    com_ptr<IMoniker> moniker;
    EXPECT_EQ(source->GetMoniker(moniker.put()), S_OK);
}

TEST_F(antenna_test, destroying_an_antenna_takes_its_converters_without_their_events) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<IAntenna> antenna = make_antenna(satellite.get(), u"A");
    com_ptr<IUpConverter> up = make_up_converter(antenna.get(), 1, 2);
    com_ptr<IDownConverter> down = make_down_converter(antenna.get(), 3, 4);
    // The path and the number are taken while the objects are still in the tree, to look for what
    // is left of them afterwards.
    const std::u16string path = path_of(antenna);
    const std::uint32_t up_binding = object<bandwidth::CUpConverter>(up)->binding();
    auto satellite_sink = make_object<event_sink>();
    satellite_sink->expected_source = bandwidth_test::identity(satellite.get()).get();
    auto converter_sink = make_object<antenna_sink>();
    bandwidth_test::connect(satellite.get(), satellite_sink->GetUnknown(), IID_ISatelliteEvents);
    bandwidth_test::connect(satellite.get(), satellite_sink->GetUnknown(), IID_IContainerEvents);
    // Connected where "up destroyed" and "down destroyed" would arrive if the converters were
    // destroyed one by one.
    bandwidth_test::connect(antenna.get(), converter_sink->GetUnknown(), IID_IAntennaEvents);

    ASSERT_EQ(antenna->Destroy(), S_OK);
    // One event through each connected interface: "antenna destroyed" from ISatelliteEvents and
    // "removed" from IContainerEvents.
    ASSERT_TRUE(satellite_sink->wait_for(2));
    auto seen = satellite_sink->received();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"antenna destroyed", "removed"}));
    EXPECT_FALSE(key_exists(path));
    // The satellite itself remains usable and simply lists no antennas.
    EXPECT_TRUE(items<ISatellite>(satellite.get(), &ISatellite::EnumAntennas).empty());
    // The converters are gone with their numbers.
    com_ptr<IUnknown> bound;
    EXPECT_NE(manager->BindToUpConverter(up_binding, IID_IUnknown, bound.put_void()), S_OK);
    com_ptr<IAntenna> parent;
    // The converter is still held by this test but has lost its parent, just as if its own Destroy
    // had been called.
    EXPECT_EQ(up->GetParent(parent.put()), DISP_E_EXCEPTION);
    EXPECT_TRUE(converter_sink->received().empty());
}

TEST_F(antenna_test, destroying_a_converter_takes_its_key_and_is_announced_by_the_antenna) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<IAntenna> antenna = make_antenna(satellite.get(), u"A");
    com_ptr<IUpConverter> up = make_up_converter(antenna.get(), 1, 2);
    com_ptr<IDownConverter> down = make_down_converter(antenna.get(), 3, 4);
    // Read before Destroy, while the converter still has its place under the antenna.
    const std::u16string up_path = object<bandwidth::CUpConverter>(up)->key_path();
    auto sink = make_object<antenna_sink>();
    bandwidth_test::connect(static_cast<IBandwidthManager*>(manager.get()), sink->GetUnknown(),
                            IID_IAntennaEvents);
    ASSERT_EQ(up->Destroy(), S_OK);
    ASSERT_EQ(down->Destroy(), S_OK);
    ASSERT_TRUE(sink->wait_for(2));
    // Each event is its own work item on the pool: the two may arrive in either order.
    std::vector<std::string> received = sink->received();
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string>{"down destroyed", "up destroyed"}));
    EXPECT_FALSE(key_exists(up_path));
    // Only the converter's own key goes; the antenna's must survive the loss of its last children.
    EXPECT_TRUE(key_exists(path_of(antenna)));
    EXPECT_TRUE(items<IAntenna>(antenna.get(), &IAntenna::EnumUpConverters).empty());
    EXPECT_TRUE(items<IAntenna>(antenna.get(), &IAntenna::EnumDownConverters).empty());
    // A new converter may take the number again.
    EXPECT_EQ(up->Destroy(), DISP_E_EXCEPTION);
}

// A move keeps the objects and their binding numbers and changes only where they hang: the keys
// are written anew below the target and the old ones deleted.
TEST_F(antenna_test, a_move_rewrites_the_whole_subtree_under_the_new_satellite_and_keeps_the_numbers) {
    com_ptr<ISatellite> from = make_satellite(u"From");
    com_ptr<ISatellite> to = make_satellite(u"To");
    // Gives the target an antenna beforehand, so that the moved one can be seen to be appended
    // after it.
    com_ptr<IAntenna> stays = make_antenna(to.get(), u"Stays");
    com_ptr<IAntenna> antenna = make_antenna(from.get(), u"A", {{1, 2}});
    com_ptr<IUpConverter> up = make_up_converter(antenna.get(), 1, 2);
    com_ptr<IDownConverter> down = make_down_converter(antenna.get(), 3, 4);
    const std::uint32_t antenna_binding = object<bandwidth::CAntenna>(antenna)->binding();
    const std::uint32_t up_binding = object<bandwidth::CUpConverter>(up)->binding();
    // Kept from before the move, because key_path() answers with the new place afterwards.
    const std::u16string old_path = path_of(antenna);
    auto from_sink = make_object<event_sink>();
    from_sink->expected_source = bandwidth_test::identity(from.get()).get();
    auto to_sink = make_object<event_sink>();
    to_sink->expected_source = bandwidth_test::identity(to.get()).get();
    // The container events are connected as well, although none are expected; otherwise their
    // absence could not be noticed.
    for (auto [s, sink] : {std::pair{from.get(), from_sink.get()}, std::pair{to.get(), to_sink.get()}}) {
        bandwidth_test::connect(s, sink->GetUnknown(), IID_ISatelliteEvents);
        bandwidth_test::connect(s, sink->GetUnknown(), IID_IContainerEvents);
    }

    ASSERT_EQ(antenna->TransitionSatellite(from.get(), to.get()), S_OK);
    ASSERT_TRUE(from_sink->wait_for(1));
    ASSERT_TRUE(to_sink->wait_for(1));
    EXPECT_FALSE(key_exists(old_path));
    // Composed by hand from the target's path and the unchanged number, then compared with what
    // the antenna reports about itself.
    const std::u16string new_path = path_of(to) + u"\\Antennas\\" + id(antenna_binding);
    EXPECT_EQ(path_of(antenna), new_path);
    EXPECT_EQ(value_of(new_path, u"Visibility"), u"1Hz-2Hz");
    // The converters move along with their values: the RF reference 2 is found as "2Hz" under the
    // same number.
    EXPECT_EQ(value_of(new_path + u"\\UpConverters\\" + id(up_binding), u"RfReference"), u"2Hz");
    EXPECT_TRUE(key_exists(new_path + u"\\DownConverters\\" +
                           id(object<bandwidth::CDownConverter>(down)->binding())));
    EXPECT_EQ(object<bandwidth::CUpConverter>(up)->binding(), up_binding);

    com_ptr<ISatellite> parent;
    ASSERT_EQ(antenna->GetParent(parent.put()), S_OK);
    // The parent must be the very object the antenna was moved to, so the pointers are compared
    // directly.
    EXPECT_EQ(parent.get(), to.get());
    EXPECT_TRUE(items<ISatellite>(from.get(), &ISatellite::EnumAntennas).empty());
    auto moved = items<ISatellite>(to.get(), &ISatellite::EnumAntennas);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(bandwidth_test::identity(moved[1].get()).get(), bandwidth_test::identity(antenna.get()).get());
    com_ptr<IAntenna> bound;
    // Looking the number up in the manager must lead to the same antenna as before the move.
    ASSERT_EQ(manager->BindToAntenna(antenna_binding, IID_IAntenna, bound.put_void()), S_OK);
    EXPECT_EQ(bound.get(), antenna.get());
    // Nothing but the satellites' own events: no container events.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(from_sink->received(), (std::vector<std::string>{"antenna destroyed"}));
    EXPECT_EQ(to_sink->received(), (std::vector<std::string>{"antenna created"}));
}

TEST_F(antenna_test, moves_without_a_target_or_from_another_satellite_are_refused_and_change_nothing) {
    com_ptr<ISatellite> current = make_satellite(u"Current");
    com_ptr<ISatellite> other = make_satellite(u"Other");
    com_ptr<ISatellite> gone = make_satellite(u"Gone");
    // The satellite leaves the tree but stays referenced, so it can still be passed as a target.
    ASSERT_EQ(gone->Destroy(), S_OK);
    com_ptr<IAntenna> antenna = make_antenna(current.get(), u"A");
    const std::u16string path = path_of(antenna);
    struct move_case {
        ISatellite* from;
        ISatellite* to;
        HRESULT result;
        std::u16string error;
    };
    // A null source skips the check of the current satellite, and a move to the current satellite
    // succeeds without doing anything. The row with other twice shows that the source is compared
    // first: source and target being equal does not help if the antenna hangs elsewhere.
    const move_case cases[] = {
        {nullptr, current.get(), S_OK, u""},
        {current.get(), current.get(), S_OK, u""},
        {other.get(), current.get(), DISP_E_EXCEPTION,
         u"Must specifiy the current satellite to transition from!"},
        {other.get(), other.get(), DISP_E_EXCEPTION,
         u"Must specifiy the current satellite to transition from!"},
        {current.get(), nullptr, DISP_E_EXCEPTION, u"Must specifiy the satellite to transition to!"},
        // A satellite out of the tree has no key to be saved under.
        {current.get(), gone.get(), DISP_E_EXCEPTION, u"The Satellite, 'Gone' was invalid."},
    };
    auto sink = make_object<event_sink>();
    // Both possible parents are watched, so an event from a refused move or from one that changes
    // nothing would show up.
    for (ISatellite* s : {current.get(), other.get()})
        bandwidth_test::connect(s, sink->GetUnknown(), IID_ISatelliteEvents);
    for (const move_case& c : cases) {
        EXPECT_EQ(antenna->TransitionSatellite(c.from, c.to), c.result);
        // The text is looked at only after a failure, as a successful call has none to compare.
        if (FAILED(c.result)) {
            EXPECT_EQ(error_description(), c.error);
        }
        // Checked after each row, so every case starts from the same unchanged place.
        EXPECT_EQ(path_of(antenna), path);
        EXPECT_TRUE(key_exists(path));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(sink->received().empty());
}

// Binds the manager to a site whose object service leads to a fake event log, so that the tests
// can read the records written for each change.
class antenna_records : public antenna_test {
protected:
    void SetUp() override {
        antenna_test::SetUp();
        auto service = make_object<krx::modulekit::testing::fake_object_service>();
        // The service and the test share one log object, so what is written through the site shows
        // up in log->events.
        service->event_log = log->GetUnknown();
        site->object_service = service->GetUnknown();
        ASSERT_EQ(manager->Bind(nullptr), S_OK);
    }
    void TearDown() override {
        // Undoes the Bind of SetUp before the base fixture takes its part down.
        EXPECT_EQ(manager->Unbind(), S_OK);
        antenna_test::TearDown();
    }
    // The code is the first four bytes of a record, lowest byte first: 21 is stored as 21, 0, 0,
    // 0. A record too short to hold one yields 0xFFFFFFFF, which matches none of the expected
    // codes.
    std::vector<std::uint32_t> operations() {
        std::vector<std::uint32_t> codes;
        for (const auto& e : log->events)
            codes.push_back(
                e.data.size() >= 4 ? e.data[0] | e.data[1] << 8 | e.data[2] << 16 | e.data[3] << 24 : ~0u);
        return codes;
    }

    // A member initializer runs before SetUp, so the log is there when the service is given its
    // pointer.
    com_ptr<krx::modulekit::testing::fake_event_log> log =
        make_object<krx::modulekit::testing::fake_event_log>();
};

TEST_F(antenna_records, each_change_is_recorded_with_its_operation_code_and_a_move_records_nothing) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<ISatellite> other = make_satellite(u"T");
    com_ptr<IAntenna> antenna = make_antenna(satellite.get(), u"A");
    com_ptr<IUpConverter> up = make_up_converter(antenna.get(), 1, 2);
    com_ptr<IDownConverter> down = make_down_converter(antenna.get(), 3, 4);
    // Repeats exactly what make_antenna wrote, so the write is recorded although no field differs.
    ANTENNADATA a{const_cast<LPWSTR>(u"A"),       const_cast<LPWSTR>(u"operator"),
                  const_cast<LPWSTR>(u"contact"), 0,
                  RANGEARRAY{0, nullptr},         RANGEARRAY{0, nullptr}};
    ASSERT_EQ(antenna->WriteData(&a), S_OK);
    // These are make_up_converter's values again, including its default bandwidth and power limit.
    UPCONVERTERDATA u{const_cast<LPWSTR>(u"up"), 0, 1, 2, 500000000, 0};
    ASSERT_EQ(up->WriteData(&u), S_OK);
    // Only the second field differs from what make_down_converter wrote: the inversion goes from 0
    // to 1.
    DOWNCONVERTERDATA d{const_cast<LPWSTR>(u"down"), 1, 3, 4, 500000000};
    ASSERT_EQ(down->WriteData(&d), S_OK);
    // Stands between the writes and the removals, so a record of the move would appear between
    // codes 7 and 12 below.
    ASSERT_EQ(antenna->TransitionSatellite(nullptr, other.get()), S_OK);
    ASSERT_EQ(up->Destroy(), S_OK);
    ASSERT_EQ(down->Destroy(), S_OK);
    ASSERT_EQ(antenna->Destroy(), S_OK);
    // In the order of the calls: two satellites (21), antenna created (16), up and down converter
    // created (11, 13), the three writes (10, 4, 7), up and down converter destroyed (12, 14),
    // antenna destroyed (17).
    EXPECT_EQ(operations(), (std::vector<std::uint32_t>{21, 21, 16, 11, 13, 10, 4, 7, 12, 14, 17}));
    // Unchanged data: the code and the closing tag only; the inversion change: tag 2, old and new, tag 0.
    EXPECT_EQ(log->events[5].data.size(), 5u);
    EXPECT_EQ(log->events[6].data.size(), 5u);
    const auto& inverted = log->events[7].data;
    // Four bytes of code, one of tag, four each for the old and the new value, one closing tag.
    // The tag is therefore at offset 4, the old value at 5 to 8 and the new one from 9, whose
    // lowest byte is 1.
    ASSERT_EQ(inverted.size(), 4u + 1 + 4 + 4 + 1);
    EXPECT_EQ(inverted[4], 2);
    EXPECT_EQ(inverted[9], 1);
}

// A converter's picture joins its own data with the antenna's data and the satellite's plan, so a
// change at any of these levels has to show in the next picture taken.
TEST_F(antenna_test, site_pictures_follow_the_antenna_the_satellites_plan_and_a_move) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<ISatellite> other = make_satellite(u"T");
    com_ptr<IAntenna> antenna = make_antenna(satellite.get(), u"A", {{10, 20}});
    com_ptr<IUpConverter> up = make_up_converter(antenna.get(), 70 * MHz, 14 * GHz, 36 * MHz, -5);
    auto* converter = object<bandwidth::CUpConverter>(up);
    const auto before = converter->picture();
    // Must hold before the lines below go through the antenna pointer.
    ASSERT_TRUE(before->antenna && before->plan);
    EXPECT_EQ(before->converter.rf_reference, 14 * GHz);
    EXPECT_EQ(before->power_limit, -5);
    EXPECT_EQ(before->antenna->visibility.size(), 1u);

    std::vector<RANGE> none;
    ANTENNADATA a{const_cast<LPWSTR>(u"A"),   const_cast<LPWSTR>(u"o"),  const_cast<LPWSTR>(u"c"), 42,
                  RANGEARRAY{0, none.data()}, RANGEARRAY{0, none.data()}};
    // The write must give the antenna new data for later pictures and leave alone the data that
    // the picture held in before refers to.
    ASSERT_EQ(antenna->WriteData(&a), S_OK);
    // A reader keeps the picture it took; the next one sees the new data.
    EXPECT_EQ(before->antenna->visibility.size(), 1u);
    EXPECT_TRUE(converter->picture()->antenna->visibility.empty());
    EXPECT_EQ(converter->picture()->antenna->rx_gain, 42);

    make_transponder(satellite.get(), RANGE{14 * GHz, 14500 * MHz});
    // Compares the plan pointers, not their contents: the picture must refer to the plan the
    // satellite has now, already including the new transponder.
    EXPECT_EQ(converter->picture()->plan, object<bandwidth::CSatellite>(satellite)->plan());
    EXPECT_EQ(converter->picture()->plan->transponders.size(), 1u);
    ASSERT_EQ(antenna->TransitionSatellite(nullptr, other.get()), S_OK);
    // The converter itself was not touched; moving its antenna is enough to switch it to the other
    // satellite's plan.
    EXPECT_EQ(converter->picture()->plan, object<bandwidth::CSatellite>(other)->plan());
}

// Readers walk the pictures without the module lock while writers replace them and converters come and
// go; the sanitizer build shows any read of freed memory.
TEST_F(antenna_test, pictures_stay_whole_for_readers_while_writers_replace_them) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<IAntenna> antenna = make_antenna(satellite.get(), u"A", {{14 * GHz, 14500 * MHz}});
    make_transponder(satellite.get(), RANGE{14 * GHz, 14500 * MHz});
    // One converter for each of the four readers below.
    std::vector<com_ptr<IUpConverter>> converters;
    for (int i = 0; i < 4; ++i)
        converters.push_back(make_up_converter(antenna.get(), 70 * MHz, 14250 * MHz, 36 * MHz));
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop variable changes while the thread
        // starts; the rest is captured by reference and outlives the threads, which are joined at
        // the end.
        readers.emplace_back([&, t] {
            // A reference of its own keeps the converter in memory after the writer has destroyed
            // it, so the reader can go on calling picture().
            com_ptr<IUpConverter> held = converters[static_cast<std::size_t>(t)];
            auto* converter = static_cast<bandwidth::CUpConverter*>(held.get());
            while (!stop.load()) {
                // The local picture keeps its data alive for this pass, even if a writer replaces
                // it during the calculation.
                const auto picture = converter->picture();
                (void)bandwidth::rf::modulator_visibility(*picture, {50 * MHz, 90 * MHz});
                ++reads;
            }
        });
    }
    std::vector<RANGE> visibility{{14 * GHz, 14500 * MHz}, {15 * GHz, 16 * GHz}};
    for (int i = 0; i < 60; ++i) {
        // The count alternates between one and two ranges from the same vector, so successive
        // visibility lists differ in length and a mix of old and new would matter.
        ANTENNADATA a{const_cast<LPWSTR>(u"A"),
                      const_cast<LPWSTR>(u"o"),
                      const_cast<LPWSTR>(u"c"),
                      static_cast<short>(i),
                      RANGEARRAY{static_cast<UINT>(1 + i % 2), visibility.data()},
                      RANGEARRAY{0, nullptr}};
        ASSERT_EQ(antenna->WriteData(&a), S_OK);
        // The writes go round the four converters, 15 each over the 60 passes, and i moves the RF
        // reference by one hertz a time, up to 14250000059.
        UPCONVERTERDATA u{const_cast<LPWSTR>(u"u"), i % 2, 70 * MHz, 14250 * MHz + i, 36 * MHz, 0};
        ASSERT_EQ(converters[static_cast<std::size_t>(i % 4)]->WriteData(&u), S_OK);
        // Adding a transponder and removing it again changes the satellite's plan twice in each
        // pass, besides the antenna's and the converter's data.
        com_ptr<ITransponder> transponder = make_transponder(satellite.get(), RANGE{15 * GHz, 16 * GHz});
        ASSERT_EQ(transponder->Destroy(), S_OK);
    }
    // The readers are still running here: pictures have to remain readable during and after the
    // removal of the converters and their antenna.
    for (auto& c : converters)
        ASSERT_EQ(c->Destroy(), S_OK);
    ASSERT_EQ(antenna->Destroy(), S_OK);
    // Shows that the readers really did work; without it the test could pass with threads that
    // hardly ran.
    EXPECT_TRUE(krx::testing::eventually([&] { return reads.load() > 1000; }));
    // Set only after the count has been reached, and followed by the joins, because the threads
    // use stop, reads and converters from this scope.
    stop = true;
    for (auto& r : readers)
        r.join();
}

} // namespace
