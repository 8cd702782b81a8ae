// Modems placed through the real server: the test module BandwidthTestModems plays a modem driver, a client
// builds a satellite with an antenna and its converters, the test module inserts its fake modems into the
// converters (bound by their bw: monikers in the server), and a client reads the carriers and links their
// states make; a new state moves them, and a restart places the modems again from the stored site lists.
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

// Root of the test modems' settings and answers below HKLM. The tests talk to the fake driver
// through it: they write modem states and placements here and read back the Placed values.
const std::u16string modems_key = u"Software\\Tarnwick\\KRX\\3.0\\BandwidthTestModems";

// Opens the key or creates it along with missing parents, then writes one number. The ASSERT ends
// just this helper, so a caller that doesn't check for fatal failures carries on after it.
void set_number(const std::u16string& key, const char16_t* name, DWORD type, std::uint64_t value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    // A REG_QWORD is written from the full eight bytes of value. Other types take this copy, so
    // four bytes are stored and the upper half of value is dropped.
    const DWORD low = static_cast<DWORD>(value);
    RegSetValueExW(handle, name, 0, type,
                   type == REG_QWORD ? reinterpret_cast<const BYTE*>(&value)
                                     : reinterpret_cast<const BYTE*>(&low),
                   type == REG_QWORD ? 8 : 4);
    RegCloseKey(handle);
}

void set_text(const std::u16string& key, const char16_t* name, const std::string& text) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    // Each char becomes one UTF-16 unit by its value, which is right for ASCII alone. The
    // monikers, ranges and words passed here must stay within that.
    const std::u16string wide(text.begin(), text.end());
    // The size counts bytes and includes the terminator, which dump_layout takes off again: "link"
    // is stored as (4 + 1) * 2 = 10 bytes.
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * 2));
    RegCloseKey(handle);
}

// Returns false while the key or the value is missing, so wait_until can poll with it until an
// answer turns up. If the key can't be opened, value keeps what the caller put in it.
bool read_dword(const std::u16string& key, const char16_t* name, DWORD& value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof value;
    DWORD type = 0;
    const bool read = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                       &size) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return read;
}

// A modem's state at IF 70 MHz plus offset: on the air (modulator) or tuned with an Eb/No (demodulator).
void set_modem(const char16_t* list, unsigned number, std::int64_t offset, DWORD bandwidth, DWORD ebno) {
    // The modem's number becomes a single character, so it must be 0 to 9: number 1 in Modulators
    // gives the key ending in Modulators\1.
    const std::u16string key = modems_key + u"\\" + list + u"\\" + static_cast<char16_t>(u'0' + number);
    // The first letter of the list name decides the kind, so list must be spelled like the keys,
    // Modulators or Demodulators. For a modulator the ebno argument is ignored.
    const bool modulator = list[0] == u'M';
    // These are separate registry writes, so a module watching the key can act between any two of
    // them. Tests that change a running modem must wait for the final state and put up with the
    // ones in between.
    set_number(key, u"Frequency", REG_QWORD, static_cast<std::uint64_t>(70000000 + offset));
    set_number(key, u"Bandwidth", REG_DWORD, bandwidth);
    set_number(key, u"LimitBase", REG_QWORD, 50000000);
    set_number(key, u"LimitTop", REG_QWORD, 90000000);
    if (modulator) {
        set_number(key, u"Enable", REG_DWORD, 1);
        set_number(key, u"Validity", REG_DWORD, 0x13);
    } else {
        set_number(key, u"EbN0", REG_DWORD, ebno);
        set_number(key, u"Validity", REG_DWORD, 0x63);
    }
}

// Each test starts from an installed server with its modules registered and four modem states in
// the registry, but with no server process running. The tests start and stop the server themselves
// because the restart is part of what they check.
class sites_in_server : public server_fixture {
protected:
    // The order counts: the base fixture and install path come first, then the libraries, the
    // service and the modules. A fatal failure inside a helper returns from that helper alone,
    // hence ASSERT_NO_FATAL_FAILURE around the calls.
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(register_libraries({"KRX.ps.so", "RYN.ps.so", "bandwidth-proxy.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        // The event log, the bandwidth module and the test modems only.
        std::string registered;
        ASSERT_NO_FATAL_FAILURE(
            register_modules(build_module_rows({"Tallog", "Bandwidth", "BandwidthTestModems"}), &registered));
        // Looking for the module's name in the registration output makes a missing test module
        // fail here with that output, rather than later as a placement that is never answered.
        ASSERT_NE(registered.find("Registering the service BandwidthTestModems"), std::string::npos)
            << registered;
        // Two modulators 1 Hz apart and two demodulators on the first one's carrier.
        set_modem(u"Modulators", 0, 0, 2000000, 0);
        // Offset 1 puts this modulator at IF 70000001 Hz. The up converter maps 70 MHz to 14 GHz,
        // so its carrier is expected at 14000000001 Hz, apart from the first one at 14000000000
        // Hz.
        set_modem(u"Modulators", 1, 1, 1000000, 0);
        // The down converter maps 70 MHz to 11.7 GHz and the satellite translates by 2.3 GHz. 11.7
        // + 2.3 = 14 GHz, so both demodulators land on the first modulator's carrier.
        set_modem(u"Demodulators", 0, 0, 2000000, 900);
        set_modem(u"Demodulators", 1, 0, 2000000, 1100);
    }

    // Runs one command in a separate client process and returns its exit code and output. Nothing
    // carries over between calls inside the client, so what a later call sees comes from the
    // server.
    krx::testing::program_result client(const std::string& command) {
        return krx::testing::run_program("bandwidth_client", {"ryn:\\\\localhost", command}, {},
                                         environment());
    }
};

// The module key below HKLM, depth first with sub-keys and values in the store's enumeration order: a line
// "<path>" per key and "<path> <name> <type> <data>" per value (texts and the bytes of binary values as
// text, numbers in decimal).
void dump_layout(HKEY parent, const std::u16string& sub, const std::string& path,
                 std::vector<std::string>& out) {
    HKEY key = nullptr;
    // A key that can't be opened adds no line, so a missing module key gives an empty list and the
    // comparison with the expected layout fails.
    if (RegOpenKeyExW(parent, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    out.push_back(path);
    for (DWORD index = 0;; ++index) {
        // The length and size arguments go in as capacities and come back as actual lengths, so
        // they are set afresh on each pass. Any error ends the loop, so names must fit MAX_PATH
        // and data 2048 bytes.
        WCHAR name[MAX_PATH];
        DWORD length = MAX_PATH;
        BYTE data[2048];
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &length, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        // Texts and binary values are dumped with their contents. Any other type gives just its
        // type number, so a REG_DWORD would read "type 4".
        std::string text;
        // The stored size includes the terminator, which is left out here: "Dish" is 10 bytes, 5
        // units, 4 characters. A size of zero gives an empty text instead of wrapping below zero.
        if (type == REG_SZ)
            text = "REG_SZ " + krx::platform::to_utf8(std::u16string(reinterpret_cast<const char16_t*>(data),
                                                                     size / 2 ? size / 2 - 1 : 0));
        else if (type == REG_BINARY)
            text = "REG_BINARY " + std::string(reinterpret_cast<const char*>(data), size);
        else
            text = "type " + std::to_string(type);
        out.push_back(path + " " + krx::platform::to_utf8(name) + " " + text);
    }
    std::vector<std::u16string> subs;
    for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_PATH];
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subs.emplace_back(name);
    }
    // The children are opened relative to key, so it stays open until the recursion is done. The
    // root has an empty path and its children get no leading backslash: "Satellites", then
    // "Satellites\" and the number.
    for (const std::u16string& name : subs)
        dump_layout(key, name,
                    path.empty() ? krx::platform::to_utf8(name) : path + "\\" + krx::platform::to_utf8(name),
                    out);
    RegCloseKey(key);
}

// The text after the last comma, which the store uses as the object's key name: "bwtest:mod,1"
// gives "1". Without a comma rfind returns npos, npos + 1 wraps to 0 and the whole text comes
// back.
std::string number_of(const std::string& moniker) {
    return moniker.substr(moniker.rfind(',') + 1);
}

TEST_F(sites_in_server, fake_modems_placed_on_converters_make_carriers_and_links_a_client_sees) {
    auto server = start_ryn();
    // The client must not connect before the server has come up, and this line in its error output
    // is the sign.
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos;
    })) << server->err();
    // The test modems watch their key from their Start on, which the activation runs.
    const auto activated = client("activate");
    ASSERT_EQ(activated.out, "ok\n") << activated.err;
    krx::testing::program_result built;
    // The command is repeated until it exits with 0, and built then holds the output of the
    // successful run, whose monikers the placements need.
    ASSERT_TRUE(wait_until([&] {
        built = client("segment");
        return built.exit_code == 0;
    })) << built.err
        << server->err();
    const std::vector<std::string> lines = lines_of(built.out);
    ASSERT_EQ(lines.size(), 3u) << built.out;
    // Cuts the label off the front of the line, three characters here and five on the next, and
    // leaves the converter's bare moniker.
    const std::string up = lines[1].substr(3);
    const std::string down = lines[2].substr(5);
    const struct {
        const char16_t* name;
        std::string placement;
    } placements[] = {
        {u"m0", "mod,0 " + up},
        {u"m1", "mod,1 " + up},
        {u"d0", "demod,0 " + down},
        {u"d1", "demod,1 " + down},
    };
    // Writing a text here asks the module to insert one modem into one converter. It needs the
    // monikers from the segment, so it can't be done in SetUp.
    for (const auto& p : placements)
        set_text(modems_key + u"\\Placements", p.name, p.placement);
    for (const auto& p : placements) {
        // The module answers m0 in Placedm0 and so on, with 0 for success. The value's appearance
        // ends the wait. Its content is checked afterwards with EXPECT, so one refused placement
        // doesn't hide the results of the others.
        DWORD result = 1;
        const std::u16string name = std::u16string(u"Placed") + p.name;
        ASSERT_TRUE(wait_until([&] { return read_dword(modems_key, name.c_str(), result); }))
            << server->err()
            << krx::testing::run_program(
                   "krxreg", {"query", "HKLM\\Software\\Tarnwick\\KRX\\3.0\\BandwidthTestModems\\Placements"},
                   {}, environment())
                   .out;
        EXPECT_EQ(result, 0u) << p.placement;
    }
    // Read once without a wait: the carriers are expected to be complete as soon as the last
    // placement has been answered.
    krx::testing::program_result seen = client("carriers");
    ASSERT_EQ(seen.exit_code, 0) << seen.err;
    // A carrier line gives frequency, bandwidth, the lowest, mean and highest Eb/No, then the
    // numbers of modulators and demodulators. Readings of 900 and 1100 make 900/1000/1100. The
    // second carrier has no demodulator, so its readings are zero and it adds no link: 1 * 2 + 1 *
    // 0 = 2 links.
    EXPECT_EQ(lines_of(seen.out),
              (std::vector<std::string>{"carrier 14000000000 2000000 900/1000/1100 1 2",
                                        "carrier 14000000001 1000000 0/0/0 1 0", "links 1 2"}));

    // The second modulator retunes onto the first one's carrier, whose widest member it becomes. The fake
    // modem takes its frequency and its bandwidth as two changes, so the carrier may be seen between them.
    set_modem(u"Modulators", 1, 0, 3000000, 0);
    // With both modulators on one carrier, each pairs with each demodulator: 2 * 2 = 4 links. The
    // carrier at 14000000001 Hz must be gone, because the whole output is compared.
    const std::vector<std::string> retuned{"carrier 14000000000 3000000 900/1000/1100 2 2", "links 1 4"};
    EXPECT_TRUE(wait_until([&] {
        seen = client("carriers");
        return lines_of(seen.out) == retuned;
    })) << seen.out;

    // After a restart the stored site lists place the modems again: the same carrier and links come back.
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos;
    })) << server->err();
    ASSERT_EQ(client("activate").out, "ok\n");
    // Neither the segment command nor a placement is repeated after the restart, so a match can
    // come only from what was stored. The modem states in the registry are still the retuned ones,
    // hence the same expected lines.
    EXPECT_TRUE(wait_until([&] {
        seen = client("carriers");
        return lines_of(seen.out) == retuned;
    })) << seen.out
        << seen.err << server->err();
}

} // namespace

namespace {

// A whole segment through the real server: a satellite with an antenna, its converters and the fake modems
// placed on them, a transponder with a pool and two slots of the test module's allocator, and value and
// object properties on every kind of owner (links, which no method sets, written into the store by another
// writer). The stop's save leaves the stored layout below; after a restart everything comes back with the
// same ids, orders and fields, the sites attach again and the carriers and links are made again.
TEST_F(sites_in_server, a_whole_segment_comes_back_after_a_restart_in_the_stored_layout) {
    // Set before the server starts, since the slot placements below name allocator 0. The fixture
    // doesn't set it, so the other test runs without allocators.
    set_number(modems_key, u"Allocators", REG_DWORD, 1);
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos;
    })) << server->err();
    ASSERT_EQ(client("activate").out, "ok\n");
    krx::testing::program_result built;
    ASSERT_TRUE(wait_until([&] {
        built = client("segment");
        return built.exit_code == 0;
    })) << built.err
        << server->err();
    const std::vector<std::string> made = lines_of(built.out);
    ASSERT_EQ(made.size(), 3u) << built.out;
    const std::string satellite = made[0].substr(10);
    const std::string up = made[1].substr(3);
    const std::string down = made[2].substr(5);
    // Adds the transponder, its pool and the properties to the satellite just built, so it has to
    // follow the segment command.
    const auto furnished = client("furnish");
    ASSERT_EQ(furnished.exit_code, 0) << furnished.err << server->err();
    // Takes the first line of the output without its five-character label, up to the line break.
    const std::string pool = furnished.out.substr(5, furnished.out.find('\n') - 5);

    // The last two entries ask for slots by satellite and frequency range instead of by converter.
    // Both ranges lie apart inside the pool's 14.01 to 14.03 GHz, and one is committed while the
    // other is just reserved.
    const std::vector<std::pair<const char16_t*, std::string>> placements = {
        {u"m0", "mod,0 " + up},
        {u"m1", "mod,1 " + up},
        {u"d0", "demod,0 " + down},
        {u"d1", "demod,1 " + down},
        {u"s0", "slot,0 " + satellite + " 14010000000 14012000000 commit"},
        {u"s1", "slot,0 " + satellite + " 14020000000 14021000000 reserve"},
    };
    for (const auto& [name, placement] : placements)
        set_text(modems_key + u"\\Placements", name, placement);
    for (const auto& [name, placement] : placements) {
        DWORD result = 1;
        const std::u16string value = std::u16string(u"Placed") + name;
        ASSERT_TRUE(wait_until([&] { return read_dword(modems_key, value.c_str(), result); }))
            << server->err();
        EXPECT_EQ(result, 0u) << placement;
    }
    krx::testing::program_result carriers;
    const std::vector<std::string> expected_carriers = {"carrier 14000000000 2000000 900/1000/1100 1 2",
                                                        "carrier 14000000001 1000000 0/0/0 1 0", "links 1 2"};
    // An ASSERT, because the tree, the properties and the stored layout read next are worth
    // comparing only once the modems are in place.
    ASSERT_TRUE(wait_until([&] {
        carriers = client("carriers");
        return lines_of(carriers.out) == expected_carriers;
    })) << carriers.out
        << carriers.err;
    // This output is the reference for the restart: the same text, with ids and order, must come
    // back from the second server.
    const auto tree = client("tree");
    ASSERT_EQ(tree.exit_code, 0) << tree.err;
    const auto bags = client("all-bags");
    ASSERT_EQ(bags.exit_code, 0) << bags.err;
    const std::vector<std::string> objects = lines_of(tree.out);
    // The satellite, its transponder, the pool with its two slots, the antenna and its two converters.
    ASSERT_EQ(objects.size(), 8u) << tree.out;
    // The tree indents by depth, so the moniker starts after two characters for a transponder or
    // an antenna and after six for a slot, and ends at the next space. The fixed indexes rely on
    // the order given above.
    const std::string transponder = objects[1].substr(2, objects[1].find(' ', 2) - 2);
    const std::string committed = objects[3].substr(6, objects[3].find(' ', 6) - 6);
    const std::string reserved = objects[4].substr(6, objects[4].find(' ', 6) - 6);
    const std::string antenna = objects[5].substr(2, objects[5].find(' ', 2) - 2);
    // What follows a slot's moniker is its range and a state number: 2 for the committed slot, 1
    // for the reserved one.
    EXPECT_EQ(objects[3].substr(6 + committed.size()), " 14010000000-14012000000 2");
    EXPECT_EQ(objects[4].substr(6 + reserved.size()), " 14020000000-14021000000 1");
    // The value property of each owner holds that owner's own moniker, so properties mixed up
    // between owners would show. S_FALSE stands for a property the owner doesn't have. The order
    // matters, as entries 1 and 4 are replaced below.
    std::vector<std::string> expected_bags = {
        satellite + " value " + satellite + " link S_FALSE object S_OK",
        antenna + " value " + antenna + " link S_FALSE object S_FALSE",
        up + " value " + up + " link S_FALSE object S_OK",
        down + " value " + down + " link S_FALSE object S_FALSE",
        transponder + " value " + transponder + " link S_FALSE object S_FALSE",
        pool + " value " + pool + " link S_FALSE object S_FALSE",
    };
    EXPECT_EQ(lines_of(bags.out), expected_bags);

    server->signal(SIGTERM);
    // The save belongs to the stop, so the store may be read only after the process has exited.
    ASSERT_EQ(server->wait_exit(), 0) << server->err();

    // The stored layout: the key tree, the value names in write order, their types and text forms.
    const std::string value_guid = "{00000001-0000-0000-0000-000000000000}";
    const std::string link_guid = "{00000002-0000-0000-0000-000000000000}";
    const std::string object_guid = "{00000003-0000-0000-0000-000000000000}";
    const std::string object_kind = "object:{6C1E2A90-4B7D-4F35-9A2E-8D0C3B5F7E14}";
    // Each path extends its parent's with a collection name and the number from the object's
    // moniker, so the expected layout follows whatever ids the server gave out.
    const std::string s = "Satellites\\" + number_of(satellite);
    const std::string a = s + "\\Antennas\\" + number_of(antenna);
    const std::string d = a + "\\DownConverters\\" + number_of(down);
    const std::string u = a + "\\UpConverters\\" + number_of(up);
    const std::string t = s + "\\Transponders\\" + number_of(transponder);
    const std::string p = t + "\\Pools\\" + number_of(pool);
    // A property is stored in two places: its kind under Properties and its content under
    // Properties\Data, both named by the property's GUID.
    const auto value_only = [&](const std::string& key, const std::string& moniker) {
        return std::vector<std::string>{
            key + "\\Properties", key + "\\Properties " + value_guid + " REG_SZ value",
            key + "\\Properties\\Data", key + "\\Properties\\Data " + value_guid + " REG_BINARY " + moniker};
    };
    // Captured by reference, so turning it on later changes what with_link and expected_layout
    // return. One description thus serves both saves, before and after the links are added.
    bool links = false;
    const auto with_link = [&](const std::string& key, const std::string& moniker) {
        if (!links)
            return value_only(key, moniker);
        return std::vector<std::string>{key + "\\Properties",
                                        key + "\\Properties " + value_guid + " REG_SZ value",
                                        key + "\\Properties " + link_guid + " REG_SZ link",
                                        key + "\\Properties\\Data",
                                        key + "\\Properties\\Data " + value_guid + " REG_BINARY " + moniker,
                                        key + "\\Properties\\Data " + link_guid + " REG_SZ " + satellite};
    };
    // An object property has no entry under Data. Its state goes into a sub-key of Properties
    // named by its GUID, which enumerates after Data because "D" sorts before "{".
    const auto with_object = [&](const std::string& key, const std::string& moniker) {
        return std::vector<std::string>{key + "\\Properties",
                                        key + "\\Properties " + value_guid + " REG_SZ value",
                                        key + "\\Properties " + object_guid + " REG_SZ " + object_kind,
                                        key + "\\Properties\\Data",
                                        key + "\\Properties\\Data " + value_guid + " REG_BINARY " + moniker,
                                        key + "\\Properties\\" + object_guid,
                                        key + "\\Properties\\" + object_guid + " Text REG_SZ initial"};
    };
    // Built anew on each call so that it picks up the current links flag. The lines must match
    // dump_layout's order: a key's values first, then its sub-keys by name, each with everything
    // below it.
    const auto expected_layout = [&] {
        std::vector<std::string> expected = {
            "",
            "Satellites",
            s,
            s + " Name REG_SZ Segment bird",
            s + " Operator REG_SZ not specified",
            s + " Contact REG_SZ not specified",
            s + " TxRfCenter REG_SZ 14.25GHz",
            s + " Translation REG_SZ 2.3GHz",
            s + " OptimalFitThreshold REG_SZ 0Hz",
            s + " MinimumFragmentSize REG_SZ 0Hz",
            s + " Location REG_SZ 0:0'0\",0:0'0\"",
            s + "\\Antennas",
            a,
            a + " Name REG_SZ Dish",
            a + " Operator REG_SZ not specified",
            a + " Contact REG_SZ not specified",
            a + " RxGain REG_SZ 0dB",
            a + " Visibility REG_SZ 11GHz-15GHz",
            a + " BwRestriction REG_SZ ",
            a + "\\DownConverters",
            d,
            d + " Name REG_SZ Down",
            d + " Inversion REG_SZ Normal",
            d + " IfReference REG_SZ 70MHz",
            d + " RfReference REG_SZ 11.7GHz",
            d + " Bandwidth REG_SZ 72MHz",
            d + "\\Demodulators",
            d + "\\Demodulators 1 REG_SZ bwtest:demod,0",
            d + "\\Demodulators 2 REG_SZ bwtest:demod,1",
        };
        const auto append = [&expected](const std::vector<std::string>& more) {
            expected.insert(expected.end(), more.begin(), more.end());
        };
        append(value_only(d, down));
        // The antenna's properties stand between its two converter lists, since Properties sorts
        // after DownConverters and before UpConverters.
        append(with_link(a, antenna));
        append({a + "\\UpConverters", u, u + " Name REG_SZ Up", u + " Inversion REG_SZ Normal",
                u + " IfReference REG_SZ 70MHz", u + " RfReference REG_SZ 14GHz",
                u + " Bandwidth REG_SZ 72MHz", u + " PowerLimit REG_SZ 5dBm", u + "\\Modulators",
                u + "\\Modulators 1 REG_SZ bwtest:mod,0", u + "\\Modulators 2 REG_SZ bwtest:mod,1"});
        append(with_object(u, up));
        // For the same reason the satellite's properties come after everything under Antennas and
        // before Transponders.
        append(with_object(s, satellite));
        append({s + "\\Transponders", t, t + " Name REG_SZ Ku 1", t + " Range REG_SZ 14GHz-14.036GHz",
                t + " Translation REG_SZ 0Hz", t + " GainAttenuation REG_SZ 0dBm", t + "\\Pools", p,
                p + " Range REG_SZ 14.01GHz-14.03GHz"});
        append(value_only(p, pool));
        const std::string first_slot = p + "\\Slots\\" + number_of(committed);
        const std::string second_slot = p + "\\Slots\\" + number_of(reserved);
        // Sub-keys enumerate in name order.
        std::vector<std::string> slot_keys[] = {
            {first_slot, first_slot + " Range REG_SZ 14.01GHz-14.012GHz",
             first_slot + " Allocator REG_SZ bwtest:alloc,0", first_slot + " Allocation REG_SZ Committed"},
            {second_slot, second_slot + " Range REG_SZ 14.02GHz-14.021GHz",
             second_slot + " Allocator REG_SZ bwtest:alloc,0", second_slot + " Allocation REG_SZ Reserved"}};
        // Compared as text, like the key names: "10" comes before "9". The slots' ids aren't fixed
        // by the test, so either slot may come first.
        if (number_of(reserved) < number_of(committed))
            std::swap(slot_keys[0], slot_keys[1]);
        append({p + "\\Slots"});
        append(slot_keys[0]);
        append(slot_keys[1]);
        // Pools sorts before Properties, so the transponder's own properties close the list, after
        // the pool and its slots.
        append(with_link(t, transponder));
        return expected;
    };
    std::vector<std::string> layout;
    dump_layout(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth", "", layout);
    // Whole lists are compared, so an extra key or value fails the test just as a missing or
    // misplaced one does.
    EXPECT_EQ(layout, expected_layout());

    // Link properties to the satellite on the antenna and the transponder, as another writer stores them.
    for (const std::string& owner : {a, t}) {
        const std::u16string properties =
            u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth\\" + krx::platform::to_utf16(owner) + u"\\Properties";
        const std::u16string name = krx::platform::to_utf16(link_guid);
        set_text(properties, name.c_str(), "link");
        set_text(properties + u"\\Data", name.c_str(), satellite);
    }
    // Switched only after the first layout has been checked, because that save had no links. The
    // two expected property lines change along with it.
    links = true;
    expected_bags[1] = antenna + " value " + antenna + " link S_OK object S_FALSE";
    expected_bags[4] = transponder + " value " + transponder + " link S_OK object S_FALSE";

    server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos;
    })) << server->err();
    ASSERT_EQ(client("activate").out, "ok\n");
    // The modems must have attached again from the stored lists before the tree is compared, as
    // nothing is built, furnished or placed a second time.
    ASSERT_TRUE(wait_until([&] {
        carriers = client("carriers");
        return lines_of(carriers.out) == expected_carriers;
    })) << carriers.out
        << carriers.err << server->err();
    EXPECT_EQ(client("tree").out, tree.out);
    EXPECT_EQ(lines_of(client("all-bags").out), expected_bags);
    // A second stop saves what the new server loaded. The links appear in this layout only if they
    // survived both the load and the save.
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait_exit(), 0) << server->err();
    // A fresh list, because dump_layout appends to the one it is given.
    std::vector<std::string> again;
    dump_layout(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth", "", again);
    EXPECT_EQ(again, expected_layout());
}

} // namespace
