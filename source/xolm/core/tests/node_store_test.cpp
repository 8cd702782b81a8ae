/*
 * Exercises how nodes are kept in the registry: the save delayed by one second, the save of the
 * whole model, loading, and tolerance of keys that were edited or damaged. Changes are made under
 * model_guard, time is moved with the fixture's test clock, and the results are read straight from
 * the registry. The later tests dump the whole Nodes tree as text and compare what save_all leaves
 * with what deleting and saving all nodes gives. Tests that clear the tree rely on no other
 * process using it at the same time.
 */
#include "node_fixture.h"
#include "text_case.h"

#include <xolm/core/device_store.h>
#include <xolm/core/model_backup.h>

#include <modulekit/registry_key.h>
#include <win/error.h>

#include <krx/platform/registry_store.h>
#include <krx/testing/scratch.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>

using namespace std::chrono_literals;
using krx::registry::_key;
using tarnwick::node::object;
using tarnwick::node::qos_rule;
using tarnwick::node::route;
using xolm_test::message_of;

namespace {

// Ends in a backslash so that a node's name can be appended directly. Device, route and rule keys
// lie below the node's own.
const std::u16string nodes = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Nodes\\";

// An open that fails for whatever reason counts as absent. The handle is closed at once, so
// probing does not keep a key open.
bool key_exists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Waits for the key to appear.
bool appears(const std::u16string& path) {
    for (int i = 0; i < 6000; ++i) {
        if (key_exists(path))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::string text_value(const _key& key, const WCHAR* name) {
    std::u16string text;
    key.query_value(name, text);
    return krx::platform::to_utf8(text);
}

class xolm_node_store_test : public xolm_test::node_test {};

// The second change restarts the second. The name is set at 0 ms and the mask at 600 ms, so
// nothing may be stored at 1599 ms, though the first change is well over a second old, and the
// save comes at 1600 ms.
TEST_F(xolm_node_store_test, a_burst_of_changes_saves_once_a_second_after_the_last) {
    object* node = create('4', 0x0A000001);
    const std::u16string path = nodes + u"qx410l-10.0.0.1";
    {
        tarnwick::model_guard lock;
        node->set_name(u"first");
    }
    advance(600ms);
    {
        tarnwick::model_guard lock;
        node->set_subnet_mask(0xFFFFFF00);
    }
    advance(999ms);
    // Real time for the timer thread to act on the advance; without it a save made too early could
    // go unseen by the check below.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(key_exists(path));
    advance(1ms);
    ASSERT_TRUE(appears(path));
    EXPECT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
    _key key;
    key.open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ);
    EXPECT_EQ(text_value(key, u"Name"), "first");
    DWORD mask = 0;
    key.query_value(u"SubnetMask", mask);
    EXPECT_EQ(mask, 0xFFFFFF00u);
    // The mask change is the one reported event: neither the rename nor the save itself may add an
    // entry.
    EXPECT_EQ(m_log.take(), std::vector<std::string>{"subnet_changed"});

    // Once only: the key deleted by hand stays away.
    _key parent;
    parent.open(HKEY_LOCAL_MACHINE, nodes.c_str(), KEY_ALL_ACCESS);
    parent.delete_key(u"qx410l-10.0.0.1", true);
    // Well past a further second, so a timer that repeated would have written the key again.
    advance(5000ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(key_exists(path));
}

// The model's save stores every node at once and takes the place of the saves their changes scheduled,
// which would write the same again; a change after it schedules its own.
TEST_F(xolm_node_store_test, the_model_save_takes_the_place_of_the_scheduled_saves) {
    object* saved = create('4', 0x0A000011);
    const std::u16string saved_path = nodes + u"qx410l-10.0.0.17";
    {
        tarnwick::model_guard lock;
        saved->set_name(u"stored");
    }
    tarnwick::model_backup::save_all();
    // Checked without polling, because save_all has stored the node by the time it returns.
    ASSERT_TRUE(key_exists(saved_path));
    _key parent;
    parent.open(HKEY_LOCAL_MACHINE, nodes.c_str(), KEY_ALL_ACCESS);
    // With the key gone, a scheduled save that still ran would give itself away by writing it
    // again.
    parent.delete_key(u"qx410l-10.0.0.17", true);

    // A node changed later is saved a second after its change, after the dropped save would have come.
    advance(500ms);
    object* later = create('4', 0x0A000012);
    {
        tarnwick::model_guard lock;
        later->set_name(u"later");
    }
    // The clock now stands at 1500 ms. The dropped save would have been due at 1000 ms and the
    // later node's is due now, so waiting for the later key leaves the earlier one ample chance to
    // show up.
    advance(1000ms);
    ASSERT_TRUE(appears(nodes + u"qx410l-10.0.0.18"));
    EXPECT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
    EXPECT_FALSE(key_exists(saved_path));
}

// A save tick already queued when the node is removed must not write the deleted key back.
TEST_F(xolm_node_store_test, a_save_queued_before_the_removal_writes_nothing) {
    object* node = nullptr;
    {
        tarnwick::model_guard lock;
        // Created directly and not through the fixture, whose list would have TearDown remove the
        // node a second time.
        node = object::create({'4', 0x0A000009}, 1);
        node->set_name(u"late");
    }
    // Empties the queue first, so that an outstanding event seen below comes from the clock being
    // advanced.
    ASSERT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
    {
        // Held from the advance to the removal. The test relies on the queued save waiting for
        // this lock, so that it runs after the node is gone; releasing it in between would let the
        // save go first.
        tarnwick::model_guard lock;
        advance(1000ms);
        // Polls until the timer thread has queued its event, since advance returns before that.
        for (int i = 0; i < 60000 && tarnwick::outstanding_events() == 0; ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_GT(tarnwick::outstanding_events(), 0);
        node->remove();
    }
    ASSERT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
    EXPECT_FALSE(key_exists(nodes + u"qx410l-10.0.0.9"));
}

// Saves one node with most of its settings changed from the start, checks the stored text, then
// loads the key into a second node and compares. Both the text form and the reading of it are
// covered, so a mistake made the same way in each does not cancel out.
TEST_F(xolm_node_store_test, a_saved_node_reads_back) {
    object* node = create('4', 0x0A000002);
    const route r1{true, 0x0A010000, 0xFFFF0000, 0x0A000001, 1, false, true, false};
    route r2{true, 0x0A020000, 0xFFFF0000, 0x0A000001, 2, false, false, false};
    const route r3{true, 0x0A030000, 0xFFFFFF00, 0x0A000002, 3, true, true, true};
    const qos_rule rule{true, 0x0A010100,          8, 0,     65535,  0x0A000000, 24,  5060,
                        5061, qos_rule::rtp_voice, 3, 64000, 128000, false,      true};
    r2.Enabled = false; // a removed route stays, disabled
    {
        tarnwick::model_guard lock;
        node->set_name(u"remote 2");
        node->set_subnet_mask(0xFFFF0000);
        node->set_flow_id(3);
        node->set_heartbeat_enabled(true);
        node->set_auto_home_state_timeout(60);
        node->set_qos_management(true);
        // Longer than the record's text can hold. It is cut so that position 15 is the terminating
        // zero, as checked on the copy below.
        node->set_version_text("version text that is too long");
        node->set_routes({r1, r2, r3});
        node->set_qos_rules({rule});
        node->devices().find(2)->set_name(u"demodulator");
        node->save();
    }
    const std::u16string path = nodes + u"qx410l-10.0.0.2";
    // This handle stays open and is loaded from further down, after two more saves. Those saves
    // must therefore write into the existing key and not replace it.
    _key key;
    key.open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ);
    _key routes;
    routes.open(key, u"Routes", KEY_READ);
    EXPECT_EQ(text_value(routes, u"2"), "false, 10.2.0.0, 255.255.0.0, 10.0.0.1, 2, false, false, false");
    _key device;
    // A device key is named by the device's number and its type, so device 2 is "2, 203".
    device.open(key, u"2, 203", KEY_READ);
    EXPECT_EQ(text_value(device, u"Name"), "demodulator");
    EXPECT_TRUE(key_exists(path + u"\\1, 202"));

    // As an operator's tool reads the store from another process.
    const auto exported = krx::testing::run_program(
        "krxreg", {"export", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL\\Nodes\\qx410l-10.0.0.2"});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    for (const char* line :
         {"[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\KRX\\3.0\\PEL\\Nodes\\qx410l-10.0.0.2\\2, "
          "203]\n\"Name\"=\"demodulator\"",
          "\\QosRules]\n\"1\"=\"true, 10.0.0.0/8, 0/65535, 10.1.1.0/24, 5060/5061, RTP Voice, 3, "
          "64Kbps/128Kbps, "
          "false, true\"\n",
          "\\Routes]\n\"1\"=\"true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 1, false, true, false\"\n"
          "\"2\"=\"false, 10.2.0.0, 255.255.0.0, 10.0.0.1, 2, false, false, false\"\n"
          "\"3\"=\"true, 10.3.0.0, 255.255.255.0, 10.0.0.2, 3, true, true, true\"\n"})
        EXPECT_NE(exported.out.find(line), std::string::npos) << line << "\nnot in:\n" << exported.out;

    // A route taken out leaves no stale value behind: the list is stored again as "1".."n".
    {
        tarnwick::model_guard lock;
        // Without r2, r3 moves up and is stored as "2". The blank line at the end of the expected
        // text shows that the old "3" is gone.
        node->restore_routes({r1, r3});
        node->save();
    }
    const auto after = krx::testing::run_program(
        "krxreg", {"export", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\PEL\\Nodes\\qx410l-10.0.0.2\\Routes"});
    ASSERT_EQ(after.exit_code, 0) << after.err;
    EXPECT_NE(
        after.out.find("\\Routes]\n\"1\"=\"true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 1, false, true, false\"\n"
                       "\"2\"=\"true, 10.3.0.0, 255.255.255.0, 10.0.0.2, 3, true, true, true\"\n\n"),
        std::string::npos)
        << after.out;
    {
        tarnwick::model_guard lock;
        // Puts the disabled route back, so that the copy loaded below is compared with all three.
        node->restore_routes({r1, r2, r3});
        node->save();
    }

    object* copy = create('4', 0x0A000003);
    {
        tarnwick::model_guard lock;
        copy->load(key);
    }
    EXPECT_EQ(copy->name(), u"remote 2");
    EXPECT_EQ(copy->subnet_mask(), 0xFFFF0000u);
    EXPECT_EQ(copy->flow_id(), 3u);
    EXPECT_TRUE(copy->heartbeat_enabled());
    EXPECT_EQ(copy->auto_home_state_timeout(), 60u);
    EXPECT_TRUE(copy->qos_management());
    // Left unset on the saved node, so the untouched default is seen to survive the round trip
    // too.
    EXPECT_FALSE(copy->unlock_alarm_mask());
    EXPECT_EQ(copy->version(), node->version());
    EXPECT_EQ(copy->version().text[15], 0);
    EXPECT_EQ(copy->routes(), (std::vector<route>{r1, r2, r3}));
    EXPECT_EQ(copy->qos_rules(), std::vector<qos_rule>{rule});
    EXPECT_EQ(copy->devices().find(2)->name(), u"demodulator");
    // Loading stores nothing back.
    advance(2000ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(key_exists(nodes + u"qx410l-10.0.0.3"));

    {
        tarnwick::model_guard lock;
        node->delete_key();
    }
    EXPECT_FALSE(key_exists(path));
}

// Tolerance ends where the node's own values begin: foreign device keys are passed over, while a
// version of the wrong size or a missing name makes the load throw.
TEST_F(xolm_node_store_test, load_tolerances) {
    object* node = create('9', 0x0A000004);
    {
        tarnwick::model_guard lock;
        node->set_name(u"before");
        node->save();
    }
    const std::u16string path = nodes + u"qx402i-10.0.0.4";
    _key key;
    key.open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_ALL_ACCESS);
    // Device keys that name no device of this node, or another type.
    for (const char16_t* name : {u"3, 205", u"2, 207", u"1,205"}) {
        _key device;
        device.create(key, name);
        // The full set of a modem's values, so that such a key is not passed over merely for being
        // incomplete.
        device.set_value(u"Name", u"stranger");
        device.set_value(u"Onchannel", DWORD{1});
        device.set_value(u"Channel", DWORD{1});
        device.set_value(u"Allocatable", DWORD{1});
    }
    key.set_value(u"Name", u"after");
    {
        tarnwick::model_guard lock;
        node->load(key);
    }
    EXPECT_EQ(node->name(), u"after");
    for (const tarnwick::device::object* d : node->devices().items())
        EXPECT_NE(d->name(), u"stranger");

    // A version of 23 bytes ends the load after the name was read; nothing is stored.
    const std::uint8_t short_version[23] = {};
    ASSERT_EQ(RegSetValueExW(key, u"Version", 0, REG_BINARY, short_version, 23), ERROR_SUCCESS);
    key.set_value(u"Name", u"changed");
    try {
        tarnwick::model_guard lock;
        node->load(key);
        ADD_FAILURE() << "a 23-byte version loaded";
    } catch (const error& e) {
        EXPECT_EQ(message_of(e), "size_mismatch");
    }
    // The key says "changed" by now, but the failed load leaves the node as it was: the name is
    // not assigned until the version has been read as well.
    EXPECT_EQ(node->name(), u"after");

    // The version is still 23 bytes long, yet the error names the missing value, so the name is
    // read first.
    RegDeleteValueW(key, u"Name");
    try {
        tarnwick::model_guard lock;
        node->load(key);
        ADD_FAILURE() << "a node without a name loaded";
    } catch (const error& e) {
        EXPECT_EQ(message_of(e), "Could not query value 'Name', because it was not found.");
    }
}

// Loads one device directly from a key written by hand. A missing FailureCount reads as 0, whereas
// one of the wrong type is an error.
TEST_F(xolm_node_store_test, failure_count_is_optional_but_typed) {
    object* node = create('9', 0x0A000005);
    tarnwick::device::object* device = node->devices().find(1);
    _key key;
    key.create(HKEY_LOCAL_MACHINE, (nodes + u"qx402i-10.0.0.5\\1, 205").c_str());
    key.set_value(u"Name", u"demodulator 1");
    key.set_value(u"Onchannel", DWORD{0});
    key.set_value(u"Channel", DWORD{5});
    key.set_value(u"Allocatable", DWORD{1});

    tarnwick::model_guard lock;
    auto* modem = dynamic_cast<tarnwick::device::modem::object*>(device);
    // Set to something other than 0, so that the load has to reset it rather than leave it alone.
    modem->FailureCount = 4;
    tarnwick::node::load_device(*device, key);
    EXPECT_EQ(modem->FailureCount, 0);
    EXPECT_EQ(modem->Channel, 5u);
    EXPECT_FALSE(modem->Onchannel);
    EXPECT_TRUE(modem->Allocatable);
    EXPECT_EQ(device->name(), u"demodulator 1");

    key.set_value(u"FailureCount", u"3");
    key.set_value(u"Channel", DWORD{6});
    try {
        tarnwick::node::load_device(*device, key);
        ADD_FAILURE() << "a REG_SZ FailureCount loaded";
    } catch (const error& e) {
        EXPECT_EQ(message_of(e), "The value 'FailureCount' had a bad value type.");
    }
    // Still 5 although the key now says 6: a device is changed only after its values have been
    // read without error.
    EXPECT_EQ(modem->Channel, 5u);
}

} // namespace

namespace {

// Writes a node key by hand: name, transponder, subnet mask and a 24-byte version unless told otherwise.
void write_node(const std::u16string& name, DWORD transponder, DWORD version_size = 24) {
    _key key;
    key.create(HKEY_LOCAL_MACHINE, (nodes + name).c_str());
    key.set_value(u"Name", name.c_str());
    key.set_value(u"Transponder", transponder);
    key.set_value(u"SubnetMask", DWORD{0xFFFFFF00});
    const std::uint8_t version[24] = {};
    ASSERT_EQ(RegSetValueExW(key, u"Version", 0, REG_BINARY, version, version_size), ERROR_SUCCESS);
}

TEST_F(xolm_node_store_test, loading_the_model_skips_the_nodes_that_do_not_load) {
    // Starts from an empty tree, so that load_all finds just the six keys written here.
    tarnwick::node::delete_all_keys();
    write_node(u"qx410l-10.0.1.1", 1);
    write_node(u"junk", 1);
    write_node(u"qx410l-10.0.1.2", 9);     // no transponder 9
    write_node(u"qx410l-10.0.1.3", 1, 23); // a version of 23 bytes
    write_node(u"qx404i-10.0.1.4", 7);
    write_node(u"rt3180-10.0.1.5", 1); // no node class
    m_log.take();

    std::vector<object*> loaded;
    {
        tarnwick::model_guard lock;
        loaded = tarnwick::node::load_all();
        std::vector<std::string> names;
        for (object* node : loaded)
            names.push_back(krx::platform::to_utf8(node->name()));
        // The order is that of the key names and not of the writing: qx404i was written after
        // qx410l but comes first.
        EXPECT_EQ(names, (std::vector<std::string>{"qx404i-10.0.1.4", "qx410l-10.0.1.1"}));
        EXPECT_EQ(object::count(), 2u);
        // Handed to the fixture so that TearDown removes them; load_all does not go through its
        // create.
        m_nodes.insert(m_nodes.end(), loaded.begin(), loaded.end());
    }
    // Receivers see every node that was announced and did not load go again.
    ASSERT_TRUE(tarnwick::wait_for_drained(xolm_test::long_wait));
    const std::vector<std::string> events = m_log.take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "node_added 1"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "node_added 7"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "node_removed 1"), 1);
    // Two nodes load, on networks 1 and 7. The one with the short version is announced on network
    // 1 and removed again, which makes three additions and one removal. The other three keys fail
    // before a node is announced and leave no event.
    EXPECT_EQ(events.size(), 4u);
    // The keys of the dropped nodes stay for the next load.
    EXPECT_TRUE(key_exists(nodes + u"qx410l-10.0.1.3"));
    tarnwick::node::delete_all_keys();
    EXPECT_FALSE(key_exists(nodes + u"qx410l-10.0.1.1"));
    // Clearing the tree takes the node keys and leaves the Nodes key itself.
    EXPECT_TRUE(key_exists(u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Nodes"));
}

} // namespace

namespace {

// Every key and value under the path, depth first in registry order, as text.
void dump_tree(HKEY parent, const std::u16string& path, std::string& out) {
    _key key;
    key.open(parent, path.c_str(), KEY_READ);
    out += "[" + krx::platform::to_utf8(path) + "]\n";
    for (DWORD index = 0;; ++index) {
        WCHAR name[KRX_REG_MAX_VALUE_NAME + 1];
        // Set anew for each value, because the call replaces it with the length of the name it
        // found; the same holds for size and for the key names below.
        DWORD length = KRX_REG_MAX_VALUE_NAME + 1;
        DWORD type = 0;
        BYTE data[1024];
        DWORD size = sizeof data;
        if (RegEnumValueW(key, index, name, &length, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        out += krx::platform::to_utf8(name) + "=" + std::to_string(type) + ":";
        for (DWORD i = 0; i < size; ++i)
            out += std::to_string(data[i]) + " ";
        out += "\n";
    }
    for (DWORD index = 0;; ++index) {
        WCHAR name[KRX_REG_MAX_KEY_NAME + 1];
        DWORD length = KRX_REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // The sub-key is opened relative to its parent, so its heading is the bare name. Its place
        // in the depth-first order tells which node it belongs to.
        dump_tree(key, name, out);
    }
}

std::string nodes_tree() {
    std::string out;
    // The trailing backslash is cut off to name the Nodes key itself.
    dump_tree(HKEY_LOCAL_MACHINE, nodes.substr(0, nodes.size() - 1), out);
    return out;
}

// What the model's save wrote before it kept unchanged nodes: every node key deleted, every node saved.
void rewrite_every_node() {
    tarnwick::model_guard lock;
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
    tarnwick::node::delete_all_keys();
    object::for_each([](object* n) { n->save(); });
    ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
}

// The cast to a reference throws std::bad_cast for a device that is not a modem, so a wrong number
// fails the test instead of going on with a null pointer.
tarnwick::device::modem::object& modem_of(object& n, std::uint32_t number) {
    return dynamic_cast<tarnwick::device::modem::object&>(*n.devices().find(number));
}

// The model's save writes only the nodes changed since their keys were written; the Nodes tree it leaves
// is the one a rewrite of every node gives, whatever changed and however the keys were written before.
TEST_F(xolm_node_store_test, the_model_save_stores_every_change_as_a_rewrite_of_every_node_would) {
    const route r1{true, 0x0A010000, 0xFFFF0000, 0x0A000001, 1, false, true, false};
    const route r2{true, 0x0A020000, 0xFFFF0000, 0x0A000001, 2, false, false, false};
    const qos_rule rule{true, 0x0A010100,          8, 0,     65535,  0x0A000000, 24,  5060,
                        5061, qos_rule::rtp_voice, 3, 64000, 128000, false,      true};
    using change = std::function<void(object&)>;
    // Each entry alters one stored item, so an item that the model's save fails to compare shows
    // up under its own name in the trace.
    const std::vector<std::pair<const char*, change>> changes = {
        {"nothing", [](object&) {}},
        {"name", [](object& n) { n.set_name(u"renamed"); }},
        {"subnet mask", [](object& n) { n.set_subnet_mask(0xFFFFF000); }},
        {"flow id", [](object& n) { n.set_flow_id(9); }},
        {"unlock alarm mask", [](object& n) { n.set_unlock_alarm_mask(true); }},
        {"heartbeat", [](object& n) { n.set_heartbeat_enabled(true); }},
        {"front panel lockout", [](object& n) { n.set_front_panel_lockout(true); }},
        {"auto home time-out", [](object& n) { n.set_auto_home_state_timeout(90); }},
        {"QoS management", [](object& n) { n.set_qos_management(true); }},
        {"version text", [](object& n) { n.set_version_text("2.1"); }},
        {"version byte after the text",
         [](object& n) {
             tarnwick::node::version_record version = n.version();
             // Alters the last byte of the text array, which the text "2.1" of the entry above
             // does not reach. Comparing the version as a string would miss it, but the stored
             // bytes differ.
             version.text.back() = 7;
             n.set_version(version);
         }},
        {"route taken out", [&](object& n) { n.restore_routes({r2}); }},
        {"route changed",
         [&](object& n) {
             route changed = r1;
             changed.Gateway = 0x0A000009;
             n.restore_routes({changed, r2});
         }},
        {"QoS rule taken out", [](object& n) { n.restore_qos_rules({}); }},
        {"device name", [](object& n) { n.devices().find(2)->set_name(u"other"); }},
        // Set in place, as the model's own code may, with no save scheduled.
        {"modem channel", [](object& n) { modem_of(n, 2).Channel = 11; }},
        {"modem failure count", [](object& n) { modem_of(n, 1).FailureCount = 4; }},
        {"modem on channel", [](object& n) { modem_of(n, 2).Onchannel = !modem_of(n, 2).Onchannel; }},
        {"modem allocatable", [](object& n) { modem_of(n, 1).Allocatable = !modem_of(n, 1).Allocatable; }},
    };
    // How the keys came to be before the change: read at start-up, or written by the model's save.
    for (const bool loaded : {true, false}) {
        for (const auto& [what, apply] : changes) {
            SCOPED_TRACE(std::string(what) + (loaded ? ", keys read at start-up" : ", keys saved"));
            tarnwick::node::delete_all_keys();
            object* first = create('4', 0x0A000021);
            // A second node that stays unchanged: its key must survive the save next to the
            // changed one.
            create('4', 0x0A000022);
            {
                tarnwick::model_guard lock;
                first->set_name(u"first");
                first->restore_routes({r1, r2});
                first->restore_qos_rules({rule});
            }
            tarnwick::model_backup::save_all();
            if (loaded) {
                tarnwick::model_guard lock;
                for (object* n : m_nodes)
                    n->discard();
                m_nodes = tarnwick::node::load_all();
                ASSERT_EQ(m_nodes.size(), 2u);
                first = m_nodes[0];
            }
            const std::string before = nodes_tree();
            {
                tarnwick::model_guard lock;
                apply(*first);
            }
            tarnwick::model_backup::save_all();
            // Dumped before the rewrite, which puts its own result in the same place.
            const std::string saved = nodes_tree();
            rewrite_every_node();
            EXPECT_EQ(saved, nodes_tree());
            // Without this the comparison above could pass with neither save storing the change.
            // The tree must differ from the one before in each case but "nothing".
            EXPECT_EQ(saved == before, std::string_view(what) == "nothing");
            tarnwick::model_guard lock;
            for (object* n : m_nodes)
                n->remove();
            // The nodes are gone, and TearDown must not find them here.
            m_nodes.clear();
        }
    }
}

// Node keys deleted or added behind the model's back, nodes that left it and keys read at start-up that
// differ from what a save writes: the model's save leaves the tree a rewrite of every node would. What a
// node's key held at start-up that the node does not write (a value, a sub-key, a device's value) stays.
TEST_F(xolm_node_store_test, the_model_save_mends_keys_that_differ_from_their_nodes) {
    using edit = std::function<void(std::vector<object*>&)>;
    // Applied after the nodes were loaded, so the model's picture of the store is out of date when
    // save_all runs.
    const std::vector<std::pair<const char*, edit>> edits = {
        {"key deleted by hand",
         [](std::vector<object*>&) {
             _key parent;
             parent.open(HKEY_LOCAL_MACHINE, nodes.c_str(), KEY_ALL_ACCESS);
             // The node itself is unchanged, so looking at its values alone would leave its key
             // missing.
             parent.delete_key(u"qx410l-10.0.0.33", true);
         }},
        {"node left the model, its key kept",
         [](std::vector<object*>& in_model) {
             tarnwick::model_guard lock;
             in_model[0]->discard();
             // Taken off the list as well, since check calls remove on what is left there. The key
             // it leaves behind has no node, and the model's save has to drop it.
             in_model.erase(in_model.begin());
         }},
        {"key of no node", [](std::vector<object*>&) { write_node(u"qx410l-10.0.0.99", 1); }},
        // A node's own save writes over its key and leaves what a rewrite would drop.
        {"delayed save over a value more",
         [](std::vector<object*>& in_model) {
             {
                 _key node;
                 node.open(HKEY_LOCAL_MACHINE, (nodes + u"qx410l-10.0.0.33").c_str(), KEY_ALL_ACCESS);
                 node.set_value(u"Stray", DWORD{1});
             }
             // What the save timer runs, in its own transaction.
             tarnwick::model_guard lock;
             in_model[0]->set_name(u"timed");
             // This save leaves "Stray" in place. The value came after the load, so save_all must
             // still remove it although the node was stored a moment ago.
             in_model[0]->save();
         }},
    };
    // Read before the edit, as at start-up; or with the store edited before the start-up.
    using stray = std::function<void()>;
    // Run while no node is in the model, between the discard and load_all, so the edited keys are
    // what the nodes start from. Both nodes must still load afterwards.
    const std::vector<std::pair<const char*, stray>> before_load = {
        {"a value more",
         [] {
             _key node;
             node.open(HKEY_LOCAL_MACHINE, (nodes + u"qx410l-10.0.0.33").c_str(), KEY_ALL_ACCESS);
             node.set_value(u"Stray", DWORD{1});
         }},
        {"a sub-key more",
         [] {
             _key node;
             node.create(HKEY_LOCAL_MACHINE, (nodes + u"qx410l-10.0.0.33\\Stray").c_str());
         }},
        {"a flag of 2",
         [] {
             _key node;
             node.open(HKEY_LOCAL_MACHINE, (nodes + u"qx410l-10.0.0.33").c_str(), KEY_ALL_ACCESS);
             node.set_value(u"QosManagement", DWORD{2});
         }},
        {"a missing flow id",
         [] {
             _key node;
             node.open(HKEY_LOCAL_MACHINE, (nodes + u"qx410l-10.0.0.33").c_str(), KEY_ALL_ACCESS);
             ASSERT_EQ(RegDeleteValueW(node, u"FlowID"), ERROR_SUCCESS);
         }},
        {"a QoS rule that does not read",
         [] {
             _key rules;
             // create also serves when the key is not there yet, as no rules were given to this
             // node.
             rules.create(HKEY_LOCAL_MACHINE, (nodes + u"qx410l-10.0.0.33\\QosRules").c_str());
             rules.set_value(u"1", u"not a rule");
         }},
        {"a device value more",
         [] {
             _key device;
             device.open(HKEY_LOCAL_MACHINE, (nodes + u"qx410l-10.0.0.33\\1, 202").c_str(), KEY_ALL_ACCESS);
             device.set_value(u"Stray", DWORD{1});
         }},
        {"a device key spelled otherwise",
         [] {
             _key node;
             node.open(HKEY_LOCAL_MACHINE, (nodes + u"qx410l-10.0.0.33").c_str(), KEY_ALL_ACCESS);
             // The properly spelled key goes first, so that the odd one is the sole key for this
             // device.
             node.delete_key(u"1, 202", true);
             _key device;
             device.create(node, u"01, 202");
             device.set_value(u"Name", u"odd");
         }},
    };
    const auto start = [&](const stray& before) {
        tarnwick::node::delete_all_keys();
        create('4', 0x0A000021);
        create('4', 0x0A000022);
        {
            tarnwick::model_guard lock;
            m_nodes[0]->restore_routes({{true, 0x0A010000, 0xFFFF0000, 0x0A000001, 1, false, true, false}});
        }
        tarnwick::model_backup::save_all();
        {
            tarnwick::model_guard lock;
            for (object* n : m_nodes)
                n->discard();
            m_nodes.clear();
        }
        // Called without the guard and with no nodes left; a null function means the store is
        // loaded as it was saved.
        if (before)
            before();
        tarnwick::model_guard lock;
        m_nodes = tarnwick::node::load_all();
    };
    // The parts of the start-up's keys that stay as they were stored: a value "Stray" (1) of the key, or the
    // key itself.
    const std::map<std::string, std::pair<std::u16string, bool>> stays = {
        {"a value more", {u"qx410l-10.0.0.33", true}},
        {"a sub-key more", {u"qx410l-10.0.0.33\\Stray", false}},
        {"a device value more", {u"qx410l-10.0.0.33\\1, 202", true}},
    };
    // The rewrite starts from deleted keys, so extra values from the start-up are in its tree only
    // if the nodes themselves kept them when they were loaded. The nodes are removed at the end to
    // make room for the next start.
    const auto check = [&] {
        tarnwick::model_backup::save_all();
        const std::string saved = nodes_tree();
        rewrite_every_node();
        EXPECT_EQ(saved, nodes_tree());
        tarnwick::model_guard lock;
        for (object* n : m_nodes)
            n->remove();
        m_nodes.clear();
    };
    for (const auto& [what, apply] : edits) {
        SCOPED_TRACE(what);
        start(nullptr);
        ASSERT_EQ(m_nodes.size(), 2u);
        apply(m_nodes);
        check();
    }
    for (const auto& [what, before] : before_load) {
        SCOPED_TRACE(what);
        start(before);
        // An edit that kept its node from loading would leave one node here, and the comparison
        // would then say nothing about mending.
        ASSERT_EQ(m_nodes.size(), 2u);
        if (const auto kept = stays.find(what); kept != stays.end()) {
            // Looked at apart from check, whose comparison would also hold if the save and the
            // rewrite both dropped the extra part.
            tarnwick::model_backup::save_all();
            const auto& [path, value] = kept->second;
            _key key;
            EXPECT_NO_THROW(key.open(HKEY_LOCAL_MACHINE, (nodes + path).c_str(), KEY_READ));
            DWORD stray = 0;
            if (value)
                EXPECT_NO_THROW(key.query_value(u"Stray", stray));
            // For the sub-key the opening above is the whole test; no value is read, and stray
            // keeps its 0.
            EXPECT_EQ(stray, value ? 1u : 0u);
        }
        check();
    }
}

} // namespace
