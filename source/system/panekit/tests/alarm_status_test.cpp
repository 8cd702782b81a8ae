// The alarm status part: its status and "Status" column, polled at most once a second while nobody
// listens, following the object's notifications while a client does.
#include "../src/alarm_status.h"
#include "part_fakes.h"

#include <panekit/panekit.h>

#include <krx/platform/test_clock.h>
#include <krx/ui/testing/pump.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace part_fakes;
using namespace std::chrono_literals;

std::string utf8(const WCHAR* text) {
    return std::string(text, text + std::char_traits<char16_t>::length(text));
}

// An alarm status part under the stand-in of the cached UI object.
struct alarm_part {
    explicit alarm_part(com_ptr<server_object> server_object) : server(std::move(server_object)) {
        hr = panekit::create_alarm_status_part(server->identity(), &outer, inner.put());
        if (SUCCEEDED(hr))
            inner->QueryInterface(ui::IID_IItemStatus, reinterpret_cast<void**>(&status));
        if (status)
            status->Release(); // counts on the outer object; inner keeps it alive
    }

    outer_object outer;
    com_ptr<server_object> server;
    com_ptr<IUnknown> inner;
    ui::IItemStatus* status = nullptr;
    HRESULT hr = E_FAIL;
};

TEST(alarm_status_part, shows_the_count_as_status_and_column) {
    struct count_case {
        LONG count;
        const char* text;
    };
    const count_case cases[] = {{-1, "Disconnected"}, {-7, "Disconnected"}, {0, "OK"},
                                {1, "Alarmed"},       {2, "2 Alarms"},      {17, "17 Alarms"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto object = server_object::make();
        object->alarm_count = c.count;
        alarm_part part(object);
        ASSERT_EQ(part.hr, S_OK);
        LONG status = 99, value = 99;
        EXPECT_EQ(part.status->GetStatus(&status), S_OK);
        EXPECT_EQ(status, c.count);
        WCHAR text[32];
        EXPECT_EQ(part.status->GetColumnText(0, text, 32), S_OK);
        EXPECT_EQ(utf8(text), c.text);
        EXPECT_EQ(part.status->GetColumnValue(0, &value), S_OK);
        EXPECT_EQ(value, c.count);
    }
}

TEST(alarm_status_part, has_one_status_column_and_checks_its_arguments_first) {
    alarm_part part(server_object::make());
    ASSERT_EQ(part.hr, S_OK);
    ULONG count = 0;
    WCHAR text[32];
    LONG value = 0;
    EXPECT_EQ(part.status->GetColumnCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(part.status->GetColumnName(0, text, 32), S_OK);
    EXPECT_EQ(utf8(text), "Status");
    struct argument_case {
        const char* what;
        HRESULT hr;
        HRESULT expected;
    };
    const argument_case cases[] = {
        {"name of column 1", part.status->GetColumnName(1, text, 32), E_INVALIDARG},
        {"text of column 1", part.status->GetColumnText(1, text, 32), E_INVALIDARG},
        {"value of column 1", part.status->GetColumnValue(1, &value), E_INVALIDARG},
        {"a null buffer before the index", part.status->GetColumnName(5, nullptr, 32), E_POINTER},
        {"a null status", part.status->GetStatus(nullptr), E_POINTER},
        {"a null count", part.status->GetColumnCount(nullptr), E_POINTER},
        {"a buffer too small", part.status->GetColumnName(0, text, 3), DISP_E_EXCEPTION},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.hr, c.expected) << c.what;
}

TEST(alarm_status_part, is_not_made_for_an_object_without_an_alarm_count_or_whose_count_fails) {
    alarm_part without(server_object::make(false, true));
    EXPECT_EQ(without.hr, E_NOINTERFACE);
    EXPECT_FALSE(without.inner);

    auto failing = server_object::make();
    failing->count_answer = E_ACCESSDENIED;
    alarm_part refused(failing);
    EXPECT_EQ(refused.hr, E_ACCESSDENIED);
    EXPECT_FALSE(refused.inner);
}

TEST(alarm_status_part, polls_at_most_once_a_second_while_nobody_listens) {
    krx::platform::test_clock clock;
    alarm_part part(server_object::make());
    ASSERT_EQ(part.hr, S_OK);
    EXPECT_EQ(part.server->count_reads, 1); // the forced read at binding
    EXPECT_EQ(part.outer.refs, 1u);         // the part holds nothing of the cached UI object

    LONG status = 0;
    WCHAR text[32];
    part.server->alarm_count = 3;
    EXPECT_EQ(part.status->GetStatus(&status), S_OK);
    EXPECT_EQ(part.status->GetColumnText(0, text, 32), S_OK);
    EXPECT_EQ(part.server->count_reads, 1);
    EXPECT_EQ(status, 0); // not yet due
    clock.advance(1s);
    EXPECT_EQ(part.status->GetStatus(&status), S_OK);
    EXPECT_EQ(part.server->count_reads, 1); // a second is not past a second
    clock.advance(1ms);
    EXPECT_EQ(part.status->GetStatus(&status), S_OK);
    EXPECT_EQ(part.server->count_reads, 2);
    EXPECT_EQ(status, 3);

    // A failing read keeps the last count and notes no time: the next call tries again.
    clock.advance(2s);
    part.server->count_answer = E_ACCESSDENIED;
    EXPECT_EQ(part.status->GetStatus(&status), E_ACCESSDENIED);
    EXPECT_EQ(part.status->GetColumnText(0, text, 32), E_ACCESSDENIED);
    EXPECT_EQ(part.server->count_reads, 4);
    part.server->count_answer = S_OK;
    part.server->alarm_count = 5;
    EXPECT_EQ(part.status->GetStatus(&status), S_OK);
    EXPECT_EQ(status, 5);
}

TEST(alarm_status_part, follows_the_objects_notifications_while_a_client_listens) {
    ASSERT_EQ(InitPanekit(), S_OK);
    krx::platform::test_clock clock;
    alarm_part part(server_object::make());
    ASSERT_EQ(part.hr, S_OK);
    auto client = event_client::make();
    com_ptr<event_client> second = event_client::make();
    DWORD cookie = 0, second_cookie = 0;
    ASSERT_EQ(AtlAdvise(part.inner.get(), client.get()->GetUnknown(), ui::IID_IItemStatusEvents, &cookie),
              S_OK);
    ASSERT_EQ(AtlAdvise(part.inner.get(), second->GetUnknown(), ui::IID_IItemStatusEvents, &second_cookie),
              S_OK);
    EXPECT_EQ(part.server->alarm_sinks(), 1u); // one subscription for both clients

    // Live: the count comes only from notifications (beside the read at binding, the one at the first
    // connection).
    clock.advance(5s);
    LONG status = 0;
    EXPECT_EQ(part.status->GetStatus(&status), S_OK);
    EXPECT_EQ(part.server->count_reads, 2);

    IUnknown* source = part.server->identity();
    part.server->fire_count(source, 0);                          // the count it has: nothing
    part.server->fire_count(part.server->alarm_sink().get(), 9); // another object: nothing
    part.server->fire_count(source, 4);
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return client->log.size() >= 2; }));
    EXPECT_EQ(client->log, (journal{"ColumnChanged(0)", "StatusChanged(4)"}));
    EXPECT_EQ(second->log, client->log);
    EXPECT_EQ(part.status->GetStatus(&status), S_OK);
    EXPECT_EQ(status, 4);

    ASSERT_EQ(AtlUnadvise(part.inner.get(), ui::IID_IItemStatusEvents, cookie), S_OK);
    EXPECT_EQ(part.server->alarm_sinks(), 1u); // one client left
    com_ptr<IAlarmStatusEvents> sink = part.server->alarm_sink();
    ASSERT_EQ(AtlUnadvise(part.inner.get(), ui::IID_IItemStatusEvents, second_cookie), S_OK);
    EXPECT_EQ(part.server->alarm_sinks(), 0u);
    // A notification after the last client left is refused; polling resumes.
    EXPECT_EQ(sink->AlarmCountChanged(source, 6), E_UNEXPECTED);
    EXPECT_EQ(krx::ui::testing::pump(), 0u);
    EXPECT_EQ(client->log.size(), 2u);
    sink.reset();
    EXPECT_EQ(part.outer.refs, 1u); // nothing holds the cached UI object any more
    part.server->alarm_count = 8;
    clock.advance(2s);
    EXPECT_EQ(part.status->GetStatus(&status), S_OK);
    EXPECT_EQ(status, 8);
}

// A change the object made after the last read and before the part's subscription reached it was announced
// to nobody: the first connection reads the count again and tells its client, which read the old one, on
// the UI thread.
TEST(alarm_status_part, the_first_client_hears_of_a_change_made_before_the_subscription) {
    ASSERT_EQ(InitPanekit(), S_OK);
    struct change_case {
        const char* what;
        LONG before;
        LONG after;
        journal heard;
    };
    const change_case cases[] = {
        {"disconnected, then OK", -1, 0, {"ColumnChanged(0)", "StatusChanged(0)"}},
        {"OK, then alarmed", 0, 2, {"ColumnChanged(0)", "StatusChanged(2)"}},
        {"unchanged", 3, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto object = server_object::make();
        object->alarm_count = c.before;
        alarm_part part(object);
        ASSERT_EQ(part.hr, S_OK);
        LONG status = 99;
        EXPECT_EQ(part.status->GetStatus(&status), S_OK);
        EXPECT_EQ(status, c.before);
        object->alarm_count = c.after;
        auto client = event_client::make();
        DWORD cookie = 0;
        ASSERT_EQ(AtlAdvise(part.inner.get(), client->GetUnknown(), ui::IID_IItemStatusEvents, &cookie),
                  S_OK);
        EXPECT_TRUE(client->log.empty()); // nothing from within the Advise
        if (c.heard.empty())
            EXPECT_EQ(krx::ui::testing::pump(), 0u);
        else
            EXPECT_TRUE(krx::ui::testing::pump_until([&] { return client->log.size() >= c.heard.size(); }));
        EXPECT_EQ(client->log, c.heard);
        EXPECT_EQ(part.status->GetStatus(&status), S_OK);
        EXPECT_EQ(status, c.after);
        // Notifications are followed from the new count on: the same count again is nothing.
        object->fire_count(object->identity(), c.after);
        object->fire_count(object->identity(), 7);
        ASSERT_TRUE(krx::ui::testing::pump_until([&] { return client->log.size() >= c.heard.size() + 2; }));
        journal all = c.heard;
        all.insert(all.end(), {"ColumnChanged(0)", "StatusChanged(7)"});
        EXPECT_EQ(client->log, all);
        ASSERT_EQ(AtlUnadvise(part.inner.get(), ui::IID_IItemStatusEvents, cookie), S_OK);
    }
}

TEST(alarm_status_part, a_new_first_client_subscribes_again) {
    ASSERT_EQ(InitPanekit(), S_OK);
    alarm_part part(server_object::make());
    ASSERT_EQ(part.hr, S_OK);
    auto client = event_client::make();
    for (int round = 0; round < 2; ++round) {
        DWORD cookie = 0;
        ASSERT_EQ(AtlAdvise(part.inner.get(), client->GetUnknown(), ui::IID_IItemStatusEvents, &cookie),
                  S_OK);
        EXPECT_EQ(part.server->alarm_sinks(), 1u);
        ASSERT_EQ(AtlUnadvise(part.inner.get(), ui::IID_IItemStatusEvents, cookie), S_OK);
        EXPECT_EQ(part.server->alarm_sinks(), 0u);
    }
}

// Two parts of one object in this process (the alarm status part and a plug-in's part that follows the same
// count) share one subscription on the object: each part's client hears every change, whichever part goes
// first; the object's subscription ends with the last one, and a late notification is refused.
TEST(alarm_status_part, parts_of_one_object_share_one_subscription_until_the_last_goes) {
    ASSERT_EQ(InitPanekit(), S_OK);
    for (const bool first_goes_first : {true, false}) {
        SCOPED_TRACE(first_goes_first ? "the connected part goes first" : "the following part goes first");
        auto object = server_object::make();
        alarm_part first(object);
        alarm_part second(object);
        ASSERT_EQ(first.hr, S_OK);
        ASSERT_EQ(second.hr, S_OK);
        auto other_object = server_object::make();
        alarm_part other(other_object);
        ASSERT_EQ(other.hr, S_OK);
        auto first_client = event_client::make();
        auto second_client = event_client::make();
        auto other_client = event_client::make();
        DWORD first_cookie = 0, second_cookie = 0, other_cookie = 0;
        ASSERT_EQ(AtlAdvise(first.inner.get(), first_client->GetUnknown(), ui::IID_IItemStatusEvents,
                            &first_cookie),
                  S_OK);
        ASSERT_EQ(AtlAdvise(second.inner.get(), second_client->GetUnknown(), ui::IID_IItemStatusEvents,
                            &second_cookie),
                  S_OK);
        ASSERT_EQ(AtlAdvise(other.inner.get(), other_client->GetUnknown(), ui::IID_IItemStatusEvents,
                            &other_cookie),
                  S_OK);
        EXPECT_EQ(object->alarm_sinks(), 1u);       // one subscription for both parts
        EXPECT_EQ(other_object->alarm_sinks(), 1u); // another object's is its own
        const com_ptr<IAlarmStatusEvents> connected = object->alarm_sink();

        IUnknown* source = object->identity();
        object->fire_count(source, 4);
        ASSERT_TRUE(krx::ui::testing::pump_until(
            [&] { return first_client->log.size() >= 2 && second_client->log.size() >= 2; }));
        const journal four{"ColumnChanged(0)", "StatusChanged(4)"};
        EXPECT_EQ(first_client->log, four);
        EXPECT_EQ(second_client->log, four);
        EXPECT_TRUE(other_client->log.empty());

        // One part's client goes: the other's still hears the object, through the same subscription.
        auto& going = first_goes_first ? first : second;
        auto& staying = first_goes_first ? second : first;
        auto& staying_client = first_goes_first ? second_client : first_client;
        auto& gone_client = first_goes_first ? first_client : second_client;
        ASSERT_EQ(AtlUnadvise(going.inner.get(), ui::IID_IItemStatusEvents,
                              first_goes_first ? first_cookie : second_cookie),
                  S_OK);
        EXPECT_EQ(object->alarm_sinks(), 1u);
        EXPECT_EQ(object->alarm_sink().get(), connected.get());
        object->fire_count(source, 2);
        ASSERT_TRUE(krx::ui::testing::pump_until([&] { return staying_client->log.size() >= 4; }));
        EXPECT_EQ(staying_client->log,
                  (journal{"ColumnChanged(0)", "StatusChanged(4)", "ColumnChanged(0)", "StatusChanged(2)"}));
        EXPECT_EQ(gone_client->log, four);
        LONG status = 0;
        EXPECT_EQ(staying.status->GetStatus(&status), S_OK);
        EXPECT_EQ(status, 2);

        // The last one goes: the object's subscription ends; a late notification is refused.
        ASSERT_EQ(AtlUnadvise(staying.inner.get(), ui::IID_IItemStatusEvents,
                              first_goes_first ? second_cookie : first_cookie),
                  S_OK);
        EXPECT_EQ(object->alarm_sinks(), 0u);
        EXPECT_EQ(connected->AlarmCountChanged(source, 6), E_UNEXPECTED);
        EXPECT_EQ(krx::ui::testing::pump(), 0u);
        EXPECT_EQ(staying_client->log.size(), 4u);

        // A new first client subscribes the object again, and hears it.
        DWORD again = 0;
        ASSERT_EQ(AtlAdvise(going.inner.get(), gone_client->GetUnknown(), ui::IID_IItemStatusEvents, &again),
                  S_OK);
        EXPECT_EQ(object->alarm_sinks(), 1u);
        object->fire_count(source, 1);
        // (its part read the count again on connecting: 2, which it had missed)
        ASSERT_TRUE(krx::ui::testing::pump_until([&] { return gone_client->log.size() >= 6; }));
        EXPECT_EQ(gone_client->log, (journal{"ColumnChanged(0)", "StatusChanged(4)", "ColumnChanged(0)",
                                             "StatusChanged(2)", "ColumnChanged(0)", "StatusChanged(1)"}));
        ASSERT_EQ(AtlUnadvise(going.inner.get(), ui::IID_IItemStatusEvents, again), S_OK);
        ASSERT_EQ(AtlUnadvise(other.inner.get(), ui::IID_IItemStatusEvents, other_cookie), S_OK);
        EXPECT_EQ(object->alarm_sinks(), 0u);
        EXPECT_EQ(other_object->alarm_sinks(), 0u);
    }
}

} // namespace
