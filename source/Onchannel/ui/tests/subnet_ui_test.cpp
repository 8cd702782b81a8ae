// The in-band part of a managed subnet's UI, made by the loaded plug-in over fake server objects with the
// fake backend playing the user: its columns and menu with and without the extension, the state events
// from a server thread onto this one, the event sink following the extension through enable and disable,
// and the enable, disable and clear-failure commands with their boxes and dialogs.
#include "subnet_fakes.h"

#include <panekit/panekit.h>
#include <panekit/testing/fake_objects.h>

#include <Onchannel/onchannel.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace onchannel_console_testing;

// The tests find the modem list in the plug-in's dialogs by this control id, so it has to stay
// equal to the id of the list in the dialog that is shown.
constexpr int IDD_SELECT_MODEM = 201, IDC_MODEM_LIST = 212;

// panekit started once a process, for its work items.
HRESULT start_panekit() {
    // The static is set on the first call and later calls return the same result, so a failed
    // start is repeated to the tests that follow and stops them at their ASSERT.
    static const HRESULT started = InitPanekit();
    return started;
}

std::string utf8(std::u16string_view text) {
    std::string out;
    // One UTF-16 unit gives one byte, and whatever is not ASCII becomes '?'. Two texts that differ
    // only in non-ASCII letters would therefore compare equal, so compare the UTF-16 text itself
    // where such letters matter.
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// A separator is kept as an item with the text "-", so a test can compare the layout of a menu as
// a plain list of strings.
struct menu_item {
    std::string text;
    UINT id;
    bool checked;
};

// The items a menu kind adds, from the first id 100.
std::vector<menu_item> menu_of(ui::IMenu2* menu, DWORD kind, HRESULT expected = S_OK) {
    // The checks below are EXPECTs, not ASSERTs, so a failing one still reaches DestroyMenu. The
    // popup belongs to no window, and nothing else would free it.
    HMENU popup = CreatePopupMenu();
    MENUCONTEXT context{kind, nullptr, 1, nullptr};
    UINT position = 0;
    // The id range starts at 100, so an item's id less 100 is the offset that ExecuteCommand
    // takes: id 101 is offset 1, id 105 is offset 5. The popup starts empty and position at 0,
    // which is why position must equal the item count afterwards, also when the query is refused.
    EXPECT_EQ(menu->QueryMenu(&context, popup, &position, 100, 200), expected);
    std::vector<menu_item> items;
    const int count = GetMenuItemCount(popup);
    EXPECT_EQ(position, static_cast<UINT>(count)) << "advanced by every item";
    for (int i = 0; i < count; ++i) {
        WCHAR text[64] = {};
        GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        const UINT state = GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
        const UINT id = GetMenuItemID(popup, i);
        items.push_back({(state & MF_SEPARATOR) ? "-" : utf8(text), id, (state & MF_CHECKED) != 0});
    }
    DestroyMenu(popup);
    return items;
}

std::string column_text(ui::IItemStatus* status, ULONG column, HRESULT expected = S_OK) {
    // The '#' shows a column that reports success without writing: the text would come back as "#"
    // and not as an empty string that might look right.
    WCHAR text[260] = {u'#'};
    EXPECT_EQ(status->GetColumnText(column, text, 260), expected) << column;
    // After an expected failure the buffer is not looked at; the caller gets an empty string.
    return expected == S_OK ? utf8(text) : std::string();
}

// A subnet with the extension (its state as given) or without.
struct subnet_case {
    com_ptr<fake_subnet> subnet = make_object<fake_subnet>();
    com_ptr<owner_window> owner = make_object<owner_window>();

    explicit subnet_case(bool with_extension) {
        // The extension is put in place here, before a test makes its part, because the part reads
        // the extension's state while it is being made.
        if (with_extension)
            subnet->extension = make_object<fake_extension>();
    }
    // Usable only while the subnet has an extension. A test that has the extension destroyed must
    // take its own reference first, as the disable test does.
    fake_extension& extension() { return *subnet->extension; }

    // Runs a command of menu kind 0 by its offset, with the owner window that message boxes are
    // expected to have. The result is S_OK even where a service refuses the command, since the
    // refusal is shown in a box, so tests look at the boxes as well.
    HRESULT run(part& p, UINT offset) {
        MENUCONTEXT context{0, owner.get(), 1, nullptr};
        return p.as<ui::IMenu2>()->ExecuteCommand(&context, offset);
    }
};

TEST(onchannel_console_subnet, without_the_extension_one_unchecked_item_and_no_columns) {
    ASSERT_EQ(start_panekit(), S_OK);
    subnet_case c(false);
    part p(static_cast<IManagedSubnet*>(c.subnet.get()));
    ASSERT_EQ(p.made, S_OK);
    // Kind 0 is the menu kind that carries the commands; the next test goes through the others.
    const auto items = menu_of(p.as<ui::IMenu2>().get(), 0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "Onchannel Management");
    EXPECT_EQ(items[0].id, 100u);
    EXPECT_FALSE(items[0].checked);

    auto status = p.as<ui::IItemStatus>();
    // Starts at 9 so that the 0 expected below must have been written by the call.
    ULONG columns = 9;
    EXPECT_EQ(status->GetColumnCount(&columns), S_OK);
    EXPECT_EQ(columns, 0u);
    WCHAR text[32];
    EXPECT_EQ(status->GetColumnName(0, text, 32), E_UNEXPECTED);
    EXPECT_EQ(status->GetColumnText(0, text, 32), E_UNEXPECTED);
    LONG value = 0;
    EXPECT_EQ(status->GetColumnValue(0, &value), E_UNEXPECTED);
    // S_FALSE is a success code too, so the exact value is compared; SUCCEEDED would not tell it
    // from S_OK.
    EXPECT_EQ(status->GetStatus(&value), S_FALSE);
    EXPECT_EQ(p.as<ui::IUIObject>()->Refresh(), S_OK);
}

TEST(onchannel_console_subnet, menu_kinds_and_offsets) {
    ASSERT_EQ(start_panekit(), S_OK);
    subnet_case c(true);
    part p(static_cast<IManagedSubnet*>(c.subnet.get()));
    ASSERT_EQ(p.made, S_OK);
    auto menu = p.as<ui::IMenu2>();
    // These kinds are accepted but add nothing: the query succeeds with an empty menu, and a
    // command is answered with E_NOTIMPL. The kinds in the next loop are refused by both calls.
    for (DWORD kind : {1u, 4u, 5u, 6u}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(menu_of(menu.get(), kind).empty());
        MENUCONTEXT context{kind, c.owner.get(), 1, nullptr};
        EXPECT_EQ(menu->ExecuteCommand(&context, 0), E_NOTIMPL);
    }
    for (DWORD kind : {2u, 3u, 7u}) {
        SCOPED_TRACE(kind);
        // The items are dropped, but menu_of still checks the refusal and that position was not
        // moved past what is in the popup.
        menu_of(menu.get(), kind, E_UNEXPECTED);
        MENUCONTEXT context{kind, c.owner.get(), 1, nullptr};
        EXPECT_EQ(menu->ExecuteCommand(&context, 0), E_UNEXPECTED);
    }
    // Offset 6 is the first one past the last command, which is clear-failure at 5.
    EXPECT_EQ(c.run(p, 6), E_UNEXPECTED);
    EXPECT_EQ(menu->ExecuteCommand(nullptr, 0), E_POINTER);
    UINT position = 0;
    // The popup is null here as well; the missing context alone must be enough for E_POINTER,
    // before the menu is touched.
    EXPECT_EQ(menu->QueryMenu(nullptr, nullptr, &position, 100, 200), E_POINTER);
}

TEST(onchannel_console_subnet, columns_and_menu_follow_the_state_copy) {
    ASSERT_EQ(start_panekit(), S_OK);
    // One modulator serves all the rows, so its offers_extra_ui has to be set anew in each pass,
    // or a row would inherit the setting of the one before.
    const auto modulator = make_object<fake_modulator>();
    enum class remote { none, with_ui, without_ui };
    // The order is status, then type, the reverse of the two in IBS_CURRENT_STATE. {2, 1, 512000,
    // ...} reads as status 2, "Idle", and type 1, "Home".
    struct state_row {
        LONG status, type, bit_rate;
        LONGLONG frequency;
    };
    // Rates and frequencies are shown in the largest unit that leaves at least 1, without trailing
    // zeros: 512000 gives "512Kbps", 2048000 gives "2.048Mbps", 14250500000 gives "14.2505GHz".
    // Zero stays in the base unit, and a status or type without a name becomes "(invalid)".
    struct {
        const char* what;
        state_row state;
        // The last column depends on this block and the modulator together. An empty block or no
        // modulator gives "N/A", {3, 1, 2, 0} gives "type 3, 4 bytes", and {3, 1}, which the
        // modulator cannot read, gives "INV". Without the modulator's UI the column fails.
        std::vector<BYTE> extra;
        remote modulator;
        std::vector<std::string> texts; // "!" for a column that cannot be written
        // True only for the row with status 1, "Failed"; the menu offers the clear command in no
        // other state.
        bool clear_offered;
    } cases[] = {
        {"idle at home",
         {2, 1, 512000, 14300000000},
         {},
         remote::with_ui,
         {"Idle", "Home", "512Kbps", "14.3GHz", "N/A"},
         false},
        {"failed",
         {1, 3, 2048000, 14250500000},
         {},
         remote::none,
         {"Failed", "Automatic", "2.048Mbps", "14.2505GHz", "N/A"},
         true},
        {"unknown values",
         {7, 5, 0, 0},
         {},
         remote::with_ui,
         {"(invalid)", "Satellite", "0bps", "0Hz", "N/A"},
         false},
        {"an extra block without a modulator",
         {4, 2, 64000, 1},
         {3, 1},
         remote::none,
         {"Switched", "Manual", "64Kbps", "1Hz", "N/A"},
         false},
        {"an extra block of a modulator",
         {3, 9, 1, 1000},
         {3, 1, 2, 0},
         remote::with_ui,
         {"Busy", "(invalid)", "1bps", "1KHz", "type 3, 4 bytes"},
         false},
        {"a block the modulator cannot read",
         {3, 1, 1, 1000},
         {3, 1},
         remote::with_ui,
         {"Busy", "Home", "1bps", "1KHz", "INV"},
         false},
        {"a modulator without its device UI",
         {3, 1, 1, 1000},
         {3, 1, 2, 0},
         remote::without_ui,
         {"Busy", "Home", "1bps", "1KHz", "!"},
         false},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        subnet_case c(true);
        // The state, the block and the modulator must be complete before the part is made below.
        // The part shows the copy it takes then, and a later change stays unseen until Refresh or
        // an event.
        c.extension().current.Status = k.state.status;
        c.extension().current.Type = k.state.type;
        c.extension().current.BitRate = k.state.bit_rate;
        c.extension().current.Frequency = k.state.frequency;
        c.extension().extra = k.extra;
        modulator->offers_extra_ui = k.modulator != remote::without_ui;
        c.extension().modulator =
            k.modulator == remote::none ? nullptr : static_cast<IKwsIbModulator*>(modulator.get());
        part p(static_cast<IManagedSubnet*>(c.subnet.get()));
        ASSERT_EQ(p.made, S_OK);
        auto status = p.as<ui::IItemStatus>();
        ULONG columns = 0;
        ASSERT_EQ(status->GetColumnCount(&columns), S_OK);
        ASSERT_EQ(columns, 5u);
        const char* names[] = {"Status", "Type", "Bit Rate", "Frequency", "Extra"};
        for (ULONG i = 0; i < 5; ++i) {
            WCHAR name[32] = {};
            EXPECT_EQ(status->GetColumnName(i, name, 32), S_OK);
            EXPECT_EQ(utf8(name), names[i]);
            // Just the failure is required here; which error code comes back is left open.
            if (k.texts[i] == "!") {
                WCHAR text[260];
                EXPECT_TRUE(FAILED(status->GetColumnText(i, text, 260)));
            } else {
                EXPECT_EQ(column_text(status.get(), i), k.texts[i]);
            }
            LONG value = 0;
            // With an extension the column exists but yields no value, hence S_FALSE. The same
            // call without an extension gives E_UNEXPECTED.
            EXPECT_EQ(status->GetColumnValue(i, &value), S_FALSE);
        }
        // Four units hold three letters and the terminator, so the name "Bit Rate" is cut to
        // "Bit". A value is refused instead of cut: even the shortest rate here, "1bps", needs
        // five units. A cut number would read as a different value.
        WCHAR small[4];
        EXPECT_EQ(status->GetColumnName(2, small, 4), S_OK);
        EXPECT_EQ(utf8(small), "Bit") << "cut to the buffer";
        EXPECT_TRUE(FAILED(status->GetColumnText(2, small, 4))) << "a text longer than the buffer";
        WCHAR text[32];
        EXPECT_EQ(status->GetColumnName(5, text, 32), E_UNEXPECTED);
        EXPECT_EQ(status->GetColumnText(5, text, 32), E_UNEXPECTED);

        std::vector<std::string> want = {"Onchannel Management", "-", "Resize Uplink Carrier",
                                         "Revert Uplink Carrier", "Reset Uplink Carrier"};
        if (k.clear_offered)
            want.push_back("Clear Onchannel Failure");
        std::vector<std::string> texts;
        const auto items = menu_of(p.as<ui::IMenu2>().get(), 0);
        for (const menu_item& item : items)
            texts.push_back(item.text);
        EXPECT_EQ(texts, want);
        // An ASSERT, because items[4] is read below.
        ASSERT_GE(items.size(), 5u);
        EXPECT_TRUE(items[0].checked);
        // The first item has the same text with and without the extension but not the same
        // command: id 100, offset 0, enables, and id 101, offset 1, disables. The check mark tells
        // the user which it is.
        EXPECT_EQ(items[0].id, 101u);
        EXPECT_EQ(items[4].id, 104u);
        if (k.clear_offered) {
            EXPECT_EQ(items.back().id, 105u);
        }

        // Refresh reads the state again.
        c.extension().current.Status = 1;
        // Counted from here, so the check below requires exactly one new read for one Refresh,
        // whatever was read before.
        const int reads = c.extension().state_reads;
        EXPECT_EQ(p.as<ui::IUIObject>()->Refresh(), S_OK);
        EXPECT_EQ(c.extension().state_reads, reads + 1);
        EXPECT_EQ(column_text(status.get(), 0), "Failed");
    }
}

TEST(onchannel_console_subnet, a_subnet_part_needs_the_subnet_and_the_extensions_state) {
    ASSERT_EQ(start_panekit(), S_OK);
    // The object has the right class id but is no managed subnet, so it is the missing interface
    // and not the id that refuses the part.
    part not_a_subnet(panekit::testing::fake_object::make(CLSID_OnchannelSubnet).get());
    EXPECT_EQ(not_a_subnet.made, E_NOINTERFACE);
    EXPECT_FALSE(not_a_subnet.inner);

    subnet_case c(true);
    // The error of the first state read becomes the result of making the part, unchanged, and no
    // half-made part is left behind.
    c.extension().state_answer = E_ACCESSDENIED;
    part unreadable(static_cast<IManagedSubnet*>(c.subnet.get()));
    EXPECT_EQ(unreadable.made, E_ACCESSDENIED);
    EXPECT_FALSE(unreadable.inner);
}

// Advises a console sink on the part's item-status point; the cookie.
DWORD advise(part& p, console_sink* sink) {
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(p.as<IConnectionPointContainer>()->FindConnectionPoint(ui::IID_IItemStatusEvents, point.put()),
              S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<ui::IItemStatusEvents*>(sink), &cookie), S_OK);
    return cookie;
}
// Returns nothing, as ASSERT_EQ requires. A failed ASSERT leaves this helper but not the test that
// called it.
void unadvise(part& p, DWORD cookie) {
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(p.as<IConnectionPointContainer>()->FindConnectionPoint(ui::IID_IItemStatusEvents, point.put()),
              S_OK);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// A state event sent by a server thread, answered there.
HRESULT announce(IOnchannelSubnetEvents* sink, LONG status, LONG type, LONG bit_rate,
                 std::vector<BYTE> extra) {
    HRESULT answered = E_FAIL;
    std::thread server([&] {
        // Type comes before status in this record, while the parameters have them the other way
        // round. The fixed frequency 14250700000 is what the test later expects as "14.2507GHz".
        IBS_CURRENT_STATE state{
            type,   {static_cast<ULONG>(extra.size()), extra.empty() ? nullptr : extra.data()},
            status, bit_rate,
            600000, 14250700000,
            nullptr};
        answered = sink->OnStateChanged(&state);
        extra.assign(extra.size(), 0xEE); // the caller's record changes after the call
    });
    // This thread is blocked in join while the event is delivered, so OnStateChanged must return
    // without waiting for it; a sink that sent its work here and waited would hang. The join also
    // keeps the locals captured by reference alive and makes the answer readable.
    server.join();
    return answered;
}

TEST(onchannel_console_subnet, state_events_reach_the_columns_while_somebody_listens) {
    ASSERT_EQ(start_panekit(), S_OK);
    subnet_case c(true);
    part p(static_cast<IManagedSubnet*>(c.subnet.get()));
    ASSERT_EQ(p.made, S_OK);
    EXPECT_EQ(c.extension().listeners(), 0u) << "no server sink while nobody listens";
    auto first = make_object<console_sink>();
    auto second = make_object<console_sink>();
    const DWORD a = advise(p, first.get());
    EXPECT_EQ(c.extension().listeners(), 1u);
    const DWORD b = advise(p, second.get());
    EXPECT_EQ(c.extension().listeners(), 1u) << "one server sink for all console sinks";

    // This reference keeps the sink alive after the part has unadvised it, so that a late event
    // can still be sent at the end of the test.
    auto sink = c.extension().sinks().at(0);
    EXPECT_EQ(announce(sink.get(), 3, 2, 1024000, {7, 1, 2, 3}), S_OK);
    // The notifications to the console sinks run as work on this thread, so none arrives until
    // messages are pumped. Checking the columns straight after announce would find them empty.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return second->columns.size() >= 5; }));
    EXPECT_EQ(first->columns, (std::vector<ULONG>{0, 1, 2, 3, 4}));
    EXPECT_EQ(second->columns, (std::vector<ULONG>{0, 1, 2, 3, 4}));
    EXPECT_EQ(first->sources.front(), static_cast<IUnknown*>(static_cast<IManagedSubnet*>(c.subnet.get())))
        << "the subnet object is the source";
    auto status = p.as<ui::IItemStatus>();
    EXPECT_EQ(column_text(status.get(), 0), "Busy");
    EXPECT_EQ(column_text(status.get(), 1), "Manual");
    EXPECT_EQ(column_text(status.get(), 2), "1.024Mbps");
    EXPECT_EQ(column_text(status.get(), 3), "14.2507GHz");
    // The one read is the one made with the part.
    EXPECT_EQ(c.extension().state_reads, 1) << "the event, not a read, changed the copy";

    unadvise(p, a);
    EXPECT_EQ(c.extension().listeners(), 1u) << "kept for the second console sink";
    unadvise(p, b);
    EXPECT_EQ(c.extension().listeners(), 0u) << "unadvised with the last console sink";
    EXPECT_EQ(announce(sink.get(), 1, 1, 0, {}), E_UNEXPECTED) << "a late event reaches nothing";
}

// The selection dialog's rows when it ran, and what the user did in it.
struct selection_play {
    std::vector<std::vector<std::u16string>> rows;
    std::u16string caption;
    int runs = 0;
};

// Only installs the user's answer, replacing an earlier one; it is played when a command opens a
// dialog. The backend and the record are captured by reference and must outlive that command. A
// negative row leaves the list without a choice.
void play_selection(krx::ui::testing::fake_backend& ui, selection_play& seen, int row, int button) {
    ui.on_modal = [&ui, &seen, row, button](HWND dialog) {
        ++seen.runs;
        seen.caption = ui.text(dialog);
        seen.rows = ui.rows(dialog, IDC_MODEM_LIST);
        if (row >= 0)
            ui.choose(dialog, IDC_MODEM_LIST, row);
        ui.click(dialog, button);
    };
}

// The subnet has three nodes: one that is no unit, a unit with Remote A, and a unit with Remote B
// and Plain. The list thus has Remote A in row 0, Remote B in row 1 and Plain in row 2. Remote A
// is linked to the chain, where the carrier's demodulators are found; Plain is not an in-band
// modulator, so choosing row 2 makes the command fail.
struct enable_fixture {
    krx::ui::testing::fake_backend ui;
    subnet_case c{false};
    com_ptr<fake_unit> unit = make_object<fake_unit>();
    com_ptr<fake_unit> other_unit = make_object<fake_unit>();
    com_ptr<fake_modulator> remote = make_object<fake_modulator>();
    com_ptr<fake_modulator> second = make_object<fake_modulator>();
    com_ptr<fake_demodulator> plain = make_object<fake_demodulator>();
    com_ptr<fake_chain> chain = make_object<fake_chain>();
    std::vector<com_ptr<fake_demodulator>> demodulators;
    com_ptr<IUnknown> not_a_unit = panekit::testing::fake_object::make(GUID_NULL);

    enable_fixture() {
        remote->name = u"Remote A";
        second->name = u"Remote B";
        plain->name = u"Plain";
        remote->site = static_cast<IKwsModemSite*>(chain.get());
        unit->modulators = {static_cast<IKwsIbModulator*>(remote.get())};
        other_unit->modulators = {static_cast<IKwsIbModulator*>(second.get()),
                                  static_cast<IKwsDemodulator*>(plain.get())};
        c.subnet->nodes = {not_a_unit.get(), static_cast<IKwsUnit*>(unit.get()),
                           static_cast<IKwsUnit*>(other_unit.get())};
        // With a single demodulator on the carrier no second dialog opens, so a test that does not
        // care about that choice needs to answer just the first.
        demodulators_of_carrier(1);
    }
    void demodulators_of_carrier(std::size_t count) {
        // Both lists are emptied, so the count replaces the earlier one. The two stay in the same
        // order, which lets a test find the demodulator of a dialog row by its index here.
        demodulators.clear();
        chain->demodulators.clear();
        for (std::size_t i = 0; i < count; ++i) {
            demodulators.push_back(make_object<fake_demodulator>());
            // The number is one character, '1' plus the index, so the names hold for up to nine
            // demodulators.
            demodulators.back()->name = u"Hub " + std::u16string(1, static_cast<char16_t>(u'1' + i));
            chain->demodulators.push_back(static_cast<IKwsDemodulator*>(demodulators.back().get()));
        }
    }
};

TEST(onchannel_console_subnet, enable_lists_the_units_modulators_and_stops_on_cancel_or_no_choice) {
    ASSERT_EQ(start_panekit(), S_OK);
    enable_fixture f;
    part p(static_cast<IManagedSubnet*>(f.c.subnet.get()));
    ASSERT_EQ(p.made, S_OK);
    auto listener = make_object<console_sink>();
    advise(p, listener.get());

    selection_play seen;
    // A row is chosen and then cancelled, which shows that the button decides and not the choice
    // in the list.
    play_selection(f.ui, seen, 0, IDCANCEL);
    EXPECT_EQ(f.c.run(p, 0), S_OK);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(utf8(seen.caption), "Select Modem...");
    EXPECT_EQ(seen.rows, (std::vector<std::vector<std::u16string>>{{u"Remote A"}, {u"Remote B"}, {u"Plain"}}))
        << "every modulator of every unit in order, the other nodes skipped";
    EXPECT_TRUE(f.c.subnet->created.empty()) << "Cancel changes nothing";

    // OK without a row: the extension is made with the service's defaults and nothing written.
    play_selection(f.ui, seen, -1, IDOK);
    EXPECT_EQ(f.c.run(p, 0), S_OK);
    ASSERT_EQ(f.c.subnet->created.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(f.c.subnet->created[0], CLSID_OnchannelSubnet));
    ASSERT_TRUE(f.c.subnet->extension);
    EXPECT_TRUE(f.c.subnet->extension->calls.empty());
    EXPECT_EQ(listener->columns, (std::vector<ULONG>{0, 1, 2, 3})) << "the new extension's columns shown";
    EXPECT_TRUE(f.ui.boxes.empty());
    EXPECT_EQ(menu_of(p.as<ui::IMenu2>().get(), 0).size(), 5u) << "the menu shows the extension";
    ULONG columns = 0;
    EXPECT_EQ(p.as<ui::IItemStatus>()->GetColumnCount(&columns), S_OK);
    EXPECT_EQ(columns, 5u);
    EXPECT_EQ(f.c.subnet->extension->listeners(), 1u) << "the server sink follows the new extension";
}

TEST(onchannel_console_subnet, enable_with_a_modulator_writes_its_home_state_then_resets) {
    ASSERT_EQ(start_panekit(), S_OK);
    struct {
        // Bit 0x100 of validity stands for the extra block. 0x10E is 0x11F without 0x11, which
        // takes away frequency and enable. Home values need both of these valid and enable not
        // zero; the extra block depends on its own bit alone, so the last row has the block but no
        // values.
        const char* what;
        INT validity;
        INT enable;
        std::size_t demodulators;
        int demodulator_row;    // chosen in the second dialog, -1 none
        int demodulator_button; // IDOK or IDCANCEL
        bool home_values;       // power, rate and RF frequency taken
        bool home_extra;        // the modulator's extra block taken
        int uplink;             // index of the uplink demodulator, -1 none
    } cases[] = {
        {"one demodulator on the carrier", 0x11F, 1, 1, -1, IDOK, true, true, 0},
        {"no demodulator", 0x11F, 1, 0, -1, IDOK, true, true, -1},
        {"three demodulators, the second chosen", 0x11F, 1, 3, 1, IDOK, true, true, 1},
        {"three demodulators, cancelled", 0x11F, 1, 3, 1, IDCANCEL, true, true, -1},
        {"three demodulators, OK without a row", 0x11F, 1, 3, -1, IDOK, true, true, -1},
        {"no extra validity: the home block empty, the policy's kept", 0x01F, 1, 1, -1, IDOK, true, false, 0},
        {"neither frequency nor enable valid", 0x10E, 1, 1, -1, IDOK, false, true, -1},
        {"not enabled", 0x11F, 0, 1, -1, IDOK, false, true, -1},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        enable_fixture f;
        f.remote->state.Validity = k.validity;
        f.remote->state.Enable = k.enable;
        f.demodulators_of_carrier(k.demodulators);
        part p(static_cast<IManagedSubnet*>(f.c.subnet.get()));
        ASSERT_EQ(p.made, S_OK);
        auto listener = make_object<console_sink>();
        advise(p, listener.get());

        int dialogs = 0;
        std::vector<std::vector<std::u16string>> second_rows;
        f.ui.on_modal = [&](HWND dialog) {
            // The first dialog picks the modulator, a later one the demodulator of its carrier.
            // They share the list id, so the order is what tells them apart.
            if (++dialogs == 1) {
                f.ui.choose(dialog, IDC_MODEM_LIST, 0);
                f.ui.click(dialog, IDOK);
                return;
            }
            second_rows = f.ui.rows(dialog, IDC_MODEM_LIST);
            if (k.demodulator_row >= 0)
                f.ui.choose(dialog, IDC_MODEM_LIST, k.demodulator_row);
            f.ui.click(dialog, k.demodulator_button);
        };
        EXPECT_EQ(f.c.run(p, 0), S_OK);
        for (const auto& box : f.ui.boxes)
            ADD_FAILURE() << utf8(box.caption) << ": " << utf8(box.text);
        // The second dialog needs both a home frequency to look up a carrier and more than one
        // demodulator on it. One is taken without asking, and with none the uplink stays empty.
        // Cancelling this dialog does not stop the command: the policy is still written, without
        // an uplink demodulator.
        EXPECT_EQ(dialogs, k.home_values && k.demodulators > 1 ? 2 : 1);
        if (k.home_values && k.demodulators > 1) {
            EXPECT_EQ(second_rows,
                      (std::vector<std::vector<std::u16string>>{{u"Hub 1"}, {u"Hub 2"}, {u"Hub 3"}}));
        }
        ASSERT_TRUE(f.c.subnet->extension);
        fake_extension& made = *f.c.subnet->extension;
        // The order counts: the policy must be written before the uplink is reset, so that the
        // reset works with the new home state.
        EXPECT_EQ(made.calls, (std::vector<std::string>{"SetPolicy", "ResetUplink"}));
        ASSERT_EQ(made.written.size(), 1u);
        const written_data& w = made.written[0];
        EXPECT_EQ(w.modulator, static_cast<IKwsIbModulator*>(f.remote.get()));
        EXPECT_EQ(std::vector<LONG>(w.enables, w.enables + 4), (std::vector<LONG>{2, 2, 2, 2}));
        EXPECT_EQ(w.power, k.home_values ? -1250 : 0);
        EXPECT_EQ(w.bit_rate, k.home_values ? 512000 : 0);
        EXPECT_EQ(w.frequency, k.home_values ? 13120000000 : 0);
        EXPECT_EQ(w.home_extra, k.home_extra ? f.remote->extra : std::vector<BYTE>{});
        // The & binds tighter than the ?:, so this tests the one bit: 0x11F & 0x100 is not zero,
        // 0x01F & 0x100 is.
        EXPECT_EQ(w.policy_extra, k.validity & 0x100 ? f.remote->extra : std::vector<BYTE>{});
        EXPECT_EQ(w.uplink_demodulator,
                  k.uplink < 0 ? nullptr : static_cast<IKwsDemodulator*>(f.demodulators[k.uplink].get()));
        if (k.home_values) {
            // Exactly one lookup, with the same frequency that was written as the home frequency.
            EXPECT_EQ(f.chain->carrier_asked, (std::vector<LONGLONG>{13120000000}));
        }
        EXPECT_EQ(listener->columns, (std::vector<ULONG>{0, 1, 2, 3}));
    }
}

TEST(onchannel_console_subnet, enable_failures_in_the_box_the_extension_kept_as_made) {
    ASSERT_EQ(start_panekit(), S_OK);
    struct {
        const char* what;
        // A plain function pointer, so the lambdas in the rows can capture nothing and must change
        // the fixture through their argument. It runs before the part is made.
        void (*arrange)(enable_fixture&);
        int row;
        // Null means that no box may appear. A null site is an error shown to the user, while a
        // site, carrier or converter that cannot be reached just leaves the home values out, and
        // the command goes on to write the policy and reset the uplink.
        const char* text;
        bool created;
        std::vector<std::string> calls;
    } cases[] = {
        {"a modulator without a site",
         [](enable_fixture& f) { f.remote->site = nullptr; },
         0,
         "Modulator not linked to up-converter",
         true,
         {}},
        {"the site not to be had: no home values, no error",
         [](enable_fixture& f) { f.remote->site_answer = E_FAIL; },
         0,
         nullptr,
         true,
         {"SetPolicy", "ResetUplink"}},
        {"no carrier at the frequency",
         [](enable_fixture& f) { f.chain->has_carrier = false; },
         0,
         nullptr,
         true,
         {"SetPolicy", "ResetUplink"}},
        {"a site without its converter",
         [](enable_fixture& f) { f.chain->linked = false; },
         0,
         nullptr,
         true,
         {"SetPolicy", "ResetUplink"}},
        {"a chosen modem that is not an in-band modulator",
         [](enable_fixture&) {},
         2,
         "No such interface supported",
         true,
         {}},
        {"the nodes not to be had",
         [](enable_fixture& f) { f.c.subnet->nodes_refusal = u"The subnet is gone."; },
         0,
         "The subnet is gone.",
         false,
         {}},
        {"the extension refused",
         [](enable_fixture& f) { f.c.subnet->create_refusal = u"Not licensed."; },
         0,
         "Not licensed.",
         false,
         {}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        enable_fixture f;
        k.arrange(f);
        part p(static_cast<IManagedSubnet*>(f.c.subnet.get()));
        ASSERT_EQ(p.made, S_OK);
        auto listener = make_object<console_sink>();
        advise(p, listener.get());
        f.ui.on_modal = [&](HWND dialog) {
            f.ui.choose(dialog, IDC_MODEM_LIST, k.row);
            f.ui.click(dialog, IDOK);
        };
        EXPECT_EQ(f.c.run(p, 0), S_OK);
        if (k.text) {
            ASSERT_EQ(f.ui.boxes.size(), 1u);
            EXPECT_EQ(utf8(f.ui.boxes[0].caption), "Enable Onchannel Extension");
            // Only the beginning is compared, so that text following the message does not matter.
            EXPECT_TRUE(utf8(f.ui.boxes[0].text).starts_with(k.text)) << utf8(f.ui.boxes[0].text);
            EXPECT_EQ(f.ui.boxes[0].owner, f.c.owner->handle);
            // 0xF0 masks the icon bits of the box type; the buttons are not judged here.
            EXPECT_EQ(f.ui.boxes[0].type & 0xF0u, static_cast<UINT>(MB_ICONERROR));
        } else {
            EXPECT_TRUE(f.ui.boxes.empty());
        }
        EXPECT_EQ(static_cast<bool>(f.c.subnet->extension), k.created);
        if (f.c.subnet->extension) {
            EXPECT_EQ(f.c.subnet->extension->calls, k.calls);
        }
        ULONG columns = 0;
        EXPECT_EQ(p.as<ui::IItemStatus>()->GetColumnCount(&columns), S_OK);
        EXPECT_EQ(columns, k.created ? 5u : 0u) << "the menu and columns show what exists";
        // A refusal after the extension was made still has the host show its columns.
        const std::vector<ULONG> announced =
            k.created ? std::vector<ULONG>{0, 1, 2, 3} : std::vector<ULONG>{};
        EXPECT_EQ(listener->columns, announced);
    }
}

TEST(onchannel_console_subnet, disable_asks_and_takes_the_sink_off_the_extension_first) {
    ASSERT_EQ(start_panekit(), S_OK);
    krx::ui::testing::fake_backend ui;
    subnet_case c(true);
    part p(static_cast<IManagedSubnet*>(c.subnet.get()));
    ASSERT_EQ(p.made, S_OK);
    auto listener = make_object<console_sink>();
    // The same listener stays through the whole test, so the single column 0 expected at the end
    // also shows that neither the No nor the refused attempt announced anything.
    advise(p, listener.get());
    ASSERT_EQ(c.extension().listeners(), 1u);

    // Answers are queued before the command runs, because the box opens and is answered inside it.
    ui.box_answers.push_back(IDNO);
    EXPECT_EQ(c.run(p, 1), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(utf8(ui.boxes[0].caption), "Disable In-Band Extension");
    EXPECT_EQ(utf8(ui.boxes[0].text), "All In-Band settings will be lost!\nAre you sure?");
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_TRUE(c.subnet->listeners_when_destroyed.empty()) << "No destroys nothing";

    // Refused: the extension stays, and so does the sink on it.
    c.subnet->destroy_refusal = u"The extension is busy.";
    ui.box_answers.push_back(IDYES);
    EXPECT_EQ(c.run(p, 1), S_OK);
    // One box from the No, then the question and the refusal of this run, so the refusal is at
    // index 2.
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(utf8(ui.boxes[2].caption), "Disable In-Band Extension");
    EXPECT_EQ(utf8(ui.boxes[2].text), "The extension is busy.");
    ASSERT_TRUE(c.subnet->extension);
    EXPECT_EQ(c.extension().listeners(), 1u);
    ULONG columns = 0;
    EXPECT_EQ(p.as<ui::IItemStatus>()->GetColumnCount(&columns), S_OK);
    EXPECT_EQ(columns, 5u);

    c.subnet->destroy_refusal = nullptr;
    // This reference keeps the extension alive once the subnet lets go of it, so its listeners can
    // still be counted at the end.
    const com_ptr<fake_extension> old = c.subnet->extension;
    ui.box_answers.push_back(IDYES);
    EXPECT_EQ(c.run(p, 1), S_OK);
    // The last entry belongs to the attempt that succeeded.
    EXPECT_EQ(c.subnet->listeners_when_destroyed.back(), 0u) << "unadvised before the extension went";
    EXPECT_FALSE(c.subnet->extension);
    EXPECT_EQ(p.as<ui::IItemStatus>()->GetColumnCount(&columns), S_OK);
    EXPECT_EQ(columns, 0u);
    const auto items = menu_of(p.as<ui::IMenu2>().get(), 0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].checked);
    // One event from column 0 on: the host reads the columns again and drops the five.
    EXPECT_EQ(listener->columns, std::vector<ULONG>{0});
    EXPECT_EQ(old->listeners(), 0u);
}

TEST(onchannel_console_subnet, clear_failure_warns_and_shows_the_services_refusal) {
    ASSERT_EQ(start_panekit(), S_OK);
    krx::ui::testing::fake_backend ui;
    subnet_case c(true);
    // Set before the part is made, so the part's copy says "Failed", the state in which the clear
    // command is offered.
    c.extension().current.Status = 1;
    part p(static_cast<IManagedSubnet*>(c.subnet.get()));
    ASSERT_EQ(p.made, S_OK);

    ui.box_answers.push_back(IDNO);
    EXPECT_EQ(c.run(p, 5), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(utf8(ui.boxes[0].caption), "Clear Failure");
    EXPECT_TRUE(utf8(ui.boxes[0].text).starts_with("WARNING: Clearing an Onchannel failure"));
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
    EXPECT_TRUE(c.extension().calls.empty());

    ui.box_answers.push_back(IDYES);
    EXPECT_EQ(c.run(p, 5), S_OK);
    EXPECT_EQ(c.extension().calls, (std::vector<std::string>{"ClearFailure"}));
    // Two runs, two questions: a successful clear shows no box of its own.
    EXPECT_EQ(ui.boxes.size(), 2u);

    c.extension().clear_refusal = u"Subnet's status was not failed!";
    ui.box_answers.push_back(IDYES);
    EXPECT_EQ(c.run(p, 5), S_OK);
    // Three questions and one refusal, the refusal last at index 3.
    ASSERT_EQ(ui.boxes.size(), 4u);
    EXPECT_EQ(utf8(ui.boxes[3].caption), "Clear Failure");
    EXPECT_EQ(utf8(ui.boxes[3].text), "Subnet's status was not failed!");
    EXPECT_EQ(ui.boxes[3].type & 0xF0u, static_cast<UINT>(MB_ICONERROR));
}

} // namespace
