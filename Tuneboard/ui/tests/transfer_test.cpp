#include <tuneboard/qx71.h>
#include <tuneboard/ui/dialog_face.h>
#include <tuneboard/ui/transfer.h>

#include <krx/ui/testing/fake_backend.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuneboard::ui {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(TuneboardTransfer, SplitsTextIntoTheDialogsLines) {
    struct row {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const row rows[] = {
        {"LF line ends", "Param File\nA#0 = 1\nB#0 = 2\n", {"Param File", "A#0 = 1", "B#0 = 2"}},
        {"CR LF: only the header keeps its CR",
         "Param File\r\nA#0 = 1\r\nB#0 = 2\r\n",
         {"Param File\r", "A#0 = 1", "B#0 = 2"}},
        {"no final LF: the last line is ignored", "Param File\nA#0 = 1\nB#0 = 2", {"Param File", "A#0 = 1"}},
        {"only a header line", "Param File\n", {"Param File"}},
        {"empty lines stay", "Param File\n\n\r\nA\n", {"Param File", "", "", "A"}},
        {"a lone CR inside a line stays", "H\nA\rB\n", {"H", "A\rB"}},
        {"nothing", "", {}},
        {"no LF at all", "Param File", {}},
    };
    for (const row& r : rows) {
        auto data = bytes(r.text);
        EXPECT_EQ(split_lines(data), r.lines) << r.name;
    }
}

class TuneboardReadingTransfer : public ::testing::Test {
protected:
    TuneboardReadingTransfer() : config(qx71::definition()), factory(qx71::definition()) { factory.reset(); }
    reading_transfer reading(std::string_view text) {
        auto data = bytes(text);
        return reading_transfer(config, header, split_lines(data));
    }
    configuration config;
    configuration factory;
    std::string header = "Param File";
};

const std::string long_line = "TW_UNIT_NAME#0 = " + std::string(301 - 17, 'x');

// Each text read from the start: where the parse pass stops, and what it says.
TEST_F(TuneboardReadingTransfer, ParsePassStopsAtTheFirstBadLine) {
    struct row {
        std::string text;
        reading_transfer::state state;
        std::size_t failed;
        const char* status;
    };
    const row rows[] = {
        {"Param File\n", reading_transfer::state::done, 0, ""},
        {"Param File\nTW_MGMT_IP_ADDR#0 = 10.1.2.3\nTELNET_TIMEOUT#0 = 25\n", reading_transfer::state::done,
         0, ""},
        {"Param File\nBOGUS#0 = 1\n", reading_transfer::state::stopped, 1,
         "BOGUS: Unrecognized option in Param File at line 2."},
        {"Param File\r\nTW_MGMT_IP_ADDR#0 = 10.1.2.3\r\nTELNET_TIMEOUT#0 = 999\r\n",
         reading_transfer::state::stopped, 2, "integer overflow in Param File at line 3."},
        {"Param File\nTW_MGMT_IP_ADDR#0 = 10.1.2.3\n" + long_line + "\n", reading_transfer::state::stopped, 2,
         "Maximum record length exceeded in Param File at line 3."},
        // 300 characters are still a line (its value is read up to 256 characters).
        {"Param File\n" + long_line.substr(0, 300) + "\n", reading_transfer::state::stopped, 1,
         "Text string exceeds maximum field width by 232 character(s) in Param File at line 2."},
    };
    for (const row& r : rows) {
        reading_transfer t = reading(r.text);
        EXPECT_EQ(t.start(), r.state) << r.text;
        EXPECT_EQ(t.status(), r.status) << r.text;
        if (r.state == reading_transfer::state::stopped) {
            EXPECT_EQ(t.failed(), r.failed) << r.text;
        }
    }
}

TEST_F(TuneboardReadingTransfer, HeaderOnlyTextGivesTheFactoryImage) {
    config.working().fill(0, 64, 0xEE);
    reading_transfer t = reading("Param File\r\n");
    ASSERT_EQ(t.start(), reading_transfer::state::done);
    EXPECT_TRUE(config == factory);
}

TEST_F(TuneboardReadingTransfer, LinesBeforeTheFailureAreAppliedFromTheDefaults) {
    config.working().set_u8(80, 77);
    reading_transfer t =
        reading("Param File\nTW_MGMT_IP_ADDR#0 = 10.1.2.3\nBOGUS#0 = 1\nTELNET_TIMEOUT#0 = 25\n");
    ASSERT_EQ(t.start(), reading_transfer::state::stopped);
    EXPECT_EQ(config.working().address(0), (ipv4{10, 1, 2, 3}));
    EXPECT_EQ(config.working().u8(80), factory.working().u8(80)); // reset, and line 4 not reached
}

TEST_F(TuneboardReadingTransfer, SkipRemovesTheSelectedLineAndParsesAgain) {
    reading_transfer t = reading("Param File\nBOGUS#0 = 1\nTELNET_TIMEOUT#0 = 25\nWRONG#0 = 2\n"
                                 "TW_MGMT_IP_ADDR#0 = 10.1.2.3\n");
    ASSERT_EQ(t.start(), reading_transfer::state::stopped);
    // The second bad line is line 4 of the stored text; after the deletion it is reported as line 3.
    EXPECT_EQ(t.skip(-1), reading_transfer::state::stopped);
    EXPECT_EQ(t.status(), "WRONG: Unrecognized option in Param File at line 3.");
    EXPECT_EQ(t.failed(), 2u);
    EXPECT_EQ(t.lines().size(), 4u);
    EXPECT_EQ(t.skip(2), reading_transfer::state::done);
    EXPECT_EQ(t.lines(), (std::vector<std::string>{"Param File", "TELNET_TIMEOUT#0 = 25",
                                                   "TW_MGMT_IP_ADDR#0 = 10.1.2.3"}));
    EXPECT_EQ(config.working().u8(80), 25);
    EXPECT_EQ(config.working().address(0), (ipv4{10, 1, 2, 3}));
    EXPECT_EQ(header, "Param File");
}

TEST_F(TuneboardReadingTransfer, SkipDeletesAnotherSelectedLineInstead) {
    reading_transfer t = reading("Param File\nTELNET_TIMEOUT#0 = 25\nBOGUS#0 = 1\n");
    ASSERT_EQ(t.start(), reading_transfer::state::stopped);
    EXPECT_EQ(t.skip(1), reading_transfer::state::stopped);
    EXPECT_EQ(t.status(), "BOGUS: Unrecognized option in Param File at line 2.");
    EXPECT_EQ(config.working().u8(80), factory.working().u8(80));
}

TEST_F(TuneboardReadingTransfer, SkipAllKeepsTheGoodLinesAndTakesTheTextsHeader) {
    reading_transfer t = reading("My Header\r\nBOGUS#0 = 1\r\nTELNET_TIMEOUT#0 = 25\r\n" + long_line +
                                 "\r\nTELNET_TIMEOUT#0 = 999\r\nTW_MGMT_IP_ADDR#0 = 10.1.2.3\r\n");
    ASSERT_EQ(t.start(), reading_transfer::state::stopped);
    EXPECT_EQ(t.skip_all(), reading_transfer::state::done);
    EXPECT_EQ(header, "My Header\r");
    EXPECT_EQ(config.working().u8(80), 25);
    EXPECT_EQ(config.working().address(0), (ipv4{10, 1, 2, 3}));
    // The header is written back instead of "Param File".
    EXPECT_EQ(writing_text(config, header).substr(0, 12), "My Header\r\n\n");
}

TEST_F(TuneboardReadingTransfer, SkipAllCutsALongHeader) {
    reading_transfer t = reading(std::string(400, 'h') + "\nBOGUS#0 = 1\n");
    ASSERT_EQ(t.start(), reading_transfer::state::stopped);
    EXPECT_EQ(t.skip_all(), reading_transfer::state::done);
    EXPECT_EQ(header, std::string(300, 'h'));
}

// Skip and Skip All leave a line unedited: a refused line whose entry the build does not hold (unknown
// key, index past its table, no key at all, too long) is written back after the others as read; one of an
// entry the build holds is not (however long), as the build writes that entry itself; the header line is
// never a key line.
TEST_F(TuneboardReadingTransfer, SkippedLinesTheBuildHoldsNoEntryForAreWrittenBack) {
    const std::string too_long = "VENDOR_NOTE#0 = " + std::string(290, 'n');
    const std::string text =
        "Param File\r\nDUMP_INFO#0 = 1\r\nVENDOR_EXTRA#0 = keep me\r\nTELNET_TIMEOUT#0 = 999\r\n"
        "ENCRYPT_KEY#40 = 0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF\r\nno key\r\n" +
        too_long + "\r\n" + long_line + "\r\nTELNET_TIMEOUT#0 = 25\r\n";
    const std::vector<std::string> kept{"DUMP_INFO#0 = 1", "VENDOR_EXTRA#0 = keep me",
                                        "ENCRYPT_KEY#40 = 0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF",
                                        "no key", too_long};
    const struct {
        const char* name;
        bool skip_all; // else Skip on each stop
    } runs[] = {{"Skip on each line", false}, {"Skip All", true}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        reading_transfer t = reading(text);
        ASSERT_EQ(t.start(), reading_transfer::state::stopped);
        if (run.skip_all) {
            ASSERT_EQ(t.skip_all(), reading_transfer::state::done);
        } else {
            int stops = 0;
            while (t.current() == reading_transfer::state::stopped && stops++ < 10)
                t.skip(-1);
            ASSERT_EQ(t.current(), reading_transfer::state::done);
        }
        EXPECT_EQ(config.kept_lines(), kept);
        EXPECT_EQ(config.working().u8(80), 25);
        const std::string written = writing_text(config, header);
        std::string tail;
        for (const std::string& line : kept)
            tail += line + "\n";
        EXPECT_TRUE(written.ends_with(tail)) << written;
        EXPECT_EQ(written.find("= 999"), std::string::npos) << "TELNET_TIMEOUT is written from the image";
        EXPECT_EQ(written.find(long_line), std::string::npos) << "so is TW_UNIT_NAME, however long its line";
        EXPECT_NE(written.find("TELNET_TIMEOUT#0     = 25\n"), std::string::npos);
    }

    // Skip of another selected line: a held entry goes (as if never in the text), an unknown one stays.
    reading_transfer t = reading("Param File\nTELNET_TIMEOUT#0 = 25\nVENDOR_EXTRA#0 = keep me\n");
    ASSERT_EQ(t.start(), reading_transfer::state::stopped);
    ASSERT_EQ(t.skip(1), reading_transfer::state::stopped);
    ASSERT_EQ(t.skip(-1), reading_transfer::state::done);
    EXPECT_EQ(config.kept_lines(), (std::vector<std::string>{"VENDOR_EXTRA#0 = keep me"}));
    EXPECT_EQ(config.working().u8(80), factory.working().u8(80));
    // The header line skipped is not kept as a key line.
    reading_transfer header_skipped = reading("Param File\nBOGUS#0 = 1\n");
    ASSERT_EQ(header_skipped.start(), reading_transfer::state::stopped);
    ASSERT_EQ(header_skipped.skip(0), reading_transfer::state::done);
    EXPECT_TRUE(config.kept_lines().empty());
}

TEST_F(TuneboardReadingTransfer, OperatorActionsOnlyActWhileStopped) {
    reading_transfer t = reading("Param File\nBOGUS#0 = 1\n");
    ASSERT_EQ(t.start(), reading_transfer::state::stopped);
    EXPECT_EQ(t.cancel(), reading_transfer::state::cancelled);
    EXPECT_EQ(t.skip(1), reading_transfer::state::cancelled);
    EXPECT_EQ(t.skip_all(), reading_transfer::state::cancelled);
    EXPECT_EQ(t.lines().size(), 2u);

    reading_transfer done = reading("Param File\n");
    ASSERT_EQ(done.start(), reading_transfer::state::done);
    EXPECT_EQ(done.cancel(), reading_transfer::state::done);
}

TEST(TuneboardWritingTransfer, HeaderEntryAndLineEnds) {
    configuration config(qx71::definition());
    config.reset();
    struct row {
        std::string header;
        std::string begins;
    };
    const row rows[] = {
        {"Param File", "Param File\n\n"},     {"Param File\r", "Param File\r\n\n"},
        {"ABCDEFGHIJ\r", "ABCDEFGHIJ\r\n\n"}, {"ABCDEFGHIJK", "ABCDEFGHIJK\n"},
        {"", std::string(12, '\n')},
    };
    const std::string key_lines = write_text(config, "").substr(12);
    for (const row& r : rows) {
        std::string text = writing_text(config, r.header);
        EXPECT_EQ(text.substr(0, r.begins.size()), r.begins) << r.header;
        EXPECT_EQ(text.substr(r.begins.size()), key_lines) << r.header;
        EXPECT_EQ(text.back(), '\n');
    }
}

// The dialog over a stopped reading, played through the fake backend.
class TuneboardTransferDialog : public TuneboardReadingTransfer {
protected:
    krx::ui::testing::fake_backend ui;
};

TEST_F(TuneboardTransferDialog, ShowsTheFailingLineAndSkipsOnOk) {
    reading_transfer t = reading("Param File\nBOGUS#0 = 1\nWRONG#0 = 2\nTELNET_TIMEOUT#0 = 25\n");
    ASSERT_EQ(t.start(), reading_transfer::state::stopped);
    std::vector<std::u16string> statuses;
    ui.on_modal = [&](HWND dialog) {
        EXPECT_EQ(ui.text(dialog), u"Reading Text File");
        EXPECT_EQ(ui.text(dialog, IDOK), u"Skip");
        EXPECT_TRUE(ui.visible(GetDlgItem(dialog, transfer_ids::skip_all)));
        EXPECT_TRUE(ui.visible(GetDlgItem(dialog, transfer_ids::status)));
        EXPECT_EQ(ui.items(dialog, transfer_ids::lines),
                  (std::vector<std::u16string>{u"Param File", u"BOGUS#0 = 1", u"WRONG#0 = 2",
                                               u"TELNET_TIMEOUT#0 = 25"}));
        EXPECT_EQ(ui.selection(dialog, transfer_ids::lines), 1);
        statuses.push_back(ui.text(dialog, transfer_ids::status));
        ui.click(dialog, IDOK);
        statuses.push_back(ui.text(dialog, transfer_ids::status));
        EXPECT_EQ(ui.selection(dialog, transfer_ids::lines), 1);
        EXPECT_EQ(ui.items(dialog, transfer_ids::lines).size(), 3u);
        ui.click(dialog, IDOK);
    };
    show_reading_transfer(nullptr, t);
    EXPECT_EQ(t.current(), reading_transfer::state::done);
    EXPECT_EQ(statuses,
              (std::vector<std::u16string>{u"BOGUS: Unrecognized option in Param File at line 2.",
                                           u"WRONG: Unrecognized option in Param File at line 2."}));
    EXPECT_EQ(config.working().u8(80), 25);
}

TEST_F(TuneboardTransferDialog, SkipAllAndCancelEndTheDialog) {
    struct row {
        int button;
        reading_transfer::state state;
    };
    const row rows[] = {{transfer_ids::skip_all, reading_transfer::state::done},
                        {IDCANCEL, reading_transfer::state::cancelled},
                        {0, reading_transfer::state::cancelled}}; // left open: the backend cancels
    for (const row& r : rows) {
        reading_transfer t = reading("Param File\nBOGUS#0 = 1\nTELNET_TIMEOUT#0 = 25\n");
        ASSERT_EQ(t.start(), reading_transfer::state::stopped);
        ui.on_modal = [&](HWND dialog) {
            if (r.button)
                ui.click(dialog, r.button);
        };
        show_reading_transfer(nullptr, t);
        EXPECT_EQ(t.current(), r.state) << r.button;
        EXPECT_TRUE(ui.dialogs().empty());
    }
}

TEST_F(TuneboardTransferDialog, LineBytesOutsideAsciiAreShownAsTheirCodePageCharacters) {
    reading_transfer t = reading("Param File\nTW_UNIT_NAME#0 = caf\xE9 \x80\nBOGUS#0 = 1\n");
    ASSERT_EQ(t.start(), reading_transfer::state::stopped);
    ui.on_modal = [&](HWND dialog) {
        EXPECT_EQ(ui.items(dialog, transfer_ids::lines)[1], u"TW_UNIT_NAME#0 = caf\u00E9 \u20AC");
        ui.click(dialog, IDOK);
    };
    show_reading_transfer(nullptr, t);
    ASSERT_EQ(t.current(), reading_transfer::state::done);
    EXPECT_EQ(config.working().text(100, 24), "caf\xE9 \x80");
}

} // namespace
} // namespace tuneboard::ui
