// The failover in this process: a fault of a Primary unit switches its outlet off, loads its saved
// configuration into the first fitting spare of its group and has the spare take its place, swaps roles and
// files, and announces it (redundant update, trap, restoration record); each failure point leaves its
// record and its state. And the standby's side.
#include "sparehold_testing.h"

#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <modulekit/registry_key.h>

namespace sparehold_test {
namespace {

using krx::testing::eventually;

// The strip's snmpd: host 5 of the test's own loopback block. Its files and key are named after it.
constexpr int strip_host = 5;
// A number in host byte order, the form in which the update records and trap bindings below carry
// the address.
std::uint32_t strip_address() {
    return krx::testing::own_loopback_block().network() + strip_host;
}
std::string strip_text() {
    return krx::testing::loopback_address(strip_host);
}
// Widens character by character, which is enough because a dotted address is plain ASCII.
std::u16string strip_key_name() {
    const std::string text = strip_text();
    return std::u16string(text.begin(), text.end());
}

// Lays each value out as four bytes, lowest first: 0x0A000001 becomes 01 00 00 0A. Four values
// therefore make the 16-byte update record and three make one that is too short.
std::vector<BYTE> le(std::initializer_list<std::uint32_t> values) {
    std::vector<BYTE> bytes;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    return bytes;
}

// The HRESULT and text of a restoration-failure record.
std::pair<HRESULT, std::string> failure_of(const std::vector<BYTE>& data) {
    // The record starts with six fixed bytes: the HRESULT in four, lowest first, and the text
    // length in two. E_FAIL, 0x80004005, is stored as 05 40 00 80.
    if (data.size() < 6)
        return {S_OK, "(short)"};
    auto hr = static_cast<HRESULT>(data[0] | data[1] << 8 | data[2] << 16 |
                                   static_cast<std::uint32_t>(data[3]) << 24);
    std::size_t count = data[4] | data[5] << 8;
    std::string text;
    // Takes the low byte of each two-byte character, so it suits ASCII messages. The second
    // condition stops at the end of a truncated record: with a length of 2 but 9 bytes of data,
    // the second character would need byte 9 and is left out.
    for (std::size_t i = 0; i < count && 6 + 2 * i + 1 < data.size(); ++i)
        text += static_cast<char>(data[6 + 2 * i]);
    return {hr, text};
}

// Starting point of the tests: one strip with four outlets, where port 0 is Primary with unit a,
// ports 1 and 2 are Backup with units b and c, and port 3 has neither unit nor group. Redundancy
// is enabled and port 0 has the saved configuration config-a.
class failover_test : public sparehold_fixture {
protected:
    void SetUp() override {
        sparehold_fixture::SetUp();
        // The agent must answer before the strip is created, as the strip's first poll is what
        // creates the outlets.
        agent =
            std::make_unique<strip_agent>(strip_host, R"({"sentry": {"states": [1, 1, 1, 1]}, "apc": null})");
        top = create_container(nullptr, u"Hub");
        sink = make_object<event_sink>();
        {
            // Holding the module lock from creation until both sinks are advised keeps the first
            // poll from publishing its result in between, so the alarm event awaited below cannot
            // be missed.
            sparehold::module_guard lock;
            strip = create_strip(top.get(), agent->address(), POWER_STRIP_TYPE_SENTRY3);
            sink->advise(strip.get(), IID_IRedundancyOutletEvents);
            sink->advise(strip.get(), IID_IAlarmStatusEvents);
        }
        // The poll posts this event after it has added the outlets, so the list fetched next is
        // complete.
        ASSERT_TRUE(sink->wait_for("alarm 0"));
        outlets = outlets_of(strip.get());
        ASSERT_EQ(outlets.size(), 4u);
        group = create_group(top.get(), u"modems");
        for (int i = 0; i < 3; ++i) {
            units.push_back(fake_unit::make(std::u16string(1, static_cast<char16_t>(u'a' + i))));
            ASSERT_EQ(outlets[static_cast<std::size_t>(i)]->SetDevice(units.back().get()), S_OK);
            ASSERT_EQ(group->InsertOutlet(outlets[static_cast<std::size_t>(i)].get()), S_OK);
            ASSERT_EQ(outlets[static_cast<std::size_t>(i)]->SetRole(i == 0 ? REDUNDANCY_OUTLET_ROLE_PRIMARY
                                                                           : REDUNDANCY_OUTLET_ROLE_BACKUP),
                      S_OK);
        }
        ASSERT_EQ(manager->SetEnabled(TRUE), S_OK);
        // The backup writes port 0's file, which a failover loads into the spare. Without it the
        // failover ends with the "No config available" record.
        units[0]->configuration = "config-a";
        ASSERT_EQ(outlets[0]->BackupConfiguration(), S_OK) << error_text();
        site->update_answer = S_OK;
        // Drops the events of the preparation, so that a wait in a test is not met by one of them.
        sink->clear();
    }
    // The base goes first while the agent still answers, so a poll or read-back that is still
    // running then has a strip to talk to.
    void TearDown() override {
        sparehold_fixture::TearDown();
        agent.reset();
    }

    // GetSettings hands out references to the group and the device, which have to be released here
    // or each call would keep both alive.
    LONG role(std::size_t port) {
        REDUNDANCY_OUTLET_SETTINGS settings{};
        outlets[port]->GetSettings(&settings);
        if (settings.Group)
            settings.Group->Release();
        if (settings.Device)
            settings.Device->Release();
        return settings.Role;
    }
    std::string file(int port) { return read_data(strip_text() + "#" + std::to_string(port)); }
    // Filters the log by event kind, so records of successful restorations do not count. The
    // result is a copy, in the order logged.
    std::vector<krx::modulekit::testing::fake_event_log::event> failures() {
        std::vector<krx::modulekit::testing::fake_event_log::event> found;
        for (const auto& e : objects->log->events)
            if (IsEqualGUID(e.kind, sparehold::restoration_failed_event_kind))
                found.push_back(e);
        return found;
    }

    std::unique_ptr<strip_agent> agent;
    com_ptr<IRedundancyContainer> top;
    com_ptr<IRedundancyStrip> strip;
    com_ptr<IRedundancyGroup> group;
    com_ptr<event_sink> sink;
    std::vector<com_ptr<IRedundancyOutlet>> outlets;
    std::vector<com_ptr<fake_unit>> units;
};

TEST_F(failover_test, a_fault_fails_over_to_the_first_fitting_spare) {
    EXPECT_EQ(file(0), "config-a");
    equipment->fault(u"a");
    EXPECT_TRUE(sink->wait_for("status 0 unit:a"));
    EXPECT_EQ(role(0), REDUNDANCY_OUTLET_ROLE_NONE);
    EXPECT_EQ(role(1), REDUNDANCY_OUTLET_ROLE_PRIMARY);
    EXPECT_EQ(role(2), REDUNDANCY_OUTLET_ROLE_BACKUP);
    // The failed unit is told to release and nothing else; the spare gets the configuration before
    // it replaces the failed unit. The comparison of whole lists also proves that no further call
    // was made.
    EXPECT_EQ(units[0]->calls(), (std::vector<std::string>{"release"}));
    EXPECT_EQ(units[1]->calls(), (std::vector<std::string>{"load config-a", "replace unit:a"}));
    // The files follow the roles; the spare had none.
    EXPECT_EQ(file(1), "config-a");
    EXPECT_EQ(file(0), "");
    // One set in all: port 0 is index 1 at the end of the object identifier. The spare's outlet is
    // not switched.
    EXPECT_EQ(agent->sets(), (std::vector<std::string>{"set .1.3.6.1.4.1.1718.3.2.3.1.11.1.1.1 2"}));
    // This comes from the read-back, at least 250 ms after the set, so it has to be waited for,
    // unlike the roles and files checked above.
    EXPECT_TRUE(sink->wait_for("power 0 2"));
    EXPECT_TRUE(sink->wait_for("role 0 0"));
    EXPECT_TRUE(sink->wait_for("role 1 1"));
    EXPECT_TRUE(sink->wait_for("activity 0 3"));
    EXPECT_TRUE(sink->wait_for("activity 1 3"));
    EXPECT_TRUE(sink->wait_for("activity 0 0"));
    // The 16-byte record: to the standby, in the trap (ports plus one), in the restoration record.
    std::vector<BYTE> record = le({strip_address(), 0, strip_address(), 1});
    ASSERT_TRUE(eventually([&] { return objects->log->events.size() == 1; }));
    EXPECT_TRUE(IsEqualGUID(objects->log->events[0].kind, sparehold::restored_event_kind));
    EXPECT_EQ(objects->log->events[0].data, record);
    ASSERT_EQ(site->updates.size(), 1u);
    EXPECT_EQ(site->updates[0], record);
    auto traps = objects->traps->taken();
    ASSERT_EQ(traps.size(), 1u);
    EXPECT_EQ(traps[0].oid, (std::vector<ULONG>{1, 3, 6, 1, 4, 1, 32473, 31, 1, 3, 0, 31301}));
    EXPECT_EQ(traps[0].bindings, (std::vector<std::pair<ULONG, ULONG>>{
                                     {6, strip_address()}, {2, 1}, {6, strip_address()}, {2, 2}}));
    // Saved: a restart keeps the roles.
    restart();
    outlets = outlets_of(strip.get());
    // Reads the registry itself rather than asking an outlet, so the check covers what was stored.
    // The role is kept as a word, and the container's key is named by its binding number.
    krx::registry::_key key;
    std::u16string c = sparehold::number_text(static_cast<sparehold::CContainer*>(top.get())->m_binding);
    key.open(HKEY_LOCAL_MACHINE,
             (std::u16string(sparehold::module_key_path) + u"\\Containers\\" + c + u"\\Strips\\" +
              strip_key_name() + u"\\Outlets\\1")
                 .c_str(),
             KEY_READ);
    std::u16string text;
    key.query_value(u"Role", text);
    EXPECT_EQ(text, u"Primary");
}

TEST_F(failover_test, stop_returns_after_the_read_back_of_a_switch) {
    // The read-back runs 250 ms after the switch on a pool thread; Stop waits for it, so that it never
    // runs on after the module's objects and the process's data are gone.
    ASSERT_EQ(outlets[3]->SetPower(FALSE), S_OK) << error_text();
    ASSERT_EQ(manager->Stop(), S_OK);
    REDUNDANCY_OUTLET_INFO info{};
    outlets[3]->GetInfo(&info);
    // switch_outlet does not touch the stored power state, so seeing it off here shows that the
    // read-back had finished when Stop returned.
    EXPECT_EQ(info.Power, REDUNDANCY_POWER_OFF);
}

// After the first fault port 0 has the role None, so the second one finds no Primary to replace.
// It still fires the status event, but adds no unit call and no failure record.
TEST_F(failover_test, a_second_fault_after_a_failover_changes_nothing) {
    equipment->fault(u"a");
    ASSERT_EQ(role(1), REDUNDANCY_OUTLET_ROLE_PRIMARY);
    sink->clear();
    equipment->fault(u"a");
    EXPECT_TRUE(sink->wait_for("status 0 unit:a"));
    EXPECT_EQ(units[0]->calls().size(), 1u);
    EXPECT_TRUE(failures().empty());
}

TEST_F(failover_test, busy_and_unfit_spares_are_passed_over) {
    units[1]->status = 1;
    units[2]->compatible = S_FALSE;
    // Unit d sits on port 3 outside the group, so it must not be chosen although it is neither
    // busy nor unfit.
    outlets[3]->SetDevice(fake_unit::make(u"d").get());
    equipment->fault(u"a");
    ASSERT_EQ(failures().size(), 1u);
    EXPECT_EQ(failure_of(failures()[0].data),
              std::make_pair(E_FAIL, std::string("no available outlets found!")));
    EXPECT_EQ(role(0), REDUNDANCY_OUTLET_ROLE_PRIMARY);
    // The search for a spare comes before any change, so when it fails the failed unit's outlet
    // stays on, with its role and its file.
    EXPECT_TRUE(agent->sets().empty());
    EXPECT_EQ(file(0), "config-a");

    // A spare busy with another activity is passed over: the next one serves.
    units[1]->status = 2;
    units[2]->compatible = S_OK;
    {
        // The activity is set directly in the object, under the module lock, to imitate a backup
        // in progress without having to time a real one.
        sparehold::module_guard lock;
        static_cast<sparehold::COutlet*>(outlets[1].get())->m_activity = REDUNDANCY_ACTIVITY_BACKUP;
    }
    equipment->fault(u"a");
    {
        sparehold::module_guard lock;
        static_cast<sparehold::COutlet*>(outlets[1].get())->m_activity = REDUNDANCY_ACTIVITY_IDLE;
    }
    // Port 1 comes first in the group and its unit would now fit, so port 2 taking over shows that
    // the activity alone ruled port 1 out.
    EXPECT_EQ(role(2), REDUNDANCY_OUTLET_ROLE_PRIMARY);
    EXPECT_EQ(role(1), REDUNDANCY_OUTLET_ROLE_BACKUP);
}

// The phases build on one another: failure records add up from 1 to 3, and each phase mends the
// fault of the one before so that the failover gets one step further.
TEST_F(failover_test, each_failure_point_leaves_its_record_and_state) {
    // No configuration: nothing changes.
    std::remove(data_path(strip_text() + "#0").c_str());
    equipment->fault(u"a");
    ASSERT_EQ(failures().size(), 1u);
    EXPECT_EQ(failure_of(failures()[0].data),
              std::make_pair(E_FAIL, std::string("No config available to restore")));
    EXPECT_EQ(role(0), REDUNDANCY_OUTLET_ROLE_PRIMARY);

    // ReleaseBinding fails: roles, power and files unchanged.
    write_data(strip_text() + "#0", "config-a");
    units[0]->release_answer = E_ACCESSDENIED;
    equipment->fault(u"a");
    ASSERT_EQ(failures().size(), 2u);
    EXPECT_EQ(failure_of(failures()[1].data).first, E_ACCESSDENIED);
    EXPECT_EQ(role(0), REDUNDANCY_OUTLET_ROLE_PRIMARY);
    // The release comes before the switch, so a refusal leaves the strip without a single set.
    EXPECT_TRUE(agent->sets().empty());

    // LoadConfiguration fails: the failed outlet off and None, files swapped, the spare still Backup.
    units[0]->release_answer = S_OK;
    units[1]->load_answer = E_FAIL;
    equipment->fault(u"a");
    ASSERT_EQ(failures().size(), 3u);
    EXPECT_EQ(failure_of(failures()[2].data).first, E_FAIL);
    EXPECT_EQ(role(0), REDUNDANCY_OUTLET_ROLE_NONE);
    EXPECT_EQ(role(1), REDUNDANCY_OUTLET_ROLE_BACKUP);
    EXPECT_EQ(file(1), "config-a");
    // By the time the load fails the outlet has been switched off and the files swapped, and
    // neither is undone. The single set belongs to this phase, since the two before it sent none.
    EXPECT_EQ(agent->sets().size(), 1u);
    // The update is sent for a completed failover, so the standby hears nothing of this one.
    EXPECT_TRUE(site->updates.empty());
    // Every activity ended.
    EXPECT_TRUE(sink->wait_for("activity 1 0"));
    REDUNDANCY_OUTLET_INFO info{};
    outlets[1]->GetInfo(&info);
    EXPECT_EQ(info.Activity, REDUNDANCY_ACTIVITY_IDLE);
    // GetInfo returns references inside the settings, and the caller has to give them back.
    if (info.Settings.Group)
        info.Settings.Group->Release();
    if (info.Settings.Device)
        info.Settings.Device->Release();
}

TEST_F(failover_test, disabled_or_standby_a_fault_fires_only_the_status_event) {
    ASSERT_EQ(manager->SetEnabled(FALSE), S_OK);
    equipment->fault(u"a");
    EXPECT_TRUE(sink->wait_for("status 0 unit:a"));
    // Redundancy is enabled again before the manager is deactivated, so the second fault is held
    // back by the standby state alone. The checks after it cover both faults.
    ASSERT_EQ(manager->SetEnabled(TRUE), S_OK);
    ASSERT_EQ(manager->Deactivate(SERVICE_DEACTIVATE_MANUAL_SWITCH), S_OK);
    equipment->fault(u"a");
    EXPECT_EQ(role(0), REDUNDANCY_OUTLET_ROLE_PRIMARY);
    EXPECT_TRUE(units[0]->calls().empty());
    EXPECT_TRUE(failures().empty());
    // Unknown devices and null pointers: S_OK, nothing.
    com_ptr<IMoniker> stranger;
    make_unit_moniker(u"z", stranger.put());
    EXPECT_EQ(manager->OnFaultDetected(static_cast<IPersist*>(equipment.get()), stranger.get()), S_OK);
    EXPECT_EQ(manager->OnFaultDetected(nullptr, stranger.get()), S_OK);
    EXPECT_EQ(manager->OnFaultDetected(static_cast<IPersist*>(equipment.get()), nullptr), S_OK);
}

TEST_F(failover_test, the_standby_applies_the_update_to_files_and_roles_only) {
    ASSERT_EQ(manager->Deactivate(SERVICE_DEACTIVATE_MANUAL_SWITCH), S_OK);
    std::vector<BYTE> short_record = le({strip_address(), 0, strip_address()});
    EXPECT_EQ(manager->ApplyRedundantUpdate(12, short_record.data()), S_OK);
    std::vector<BYTE> stranger = le({0x0A000001, 0, strip_address(), 1});
    EXPECT_EQ(manager->ApplyRedundantUpdate(16, stranger.data()), S_OK);
    EXPECT_EQ(role(0), REDUNDANCY_OUTLET_ROLE_PRIMARY);
    EXPECT_EQ(file(0), "config-a");

    // The record names the failed outlet and then the spare, each as strip address and port: here
    // port 0 and port 1 of the same strip.
    std::vector<BYTE> record = le({strip_address(), 0, strip_address(), 1});
    EXPECT_EQ(manager->ApplyRedundantUpdate(16, record.data()), S_OK);
    EXPECT_EQ(role(0), REDUNDANCY_OUTLET_ROLE_NONE);
    EXPECT_EQ(role(1), REDUNDANCY_OUTLET_ROLE_PRIMARY);
    EXPECT_EQ(file(1), "config-a");
    EXPECT_EQ(file(0), "");
    EXPECT_TRUE(agent->sets().empty());
    EXPECT_TRUE(units[0]->calls().empty());
    EXPECT_TRUE(units[1]->calls().empty());
}

TEST_F(failover_test, configuration_backup_and_restore_of_an_outlet) {
    units[2]->configuration = "config-c";
    // Port 2 has no file yet, so the restore fails before it reaches the unit. The call list
    // checked below holds just the load of the later restore.
    EXPECT_EQ(outlets[2]->RestoreConfiguration(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(outlets[2]->BackupConfiguration(), S_OK);
    EXPECT_EQ(file(2), "config-c");
    EXPECT_EQ(outlets[2]->RestoreConfiguration(), S_OK);
    EXPECT_EQ(units[2]->calls(), (std::vector<std::string>{"load config-c"}));
    EXPECT_TRUE(sink->wait_for("activity 2 1"));
    EXPECT_TRUE(sink->wait_for("activity 2 2"));
    // An activity conflict names both activities.
    {
        sparehold::module_guard lock;
        static_cast<sparehold::COutlet*>(outlets[2].get())->m_activity = REDUNDANCY_ACTIVITY_BACKUP;
    }
    EXPECT_EQ(outlets[2]->SetPower(TRUE), DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), "The outlet cannot start 'Enabling Power' while 'Backup' is running.");
    {
        sparehold::module_guard lock;
        // Back to idle, so that the next SetPower fails for the missing strip and not for the
        // activity conflict.
        static_cast<sparehold::COutlet*>(outlets[2].get())->m_activity = REDUNDANCY_ACTIVITY_IDLE;
    }
    // An outlet whose strip is gone cannot switch.
    EXPECT_EQ(strip->Destroy(), S_OK);
    EXPECT_EQ(outlets[2]->SetPower(TRUE), DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), "Power strip type not set!");
}

} // namespace
} // namespace sparehold_test
