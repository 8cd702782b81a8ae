// The server's property sheet over an in-process server, the fake backend playing the user: the reads of
// Revert, the three pages and the two dialogs, and the data written back in one WriteData.
#include "plugin_fakes.h"

#include <panekit/testing/sheet.h>
#include <krx/ui/backend.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ryn_ui_testing;
using krx::com::com_ptr;
using namespace std::chrono_literals;

// The ids of ryn_ui.krc's pages and dialogs.
constexpr int IDC_STATUS_LOCAL = 1019, IDC_STATUS_UPTIME = 1020, IDC_STATUS_VERSION = 1026;
constexpr int IDC_ENABLED = 1015, IDC_AUTO_ACTIVATE = 1024, IDC_AUTO_SYNCHRONIZE = 1038, IDC_SYNC_TIME = 1037;
// Control ids are unique within one window, not over the whole sheet: 204 is the retry delay here
// and the port of the trap dialog below. An id therefore has to be looked up in the right page or
// dialog.
constexpr int IDC_RETRY_DELAY = 204, IDC_RETRY_COUNT = 1021, IDC_FAILOVER_TIME = 1023, IDC_PRIORITY = 205;
// IDC_MODIFY and IDC_REMOVE exist on both the redundancy page and the traps page; the window
// passed along with them decides which list is acted on.
constexpr int IDC_PEERS = 1025, IDC_ADD_PEER = 1003, IDC_MODIFY = 206, IDC_REMOVE = 1007;
constexpr int IDC_TRAPS = 209, IDC_INSERT_TRAP = 1008;
constexpr int IDC_SERVER_ADDRESS = 1029, IDC_TRAP_ADDRESS = 201, IDC_TRAP_COMMUNITY = 203,
              IDC_TRAP_PORT = 204;

using rows = std::vector<std::vector<std::u16string>>;

// Puts a known record into the fake server before each test and runs the sheet through show(), so
// that a test can compare the page texts and server->writes with the values set in SetUp.
class ryn_ui_properties : public ryn_ui_server_node {
protected:
    // The zone is set before the base SetUp runs, so nothing made there sees the machine's own
    // zone. A POSIX TZ offset is what is added to local time to reach UTC, hence the minus sign
    // for a zone east of it.
    void SetUp() override {
        // A zone an hour east of UTC without daylight saving.
        const char* zone = std::getenv("TZ");
        // Copied into a string, because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        saved_zone = zone ? zone : "";
        // Tells an unset TZ from an empty one; saved_zone is empty in both cases.
        had_zone = zone != nullptr;
        ::setenv("TZ", "XST-1", 1);
        ::tzset();
        ryn_ui_server_node::SetUp();
        fake_server::record& r = server->stored;
        r.redundancy.Enabled = 1;
        // The one switch that is off, so a check box tied to the wrong field shows up in the page
        // test.
        r.redundancy.AutoActivate = 0;
        r.redundancy.AutoSynchronize = 1;
        r.redundancy.Priority = 7;
        r.redundancy.RetryCount = 3;
        // Milliseconds: the page shows 2000 as "2sec".
        r.redundancy.RetryDelay = 2000;
        // The hour and minute are stored in UTC, so 02:30 here appears as 03:30 in the picker.
        r.redundancy.SyncHour = 2;
        r.redundancy.SyncMinute = 30;
        r.addresses = {0x0A000002, 0xC0A80105};
        r.traps = {{0x0A000001, 162, u"public"}, {0xAC100001, 1162, u"ops"}};
        // Hundredths of a second: 8640100 is 86401 seconds, which is one day and one second.
        server->up_time = 8640100;
    }
    void TearDown() override {
        // A TZ that was not set has to be removed again, since an empty value is not the same as
        // none. The tzset after it makes the C library take up the restored zone for later tests.
        if (had_zone)
            ::setenv("TZ", saved_zone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // Asks the node for a new properties object on each call, so edits don't carry over from one
    // sheet to the next. The check is an EXPECT because ASSERT macros can't be used in a function
    // that returns a value.
    com_ptr<ui::IObjectProperties> properties() {
        com_ptr<ui::IObjectProperties> made;
        EXPECT_EQ(
            node.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, made.put()),
            S_OK);
        return made;
    }

    // Reverts, shows the three pages with the user's part played by play, and applies when the sheet
    // closed by OK with a change, as the host does.
    HRESULT show(const std::function<void(HWND sheet)>& play) {
        com_ptr<ui::IObjectProperties> p = properties();
        HRESULT hr = p->Revert();
        // With nothing read there is nothing to show, so the play is not run and the caller gets
        // the error of Revert.
        if (FAILED(hr))
            return hr;
        // The play runs inside this call, while the sheet is open. A failed ASSERT in a play
        // leaves just that lambda, not the test. hr enters with the result of Revert and is handed
        // over by address for the outcome of the sheet.
        panekit::testing::run_sheet(ui, p.get(), play,
                                    {.caption = u"GROUNDSTATION Properties", .pages = 3, .whole_sheet = true},
                                    &hr);
        return hr;
    }

    // Selecting comes before the lookup, as a property sheet normally creates a page's window when
    // it is first selected. Selecting also leaves the current page, which is refused while a field
    // there does not read.
    HWND page(HWND sheet, int index) {
        EXPECT_TRUE(krx::ui::select_page(sheet, index));
        return krx::ui::sheet_page(sheet, index);
    }

    // Checks the latest help call alone: a text popup with this text, centred on the field and 4
    // pixels below it. For a field from 100 to 180 across with its bottom at 50, the point is
    // (140, 54).
    bool popup_under(HWND dialog, int id, const std::u16string& text) {
        // back() on an empty list is undefined, so no popup at all simply counts as a mismatch.
        if (ui.help.empty())
            return false;
        const auto& shown = ui.help.back();
        RECT rect{};
        GetWindowRect(GetDlgItem(dialog, id), &rect);
        return shown.command == HH_DISPLAY_TEXT_POPUP && shown.text == text &&
               shown.popup.pt.x == (rect.left + rect.right) / 2 && shown.popup.pt.y == rect.bottom + 4;
    }

    std::string saved_zone;
    bool had_zone = false;
};

TEST_F(ryn_ui_properties, revert_reads_status_data_and_up_time_and_stops_at_the_first_failure) {
    com_ptr<ui::IObjectProperties> p = properties();
    // Drops any calls logged while the object was made, so the comparison below covers Revert
    // alone.
    server->log.clear();
    EXPECT_EQ(p->Revert(), S_OK);
    EXPECT_EQ(server->log, (std::vector<std::string>{"ReadStatus", "ReadData", "GetSystemUpTime"}));
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    HPROPSHEETPAGE pages[3] = {};
    // One fewer than the three pages, so GetPages has to refuse. The array itself has room for
    // three.
    UINT count = 2;
    EXPECT_EQ(p->GetPages(&count, pages), E_UNEXPECTED);

    server->log.clear();
    // The status read still succeeds and the data read fails, so the up time is not asked for and
    // the error comes back unchanged.
    server->data_answer = unreachable;
    EXPECT_EQ(p->Revert(), unreachable);
    EXPECT_EQ(server->log, (std::vector<std::string>{"ReadStatus", "ReadData"}));
}

TEST_F(ryn_ui_properties, the_pages_show_the_servers_settings_and_ok_writes_them_back_once) {
    server->stored.redundancy.Priority = 7;
    ASSERT_EQ(show([&](HWND sheet) {
                  HWND status = krx::ui::sheet_page(sheet, 0);
                  ASSERT_NE(status, nullptr);
                  EXPECT_EQ(ui.text(status, IDC_STATUS_UPTIME), u"1 days, 0 hours, 0 minutes, 1 seconds");
                  EXPECT_EQ(ui.text(status, IDC_STATUS_VERSION), u"3.0.0.1");
                  EXPECT_EQ(ui.text(status, IDC_STATUS_LOCAL), u"Standby");

                  HWND redundancy = page(sheet, 1);
                  ASSERT_NE(redundancy, nullptr);
                  EXPECT_EQ(ui.text(redundancy, IDC_PRIORITY), u"7");
                  EXPECT_EQ(ui.text(redundancy, IDC_RETRY_DELAY), u"2sec");
                  EXPECT_EQ(ui.text(redundancy, IDC_RETRY_COUNT), u"3");
                  // Twice the delay times the count: 2 * 2sec * 3 = 12sec.
                  EXPECT_EQ(ui.text(redundancy, IDC_FAILOVER_TIME), u"12sec");
                  EXPECT_EQ(ui.check(redundancy, IDC_ENABLED), static_cast<UINT>(BST_CHECKED));
                  EXPECT_EQ(ui.check(redundancy, IDC_AUTO_ACTIVATE), static_cast<UINT>(BST_UNCHECKED));
                  EXPECT_EQ(ui.check(redundancy, IDC_AUTO_SYNCHRONIZE), static_cast<UINT>(BST_CHECKED));
                  const SYSTEMTIME daily = ui.picked(redundancy, IDC_SYNC_TIME);
                  EXPECT_EQ(daily.wHour, 3) << "02:30 UTC an hour east";
                  EXPECT_EQ(daily.wMinute, 30);
                  EXPECT_EQ(daily.wSecond, 0);
                  EXPECT_EQ(ui.rows(redundancy, IDC_PEERS), (rows{{u"10.0.0.2"}, {u"192.168.1.5"}}));
                  EXPECT_EQ(ui.columns(redundancy, IDC_PEERS), std::vector<std::u16string>{u"Address"});
                  EXPECT_FALSE(krx::ui::sheet_changed(sheet)) << "filling is no change";

                  HWND traps = page(sheet, 2);
                  ASSERT_NE(traps, nullptr);
                  EXPECT_EQ(ui.rows(traps, IDC_TRAPS),
                            (rows{{u"10.0.0.1", u"162", u"public"}, {u"172.16.0.1", u"1162", u"ops"}}));
                  EXPECT_EQ(ui.columns(traps, IDC_TRAPS),
                            (std::vector<std::u16string>{u"Address", u"Port", u"Community"}));

                  // Edits on two pages.
                  page(sheet, 1);
                  // Starts from the time the picker gave, so the date part stays valid and the
                  // seconds stay 0.
                  SYSTEMTIME later = daily;
                  later.wHour = 4;
                  later.wMinute = 45;
                  ui.pick(redundancy, IDC_SYNC_TIME, later);
                  EXPECT_TRUE(krx::ui::sheet_changed(sheet)) << "a picked time is a change";
                  ui.type(redundancy, IDC_PRIORITY, u"9");
                  ui.click(redundancy, IDC_AUTO_ACTIVATE);
                  // Leaving the redundancy page makes it read its fields, so the values typed
                  // above must be readable for this to succeed.
                  page(sheet, 2);
                  ui.choose(traps, IDC_TRAPS, 0);
                  ui.click(traps, IDC_REMOVE);
                  EXPECT_EQ(ui.rows(traps, IDC_TRAPS), (rows{{u"172.16.0.1", u"1162", u"ops"}}))
                      << "removed without a question";
              }),
              S_OK);
    EXPECT_TRUE(ui.boxes.empty());
    // Edits on two pages arrive together in a single write.
    ASSERT_EQ(server->writes.size(), 1u);
    const fake_server::record& w = server->writes[0];
    EXPECT_EQ(w.redundancy.Priority, 9u);
    EXPECT_EQ(w.redundancy.AutoActivate, 1);
    EXPECT_EQ(w.redundancy.Enabled, 1);
    EXPECT_EQ(w.redundancy.RetryDelay, 2000u);
    // 04:45 was picked in local time, an hour east of UTC, so 03:45 is stored.
    EXPECT_EQ(w.redundancy.SyncHour, 3u);
    EXPECT_EQ(w.redundancy.SyncMinute, 45u);
    // The peers were not touched and must come back as they were read, in the same order.
    EXPECT_EQ(w.addresses, (std::vector<ULONG>{0x0A000002, 0xC0A80105}));
    EXPECT_EQ(w.traps, (std::vector<fake_server::destination>{{0xAC100001, 1162, u"ops"}}));
}

TEST_F(ryn_ui_properties, the_failover_time_follows_the_fields_and_shows_na_when_unreadable) {
    // The failover time is twice the delay times the count, in the largest fitting unit: 2 * 250ms
    // * 2 is 1sec. The last row gives 48 days, or 4147200000 ms, still under the 32-bit limit of
    // 4294967295; 49day with 2 would need 196 days. A delay without a unit does not read, so "2"
    // gives N/A.
    const struct {
        const char16_t* delay;
        const char16_t* count;
        const char16_t* failover;
    } cases[] = {
        {u"2sec", u"3", u"12sec"},
        {u"250ms", u"2", u"1sec"},
        {u"1.5min", u"10", u"30min"},
        {u"2sec", u"abc", u"N/A"},
        {u"2", u"3", u"N/A"},
        {u"", u"3", u"N/A"},
        // Beyond 2^32 - 1 milliseconds it does not wrap.
        {u"49day", u"2", u"N/A"},
        {u"1day", u"24", u"48day"},
    };
    ASSERT_EQ(show([&](HWND sheet) {
                  HWND redundancy = page(sheet, 1);
                  ASSERT_NE(redundancy, nullptr);
                  for (const auto& c : cases) {
                      ui.type(redundancy, IDC_RETRY_DELAY, c.delay);
                      // Between the two calls the page holds the new delay with the old count; the
                      // result is compared after both are in.
                      ui.type(redundancy, IDC_RETRY_COUNT, c.count);
                      EXPECT_EQ(ui.text(redundancy, IDC_FAILOVER_TIME), c.failover)
                          << std::string(c.delay, c.delay + std::char_traits<char16_t>::length(c.delay));
                  }
                  // The unreadable cases above gave N/A without a popup; a popup comes when the
                  // page is being left.
                  EXPECT_TRUE(ui.help.empty()) << "no error shown while typing";
                  ui.type(redundancy, IDC_RETRY_DELAY, u"2sec");
                  ui.type(redundancy, IDC_RETRY_COUNT, u"3");
              }),
              S_OK);
}

TEST_F(ryn_ui_properties, a_field_that_does_not_read_keeps_the_page_and_shows_why_under_it) {
    // A sign, a number too large, a space before the unit and a letter each fail in their own way.
    // The messages are compared to the letter, spelling included, so a change of wording has to be
    // made on both sides.
    const struct {
        int field;
        const char16_t* typed;
        const char16_t* message;
    } cases[] = {
        {IDC_PRIORITY, u"-1", u"Encountered a char with an enexpected value of '-'."},
        {IDC_PRIORITY, u"99999999999", u"integer overflow"},
        {IDC_RETRY_DELAY, u"5 min", u"expected a unit specifier"},
        {IDC_RETRY_COUNT, u"x", u"Expected a integer<unsigned int,10,0,struct default_tag>."},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a popup left from the one before can't satisfy the
        // checks.
        ui.help.clear();
        ASSERT_EQ(show([&](HWND sheet) {
                      HWND redundancy = page(sheet, 1);
                      ASSERT_NE(redundancy, nullptr);
                      ui.type(redundancy, c.field, c.typed);
                      // The refused selection is what triggers the reading of the field and so the
                      // popup.
                      EXPECT_FALSE(krx::ui::select_page(sheet, 2));
                      EXPECT_EQ(krx::ui::current_page(sheet), 1);
                      ASSERT_FALSE(ui.help.empty());
                      EXPECT_EQ(ui.help.back().text, c.message);
                      EXPECT_TRUE(popup_under(redundancy, c.field, ui.help.back().text));
                      EXPECT_EQ(ui.focus(), GetDlgItem(redundancy, c.field));
                      // The field still does not read, so the sheet is closed by Cancel, which
                      // applies nothing and leaves S_OK as the result.
                      krx::ui::press_button(sheet, PSBTN_CANCEL);
                  }),
                  S_OK);
    }
    EXPECT_TRUE(server->writes.empty());
}

TEST_F(ryn_ui_properties, peers_are_added_modified_and_removed_after_a_question) {
    ASSERT_EQ(
        show([&](HWND sheet) {
            HWND redundancy = page(sheet, 1);
            ASSERT_NE(redundancy, nullptr);
            // Modify and Remove with no row selected do nothing.
            int dialogs = 0;
            // Counts the dialogs opened; the count has to stay 0 for both clicks.
            ui.on_modal = [&](HWND) { ++dialogs; };
            ui.click(redundancy, IDC_MODIFY);
            ui.click(redundancy, IDC_REMOVE);
            EXPECT_EQ(dialogs, 0);
            EXPECT_TRUE(ui.boxes.empty());
            EXPECT_FALSE(krx::ui::sheet_changed(sheet));

            std::vector<std::u16string> shown;
            // One handler serves both Add and Modify. It records the address the dialog opens with
            // before typing over it, which is how the two are told apart below.
            ui.on_modal = [&](HWND dialog) {
                shown.push_back(ui.text(dialog, IDC_SERVER_ADDRESS));
                // An IPv4 field, whose octets hold 0 to 255 only, so what it gives is always an address.
                SendDlgItemMessageW(dialog, IDC_SERVER_ADDRESS, IPM_CLEARADDRESS, 0, 0);
                EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_SERVER_ADDRESS, IPM_ISBLANK, 0, 0), TRUE);
                // 300 is beyond an octet, yet the control still reports four filled fields, as
                // IPM_GETADDRESS returns how many are not blank.
                ui.type(dialog, IDC_SERVER_ADDRESS, u"10.1.1.300");
                EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_SERVER_ADDRESS, IPM_GETADDRESS, 0, 0), 4)
                    << "four octets filled";
                ui.type(dialog, IDC_SERVER_ADDRESS, u"10.1.1.3");
                ui.click(dialog, IDOK);
            };
            ui.click(redundancy, IDC_ADD_PEER);
            ui.choose(redundancy, IDC_PEERS, 0);
            ui.click(redundancy, IDC_MODIFY);
            EXPECT_EQ(shown, (std::vector<std::u16string>{u"0.0.0.0", u"10.0.0.2"}));
            EXPECT_EQ(ui.rows(redundancy, IDC_PEERS), (rows{{u"10.1.1.3"}, {u"192.168.1.5"}, {u"10.1.1.3"}}));

            // The answers are used in order: the first Remove is declined, the second confirmed.
            ui.box_answers = {IDNO, IDYES};
            ui.choose(redundancy, IDC_PEERS, 1);
            ui.click(redundancy, IDC_REMOVE);
            // No new choice is made in between: the row stays selected after a No, so the same one
            // is asked about again.
            ui.click(redundancy, IDC_REMOVE);
            ASSERT_EQ(ui.boxes.size(), 2u);
            EXPECT_EQ(ui.boxes[0].text, u"You are about to remove the selected server.\nAre You Sure?");
            EXPECT_EQ(ui.boxes[0].caption, u"Question");
            EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
            EXPECT_EQ(ui.rows(redundancy, IDC_PEERS), (rows{{u"10.1.1.3"}, {u"10.1.1.3"}}));

            // The picker follows Auto Synchronize.
            ui.click(redundancy, IDC_AUTO_SYNCHRONIZE);
            // The stored setting is on, so the first click turns it off and disables the picker;
            // the second brings both back.
            EXPECT_FALSE(ui.enabled(GetDlgItem(redundancy, IDC_SYNC_TIME)));
            ui.click(redundancy, IDC_AUTO_SYNCHRONIZE);
            EXPECT_TRUE(ui.enabled(GetDlgItem(redundancy, IDC_SYNC_TIME)));
        }),
        S_OK);
    ASSERT_EQ(server->writes.size(), 1u);
    EXPECT_EQ(server->writes[0].addresses, (std::vector<ULONG>{0x0A010103, 0x0A010103}));
}

TEST_F(ryn_ui_properties, trap_destinations_are_edited_in_a_copy_taken_over_on_ok_only) {
    ASSERT_EQ(show([&](HWND sheet) {
                  HWND traps = page(sheet, 2);
                  ASSERT_NE(traps, nullptr);
                  // A new destination: 0.0.0.0, port 162 and the default community, taken as it is.
                  ui.on_modal = [&](HWND dialog) {
                      EXPECT_EQ(ui.text(dialog, IDC_TRAP_ADDRESS), u"0.0.0.0");
                      EXPECT_EQ(ui.text(dialog, IDC_TRAP_PORT), u"162");
                      EXPECT_EQ(ui.text(dialog, IDC_TRAP_COMMUNITY), u"tundra");
                      ui.click(dialog, IDOK);
                  };
                  ui.click(traps, IDC_INSERT_TRAP);
                  // A new destination goes to the end of the list.
                  EXPECT_EQ(ui.rows(traps, IDC_TRAPS).back(),
                            (std::vector<std::u16string>{u"0.0.0.0", u"162", u"tundra"}));

                  // A port beyond 16 bits is refused under its field; Cancel then leaves the row as it was.
                  ui.on_modal = [&](HWND dialog) {
                      // The address and community typed here are valid; just the port is not.
                      // Cancel must drop them too, which shows that the dialog does not write into
                      // the row field by field.
                      ui.type(dialog, IDC_TRAP_ADDRESS, u"10.9.9.9");
                      ui.type(dialog, IDC_TRAP_COMMUNITY, u"changed");
                      ui.type(dialog, IDC_TRAP_PORT, u"70000");
                      ui.click(dialog, IDOK);
                      // OK did not close the dialog, because 70000 is above the 16-bit limit of
                      // 65535.
                      EXPECT_TRUE(ui.visible(dialog));
                      ASSERT_FALSE(ui.help.empty());
                      EXPECT_EQ(ui.help.back().text, u"integer overflow");
                      EXPECT_TRUE(popup_under(dialog, IDC_TRAP_PORT, u"integer overflow"));
                      // The refused OK leaves the dialog open, so it has to be closed here for the
                      // click on Modify to return.
                      ui.click(dialog, IDCANCEL);
                  };
                  ui.choose(traps, IDC_TRAPS, 0);
                  ui.click(traps, IDC_MODIFY);
                  EXPECT_EQ(ui.rows(traps, IDC_TRAPS)[0],
                            (std::vector<std::u16string>{u"10.0.0.1", u"162", u"public"}));

                  // OK takes the copy over.
                  ui.on_modal = [&](HWND dialog) {
                      // Characters that mean something in markup must pass unchanged through the
                      // dialog, the list and the write.
                      ui.type(dialog, IDC_TRAP_COMMUNITY, u"<ops & co>");
                      ui.type(dialog, IDC_TRAP_PORT, u"65535");
                      ui.click(dialog, IDOK);
                  };
                  // The first row is still selected after the cancelled dialog, so it is not
                  // chosen again.
                  ui.click(traps, IDC_MODIFY);
                  EXPECT_EQ(ui.rows(traps, IDC_TRAPS)[0],
                            (std::vector<std::u16string>{u"10.0.0.1", u"65535", u"<ops & co>"}));
                  // Leaving the page and coming back shows what was stored.
                  page(sheet, 1);
                  page(sheet, 2);
                  EXPECT_EQ(ui.rows(traps, IDC_TRAPS).size(), 3u);
              }),
              S_OK);
    ASSERT_EQ(server->writes.size(), 1u);
    // The changed row keeps its place, the untouched one follows, and the inserted one comes last
    // with address 0.
    EXPECT_EQ(server->writes[0].traps,
              (std::vector<fake_server::destination>{
                  {0x0A000001, 65535, u"<ops & co>"}, {0xAC100001, 1162, u"ops"}, {0, 162, u"tundra"}}));
}

TEST_F(ryn_ui_properties, a_new_trap_destination_takes_the_community_of_the_consoles_setting) {
    HKEY key = nullptr;
    // Opens the key if it exists and creates it otherwise, so the test needs no prepared registry.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\Console", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string community = u"ground-ops";
    // The size is in bytes and includes the terminating null: 11 characters of 2 bytes make 22 for
    // "ground-ops".
    ASSERT_EQ(RegSetValueExW(key, u"DefaultTrapCommunity", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(community.c_str()),
                             static_cast<DWORD>((community.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    std::u16string shown;
    ASSERT_EQ(show([&](HWND sheet) {
                  HWND traps = page(sheet, 2);
                  // Reads the community and returns without pressing OK, so the insert counts as
                  // cancelled.
                  ui.on_modal = [&](HWND dialog) { shown = ui.text(dialog, IDC_TRAP_COMMUNITY); };
                  ui.click(traps, IDC_INSERT_TRAP);
              }),
              S_OK);
    // The value would outlast this test, and the test of the trap dialog expects the built-in
    // "tundra".
    RegDeleteValueW(key, u"DefaultTrapCommunity");
    RegCloseKey(key);
    EXPECT_EQ(shown, u"ground-ops");
    EXPECT_TRUE(server->writes.empty()) << "a cancelled insert changes nothing";
}

TEST_F(ryn_ui_properties, the_status_page_counts_the_up_time_each_second) {
    server->up_time = 0;
    ASSERT_EQ(show([&](HWND sheet) {
                  HWND status = krx::ui::sheet_page(sheet, 0);
                  ASSERT_NE(status, nullptr);
                  EXPECT_EQ(ui.text(status, IDC_STATUS_UPTIME), u"0 days, 0 hours, 0 minutes, 0 seconds");
                  // Runs past 60 to cover the carry: second 60 reads "1 minutes, 0 seconds" and
                  // second 65 "1 minutes, 5 seconds".
                  for (int second = 1; second <= 65; ++second) {
                      // Time moves by the test's own clock, one second per round, so the test does
                      // not wait for real minutes.
                      clock.advance(1s);
                      const std::u16string expected =
                          u"0 days, 0 hours, " + std::u16string(second >= 60 ? u"1" : u"0") + u" minutes, " +
                          krx::platform::to_utf16(std::to_string(second % 60)) + u" seconds";
                      // The text changes once the window's messages are handled, so they are
                      // pumped until it matches.
                      ASSERT_TRUE(krx::ui::testing::pump_until([&] {
                          return ui.text(status, IDC_STATUS_UPTIME) == expected;
                      })) << second
                          << ": " << krx::platform::to_utf8(ui.text(status, IDC_STATUS_UPTIME));
                  }
              }),
              S_OK);
    EXPECT_EQ(server->reads, 1) << "counted on the console, not asked of the server";
}

TEST_F(ryn_ui_properties, a_refused_apply_keeps_the_edits_dirty) {
    server->write_answer = E_FAIL;
    // Works on the object directly, without a sheet, so Apply can be called twice on the same
    // data.
    com_ptr<ui::IObjectProperties> p = properties();
    ASSERT_EQ(p->Revert(), S_OK);
    // Apply writes even though nothing was edited, which is how the server's refusal gets back
    // here.
    EXPECT_EQ(p->Apply(), E_FAIL);
    com_ptr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so it is fetched once,
    // right after the failed call.
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BSTR text = nullptr;
    info->GetDescription(&text);
    EXPECT_EQ(std::u16string(text), u"The priority is taken by a peer.");
    // The caller owns the BSTR from GetDescription; the comparison above worked on a copy.
    SysFreeString(text);
    server->write_answer = S_OK;
    // The second Apply succeeds without another Revert, so the refusal did not cost the object its
    // data.
    EXPECT_EQ(p->Apply(), S_OK);
    EXPECT_EQ(p->IsDirty(), S_FALSE);
}

} // namespace
