// The manager's connection points: their map, advice and cookies, and the queued delivery of each fire
// operation, counted on the module's live events so that a stop waits for it.
#include "event_fakes.h"

#include <xolm/core/event.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace pel_test;

// EXPECT is used because a fatal assertion cannot leave a function that returns a value. On
// failure the caller gets the zeroed IID, which then fails its own comparison.
IID iid_of(IConnectionPoint* point) {
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    return iid;
}

class manager_events : public ::testing::Test {
protected:
    // Waits for what a test left queued, so that a late delivery cannot change the event count the
    // next test reads. The source member is still alive at this time.
    void TearDown() override { EXPECT_TRUE(tarnwick::wait_for_drained(60000)); }

    com_ptr<IConnectionPoint> point(const IID& iid) {
        com_ptr<IConnectionPoint> found;
        EXPECT_EQ(m_source->FindConnectionPoint(iid, found.put()), S_OK);
        return found;
    }
    // Returns 0 when Advise fails and leaves the cookie alone. The reference to the point ends
    // with the statement, so the connection must not depend on the caller keeping the point.
    DWORD advise(const IID& iid, IUnknown* sink) {
        DWORD cookie = 0;
        EXPECT_EQ(point(iid)->Advise(sink, &cookie), S_OK);
        return cookie;
    }
    // The identity pointer the sinks are expected to receive where the manager passes itself. It
    // carries no reference of its own for the caller.
    IUnknown* source_unknown() { return m_source->GetUnknown(); }

    com_ptr<event_source> m_source = make_object<event_source>();
};

TEST_F(manager_events, connection_points_are_listed_in_map_order) {
    com_ptr<IEnumConnectionPoints> points;
    ASSERT_EQ(m_source->EnumConnectionPoints(points.put()), S_OK);
    // One slot more than the points expected: asking for five and getting four with S_FALSE shows
    // that the list ends there.
    IConnectionPoint* listed[5] = {};
    ULONG fetched = 0;
    EXPECT_EQ(points->Next(5, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 4u);
    const IID expected[] = {IID_IContainerEvents, IID_IIpHardwareModuleEvents, IID_IRedundantHardwareEvents,
                            IID_IMokaInfoEvents};
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_TRUE(IsEqualIID(iid_of(listed[i]), expected[i])) << i;
        // Next hands out a reference with each pointer, and the raw array does not release them.
        listed[i]->Release();
    }
    com_ptr<IConnectionPoint> none;
    EXPECT_EQ(m_source->FindConnectionPoint(IID_IMoniker, none.put()), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(none.get(), nullptr);
}

TEST_F(manager_events, cookies_are_reused_and_bad_cookies_refused) {
    com_ptr<IConnectionPoint> container = point(IID_IContainerEvents);
    com_ptr<recording_sink> sinks[4] = {make_object<recording_sink>(), make_object<recording_sink>(),
                                        make_object<recording_sink>(), make_object<recording_sink>()};
    DWORD cookies[4] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(container->Advise(sinks[i]->GetUnknown(), &cookies[i]), S_OK);
    // Cookies count from 1, so the three sinks hold 1, 2 and 3, and 0 stays free to mean no
    // connection.
    EXPECT_EQ(cookies[0], 1u);
    EXPECT_EQ(cookies[2], 3u);
    EXPECT_EQ(container->Unadvise(2), S_OK);
    // Three cookies that name nothing: 2 was just given up, 0 is not handed out, and 9 lies beyond
    // the entries in use.
    EXPECT_EQ(container->Unadvise(2), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(container->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(container->Unadvise(9), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->Advise(sinks[3]->GetUnknown(), &cookies[3]), S_OK);
    // The fourth sink takes the entry freed above, so its cookie is 2 and not 4.
    EXPECT_EQ(cookies[3], 2u);

    // The second sink no longer receives; the fourth does under its cookie.
    com_ptr<argument> item = make_object<argument>();
    m_source->fire_Inserted(item->node());
    // A fire only queues its deliveries, so the calls may be read only after the queue has
    // drained.
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    EXPECT_TRUE(sinks[1]->calls().empty());
    for (int i : {0, 2, 3})
        EXPECT_EQ(sinks[i]->calls().size(), 1u) << i;

    // An object without the interface cannot connect, and gets cookie 0.
    com_ptr<argument> stranger = make_object<argument>();
    // Starts at a value other than 0, so that the 0 checked below must have been written by
    // Advise.
    DWORD cookie = 77;
    EXPECT_EQ(container->Advise(stranger->node(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
}

// Each fire operation reaches its own method on its own point, with the manager where it passes itself.
TEST_F(manager_events, each_fire_operation_calls_its_method_with_its_arguments) {
    com_ptr<argument> arg = make_object<argument>();
    IUnknown* const node = arg->node();
    IUnknown* const changed = arg->ip_interface();
    IUnknown* const moniker = arg->moniker();
    IUnknown* const manager = source_unknown();
    event_source& source = *m_source;
    // Here point is compared by address, not by value, so the cases and the points array must both
    // refer to the same IID constants.
    struct fire_case {
        const IID* point;
        std::function<void()> fire;
        call expected;
    };
    // The container and redundancy events carry the manager as first argument, whereas the three
    // IP events carry only the object concerned. The lambdas capture locals by reference and so
    // must run within this test.
    const fire_case cases[] = {
        {&IID_IContainerEvents, [&] { source.fire_Inserted(node); }, {"Inserted", {manager, node}}},
        {&IID_IContainerEvents, [&] { source.fire_Removed(node); }, {"Removed", {manager, node}}},
        {&IID_IIpHardwareModuleEvents,
         [&] { source.fire_IpNodeCreated(arg->node()); },
         {"IpNodeCreated", {node}}},
        {&IID_IIpHardwareModuleEvents,
         [&] { source.fire_IpNodeDestroyed(arg->node()); },
         {"IpNodeDestroyed", {node}}},
        {&IID_IIpHardwareModuleEvents,
         [&] { source.fire_IpInterfaceChanged(arg->ip_interface()); },
         {"IpInterfaceChanged", {changed}}},
        {&IID_IRedundantHardwareEvents,
         [&] { source.fire_OnFaultDetected(arg->moniker()); },
         {"OnFaultDetected", {manager, moniker}}},
        {&IID_IRedundantHardwareEvents,
         [&] { source.fire_OnBoundDeviceChanged(arg->moniker()); },
         {"OnBoundDeviceChanged", {manager, moniker}}},
        {&IID_IRedundantHardwareEvents,
         [&] { source.fire_OnDeviceStatusChanged(arg->moniker()); },
         {"OnDeviceStatusChanged", {manager, moniker}}},
    };
    // One sink on every point: only the fired point's sink is called.
    com_ptr<recording_sink> sinks[4] = {make_object<recording_sink>(), make_object<recording_sink>(),
                                        make_object<recording_sink>(), make_object<recording_sink>()};
    const IID* points[4] = {&IID_IContainerEvents, &IID_IIpHardwareModuleEvents,
                            &IID_IRedundantHardwareEvents, &IID_IMokaInfoEvents};
    for (int i = 0; i < 4; ++i)
        advise(*points[i], sinks[i]->GetUnknown());
    // The sinks keep their calls over the whole loop, so the expectation grows with them. After
    // the second case the list of point 0 holds Inserted and Removed and the other three are
    // empty.
    std::vector<call> expected[4];
    for (const fire_case& c : cases) {
        c.fire();
        // Draining after each fire fixes the order of the recorded calls; with two deliveries
        // under way together it would be open.
        ASSERT_TRUE(tarnwick::wait_for_drained(60000));
        for (int i = 0; i < 4; ++i)
            if (points[i] == c.point)
                expected[i].push_back(c.expected);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sinks[i]->calls(), expected[i]) << c.expected.method << " at point " << i;
    }
    // IMokaInfoEvents is advised and never called.
    EXPECT_TRUE(sinks[3]->calls().empty());
}

TEST_F(manager_events, a_failing_sink_is_dropped_and_the_others_still_receive) {
    com_ptr<recording_sink> failing = make_object<recording_sink>();
    com_ptr<recording_sink> healthy = make_object<recording_sink>();
    // The sink still records the call and then returns this result to the source.
    failing->result = E_FAIL;
    const DWORD failing_cookie = advise(IID_IRedundantHardwareEvents, failing->GetUnknown());
    advise(IID_IRedundantHardwareEvents, healthy->GetUnknown());
    com_ptr<argument> device = make_object<argument>();

    m_source->fire_OnFaultDetected(device->moniker());
    // The first delivery has to fail before the second event is fired. Otherwise the second could
    // already be queued for the failing sink, and its count could be 2.
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    m_source->fire_OnDeviceStatusChanged(device->moniker());
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));

    EXPECT_EQ(failing->calls().size(), 1u);
    EXPECT_EQ(healthy->calls().size(), 2u);
    // Its entry is empty: the cookie names nothing, and the next sink takes it.
    EXPECT_EQ(point(IID_IRedundantHardwareEvents)->Unadvise(failing_cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(advise(IID_IRedundantHardwareEvents, make_object<recording_sink>()->GetUnknown()),
              failing_cookie);
}

// Every queued delivery is a live event until it has run, so the stop's wait for all events covers it; a
// post without sinks makes none.
TEST_F(manager_events, a_stop_waits_for_every_queued_delivery_and_a_post_without_sinks_counts_none) {
    com_ptr<argument> item = make_object<argument>();
    // The count is shared by the process, so it must start at zero for the absolute numbers below
    // to hold.
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    m_source->fire_Inserted(item->node());
    // Read straight after the fire without a wait, so a delivery that was queued would be likely
    // to show here.
    EXPECT_EQ(tarnwick::outstanding_events(), 0);

    com_ptr<recording_sink> sinks[2] = {make_object<recording_sink>(), make_object<recording_sink>()};
    for (auto& sink : sinks) {
        // The gate is closed before the sink is advised. Each delivery then blocks inside the
        // sink, which keeps the count below from falling before it is read.
        sink->set_gate(false);
        advise(IID_IContainerEvents, sink->GetUnknown());
    }
    m_source->fire_Inserted(item->node());
    // One event for two sinks makes two live events, one for each sink.
    EXPECT_EQ(tarnwick::outstanding_events(), 2);
    for (auto& sink : sinks)
        ASSERT_TRUE(sink->wait_for_arrivals(1));
    // With both deliveries held at the gates the wait has to run into its limit, so a short one is
    // used.
    EXPECT_FALSE(tarnwick::wait_for_drained(50));

    // The deliveries keep the manager: the last client reference may go first.
    IUnknown* const manager = source_unknown();
    m_source.reset();
    for (auto& sink : sinks)
        sink->set_gate(true);
    // Opening the gates lets both deliveries finish; the count can reach zero only then.
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    EXPECT_EQ(tarnwick::outstanding_events(), 0);
    for (auto& sink : sinks)
        EXPECT_EQ(sink->calls(), (std::vector<call>{{"Inserted", {manager, item->node()}}}));
}

} // namespace
