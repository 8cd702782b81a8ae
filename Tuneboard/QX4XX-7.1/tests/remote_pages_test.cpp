// The three remote list pages and their dialogs through the fake backend: rows from the image, the list
// operations, each dialog's checks as a table, the GIR page's bandwidth, and Cancel leaving the image as it
// was.
#include "page_run.h"

#include <tuneboard/remote_table.h>

#include <map>

namespace tuneboard {
namespace {

using namespace testing;

// The runs in this file pass one of these three numbers to page_run to pick the page. The pages
// show the same stored table, so a remote written once can be checked against each page's own
// columns and dialog fields.
constexpr std::size_t tidal_list = 21, ecm_list = 22, gir_list = 23;
// Byte offset of the remote table in the image. Its 3600 bytes hold 36-byte entries, so entry n
// starts at table_at + 36 * n. The tests below read the flag byte at offset 20 of an entry, the
// GIR at 22, the switch rate at 26, the SCPC rate at 30 and the switch type at 34, with the most
// significant byte first.
constexpr std::size_t table_at = 4368;
constexpr int list = 1206;

// Each page_run of this file starts from these settings; what differs between runs is the page and
// the function that edits the image.
const std::vector<std::string> hub = {"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "TARNWICK_ENABLE#0 = Enabled",
                                      "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub",
                                      "TARNWICK_ROLE#0 = Hub"};

// One table entry in readable form. The tests fill it by position, so the order of the fields
// matters. The name is a borrowed pointer: its characters must outlive every copy of the struct
// that is still to be written.
struct remote {
    const char* name;
    ipv4 address;
    // The three rates are in kbit/s: a stored 512 is displayed as "512 Kbps". Zero in gir means no
    // guaranteed rate, and the bandwidth sums then count the minimum allocation for that remote
    // instead.
    std::uint32_t gir = 0, switch_rate = 0, scpc = 0;
    std::uint8_t type = 0;
    bool disabled = false;
};

// Writes the entry straight into the image without the dialog and its checks. That also leaves the
// flag bits 0x11 unset, which the dialog sets when it saves an entry; tests that compare flags
// depend on this difference.
void put(image& img, std::size_t slot, const remote& r) {
    tidal::entry e{};
    tidal::set_name(e, r.name);
    tidal::set_address(e, r.address);
    tidal::set_gir(e, r.gir);
    tidal::set_gir_switch_rate(e, r.switch_rate);
    tidal::set_scpc_rate(e, r.scpc);
    tidal::set_switch_type(e, r.type);
    tidal::set_disabled(e, r.disabled);
    // The table object works on the image's own bytes, so put() changes the image and nothing has
    // to be copied back.
    tidal::remote_table(img.bytes(table_at, tidal::table_bytes)).put(slot, e);
}

// The hub with a TIDAL method, a channel rate, slot times and remotes.
std::function<void(image&)> with(std::vector<remote> remotes, std::uint8_t method = 0, std::uint32_t rate = 0,
                                 std::uint16_t preamble = 0, std::uint16_t guard = 0,
                                 std::uint16_t min_slot = 0) {
    // The capture is by value because the returned function runs after with() has ended. The
    // remotes are copied with their name pointers, not with the characters behind them.
    return [=](image& img) {
        // The GIR tests store method 3 here, the Entry Channel text test stores 4.
        img.set_u8(4328, method);
        // This rate is in bit/s, unlike the kbit/s of the entries: 1000000 here is the R = 1000 of
        // the bandwidth sums below.
        img.set_u32(qx71::at::receive_records + 4, rate);
        // The slot times are in msec. Preamble and guard are added together in the sums, 10 + 6
        // msec at 1000 kbit/s giving an overhead of 16 kbit/s for each remote.
        img.set_u16(4336, preamble);
        img.set_u16(4334, guard);
        img.set_u16(4340, min_slot);
        // The remotes fill consecutive slots from 0, because the list ends at the first unused
        // entry.
        for (std::size_t i = 0; i < remotes.size(); ++i)
            put(img, i, remotes[i]);
    };
}

// The addresses run in a different order from the names: by address the five are delta, echo,
// bravo, alpha, charlie. A sort by address is therefore visible, and a sort by name gives the
// order of the vector below.
const remote alpha{"alpha", {10, 0, 0, 5}}, bravo{"bravo", {10, 0, 0, 3}}, charlie{"charlie", {10, 0, 0, 9}},
    delta{"delta", {10, 0, 0, 1}}, echo{"echo", {10, 0, 0, 2}};
const std::vector<remote> five{alpha, bravo, charlie, delta, echo};

// Reads what the list control displays, cells joined by "|", whereas names() reads the stored
// table. Comparing the two shows whether an action changed the view or the data.
std::vector<std::string> rows_of(page_run& run) {
    std::vector<std::string> out;
    for (const auto& cells : run.ui.rows(run.page, list)) {
        std::string row;
        for (const auto& cell : cells)
            row += (row.empty() ? "" : "|") + krx::platform::to_ansi(cell);
        out.push_back(row);
    }
    return out;
}

// The entry names of the table in slot order, as far as the used entries go.
std::vector<std::string> names(page_run& run) {
    // The working image is the copy that the page edits, so changes show here before apply() is
    // called.
    tidal::remote_table t(run.config.working().bytes(table_at, tidal::table_bytes));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < t.used(); ++i)
        out.emplace_back(tidal::name(t.at(i)));
    return out;
}

// Selects exactly these rows, as the user's clicks do.
void select(page_run& run, std::initializer_list<int> rows) {
    HWND view = GetDlgItem(run.page, list);
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Item index -1 addresses all rows at once. With both bits in the mask and a state of zero,
    // this drops the old selection and focus before the wanted rows are set.
    SendMessageW(view, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    for (int row : rows) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED;
        state.state = LVIS_SELECTED;
        SendMessageW(view, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    }
    // The notification is sent after the last row is set, so the page can derive its buttons from
    // the final selection and not from a half-built one.
    run.ui.notify(run.page, list, LVN_ITEMCHANGED);
}

// The search starts at -1 to include row 0, and each hit is the start of the next search. The rows
// therefore come out in ascending order and can be compared with a plain list.
std::vector<int> selected_rows(page_run& run) {
    std::vector<int> out;
    int at = -1;
    while ((at = static_cast<int>(SendDlgItemMessageW(run.page, list, LVM_GETNEXTITEM,
                                                      static_cast<WPARAM>(at), LVNI_SELECTED))) >= 0)
        out.push_back(at);
    return out;
}

// Sends the page the message that a list view gives its parent for a click on a column header.
// iItem is -1 since no row is involved; the column travels in iSubItem.
void header_click(page_run& run, int column) {
    NMLISTVIEW click{};
    click.hdr = NMHDR{GetDlgItem(run.page, list), static_cast<UINT_PTR>(list), LVN_COLUMNCLICK};
    click.iItem = -1;
    click.iSubItem = column;
    SendMessageW(run.page, WM_NOTIFY, list, reinterpret_cast<LPARAM>(&click));
}

// Remove, Modify, Enable, Disable, Sort, Clear, Up and Down, in this order. Button 1093 is left
// out because it is also enabled on an empty list, where these eight are disabled.
constexpr int buttons[] = {1009, 1010, 1110, 1492, 1212, 1012, 1116, 1117};

TEST(TuneboardRemoteLists, RowsColumnsAndButtons) {
    struct row {
        std::size_t page;
        std::vector<std::u16string> columns;
        std::string text; // row 0
    };
    // GIR, switch rate, SCPC rate and type all differ, so a row's text proves which field each
    // column reads. On the GIR page the two rate columns show 128, the switch rate, and 256, the
    // GIR; the 512 appears on the Entry Channel page.
    const remote r{"hub site", {10, 1, 2, 3}, 256, 128, 512, 64, true};
    const row rows[] = {
        {tidal_list, {u"Index", u"Name", u"Address"}, "0|hub site|10.1.2.3"},
        {ecm_list, {u"#", u"Name", u"Address", u"SCPC Rate", u"Type"}, "0|hub site|10.1.2.3|512 Kbps|64"},
        {gir_list,
         {u"#", u"Name", u"Address", u"SCPC Rate", u"GIR"},
         "0|hub site|10.1.2.3|128 Kbps|256 Kbps"},
    };
    for (const row& c : rows) {
        // The second remote makes sure that the list goes on after an entry that is marked
        // disabled.
        page_run run(hub, c.page, with({r, alpha}));
        EXPECT_EQ(run.ui.columns(run.page, list), c.columns) << c.page;
        ASSERT_EQ(rows_of(run).size(), 2u) << c.page;
        EXPECT_EQ(rows_of(run)[0], c.text) << c.page;
    }
    // Without remotes the one thing left to do is to add the first, so 1093 is enabled and reads
    // "Add...".
    page_run empty(hub, tidal_list);
    EXPECT_TRUE(rows_of(empty).empty());
    EXPECT_EQ(empty.text(1093), "Add...");
    EXPECT_TRUE(empty.enabled(1093));
    for (int id : buttons)
        EXPECT_FALSE(empty.enabled(id)) << id;

    // With entries but no selection, Sort and Clear are enabled because they act on the whole
    // table, while Modify needs a row.
    page_run run(hub, tidal_list, with(five));
    EXPECT_TRUE(run.enabled(1212));
    EXPECT_TRUE(run.enabled(1012));
    EXPECT_FALSE(run.enabled(1010));
    // Row 1 has a neighbour on either side, so both arrows have somewhere to move it. The
    // selection also turns the label of 1093 from Add to Insert.
    select(run, {1});
    EXPECT_EQ(run.text(1093), "Insert...");
    for (int id : buttons)
        EXPECT_TRUE(run.enabled(id)) << id;
    // A table read with an unused entry ends the list there.
    page_run gap(hub, tidal_list, [](image& img) {
        put(img, 0, alpha);
        put(img, 2, bravo);
    });
    // bravo is stored in slot 2, but the empty slot 1 hides it: the list does not skip over gaps.
    EXPECT_EQ(rows_of(gap), (std::vector<std::string>{"0|alpha|10.0.0.5"}));
}

TEST(TuneboardRemoteLists, InsertAddsAtTheSelectedIndexAndReachesTheText) {
    page_run run(hub, tidal_list, with({alpha, bravo, charlie}));
    select(run, {2});
    // The acts are played in order, each naming a control; a text is typed into it, and nullptr
    // clicks it. Here the click checks box 1208, which marks the remote as disabled.
    const entry_result added =
        play_entry(run, 1093, {{1306, u"new site"}, {1041, u"10.0.0.50"}, {1208, nullptr}});
    EXPECT_EQ(added.title, u"Remote Entry");
    EXPECT_EQ(added.refusal, "");
    // Selected index 2 belonged to charlie. The new entry takes that index and charlie moves to 3.
    EXPECT_EQ(names(run), (std::vector<std::string>{"alpha", "bravo", "new site", "charlie"}));
    EXPECT_EQ(rows_of(run)[2], "2|new site|10.0.0.50");
    // The insertion clears the selection, so the next use of the button appends unless a row is
    // selected again.
    EXPECT_TRUE(selected_rows(run).empty());
    EXPECT_EQ(run.apply(), "");
    const std::vector<std::string> lines = written_lines(run.config, "Remote#");
    ASSERT_EQ(lines.size(), 4u);
    // The flag value 0013 is made of 0011, the letters U and B that saving in the dialog sets, and
    // 0002, the letter D from the checked box.
    EXPECT_EQ(lines[2], line_prefix("Remote", 2) + pad_right("new site", 16) + "   " +
                            pad_right("10.0.0.50", 18) + "  0013 (UD   B  )");
    // Seven is the length of "charlie". The comparison stops after the name, since this line is
    // checked for the shift from index 2 to 3 and not for its flags.
    EXPECT_EQ(lines[3].substr(0, line_prefix("Remote", 3).size() + 7), line_prefix("Remote", 3) + "charlie");
    // Without a selection the remote is appended.
    play_entry(run, 1093, {{1306, u"last"}, {1041, u"10.0.0.51"}});
    EXPECT_EQ(names(run).back(), "last");
}

TEST(TuneboardRemoteLists, RemoveClearAndTheirQuestions) {
    {
        page_run run(hub, tidal_list, with(five));
        // Two rows that do not touch: the removal must close both gaps, leaving alpha, charlie and
        // echo in slots 0 to 2.
        select(run, {1, 3});
        // The answer has to be queued before the click, because the question is asked and answered
        // while the click is handled.
        run.ui.box_answers.push_back(IDNO);
        run.ui.click(run.page, 1009);
        ASSERT_EQ(run.ui.boxes.size(), 1u);
        EXPECT_EQ(run.ui.boxes[0].text, u"Remove 2 remotes?");
        EXPECT_EQ(run.ui.boxes[0].caption, u"Confirmation");
        EXPECT_EQ(run.ui.boxes[0].type, static_cast<UINT>(MB_ICONQUESTION | MB_YESNO));
        EXPECT_EQ(names(run).size(), 5u);
        run.ui.box_answers.push_back(IDYES);
        run.ui.click(run.page, 1009);
        EXPECT_EQ(names(run), (std::vector<std::string>{"alpha", "charlie", "echo"}));
        // The two slots that became free at the end must be zeroed, or old entries would remain in
        // the image. Bytes read as hex, so 2 entries of 36 bytes make 144 digits.
        EXPECT_EQ(run.bytes(table_at + 3 * 36, 2 * 36), std::string(2 * 36 * 2, '0'));
        EXPECT_EQ(rows_of(run).size(), 3u);
        select(run, {0});
        run.ui.box_answers.push_back(IDNO);
        run.ui.click(run.page, 1009);
        EXPECT_EQ(run.ui.boxes.back().text, u"Remove 1 remote?");
    }
    page_run run(hub, tidal_list, with(five));
    run.ui.box_answers.push_back(IDNO);
    run.ui.click(run.page, 1012);
    EXPECT_EQ(run.ui.boxes.back().text, u"Remove all remotes?");
    EXPECT_EQ(names(run).size(), 5u);
    run.ui.box_answers.push_back(IDYES);
    run.ui.click(run.page, 1012);
    EXPECT_TRUE(names(run).empty());
    // 3600 bytes give 7200 hex digits: Clear wipes the whole table, not just the five used slots.
    EXPECT_EQ(run.bytes(table_at, 3600), std::string(7200, '0'));
    EXPECT_TRUE(rows_of(run).empty());
    EXPECT_FALSE(run.enabled(1012));
}

TEST(TuneboardRemoteLists, SortViewOrderAndMoves) {
    page_run run(hub, tidal_list, with(five));
    // Sort rewrites the table and alternates its key: first by address, then by name, then by
    // address once more. A click on a column header, tested further down, reorders the rows alone.
    run.ui.click(run.page, 1212);
    EXPECT_EQ(names(run), (std::vector<std::string>{"delta", "echo", "bravo", "alpha", "charlie"}));
    run.ui.click(run.page, 1212);
    EXPECT_EQ(names(run), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta", "echo"}));
    run.ui.click(run.page, 1212);
    EXPECT_EQ(names(run).front(), "delta") << "the third Sort orders by address again";

    // The view by name changes the rows, not the table; the arrows are off until index order.
    header_click(run, 1);
    // After the third Sort alpha is in slot 3. The first column keeps that slot number although
    // the row is now displayed at the top.
    EXPECT_EQ(rows_of(run)[0], "3|alpha|10.0.0.5");
    select(run, {0});
    EXPECT_FALSE(run.enabled(1116));
    EXPECT_FALSE(run.enabled(1117));
    header_click(run, 1);
    EXPECT_EQ(rows_of(run)[0], "3|alpha|10.0.0.5") << "ascending only";
    // The table is still in address order from the last Sort, so this view starts with slot 0
    // again.
    header_click(run, 2);
    EXPECT_EQ(rows_of(run)[0], "0|delta|10.0.0.1");
    header_click(run, 0);
    // Rows 1 and 3 are echo and alpha. Moving up, each changes places with the unselected entry
    // above it, delta and bravo, and the selection follows to rows 0 and 2.
    select(run, {1, 3});
    EXPECT_TRUE(run.enabled(1116));
    run.ui.click(run.page, 1116);
    EXPECT_EQ(names(run), (std::vector<std::string>{"echo", "delta", "alpha", "bravo", "charlie"}));
    EXPECT_EQ(selected_rows(run), (std::vector<int>{0, 2}));
    // Two steps down take the selection from rows 0 and 2 to 2 and 4, so alpha is now the last
    // entry.
    run.ui.click(run.page, 1117);
    run.ui.click(run.page, 1117);
    EXPECT_EQ(names(run), (std::vector<std::string>{"delta", "bravo", "echo", "charlie", "alpha"}));
    EXPECT_EQ(selected_rows(run), (std::vector<int>{2, 4}));
    // alpha cannot go further, but echo still moves from 2 to 3. After that the two form a block
    // at the end with no room below it.
    run.ui.click(run.page, 1117);
    EXPECT_EQ(names(run), (std::vector<std::string>{"delta", "bravo", "charlie", "echo", "alpha"}))
        << "the last entry never moves into an unused slot";
    EXPECT_EQ(selected_rows(run), (std::vector<int>{3, 4}));
    run.ui.click(run.page, 1117);
    EXPECT_EQ(names(run), (std::vector<std::string>{"delta", "bravo", "charlie", "echo", "alpha"}))
        << "a selected block at the end stays as it is";
}

TEST(TuneboardRemoteLists, EnableAndDisable) {
    page_run run(hub, tidal_list, with({alpha, bravo, charlie}));
    select(run, {0, 2});
    run.ui.click(run.page, 1492);
    // Offsets 20, 56 and 92 are the flag bytes of entries 0, 1 and 2. Disable sets 0x02 in the two
    // selected ones and leaves bravo in between at 00.
    EXPECT_EQ(run.bytes(table_at + 20, 1) + run.bytes(table_at + 56, 1) + run.bytes(table_at + 92, 1),
              "020002");
    EXPECT_EQ(selected_rows(run), (std::vector<int>{0, 2}));
    // Enabling charlie alone clears its bit, while alpha keeps its 02.
    select(run, {2});
    run.ui.click(run.page, 1110);
    EXPECT_EQ(run.bytes(table_at + 20, 1) + run.bytes(table_at + 92, 1), "0200");
}

TEST(TuneboardRemoteLists, DuplicatesReopenTheDialogOnTheSameCopy) {
    page_run run(hub, tidal_list, with(five));
    const std::string before = run.bytes(table_at, 3600);
    int opened = 0;
    std::vector<std::string> names_shown;
    // Runs each time a dialog opens. The first pass enters a duplicate and presses OK; the second
    // pass proves that the dialog came back, and cancels it so that the click can return.
    run.ui.on_modal = [&](HWND dialog) {
        ++opened;
        names_shown.push_back(krx::platform::to_ansi(run.ui.text(dialog, 1306)));
        if (opened == 1) {
            // The trailing blanks test the trimming: the name must still match the stored delta,
            // and the reopened dialog shows it without them.
            run.ui.type(dialog, 1306, u"delta  ");
            run.ui.type(dialog, 1041, u"10.0.0.1");
            run.ui.click(dialog, IDOK);
        } else {
            run.ui.click(dialog, IDCANCEL);
        }
    };
    run.ui.click(run.page, 1093);
    // The handler refers to local variables and would also act on later dialogs, so it is taken
    // out as soon as the click has returned.
    run.ui.on_modal = nullptr;
    ASSERT_EQ(run.ui.boxes.size(), 1u);
    // Name and address both match entry 3, which gives this text. A match of the name alone gives
    // the other message, checked at the end of this test.
    EXPECT_EQ(run.ui.boxes[0].text, u"This entry already exists at index 3");
    EXPECT_EQ(run.ui.boxes[0].caption, u"Duplicate");
    EXPECT_EQ(run.ui.boxes[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(names_shown, (std::vector<std::string>{"", "delta"}));
    EXPECT_EQ(run.bytes(table_at, 3600), before) << "Cancel abandons the insertion";

    // Modifying entry 3 itself without a change is accepted; it gains the flag letters.
    select(run, {3});
    // An empty list of acts means OK without typing. The entry must not count as a duplicate of
    // itself, so no second message box may appear.
    EXPECT_EQ(play_entry(run, 1010, {}).refusal, "");
    EXPECT_EQ(run.ui.boxes.size(), 1u);
    EXPECT_EQ(run.bytes(table_at + 3 * 36 + 20, 1), "11");
    // A name that only another entry has: the dialog again, then Cancel leaves the entry.
    select(run, {3});
    // Taken after the accepted change above, so the expected bytes already contain flag byte 11.
    const std::string entry3 = run.bytes(table_at + 3 * 36, 36);
    opened = 0;
    run.ui.on_modal = [&](HWND dialog) {
        if (++opened == 1) {
            run.ui.type(dialog, 1306, u"echo");
            run.ui.click(dialog, IDOK);
        } else {
            run.ui.click(dialog, IDCANCEL);
        }
    };
    run.ui.click(run.page, 1010);
    run.ui.on_modal = nullptr;
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(run.ui.boxes.back().text, u"The name echo is already in the remote list at index 4");
    EXPECT_EQ(run.bytes(table_at + 3 * 36, 36), entry3);
}

TEST(TuneboardRemoteEntry, ChecksOfEachVariant) {
    struct row {
        const char* name;
        std::size_t page;
        std::vector<act> acts;
        std::string refusal;
    };
    const std::vector<act> ok{{1306, u"site"}, {1041, u"10.0.0.1"}};
    // Appends acts to the valid name and address. Those two then pass their checks, and a refusal
    // comes from the variant's own fields.
    auto plus = [&](std::vector<act> more) {
        std::vector<act> all = ok;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // A refusal reads as the control's number and the message. Controls 1441 and 1431 change their
    // meaning with the page: SCPC rate and switch type on the Entry Channel page, switch rate and
    // GIR on the GIR page. Limits are tested on both sides, such as type 63 refused, 254 accepted
    // and 255 refused, or a GIR of 250 accepted and 251 refused.
    const row rows[] = {
        {"a good remote", tidal_list, ok, ""},
        {"an empty name", tidal_list, {{1041, u"10.0.0.1"}}, "1306: Name cannot be empty."},
        {"16 characters",
         tidal_list,
         {{1306, u"sixteen chars ab"}, {1041, u"10.0.0.1"}},
         "1306: Text string exceeds maximum field width by 1 character(s)."},
        {"9.1.1.1", tidal_list, {{1306, u"s"}, {1041, u"9.1.1.1"}}, "1041: Illegal IP address."},
        {"127.0.0.1", tidal_list, {{1306, u"s"}, {1041, u"127.0.0.1"}}, "1041: Illegal IP address."},
        {"224.1.1.1", tidal_list, {{1306, u"s"}, {1041, u"224.1.1.1"}}, "1041: Illegal IP address."},
        {"0.0.0.0", tidal_list, {{1306, u"s"}}, "1041: Illegal IP address."},
        {"0.0.0.5", tidal_list, {{1306, u"s"}, {1041, u"0.0.0.5"}}, ""},
        {"ECM: SCPC 10 Mbps", ecm_list, plus({{1441, u"10 Mbps"}, {1431, u"254"}}), ""},
        {"ECM: SCPC 10001 Kbps", ecm_list, plus({{1441, u"10001 Kbps"}}),
         "1441: The Entry Channel Mode SCPC Data Rate must be less than or equal to 10Mbps."},
        {"ECM: a rate without unit", ecm_list, plus({{1441, u"512"}}), "1441: expected a unit specifier"},
        {"ECM: type 0", ecm_list, plus({{1431, u"0"}}), ""},
        {"ECM: type 63", ecm_list, plus({{1431, u"63"}}),
         "1431: The Switch Type must be equal to 0 or within 64 and 254."},
        {"ECM: type 255", ecm_list, plus({{1431, u"255"}}),
         "1431: The Switch Type must be equal to 0 or within 64 and 254."},
        {"ECM: type 256", ecm_list, plus({{1431, u"256"}}), "1431: integer overflow"},
        {"GIR: 250 of 250", gir_list, plus({{1431, u"250 Kbps"}}), ""},
        {"GIR: 251 of 250", gir_list, plus({{1431, u"251 Kbps"}}), "1431: GIR excceeds available bandwidth."},
        {"GIR: switch rate 10001", gir_list, plus({{1441, u"10001 Kbps"}}),
         "1441: The GIR Switch Rate must be less than or equal to 10Mbps."},
        {"GIR: 10001", gir_list, plus({{1431, u"10001 Kbps"}}),
         "1431: The Guaranteed Information Rate must be less than or equal to 10Mbps."},
    };
    for (const row& r : rows) {
        // 266 kbit/s, O = 16 kbit/s (preamble and guard band 60 msec), M = 16 kbit/s: 250 available.
        page_run run(hub, r.page, with({}, 3, 266666, 40, 20, 60));
        const std::string before = run.bytes(table_at, 3600);
        const entry_result result = play_entry(run, 1093, r.acts);
        EXPECT_EQ(result.refusal, r.refusal) << r.name;
        if (!r.refusal.empty()) {
            EXPECT_EQ(run.bytes(table_at, 3600), before) << r.name << ": Cancel leaves the table";
        } else {
            // The run starts without remotes, so a single name means that the dialog's entry was
            // stored.
            EXPECT_EQ(names(run).size(), 1u) << r.name;
        }
    }
    // The minimum allocation against the available bandwidth: GIR 0 with M = 300 of 250 is refused, with
    // M = 200 accepted.
    for (auto [min_slot, refusal] : {std::pair<std::uint16_t, std::string>{
                                         1125, "1431: Minimum allocation exceeds available bandwidth."},
                                     {750, ""}}) {
        // The minimum slot is in msec: 1125 msec at about 266.7 kbit/s is 300 kbit/s, more than
        // the 250 available, and 750 msec is 200. A GIR of 0 is the case where this minimum
        // applies.
        page_run run(hub, gir_list, with({}, 3, 266666, 40, 20, min_slot));
        EXPECT_EQ(play_entry(run, 1093, plus({{1431, u"0 bps"}})).refusal, refusal) << min_slot;
    }
}

TEST(TuneboardRemoteEntry, OpensWithTheEntryAndItsVariantFields) {
    // Every field has its own value, so a control filled from the wrong one is noticed. The blanks
    // after the name must not appear in the dialog, and 1500 must be displayed as "1.5 Mbps".
    const remote stored{"station   ", {10, 7, 7, 7}, 300, 200, 1500, 80, true};
    struct row {
        std::size_t page;
        std::string first_label, first, second_label, second, note;
        bool extra;
    };
    // The plain TIDAL page uses the same dialog with both extra fields hidden and their labels
    // empty.
    const row rows[] = {
        {tidal_list, "", "", "", "", "", false},
        {ecm_list, "SCPC Data Rate:", "1.5 Mbps", "Switch Type:", "80", "", true},
        {gir_list, "Switch Rate:", "200 Kbps", "GIR:", "300 Kbps", "", true},
    };
    for (const row& r : rows) {
        page_run run(hub, r.page, with({stored}, 3, 1000000, 10, 6, 64));
        select(run, {0});
        std::map<int, std::string> seen;
        std::map<int, bool> visible;
        // The controls are read in this callback because it runs while the dialog is open; their
        // contents are copied out for the checks that follow.
        play_entry(run, 1010, {}, [&](HWND dialog) {
            for (int id : {1306, 1041, 1446, 1441, 1445, 1431, 1444})
                seen[id] = krx::platform::to_ansi(run.ui.text(dialog, id));
            for (int id : {1441, 1431})
                visible[id] = run.ui.visible(GetDlgItem(dialog, id));
            seen[1208] = run.ui.check(dialog, 1208) == BST_CHECKED ? "checked" : "";
        });
        EXPECT_EQ(seen[1306], "station") << r.page;
        EXPECT_EQ(seen[1041], "10.7.7.7") << r.page;
        EXPECT_EQ(seen[1208], "checked") << r.page;
        EXPECT_EQ(seen[1446], r.first_label) << r.page;
        EXPECT_EQ(seen[1445], r.second_label) << r.page;
        EXPECT_EQ(visible[1441], r.extra) << r.page;
        if (r.extra) {
            EXPECT_EQ(seen[1441], r.first) << r.page;
            EXPECT_EQ(seen[1431], r.second) << r.page;
        }
        // R 1000, U 2 x 16 + 300, this entry's own share back: 1000 - 16 = 984.
        if (r.page == gir_list) {
            // U already contains the overhead of one more remote: 2 x 16 + 300 = 332. An entry
            // being modified gets its own 16 + 300 back, so 16 remain in use and 984 are
            // available.
            EXPECT_EQ(seen[1444], "984 Kbps available for this remote");
        }
    }
    // A new Entry Channel remote starts with switch type 64.
    page_run run(hub, ecm_list);
    std::string type;
    play_entry(run, 1093, {{1306, u"n"}, {1041, u"10.0.0.1"}},
               [&](HWND dialog) { type = krx::platform::to_ansi(run.ui.text(dialog, 1431)); });
    EXPECT_EQ(type, "64");
    // The four bytes of the SCPC rate are 0 and the type is 0x40, that is 64: the preset is also
    // stored, not just displayed.
    EXPECT_EQ(run.bytes(table_at + 30, 5), "0000000040");
}

TEST(TuneboardGirList, BandwidthInUseAndAdd) {
    // R = 1000 kbit/s, O = (10 + 6) ms x 1 = 16 kbit/s, M = 64 ms x 1 = 64 kbit/s.
    const remote with_gir{"x", {10, 0, 0, 1}, 100}, without{"y", {10, 0, 0, 2}};
    page_run run(hub, gir_list, with({with_gir, without}, 3, 1000000, 10, 6, 64));
    EXPECT_TRUE(run.enabled(1093));
    std::string note;
    // One more than is available. The overhead is counted three times, since the new remote needs
    // its own 16: 1000 - 48 - 100 - 64 = 788.
    play_entry(run, 1093, {{1306, u"z"}, {1041, u"10.0.0.3"}, {1431, u"789 Kbps"}},
               [&](HWND dialog) { note = krx::platform::to_ansi(run.ui.text(dialog, 1444)); });
    EXPECT_EQ(note, "788 Kbps available for this remote") << "U = 3 x 16 + 100 + 64";
    EXPECT_EQ(names(run).size(), 2u) << "789 exceeds what is left";
    // Exactly the available rate is accepted. With a fourth overhead the sum would be 64 + 888 +
    // 64 = 1016, above 1000, so Add is disabled afterwards.
    play_entry(run, 1093, {{1306, u"z"}, {1041, u"10.0.0.3"}, {1431, u"788 Kbps"}});
    EXPECT_EQ(names(run).size(), 3u);
    EXPECT_FALSE(run.enabled(1093)) << "U = 4 x 16 + 888 + 64 leaves nothing";

    // A channel rate of 0 never enables Add; 30 rows neither.
    page_run idle(hub, gir_list, with({}, 3, 0));
    EXPECT_FALSE(idle.enabled(1093));
    std::vector<remote> thirty;
    // The remotes borrow their names from these strings. The vector gets its full size at once,
    // because growing it would move the strings and leave dangling pointers.
    std::vector<std::string> labels(30);
    for (std::size_t i = 0; i < 30; ++i) {
        labels[i] = "r" + std::to_string(i);
        thirty.push_back({labels[i].c_str(), {10, 0, 0, static_cast<std::uint8_t>(i + 1)}, 1});
    }
    // 100000 kbit/s against 30 remotes of 1 kbit/s and no slot times: bandwidth is plentiful, so
    // the number of rows is what disables Add. With 29 it is still enabled.
    page_run full(hub, gir_list, with(thirty, 3, 100000000));
    EXPECT_FALSE(full.enabled(1093));
    page_run twenty_nine(hub, gir_list, with({thirty.begin(), thirty.end() - 1}, 3, 100000000));
    EXPECT_TRUE(twenty_nine.enabled(1093));
    EXPECT_EQ(twenty_nine.text(1093), "Add...");
}

TEST(TuneboardRemoteLists, SeveralRemotesAtOnce) {
    const remote a{"a", {10, 0, 0, 1}, 100, 50, 300, 70}, b{"b", {10, 0, 0, 2}, 0, 60, 400, 80},
        c{"c", {10, 0, 0, 3}, 200, 70, 500, 90};
    struct row {
        const char* name;
        std::size_t page;
        std::vector<act> acts;
        std::string refusal;
        std::string entries; // bytes 22..34 of entries 0 and 2 joined by "|"
        // Left empty, the note is not compared.
        std::string note = "";
    };
    // Bytes 22 to 34 (GIR, switch rate, SCPC rate, type) of a and c as stored. R = 1000, O = 16, M = 64: the
    // two selected get (1000 - 3 x 16 - 64 (b's minimum allocation)) / 2 = 444 each.
    const std::string a0 = "00000064000000320000012C46", c0 = "000000C800000046000001F45A";
    const std::string unchanged = a0 + "|" + c0;
    // A field left empty keeps each entry's own value, and a filled one goes to both. With "1
    // Mbps" alone, both rates become 0x3E8 = 1000 while the types stay 0x46 and 0x5A. After a
    // refusal neither entry may have changed.
    const row rows[] = {
        {"ECM: both empty change nothing", ecm_list, {}, "", unchanged},
        {"ECM: the rate only",
         ecm_list,
         {{1441, u"1 Mbps"}},
         "",
         "0000006400000032000003E846|000000C800000046000003E85A"},
        {"ECM: the type only",
         ecm_list,
         {{1431, u"0"}},
         "",
         "00000064000000320000012C00|000000C800000046000001F400"},
        {"ECM: rate above 10 Mbps",
         ecm_list,
         {{1441, u"10001 Kbps"}, {1431, u"64"}},
         "1441: The Entry Channel Mode SCPC Data Rate must be less than or equal to 10Mbps.",
         unchanged},
        {"ECM: type 1",
         ecm_list,
         {{1431, u"1"}},
         "1431: The Switch Type must be equal to 0 or within 64 and 254.",
         unchanged},
        {"GIR: both",
         gir_list,
         {{1441, u"9 Kbps"}, {1431, u"400 Kbps"}},
         "",
         "00000190000000090000012C46|0000019000000009000001F45A",
         "444 Kbps available for each remote"},
        {"GIR: 445 of 444",
         gir_list,
         {{1431, u"445 Kbps"}},
         "1431: GIR exceeds available bandwidth.",
         unchanged,
         "444 Kbps available for each remote"},
        {"GIR: 0 passes the minimum allocation",
         gir_list,
         {{1431, u"0 Kbps"}},
         "",
         "00000000000000320000012C46|0000000000000046000001F45A"},
        {"GIR: switch rate above 10 Mbps",
         gir_list,
         {{1441, u"11 Mbps"}},
         "1441: The GIR Switch Rate must be less than or equal to 10Mbps.",
         unchanged},
    };
    for (const row& r : rows) {
        page_run run(hub, r.page, with({a, b, c}, 3, 1000000, 10, 6, 64));
        // b lies between the selected rows, so a change applied to the range instead of the
        // selection would show in its bytes.
        select(run, {0, 2});
        std::string note;
        const entry_result result = play_entry(run, 1010, r.acts, [&](HWND dialog) {
            note = krx::platform::to_ansi(run.ui.text(dialog, 1444));
        });
        // Modify is the same button 1010 as for a single remote; the number of selected rows
        // decides which dialog opens.
        EXPECT_EQ(result.title,
                  r.page == gir_list ? u"Modify Multiple GIR Remotes" : u"Modify Multiple ECM Remotes")
            << r.name;
        EXPECT_EQ(result.refusal, r.refusal) << r.name;
        EXPECT_EQ(run.bytes(table_at + 22, 13) + "|" + run.bytes(table_at + 72 + 22, 13), r.entries)
            << r.name;
        EXPECT_EQ(run.bytes(table_at + 36 + 22, 13), "000000000000003C0000019050")
            << r.name << ": b unchanged";
        if (!r.note.empty()) {
            EXPECT_EQ(note, r.note) << r.name;
        }
    }
}

TEST(TuneboardRemoteLists, EntryChannelRowsReachTheTextAndCancelKeepsTheTable) {
    const remote a{"east", {10, 0, 0, 1}, 0, 0, 300, 70}, b{"west", {10, 0, 0, 2}, 0, 0, 400, 80};
    page_run run(hub, ecm_list, with({a, b}, 4));
    // Cancel after typing, in each dialog: the table as it was.
    const std::string before = run.bytes(table_at, 3600);
    select(run, {0});
    run.ui.on_modal = [&](HWND dialog) {
        run.ui.type(dialog, 1306, u"changed");
        run.ui.type(dialog, 1441, u"9 Mbps");
        run.ui.click(dialog, IDCANCEL);
    };
    run.ui.click(run.page, 1010);
    select(run, {0, 1});
    run.ui.on_modal = [&](HWND dialog) {
        run.ui.type(dialog, 1441, u"9 Mbps");
        run.ui.type(dialog, 1431, u"100");
        run.ui.click(dialog, IDCANCEL);
    };
    run.ui.click(run.page, 1010);
    // The handler from above is still in place, so the Insert dialog also gets a rate and a type
    // before it is cancelled.
    run.ui.click(run.page, 1093);
    run.ui.on_modal = nullptr;
    EXPECT_EQ(run.bytes(table_at, 3600), before);

    // Added, disabled and removed: the stored text's rows after OK.
    select(run, {});
    play_entry(run, 1093, {{1306, u"north"}, {1041, u"10.0.0.3"}, {1441, u"2 Mbps"}, {1431, u"200"}});
    select(run, {0});
    run.ui.click(run.page, 1492);
    select(run, {1});
    run.ui.box_answers.push_back(IDYES);
    run.ui.click(run.page, 1009);
    EXPECT_EQ(run.apply(), "");
    const auto rates = written_lines(run.config, "EntryChnlSwitchRates#");
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[0], line_prefix("EntryChnlSwitchRates", 0) + pad_right("east", 16) + "  300          70");
    // With west removed, north moves from index 2 to 1 in both groups of lines.
    EXPECT_EQ(rates[1],
              line_prefix("EntryChnlSwitchRates", 1) + pad_right("north", 16) + " 2000         200");
    const auto remotes = written_lines(run.config, "Remote#");
    ASSERT_EQ(remotes.size(), 2u);
    // east was written by put() and then disabled, so it has the D flag alone. north came through
    // the dialog and has U and B.
    EXPECT_EQ(remotes[0], line_prefix("Remote", 0) + pad_right("east", 16) + "   " +
                              pad_right("10.0.0.1", 18) + "  0002 ( D      )");
    EXPECT_EQ(remotes[1], line_prefix("Remote", 1) + pad_right("north", 16) + "   " +
                              pad_right("10.0.0.3", 18) + "  0011 (U    B  )");
    EXPECT_TRUE(written_lines(run.config, "TidalPolicies#").empty()) << "written for the GIR method only";
}

} // namespace
} // namespace tuneboard
