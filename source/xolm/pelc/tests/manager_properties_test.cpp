// The equipment manager's settings sheet over an in-process manager, the fake backend playing the user:
// the pages load the server's settings in their forms, store what was typed in their forms, refuse a value
// under its field with the focus there, and Apply writes the whole record once with the restart flag.
#include "plugin_fakes.h"

#include <panekit/testing/sheet.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <xolm/pel_naming.h>
#include <krx/testing/build_file.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace {

using namespace pelc_testing;

// The ids of pelc.krc's pages.
constexpr int IDC_TX_DATARATE = 1938, IDC_RX_DATARATE = 1939, IDC_TOS_VALUE = 1912, IDC_BASE_PORT = 1911,
              IDC_GUARDBAND = 1776, IDC_FORCE_RESTART = 1940, IDC_LOCAL_ADDRESS = 1919,
              IDC_MULTICAST_ADDRESS = 1882, IDC_LEGACY_BROADCAST = 1958;
constexpr int IDC_FAILURE_THRESHOLD = 1777, IDC_RETRY_COUNT = 1775, IDC_RETRY_TIMEOUT = 1774,
              IDC_HEARTBEAT_INTERVAL = 1979, IDC_HEARTBEAT_TIMEOUT = 1823, IDC_HEARTBEAT_DEBOUNCE = 1824,
              IDC_ANNOUNCEMENT_PERIOD = 1959;
// Control ids are unique only within one dialog: 1938 is both IDC_MODE_CONTROL here and
// IDC_TX_DATARATE on the first page. Each lookup therefore needs the handle of the right page or
// dialog.
constexpr int IDC_NETWORK_LIST = 1907, IDC_ADD_NETWORK = 1931, IDC_MODIFY_NETWORK = 10000,
              IDC_REMOVE_NETWORK = 1932, IDC_NETWORK_ID = 1933, IDC_MODE_MONITOR = 1937,
              IDC_MODE_CONTROL = 1938;

// Tests follow one pattern: make a properties object, call Revert to load the server's settings,
// show the sheet, then look at what the fake manager had written to it.
class pelc_manager_properties : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
        ASSERT_EQ(manager_part.make(class_row(CLSID_PelManager).instance_ui,
                                    static_cast<IManagerX*>(manager.get())),
                  S_OK);
    }

    // Each call makes a new properties object over the same fake manager. Its settings come from
    // Revert, so tests call that before showing pages.
    com_ptr<ui::IObjectProperties> properties() {
        com_ptr<ui::IObjectProperties> made;
        EXPECT_EQ(manager_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr,
                                                                                         made.put()),
                  S_OK);
        return made;
    }

    // Shows the pages of p with the user's part played by play, and applies when the sheet closed by OK
    // with a change, as the host does. False when the sheet did not close by OK.
    bool show(ui::IObjectProperties* p, const std::function<void(HWND sheet)>& play,
              HRESULT* applied = nullptr) {
        return panekit::testing::run_sheet(
            ui, p, play, {.caption = u"Tarnwick Manager Properties", .pages = 3, .whole_sheet = true},
            applied);
    }

    // Switching pages has a side effect: the page being left is read and stored first, and a bad
    // value there stops the move. Tests that expect such a stop call select_page themselves,
    // because this helper reports it as a failure.
    HWND page(HWND sheet, int index) {
        EXPECT_TRUE(krx::ui::select_page(sheet, index));
        return krx::ui::sheet_page(sheet, index);
    }

    // Compares only the latest pop-up, so an earlier one can neither satisfy nor spoil the check.
    // The expected point is the middle of the field and 4 pixels below it: a field from x 10 to 50
    // with its bottom at 30 gives the point (30, 34).
    bool popup_under(HWND dialog, int id, const std::u16string& text) {
        if (ui.help.empty())
            return false;
        const auto& shown = ui.help.back();
        RECT rect{};
        GetWindowRect(GetDlgItem(dialog, id), &rect);
        return shown.command == HH_DISPLAY_TEXT_POPUP && shown.text == text &&
               shown.popup.pt.x == (rect.left + rect.right) / 2 && shown.popup.pt.y == rect.bottom + 4;
    }

    krx::ui::testing::fake_backend ui;
    com_ptr<fake_manager> manager = make_object<fake_manager>();
    part manager_part;
};

TEST_F(pelc_manager_properties, pages_show_the_servers_settings_and_ok_without_a_change_writes_nothing) {
    auto p = properties();
    ASSERT_EQ(p->Revert(), S_OK);
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    // Two slots are too few for the three pages. The call has to fail before it makes the first
    // page, or the caller would be left with handles it does not know about.
    HPROPSHEETPAGE few[2] = {};
    UINT room = 2;
    EXPECT_EQ(p->GetPages(&room, few), E_UNEXPECTED);
    EXPECT_EQ(few[0], nullptr) << "no page made";

    // The texts are gathered while the sheet is open and compared afterwards, when a mismatch
    // shows the whole list at once.
    std::vector<std::u16string> general, timeouts;
    EXPECT_TRUE(show(p.get(), [&](HWND sheet) {
        HWND first = page(sheet, 0);
        for (int id : {IDC_TX_DATARATE, IDC_RX_DATARATE, IDC_TOS_VALUE, IDC_BASE_PORT, IDC_GUARDBAND,
                       IDC_LOCAL_ADDRESS, IDC_MULTICAST_ADDRESS})
            general.push_back(ui.text(first, id));
        general.push_back(ui.check(first, IDC_FORCE_RESTART) ? u"set" : u"clear");
        general.push_back(ui.check(first, IDC_LEGACY_BROADCAST) ? u"set" : u"clear");
        HWND second = page(sheet, 1);
        for (int id : {IDC_FAILURE_THRESHOLD, IDC_RETRY_COUNT, IDC_RETRY_TIMEOUT, IDC_HEARTBEAT_INTERVAL,
                       IDC_HEARTBEAT_TIMEOUT, IDC_HEARTBEAT_DEBOUNCE, IDC_ANNOUNCEMENT_PERIOD})
            timeouts.push_back(ui.text(second, id));
    }));
    // Each field has its own form: rates carry Kbps, the port is hexadecimal without a prefix, and
    // the guard band is a percentage.
    EXPECT_EQ(general, (std::vector<std::u16string>{u"512Kbps", u"32Kbps", u"0", u"C000", u"35%", u"0.0.0.0",
                                                    u"239.4.5.6", u"clear", u"set"}));
    EXPECT_EQ(timeouts,
              (std::vector<std::u16string>{u"3", u"3", u"5sec", u"1min", u"1.5min", u"2", u"15sec"}));
    // Filling the controls also changes their text, and that must not count as an edit. If it did,
    // closing with OK would write to the server with nothing typed.
    EXPECT_EQ(p->IsDirty(), S_FALSE) << "loading the pages changes nothing";
    EXPECT_TRUE(manager->written.empty());
}

TEST_F(pelc_manager_properties, typed_values_are_read_in_their_forms_and_written_with_the_restart_flag) {
    // The fraction is there to show what a page does to a value nobody edits: the field shows 35%,
    // and leaving the page reads 35 back over the 35.7.
    manager->settings.Guardband = 35.7;
    auto p = properties();
    ASSERT_EQ(p->Revert(), S_OK);
    HRESULT applied = E_FAIL;
    EXPECT_TRUE(show(
        p.get(),
        [&](HWND sheet) {
            HWND first = page(sheet, 0);
            EXPECT_EQ(ui.text(first, IDC_GUARDBAND), u"35%");
            // The rate keeps only the whole part, so 1.5 is stored as 1. The next field shows that
            // the unit may be left out.
            ui.type(first, IDC_TX_DATARATE, u"1.5Kbps");
            ui.type(first, IDC_RX_DATARATE, u"64");
            // Reading stops at the first character that does not fit: the plus sign is accepted,
            // 12 is taken and the rest is ignored. The port below works alike, with hexadecimal
            // digits up to the x.
            ui.type(first, IDC_TOS_VALUE, u"+12 and more");
            ui.type(first, IDC_BASE_PORT, u"c000x");
            ui.click(first, IDC_FORCE_RESTART);
            ui.type(first, IDC_LOCAL_ADDRESS, u"10.1.2.3");
            ui.click(first, IDC_LEGACY_BROADCAST);
            HWND second = page(sheet, 1);
            // The unit may be shortened: "m" could begin both "ms" and "min", and the closer match
            // wins, so this is 2 milliseconds and not 2 minutes.
            ui.type(second, IDC_RETRY_TIMEOUT, u"2m");
            ui.type(second, IDC_HEARTBEAT_INTERVAL, u"2s");
            // Units are matched without regard to case, and times are stored in milliseconds: 2
            // minutes become 2 x 60000 = 120000.
            ui.type(second, IDC_HEARTBEAT_TIMEOUT, u"2MIN");
            ui.type(second, IDC_ANNOUNCEMENT_PERIOD, u"500ms");
        },
        &applied));
    EXPECT_EQ(applied, S_OK);
    ASSERT_EQ(manager->written.size(), 1u);
    // Refers into the manager's list of writes. The second show below adds to that list and may
    // move its elements, so w is used only before it.
    const auto& w = manager->written[0];
    EXPECT_EQ(w.force_restart, 1);
    EXPECT_EQ(w.data.TxFlowcastDatarate, 1u);
    EXPECT_EQ(w.data.RxFlowcastDatarate, 64u);
    EXPECT_EQ(w.data.McmTosValue, 12);
    EXPECT_EQ(w.data.BasePort, 0xC000u) << "the x ends the number";
    EXPECT_EQ(w.data.Guardband, 35.0) << "the whole part, once the page was left";
    EXPECT_EQ(w.data.LocalAddress, 0x0A010203u);
    EXPECT_EQ(w.data.TxMulticastAddress, 0xEF040506u);
    EXPECT_EQ(w.data.LegacyBroadcastMulticastMode, 0);
    EXPECT_EQ(w.data.RetryTimeout, 2u) << "\"ms\" leaves the fewest characters unmatched";
    EXPECT_EQ(w.data.HeartBeat.Interval, 2000u);
    EXPECT_EQ(w.data.HeartBeat.Timeout, 120000u);
    EXPECT_EQ(w.data.HeartBeat.Debounce, 2u);
    EXPECT_EQ(w.data.KrxAnnouncementPeriod, 500u);
    EXPECT_EQ(w.data.DisconnectTimeout, 7777u) << "on no page, unchanged";
    EXPECT_EQ(w.networks.size(), 2u) << "the network list goes back as read";
    EXPECT_EQ(p->IsDirty(), S_FALSE);

    // The restart flag was cleared by the write: the next opening shows the box clear and sends 0.
    ASSERT_EQ(p->Revert(), S_OK);
    EXPECT_TRUE(show(p.get(), [&](HWND sheet) {
        HWND first = page(sheet, 0);
        EXPECT_EQ(ui.check(first, IDC_FORCE_RESTART), static_cast<UINT>(BST_UNCHECKED));
        // Some edit is needed here, because OK on an unchanged sheet writes nothing and there
        // would be no second record to look at.
        ui.type(first, IDC_TOS_VALUE, u"3");
    }));
    ASSERT_EQ(manager->written.size(), 2u);
    EXPECT_EQ(manager->written[1].force_restart, 0);
}

TEST_F(pelc_manager_properties, a_refused_value_keeps_the_sheet_with_a_popup_under_its_field) {
    struct refusal {
        int page;
        int field;
        const char16_t* typed;
        const char16_t* text;
    };
    // The cases mark the limits of the forms accepted elsewhere. A minus sign is refused although
    // a plus is allowed, and a port may end in other characters but not begin with them. A time
    // needs its unit directly behind the number, so both "5 sec" and "5" fail, while a rate such
    // as "64" may go without.
    const refusal cases[] = {
        {0, IDC_TOS_VALUE, u"256", u"integer overflow"},
        {0, IDC_TOS_VALUE, u"-1", u"Encountered a char with an enexpected value of '-'."},
        {0, IDC_BASE_PORT, u"x10", u"Expected a integer<unsigned long,16,0,struct default_tag>."},
        {0, IDC_TX_DATARATE, u"Kbps", u"decimal expected"},
        {1, IDC_RETRY_TIMEOUT, u"5 sec", u"expected a unit specifier"},
        {1, IDC_RETRY_TIMEOUT, u"5", u"expected a unit specifier"},
        {1, IDC_RETRY_COUNT, u"many", u"Expected a integer<unsigned int,10,0,struct default_tag>."},
    };
    for (const refusal& c : cases) {
        // Narrows the typed text one character at a time for the trace, which works because these
        // texts are plain ASCII.
        SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
        // A fresh object for each case, so a value refused in one pass cannot linger in the next.
        auto p = properties();
        ASSERT_EQ(p->Revert(), S_OK);
        EXPECT_FALSE(show(p.get(), [&](HWND sheet) {
            HWND shown = page(sheet, c.page);
            ui.type(shown, c.field, c.typed);
            // The press reports failure because the page refuses its value, and that same refusal
            // puts up the pop-up and moves the focus checked below.
            EXPECT_FALSE(krx::ui::press_button(sheet, PSBTN_APPLYNOW)) << "Apply does nothing";
            EXPECT_TRUE(popup_under(shown, c.field, c.text)) << (ui.help.empty() ? "" : "other popup");
            EXPECT_EQ(ui.focus(), GetDlgItem(shown, c.field));
        }));
        EXPECT_TRUE(manager->written.empty());
    }
}

TEST_F(pelc_manager_properties, server_refusals_fail_revert_and_apply_and_keep_the_edits) {
    auto p = properties();
    // A refusal serves one call: the first Revert uses it up and the second succeeds without it
    // being reset.
    manager->refusal = u"The settings store cannot be read.";
    EXPECT_EQ(p->Revert(), E_FAIL);

    ASSERT_EQ(p->Revert(), S_OK);
    // Set after Revert has read the settings. Showing the sheet does not ask the server again, so
    // the refusal waits for the write.
    manager->refusal = u"BasePort out of range";
    HRESULT applied = S_OK;
    // Gives true because the sheet itself closed by OK. The server's refusal comes later, in the
    // Apply that follows, and appears only in applied.
    EXPECT_TRUE(show(
        p.get(),
        [&](HWND sheet) {
            HWND first = page(sheet, 0);
            ui.type(first, IDC_BASE_PORT, u"FFFF");
            ui.click(first, IDC_FORCE_RESTART);
        },
        &applied));
    EXPECT_EQ(applied, E_FAIL);
    EXPECT_EQ(p->IsDirty(), S_OK) << "still changed, so it can be applied again";
    // Applied again without opening the sheet, so the typed port and the restart flag must have
    // been kept in the properties object. The refused write left no record, which is why one is
    // expected.
    EXPECT_EQ(p->Apply(), S_OK);
    ASSERT_EQ(manager->written.size(), 1u);
    EXPECT_EQ(manager->written[0].data.BasePort, 0xFFFFu);
    EXPECT_EQ(manager->written[0].force_restart, 1) << "the flag survived the failed write";
}

// The texts of the registration list, row by row.
std::vector<std::u16string> entries(krx::ui::testing::fake_backend& ui, HWND page) {
    std::vector<std::u16string> texts;
    // A row without cells adds an empty text and is not skipped, so positions in the result match
    // the row indexes used to select entries.
    for (const auto& row : ui.rows(page, IDC_NETWORK_LIST))
        texts.push_back(row.empty() ? u"" : row[0]);
    return texts;
}

// Reduces a written record to pairs of id and mode. In these tests mode 0 is the entry shown as M
// and mode 1 the one shown as M&C.
std::vector<std::pair<UINT, UINT>> networks_of(const fake_manager::written_record& w) {
    std::vector<std::pair<UINT, UINT>> list;
    for (const auto& n : w.networks)
        list.emplace_back(n.Identifier, n.Mode);
    return list;
}

TEST_F(pelc_manager_properties, registration_adds_in_range_refuses_duplicates_and_presets_the_last_id) {
    auto p = properties();
    ASSERT_EQ(p->Revert(), S_OK);
    std::vector<std::u16string> presets;
    EXPECT_TRUE(show(p.get(), [&](HWND sheet) {
        HWND list_page = page(sheet, 2);
        EXPECT_EQ(entries(ui, list_page), (std::vector<std::u16string>{u"1:M", u"7:M&C"}));

        // The dialog's checks, each under its field with the dialog still open; then 255 monitored and
        // controlled.
        ui.on_modal = [&](HWND dialog) {
            // Collects the id each opening starts with; the two noted here are compared after the
            // sheet has closed.
            presets.push_back(ui.text(dialog, IDC_NETWORK_ID));
            EXPECT_EQ(ui.check(dialog, IDC_MODE_MONITOR), static_cast<UINT>(BST_UNCHECKED));
            EXPECT_EQ(ui.check(dialog, IDC_MODE_CONTROL), static_cast<UINT>(BST_UNCHECKED));
            // The id is already valid, so the missing mode is the only thing to refuse. The mode
            // chosen next stays set through the id checks that follow.
            ui.type(dialog, IDC_NETWORK_ID, u"255");
            ui.click(dialog, IDOK);
            EXPECT_TRUE(popup_under(dialog, IDC_MODE_CONTROL, u"You must select one of the options."));
            ui.click(dialog, IDC_MODE_CONTROL);
            // 0 and 256 lie just outside the range of 1 to 255. Each refused OK leaves the dialog
            // open, so one opening can go through all the checks before 255 is accepted.
            ui.type(dialog, IDC_NETWORK_ID, u"0");
            ui.click(dialog, IDOK);
            EXPECT_TRUE(
                popup_under(dialog, IDC_NETWORK_ID, u"The entered value must be greater than or equal to 1"));
            EXPECT_EQ(ui.focus(), GetDlgItem(dialog, IDC_NETWORK_ID));
            ui.type(dialog, IDC_NETWORK_ID, u"256");
            ui.click(dialog, IDOK);
            EXPECT_TRUE(
                popup_under(dialog, IDC_NETWORK_ID, u"The entered value must be less than or equal to 255"));
            ui.type(dialog, IDC_NETWORK_ID, u"255");
            ui.click(dialog, IDOK);
        };
        ui.click(list_page, IDC_ADD_NETWORK);
        EXPECT_EQ(entries(ui, list_page), (std::vector<std::u16string>{u"1:M", u"7:M&C", u"255:M&C"}));

        // An id in the list, whatever its mode: nothing added, the pop-up under the list.
        ui.on_modal = [&](HWND dialog) {
            presets.push_back(ui.text(dialog, IDC_NETWORK_ID));
            // Id 7 is listed as M&C and M is chosen here, so the refusal rests on the id alone.
            // The dialog closes first and the pop-up appears on the page, since the duplicate is
            // found against the list.
            ui.type(dialog, IDC_NETWORK_ID, u"7");
            ui.click(dialog, IDC_MODE_MONITOR);
            ui.click(dialog, IDOK);
        };
        ui.click(list_page, IDC_ADD_NETWORK);
        EXPECT_TRUE(popup_under(list_page, IDC_NETWORK_LIST, u"The network id '7' is already in the list."));
        EXPECT_EQ(entries(ui, list_page).size(), 3u);

        // Cancel changes nothing.
        ui.on_modal = [&](HWND dialog) {
            ui.type(dialog, IDC_NETWORK_ID, u"9");
            ui.click(dialog, IDCANCEL);
        };
        ui.click(list_page, IDC_ADD_NETWORK);
        EXPECT_EQ(entries(ui, list_page).size(), 3u);
    }));
    // The first opening offers 0, the second the 255 added just before. The third, cancelled
    // opening does not record its preset.
    EXPECT_EQ(presets, (std::vector<std::u16string>{u"0", u"255"}));
    ASSERT_EQ(manager->written.size(), 1u);
    EXPECT_EQ(networks_of(manager->written[0]),
              (std::vector<std::pair<UINT, UINT>>{{1, 0}, {7, 1}, {255, 1}}));
}

TEST_F(pelc_manager_properties, registration_modifies_and_removes_the_selected_entry_only) {
    auto p = properties();
    ASSERT_EQ(p->Revert(), S_OK);
    EXPECT_TRUE(show(p.get(), [&](HWND sheet) {
        HWND list_page = page(sheet, 2);
        bool opened = false;
        // Only notes that a dialog came up. With nothing selected neither button may open one.
        ui.on_modal = [&](HWND) { opened = true; };
        for (int button : {IDC_MODIFY_NETWORK, IDC_REMOVE_NETWORK}) {
            // Cleared for each button, or the pop-up left by Modify would pass for the one Remove
            // has to show.
            ui.help.clear();
            ui.click(list_page, button);
            EXPECT_TRUE(
                popup_under(list_page, IDC_NETWORK_LIST, u"A network id must be selected to delete."));
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(p->IsDirty(), S_FALSE) << "nothing changed yet";

        ui.choose(list_page, IDC_NETWORK_LIST, 0);
        // Replaces the callback that only set a flag. The dialog opens with the entry's own mode,
        // M, unlike the one for adding, which opens with neither mode checked.
        ui.on_modal = [&](HWND dialog) {
            EXPECT_EQ(ui.check(dialog, IDC_MODE_MONITOR), static_cast<UINT>(BST_CHECKED));
            EXPECT_EQ(ui.check(dialog, IDC_MODE_CONTROL), static_cast<UINT>(BST_UNCHECKED));
            ui.click(dialog, IDC_MODE_CONTROL);
            ui.click(dialog, IDOK);
        };
        ui.click(list_page, IDC_MODIFY_NETWORK);
        // Row 1 is network 7. Changing the first entry left it in place, so the positions are
        // still those of the loaded list.
        ui.choose(list_page, IDC_NETWORK_LIST, 1);
        ui.click(list_page, IDC_REMOVE_NETWORK);
        EXPECT_EQ(entries(ui, list_page), (std::vector<std::u16string>{u"1:M&C"}));
    }));
    ASSERT_EQ(manager->written.size(), 1u);
    EXPECT_EQ(networks_of(manager->written[0]), (std::vector<std::pair<UINT, UINT>>{{1, 1}}));

    // Every entry removed: Count 0.
    ASSERT_EQ(p->Revert(), S_OK);
    EXPECT_TRUE(show(p.get(), [&](HWND sheet) {
        HWND list_page = page(sheet, 2);
        // Row 0 is chosen each time because the remaining rows move up after a removal. The loop
        // ends only if each removal really takes an entry out.
        while (!entries(ui, list_page).empty()) {
            ui.choose(list_page, IDC_NETWORK_LIST, 0);
            ui.click(list_page, IDC_REMOVE_NETWORK);
        }
    }));
    ASSERT_EQ(manager->written.size(), 2u);
    EXPECT_TRUE(manager->written[1].networks.empty());
}

TEST_F(pelc_manager_properties, an_entry_with_an_unknown_mode_keeps_the_page_until_it_is_removed) {
    // Mode 5 is neither of the two known modes. The entry still loads and is listed, with a
    // placeholder in place of its mode.
    manager->networks = {{3, 0}, {12, 5}};
    auto p = properties();
    ASSERT_EQ(p->Revert(), S_OK);
    EXPECT_TRUE(show(p.get(), [&](HWND sheet) {
        HWND list_page = page(sheet, 2);
        EXPECT_EQ(entries(ui, list_page), (std::vector<std::u16string>{u"3:M", u"12:(invalid)"}));
        // Leaving the page reads the list back into the settings, and that is where the unknown
        // mode is refused. The page that loaded such an entry can therefore not store it.
        EXPECT_FALSE(krx::ui::select_page(sheet, 0)) << "the page cannot be left";
        EXPECT_TRUE(popup_under(list_page, IDC_NETWORK_LIST,
                                u"Expected a enumeration<struct transponder::mode_traits>."));

        ui.choose(list_page, IDC_NETWORK_LIST, 1);
        // The edit dialog has no choice to show for this mode, so a message box comes up in its
        // place.
        ui.click(list_page, IDC_MODIFY_NETWORK);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, u"Modify Network Failed");
        // The failed Modify kept the selection, so Remove acts on the same entry. With it gone the
        // page can be stored, and OK writes the one entry that remains.
        ui.click(list_page, IDC_REMOVE_NETWORK);
    }));
    ASSERT_EQ(manager->written.size(), 1u);
    EXPECT_EQ(networks_of(manager->written[0]), (std::vector<std::pair<UINT, UINT>>{{3, 0}}));
}

} // namespace
