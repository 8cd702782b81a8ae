// The inventory's tree through its interfaces: what creation writes to the registry, the events passed up
// the tree, the binder, and the refusals of bad input and of removed objects.
#include "inventory_fixture.h"
#include "pool.h"
#include "satellite.h"
#include "transponder.h"

#include <bandwidth/database_record.h>

#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using bandwidth_test::com_ptr;
using bandwidth_test::event_sink;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::make_object;

class inventory_test : public bandwidth_test::inventory {
protected:
    // The path is relative to the server's Bandwidth key. Opening a key that does not exist
    // throws, as key_exists() relies on, so a wrong path fails the test and does not read as an
    // empty value.
    std::u16string value_of(const std::u16string& path, const char16_t* name) {
        krx::registry::_key key;
        key.open(HKEY_LOCAL_MACHINE, (u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth\\" + path).c_str(),
                 GENERIC_READ);
        std::u16string value;
        key.query_value(name, value);
        return value;
    }
    // Turns the exception from opening a missing key into false, so tests can check that a removed
    // object's key has gone.
    bool key_exists(const std::u16string& path) {
        krx::registry::_key key;
        try {
            key.open(HKEY_LOCAL_MACHINE, (u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth\\" + path).c_str(),
                     GENERIC_READ);
            return true;
        } catch (const error&) {
            return false;
        }
    }
    // An object's key is named by its binding number in decimal, under the list key of its parent.
    static std::u16string id(std::uint32_t binding) {
        return krx::platform::to_utf16(std::to_string(binding));
    }
};

// The numbers are picked to show how the unit is chosen: 14250000000 becomes 14.25GHz, 1500
// becomes 1.5KHz, and 999 stays 999Hz because it is below a thousand. Negative values keep their
// sign, also as the lower end of a range.
TEST_F(inventory_test, creation_writes_each_objects_values_in_their_text_forms) {
    SATELLITEDATA data{};
    data.Name = const_cast<LPWSTR>(u"Sat A");
    data.Operator = const_cast<LPWSTR>(u"op");
    data.Contact = const_cast<LPWSTR>(u"desk");
    data.TxRfCenter = 14250000000;
    data.Translation = -500000;
    data.OptimalFitThreshold = 1500;
    data.MinimumFragmentSize = 999;
    data.Location = COORDINATES{{51, 28, 38}, {0, 0, 5}};
    com_ptr<ISatellite> satellite;
    ASSERT_EQ(manager->CreateSatellite(&data, satellite.put()), S_OK);
    com_ptr<ITransponder> transponder = make_transponder(satellite.get(), RANGE{-18000000, 18000000});
    com_ptr<IPool> pool = make_pool(transponder.get(), RANGE{12275000000, 12775000000});

    // Keys nest as the tree does: Satellites\n\Transponders\n\Pools\n, each n being that object's
    // binding number.
    const std::u16string s =
        u"Satellites\\" + id(static_cast<bandwidth::CSatellite*>(satellite.get())->binding());
    const std::u16string t =
        s + u"\\Transponders\\" + id(static_cast<bandwidth::CTransponder*>(transponder.get())->binding());
    const std::u16string p = t + u"\\Pools\\" + id(static_cast<bandwidth::CPool*>(pool.get())->binding());
    const std::vector<std::tuple<std::u16string, const char16_t*, std::u16string>> rows = {
        {s, u"Name", u"Sat A"},
        {s, u"Operator", u"op"},
        {s, u"Contact", u"desk"},
        {s, u"TxRfCenter", u"14.25GHz"},
        {s, u"Translation", u"-500KHz"},
        {s, u"OptimalFitThreshold", u"1.5KHz"},
        {s, u"MinimumFragmentSize", u"999Hz"},
        {s, u"Location", u"51:28'38\",0:0'5\""},
        {t, u"Name", u"t1"},
        {t, u"Range", u"-18MHz-18MHz"},
        {t, u"Translation", u"0Hz"},
        {t, u"GainAttenuation", u"-3.5dBm"},
        {p, u"Range", u"12.275GHz-12.775GHz"},
    };
    for (const auto& [path, name, expected] : rows)
        EXPECT_EQ(value_of(path, name), expected)
            << krx::platform::to_utf8(path) << " " << krx::platform::to_utf8(name);

    // A change rewrites the value under the same key, since the binding number does not change.
    // The base of 0 is still written with a unit.
    POOLDATA moved{RANGE{0, 2575}};
    ASSERT_EQ(pool->WriteData(&moved), S_OK);
    EXPECT_EQ(value_of(p, u"Range"), u"0Hz-2.575KHz");

    // Removing the transponder takes its key away, and the pool's key below it can't outlast that.
    // The satellite's key must stay until the satellite itself is destroyed.
    ASSERT_EQ(transponder->Destroy(), S_OK);
    EXPECT_FALSE(key_exists(t));
    EXPECT_TRUE(key_exists(s));
    ASSERT_EQ(satellite->Destroy(), S_OK);
    EXPECT_FALSE(key_exists(s));
}

// One change of the pool has to arrive at four connection points, its own and one on each
// ancestor, with the pool still given as the source at each level.
TEST_F(inventory_test, an_event_reaches_each_sink_once_on_every_point_up_the_tree) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<ITransponder> transponder = make_transponder(satellite.get(), RANGE{0, 100});
    com_ptr<IPool> pool = make_pool(transponder.get(), RANGE{10, 20});

    // A sink on the pool's, the transponder's, the satellite's and the manager's IPoolEvents point.
    std::vector<com_ptr<event_sink>> sinks;
    // The manager is cast through IBandwidthManager first, which picks one of its interfaces as
    // the path to IUnknown.
    for (IUnknown* point_owner :
         {static_cast<IUnknown*>(pool.get()), static_cast<IUnknown*>(transponder.get()),
          static_cast<IUnknown*>(satellite.get()),
          static_cast<IUnknown*>(static_cast<IBandwidthManager*>(manager.get()))}) {
        sinks.push_back(make_object<event_sink>());
        // The identity is the pointer that COM gives for IUnknown, the same whichever interface it
        // is asked through. The sink gets it as a plain pointer, which holds because pool outlives
        // the sinks' use of it.
        sinks.back()->expected_source = bandwidth_test::identity(pool.get()).get();
        bandwidth_test::connect(point_owner, sinks.back()->GetUnknown(), IID_IPoolEvents);
    }
    // The base equals the round number, so the two events can be told apart in what the sinks
    // received.
    for (int round = 1; round <= 2; ++round) {
        POOLDATA data{RANGE{round, 20}};
        ASSERT_EQ(pool->WriteData(&data), S_OK);
        // Each round waits until all four sinks have had their event before the next change is
        // made.
        for (auto& sink : sinks)
            ASSERT_TRUE(sink->wait_for(static_cast<std::size_t>(round)));
    }
    for (auto& sink : sinks) {
        std::vector<std::string> got = sink->received();
        // Compared as a sorted list, so the order of arrival does not matter, but a missing or
        // repeated event does.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::string>{"pool data 1", "pool data 2"}));
    }
}

// Two sinks on the manager separate two kinds of event: the container point tells of the manager's
// own satellites, and the satellite point passes on what a satellite says about its transponders.
TEST_F(inventory_test, creations_are_announced_by_the_parent_and_passed_up) {
    auto manager_sink = make_object<event_sink>();
    auto container_sink = make_object<event_sink>();
    IUnknown* manager_unknown = static_cast<IBandwidthManager*>(manager.get());
    bandwidth_test::connect(manager_unknown, manager_sink->GetUnknown(), IID_ISatelliteEvents);
    bandwidth_test::connect(manager_unknown, container_sink->GetUnknown(), IID_IContainerEvents);
    // For satellites coming and going, the source is the manager, because it is the container.
    container_sink->expected_source = bandwidth_test::identity(manager_unknown).get();

    com_ptr<ISatellite> satellite = make_satellite(u"S");
    // The satellite's identity is known only once it has been made. It is set before the first
    // transponder is created, the first event this sink is to receive.
    manager_sink->expected_source = bandwidth_test::identity(satellite.get()).get();
    ASSERT_TRUE(container_sink->wait_for(1));
    com_ptr<ITransponder> transponder = make_transponder(satellite.get(), RANGE{0, 100});
    // Waiting here settles the order, so the manager sink's list can be compared below without
    // sorting.
    ASSERT_TRUE(manager_sink->wait_for(1));
    ASSERT_EQ(transponder->Destroy(), S_OK);
    ASSERT_EQ(satellite->Destroy(), S_OK);
    ASSERT_TRUE(manager_sink->wait_for(2));
    ASSERT_TRUE(container_sink->wait_for(2));
    EXPECT_EQ(manager_sink->received(),
              (std::vector<std::string>{"transponder created", "transponder destroyed"}));
    auto container = container_sink->received();
    std::sort(container.begin(), container.end());
    // Just these two, although a transponder was created and destroyed in between: its insertion
    // into the satellite is not passed on at the manager's container point.
    EXPECT_EQ(container, (std::vector<std::string>{"inserted", "removed"}));
}

// The manager refuses a sink for IBandwidthManagerEvents and for IAntennaLinkEvents with
// CONNECT_E_NOCONNECTION, while points for the events of objects below it, such as slots, are
// offered.
TEST_F(inventory_test, the_manager_offers_ten_points_and_keeps_its_own_events_from_sinks) {
    com_ptr<IConnectionPointContainer> container;
    ASSERT_EQ(manager->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IBandwidthManagerEvents, point.put()),
              CONNECT_E_NOCONNECTION);
    EXPECT_EQ(container->FindConnectionPoint(IID_IAntennaLinkEvents, point.put()), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(container->FindConnectionPoint(IID_ISlotEvents, point.put()), S_OK);
    com_ptr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
    std::vector<IID> offered;
    for (;;) {
        // A new pointer on each turn releases the point from the turn before. The fetched count
        // may be null because just one item is asked for.
        com_ptr<IConnectionPoint> next;
        if (points->Next(1, next.put(), nullptr) != S_OK)
            break;
        IID iid{};
        next->GetConnectionInterface(&iid);
        offered.push_back(iid);
    }
    const std::vector<IID> expected = {
        IID_ICarrierEvents,   IID_ISatelliteEvents, IID_ITransponderEvents, IID_IPoolEvents,
        IID_ISlotEvents,      IID_IAntennaEvents,   IID_IUpConverterEvents, IID_IDownConverterEvents,
        IID_IContainerEvents, IID_IPropertiesEvents};
    // Compares the order as well as the set, so moving an entry in the manager's list of points
    // fails here.
    EXPECT_EQ(offered, expected);
}

TEST_F(inventory_test, the_binder_finds_bound_objects_by_class_and_number_until_they_go) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<ITransponder> transponder = make_transponder(satellite.get(), RANGE{0, 100});
    com_ptr<IPool> pool = make_pool(transponder.get(), RANGE{10, 20});
    const std::uint32_t s = static_cast<bandwidth::CSatellite*>(satellite.get())->binding();
    const std::uint32_t p = static_cast<bandwidth::CPool*>(pool.get())->binding();

    com_ptr<ISatellite> found;
    ASSERT_EQ(manager->BindToSatellite(s, IID_ISatellite, found.put_void()), S_OK);
    EXPECT_EQ(found.get(), satellite.get());
    com_ptr<IUnknown> wrong;
    // The number is bound but the pool has no ISatellite, so the plain E_NOINTERFACE comes back
    // and the result stays null. A number that is not bound gives DISP_E_EXCEPTION with an error
    // text instead.
    EXPECT_EQ(manager->BindToPool(p, IID_ISatellite, wrong.put_void()), E_NOINTERFACE);
    EXPECT_EQ(wrong.get(), nullptr);

    // Each class has its own table of numbers, so a satellite and a pool may hold the same one. In
    // that case the lookup would rightly succeed, and this check is left out.
    if (s != p) {
        EXPECT_EQ(manager->BindToSatellite(p, IID_ISatellite, wrong.put_void()), DISP_E_EXCEPTION);
        EXPECT_EQ(error_description(), u"A CSatellite with the binding value of '" +
                                           krx::platform::to_utf16(std::to_string(p)) + u"' was not found.");
    }
    // The test still holds a reference to the pool, so it is the removal that ends the binding
    // here and not the object's end.
    ASSERT_EQ(pool->Destroy(), S_OK);
    EXPECT_EQ(manager->BindToPool(p, IID_IPool, wrong.put_void()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"A CPool with the binding value of '" +
                                       krx::platform::to_utf16(std::to_string(p)) + u"' was not found.");
}

// Destroying the satellite makes its transponder and pool invalid too, though the test still holds
// references to all three. Their methods must answer with an error and not reach into the tree.
TEST_F(inventory_test, removed_objects_answer_with_their_invalid_object_text) {
    com_ptr<ISatellite> satellite = make_satellite(u"Gone");
    com_ptr<ITransponder> transponder = make_transponder(satellite.get(), RANGE{0, 100});
    com_ptr<IPool> pool = make_pool(transponder.get(), RANGE{-500000, 500000});
    ASSERT_EQ(satellite->Destroy(), S_OK);

    com_ptr<IBandwidthManager> parent;
    EXPECT_EQ(satellite->GetParent(parent.put()), DISP_E_EXCEPTION);
    // The text names the kind of object and its name, so the name must still be readable after
    // removal. A pool has no name and gives its range instead, as the last check shows.
    EXPECT_EQ(error_description(), u"The Satellite, 'Gone' was invalid.");
    EXPECT_EQ(satellite->Destroy(), DISP_E_EXCEPTION);
    TRANSPONDERDATA data{};
    EXPECT_EQ(transponder->ReadData(&data), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The Transponder, 't1' was invalid.");
    POOLDATA pool_data{};
    EXPECT_EQ(pool->ReadData(&pool_data), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The Pool, '-500KHz-500KHz' was invalid.");
}

// Null input and null output pointers both give E_POINTER. The counts read afterwards show that no
// satellite or pool was added by the refused calls.
TEST_F(inventory_test, null_pointers_are_refused_and_change_nothing) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<ITransponder> transponder = make_transponder(satellite.get(), RANGE{0, 100});
    com_ptr<ISatellite> none;
    EXPECT_EQ(manager->CreateSatellite(nullptr, none.put()), E_POINTER);
    EXPECT_EQ(manager->EnumSatellites(nullptr), E_POINTER);
    EXPECT_EQ(manager->ContainedCount(nullptr), E_POINTER);
    EXPECT_EQ(satellite->CreateTransponder(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(transponder->CreatePool(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(satellite->ReadData(nullptr), E_POINTER);
    EXPECT_EQ(static_cast<bandwidth::CSatellite*>(satellite.get())->GetMoniker(nullptr), E_POINTER);
    LONG count = 0;
    EXPECT_EQ(manager->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    TRANSPONDERSTATE state{};
    // A list without items gives a count of 0 and a null array, even when the depth would allow it
    // to be filled.
    ASSERT_EQ(transponder->ReadState(1, &state), S_OK);
    EXPECT_EQ(state.Pools.Count, 0u);
    EXPECT_EQ(state.Pools.Items, nullptr);
    // The caller owns what ReadState returns: the name must be freed and the object's reference
    // released. There is no pool array to free.
    CoTaskMemFree(state.Data.Name);
    state.Object->Release();
}

// Counts are filled one level further than items. Depth 0 gives the number of satellites with no
// array, depth 1 gives the satellites but only the number of their transponders, and depth 3
// reaches down to the pools.
TEST_F(inventory_test, read_state_fills_children_to_the_depth_asked) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<ITransponder> transponder = make_transponder(satellite.get(), RANGE{0, 100});
    com_ptr<IPool> pool = make_pool(transponder.get(), RANGE{10, 20});
    for (UINT depth : {0u, 1u, 3u}) {
        BANDWIDTHMANAGERSTATE state{};
        ASSERT_EQ(manager->ReadState(depth, &state), S_OK);
        EXPECT_EQ(state.Satellites.Count, 1u);
        // An ASSERT, because the lines below use the array and must not run when it is null.
        ASSERT_EQ(state.Satellites.Items != nullptr, depth > 0);
        if (depth) {
            SATELLITESTATE& s = state.Satellites.Items[0];
            EXPECT_EQ(std::u16string(s.Data.Name), u"S");
            EXPECT_EQ(s.Transponders.Count, 1u);
            ASSERT_EQ(s.Transponders.Items != nullptr, depth > 1);
            if (depth > 1) {
                TRANSPONDERSTATE& t = s.Transponders.Items[0];
                ASSERT_EQ(t.Pools.Count, 1u);
                EXPECT_EQ(t.Pools.Items[0].Data.RANGE.Base, 10);
                // Freed from the inside out: the strings and references in an item go before the
                // array that holds them, since afterwards they could no longer be reached.
                t.Pools.Items[0].Object->Release();
                CoTaskMemFree(t.Pools.Items);
                CoTaskMemFree(t.Data.Name);
                t.Object->Release();
                CoTaskMemFree(s.Transponders.Items);
            }
            CoTaskMemFree(s.Data.Name);
            CoTaskMemFree(s.Data.Operator);
            CoTaskMemFree(s.Data.Contact);
            s.Object->Release();
            CoTaskMemFree(state.Satellites.Items);
        }
        // The manager's own reference is handed out at each depth, also at 0, so it is released
        // outside the branch.
        state.Object->Release();
    }
}

// The manager is a single instance per process. The failed attempt must also leave instance()
// pointing at the first manager and not clear it.
TEST_F(inventory_test, a_second_manager_is_refused_while_the_first_lives) {
    CComObject<bandwidth::CBandwidthManager>* second = nullptr;
    EXPECT_EQ(CComObject<bandwidth::CBandwidthManager>::CreateInstance(&second), E_UNEXPECTED);
    EXPECT_EQ(bandwidth::CBandwidthManager::instance(), manager.get());
}

// A tree object's binding number is given back when it goes: unbound by its removal first, or still bound
// when its last reference goes (a tree the manager left without Unload).
TEST_F(inventory_test, an_objects_binding_number_is_given_back_when_it_goes) {
    auto& pools = bandwidth::binding_table<bandwidth::CPool>::instance();
    auto& satellites = bandwidth::binding_table<bandwidth::CSatellite>::instance();
    // The tables are shared by the whole process, so sizes are compared with those at the start
    // and not with fixed numbers.
    const std::size_t pools_before = pools.size();
    const std::size_t satellites_before = satellites.size();
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<ITransponder> transponder = make_transponder(satellite.get(), RANGE{0, 100});
    com_ptr<IPool> removed = make_pool(transponder.get(), RANGE{10, 20});
    com_ptr<IPool> left = make_pool(transponder.get(), RANGE{30, 40});
    const std::uint32_t number = static_cast<bandwidth::CPool*>(left.get())->binding();
    EXPECT_EQ(pools.size(), pools_before + 2);
    // The first way: Destroy unbinds the pool, and letting go of it afterwards must not take a
    // second entry away. Of the two pools added, one stays counted.
    ASSERT_EQ(removed->Destroy(), S_OK);
    removed.reset();
    EXPECT_EQ(pools.size(), pools_before + 1);

    // The second way: the manager goes without Unload, so nothing has unbound the tree, and the
    // remaining pool is still in the table under its number.
    EXPECT_EQ(manager->Terminate(), S_OK);
    manager = nullptr;
    EXPECT_TRUE(pools.holds(number, static_cast<bandwidth::CPool*>(left.get())));
    // With the last references gone, each object has to take itself out of its table. An entry
    // left behind would keep a pointer to an object that no longer exists.
    left.reset();
    transponder.reset();
    satellite.reset();
    EXPECT_EQ(pools.size(), pools_before);
    EXPECT_EQ(satellites.size(), satellites_before);
    // The fixture gets a working manager back, initialised with the same site, in place of the one
    // dropped above.
    manager = make_object<bandwidth::CBandwidthManager>();
    ASSERT_EQ(manager->Initialize(site.get()), S_OK);
}

// A satellite can outlive its manager when a caller still holds it. It must then answer as an
// invalid object and not use its pointer to the parent, which is gone.
TEST_F(inventory_test, satellites_left_when_the_manager_goes_without_unload_no_longer_reach_it) {
    com_ptr<ISatellite> satellite = make_satellite(u"Left");
    EXPECT_EQ(manager->Terminate(), S_OK);
    manager = nullptr;
    com_ptr<IBandwidthManager> parent;
    EXPECT_EQ(satellite->GetParent(parent.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The Satellite, 'Left' was invalid.");
    EXPECT_EQ(bandwidth::CBandwidthManager::instance(), nullptr);
    // Once the first is gone, a new manager can be made.
    manager = make_object<bandwidth::CBandwidthManager>();
    EXPECT_EQ(bandwidth::CBandwidthManager::instance(), manager.get());
    ASSERT_EQ(manager->Initialize(site.get()), S_OK);
}

// Terminate takes the site away and EnumSatellites then gives E_UNEXPECTED, while Reserved answers
// E_NOTIMPL even without a site. A second Initialize makes the same manager usable again.
TEST_F(inventory_test, guarded_methods_need_a_site) {
    EXPECT_EQ(manager->Terminate(), S_OK);
    com_ptr<IEnumUnknown> satellites;
    EXPECT_EQ(manager->EnumSatellites(satellites.put()), E_UNEXPECTED);
    EXPECT_EQ(manager->Reserved(), E_NOTIMPL);
    ASSERT_EQ(manager->Initialize(site.get()), S_OK);
    EXPECT_EQ(manager->EnumSatellites(satellites.put()), S_OK);
}

} // namespace

namespace {

// Adds a fake event log behind the site's object service, so the records posted by the inventory
// can be read back from log->events.
class database_records : public inventory_test {
protected:
    void SetUp() override {
        inventory_test::SetUp();
        auto service = make_object<krx::modulekit::testing::fake_object_service>();
        service->event_log = log->GetUnknown();
        // The service must be on the site before Bind is called, so that the log can be found
        // through it.
        site->object_service = service->GetUnknown();
        ASSERT_EQ(manager->Bind(nullptr), S_OK);
    }
    void TearDown() override {
        // Unbinds while the manager and the site still exist, then lets the base class take them
        // down.
        EXPECT_EQ(manager->Unbind(), S_OK);
        inventory_test::TearDown();
    }
    // The operation codes of the records logged so far.
    std::vector<std::uint32_t> operations() {
        std::vector<std::uint32_t> codes;
        for (const auto& e : log->events) {
            EXPECT_TRUE(IsEqualGUID(e.kind, bandwidth::database_event_kind));
            // The code is the record's first four bytes, low byte first. A record too short to
            // hold one gives ~0u, which matches none of the expected codes, so the comparison
            // fails without reading past the end.
            codes.push_back(
                e.data.size() >= 4 ? e.data[0] | e.data[1] << 8 | e.data[2] << 16 | e.data[3] << 24 : ~0u);
        }
        return codes;
    }

    com_ptr<krx::modulekit::testing::fake_event_log> log =
        make_object<krx::modulekit::testing::fake_event_log>();
};

TEST_F(database_records, each_change_of_the_inventory_is_recorded_with_its_operation_code) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<ITransponder> transponder = make_transponder(satellite.get(), RANGE{0, 100});
    com_ptr<IPool> pool = make_pool(transponder.get(), RANGE{10, 20});
    POOLDATA pool_data{RANGE{10, 30}};
    ASSERT_EQ(pool->WriteData(&pool_data), S_OK);
    // Only the translation differs from what make_transponder set, 5 in place of 0. The record
    // checked below depends on the other fields staying equal.
    TRANSPONDERDATA transponder_data{const_cast<LPWSTR>(u"t1"), RANGE{0, 100}, 5, -350};
    ASSERT_EQ(transponder->WriteData(&transponder_data), S_OK);
    ASSERT_EQ(pool->Destroy(), S_OK);
    ASSERT_EQ(transponder->Destroy(), S_OK);
    ASSERT_EQ(satellite->Destroy(), S_OK);
    // The codes follow the calls above: satellite, transponder and pool created (21, 18, 2), pool
    // and transponder changed (0, 1), then pool, transponder and satellite destroyed (3, 19, 22).
    // Each call leaves exactly one record.
    EXPECT_EQ(operations(), (std::vector<std::uint32_t>{21, 18, 2, 0, 1, 3, 19, 22}));

    // Creation: the code, the new binding number, the caller's data.
    const auto& created = log->events[0].data;
    // The number can still be read from the object after Destroy, so it can be compared with bytes
    // 4 to 7 of the first record.
    const std::uint32_t binding = static_cast<bandwidth::CSatellite*>(satellite.get())->binding();
    ASSERT_GE(created.size(), 8u);
    EXPECT_EQ(created[4] | created[5] << 8 | created[6] << 16 | static_cast<std::uint32_t>(created[7]) << 24,
              binding);
    // A transponder change of its translation only: tag 3, the old and new values, then tag 0.
    const auto& changed = log->events[4].data;
    // 22 bytes: the code at 0, the tag at 4, the old value at 5 to 12, the new one at 13 to 20 and
    // the closing tag at 21. Being low byte first, the new translation of 5 shows at offset 13.
    ASSERT_EQ(changed.size(), 4u + 1 + 8 + 8 + 1);
    EXPECT_EQ(changed[4], 3);
    EXPECT_EQ(changed[13], 5);
    EXPECT_EQ(changed[21], 0);
}

// Three texts of 250 UTF-16 units need 1500 bytes, more than the 1024 a record may have. Only the
// record is shortened: the call succeeds, the event is sent and the registry keeps the full text.
TEST_F(database_records, a_record_that_does_not_fit_is_posted_cut_and_the_change_still_succeeds) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    auto sink = make_object<event_sink>();
    sink->expected_source = bandwidth_test::identity(satellite.get()).get();
    bandwidth_test::connect(satellite.get(), sink->GetUnknown(), IID_ISatelliteEvents);
    const std::u16string long_text(250, u'x');
    SATELLITEDATA data{};
    data.Name = const_cast<LPWSTR>(long_text.c_str());
    data.Operator = const_cast<LPWSTR>(long_text.c_str());
    data.Contact = const_cast<LPWSTR>(long_text.c_str());
    ASSERT_EQ(satellite->WriteData(&data), S_OK);
    // One record for the creation and one for the change, so the long record is posted once and
    // not split over several.
    ASSERT_EQ(log->events.size(), 2u);
    EXPECT_LE(log->events[1].data.size(), 1024u);
    // The lower bound shows that the record was cut near its limit and not dropped down to its
    // first fields.
    EXPECT_GT(log->events[1].data.size(), 512u);
    EXPECT_TRUE(sink->wait_for(1));
    EXPECT_EQ(sink->received(), (std::vector<std::string>{"satellite data"}));
    const std::u16string s =
        u"Satellites\\" + id(static_cast<bandwidth::CSatellite*>(satellite.get())->binding());
    EXPECT_EQ(value_of(s, u"Contact"), long_text);
}

} // namespace

namespace {

// Each change puts a new plan in place of the old one and leaves the old one as it was. A reader
// can go on using the plan it took, without seeing a half-made change.
TEST_F(inventory_test, the_frequency_plan_is_replaced_whole_by_each_change_it_shows) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    auto* object = static_cast<bandwidth::CSatellite*>(satellite.get());
    const auto empty = object->plan();
    EXPECT_TRUE(empty->transponders.empty());
    EXPECT_EQ(empty->translation, 2300000000);
    com_ptr<ITransponder> first = make_transponder(satellite.get(), RANGE{0, 100});
    com_ptr<ITransponder> second = make_transponder(satellite.get(), RANGE{100, 200});
    // Changes the range's top, the translation and the gain together, so the next plan must show
    // all three new values at once.
    TRANSPONDERDATA data{const_cast<LPWSTR>(u"t2"), RANGE{100, 300}, 7, 150};
    ASSERT_EQ(second->WriteData(&data), S_OK);
    const auto plan = object->plan();
    ASSERT_EQ(plan->transponders.size(), 2u);
    EXPECT_EQ(plan->transponders[1].range.top, 300);
    EXPECT_EQ(plan->transponders[1].translation, 7);
    EXPECT_EQ(plan->transponders[1].gain_attenuation, 150);
    ASSERT_EQ(first->Destroy(), S_OK);
    // The new plan has one transponder, while the one read before the removal still has two.
    // Changing a plan in place would break the checks that follow.
    EXPECT_EQ(object->plan()->transponders.size(), 1u);
    // A reader's plan stays as it was read.
    EXPECT_EQ(plan->transponders.size(), 2u);
    EXPECT_TRUE(empty->transponders.empty());
}

} // namespace

namespace {

TEST_F(inventory_test, objects_pass_service_requests_on_to_the_servers_object_service) {
    com_ptr<ISatellite> satellite = make_satellite(u"S");
    com_ptr<ITransponder> transponder = make_transponder(satellite.get(), RANGE{0, 100});
    com_ptr<IServiceProvider> services;
    ASSERT_EQ(transponder->QueryInterface(IID_IServiceProvider, services.put_void()), S_OK);
    com_ptr<IUnknown> found;
    const GUID some_service = {0x1B2C3D4E, 0x0001, 0x0002, {0, 1, 2, 3, 4, 5, 6, 7}};
    // The site has no object service yet, so there is nothing to pass the request to.
    EXPECT_EQ(services->QueryService(some_service, IID_IUnknown, found.put_void()), E_UNEXPECTED);

    auto object_service = make_object<krx::modulekit::testing::fake_object_service>();
    object_service->add(some_service, satellite.get());
    // The provider was obtained before the service was put on the site, so the service has to be
    // looked up at the time of the request and not when the object was made.
    site->object_service = object_service->GetUnknown();
    ASSERT_EQ(services->QueryService(some_service, IID_IUnknown, found.put_void()), S_OK);
    EXPECT_EQ(found.get(), bandwidth_test::identity(satellite.get()).get());
    // No service was added under this id, and the refusal comes back to the caller as
    // E_NOINTERFACE, distinct from the E_UNEXPECTED given when there is no object service at all.
    EXPECT_EQ(services->QueryService(GUID_NULL, IID_IUnknown, found.put_void()), E_NOINTERFACE);
}

} // namespace
