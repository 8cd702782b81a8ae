#include <tuneboard/ui/testing/fake_unit.h>
#include <tuneboard/qx54.h>
#include <tuneboard/qx54_editor/run.h>
#include <tuneboard/ui/page.h>

#include <krx/platform/library.h>
#include <krx/testing/build_file.h>
#include <krx/ui/backend.h>
#include <krx/ui/dialog.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/library.h>
#include <win/prsht.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <stdexcept>

namespace tuneboard {
namespace {

using ui::reading_transfer;

// The operator of a run, scripted.
class script_face final : public ui::run_face {
public:
    std::function<void(reading_transfer&)> on_reading = [](reading_transfer& t) { t.cancel(); };
    std::function<bool(configuration&)> on_edit = [](configuration&) { return true; };
    bool leave_answer = true;
    int readings = 0;
    int edits = 0;
    int questions = 0;
    std::string caption;

    void reading_stopped(HWND, reading_transfer& t) override {
        ++readings;
        on_reading(t);
    }
    bool edit(HWND, const std::string& text, configuration& config) override {
        ++edits;
        caption = text;
        return on_edit(config);
    }
    bool confirm_leaving_tarnwick() override {
        ++questions;
        return leave_answer;
    }
};

std::string text_of(std::initializer_list<std::string> lines) {
    std::string text = "Param File\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::function<bool(configuration&)> set(const char* line) {
    return [line](configuration& config) {
        EXPECT_NO_THROW(read_line(config, line)) << line;
        return true;
    };
}

std::function<bool(configuration&)> set_mode(std::uint8_t mode) {
    return [mode](configuration& config) {
        config.working().set_u8(qx54::at::addressing_mode, mode);
        return true;
    };
}

const char model[] = "PARAM_MODEL_NUM#0 = 52:2:2:QX4XX";
// Tarnwick enabled in the text is HDLC addressing mode 4.
const char tarnwick_addressing[] = "TARNWICK_ENABLE#0 = Enabled";

class TuneboardQx54Run : public ::testing::Test {
protected:
    HRESULT run(const std::string& text, const char* title = "Configuration") {
        unit.files[u"Param File"] = text;
        return qx54_editor::edit_configuration(face, nullptr, title, &unit);
    }
    const std::string& stored() const { return unit.files.at(u"Param File"); }

    testing::fake_unit unit;
    script_face face;
};

// A unit's text as the writer writes it, read from lines of most of the build's own kinds.
std::string unit_text() {
    configuration c(qx54::definition(), load_factory_settings());
    const auto failure =
        read_text(c, text_of({model, tarnwick_addressing, "EASYCON_GW_MODE#0 = 192.168.7.254 : WAN",
                              "BASE_BOOT_IMAGE#0 = Image 2", "HDLCADDR_SAVE#0 = 1a 2b 3c 4d",
                              "TW_NETWORK_ID#0 = 42", "TW_DPC_MAX_POWER_ID#0 = -2.5",
                              "Rt#3 = sat           10.2.0.0/24        0xABC           N/A       toSat",
                              "Remote#4 = station-4          10.9.0.4            0013 (U  C F )"}));
    EXPECT_FALSE(failure) << failure->message;
    return ui::writing_text(c, "Param File");
}

TEST_F(TuneboardQx54Run, AnEditOfOneFieldKeepsEveryOtherLine) {
    const std::string before = unit_text();
    const std::string old_line = "\nTW_NETWORK_ID#0      = 42\n";
    ASSERT_NE(before.find(old_line), std::string::npos) << before;
    face.on_edit = set("TW_NETWORK_ID#0 = 43");
    EXPECT_EQ(run(before), S_OK);
    EXPECT_EQ(unit.puts, 1);
    EXPECT_EQ(face.questions, 0);

    std::string expected = before;
    expected.replace(expected.find(old_line), old_line.size(), "\nTW_NETWORK_ID#0      = 43\n");
    EXPECT_EQ(stored(), expected);
}

// Each run's outcome: its result, whether a text was stored, which windows were shown. The addressing
// mode read is never touched by the run itself; only a store that leaves mode 4 asks.
TEST_F(TuneboardQx54Run, EndsWithTheOutcomeOfEachStep) {
    struct row {
        const char* name;
        std::string text;
        std::function<void(reading_transfer&)> reading;
        std::function<bool(configuration&)> edit;
        bool leave_answer;
        HRESULT result;
        bool stored;
        int readings;
        int edits;
        int questions;
    };
    auto cancel = [](reading_transfer& t) { t.cancel(); };
    auto skip_all = [](reading_transfer& t) { t.skip_all(); };
    auto unchanged = [](configuration&) { return true; };
    const std::string bad = text_of({model, "TW_NODE_ID#0 = 7", "TW_BEYOND_NODE_ID#0 = 1"});
    // Read outside Tarnwick addressing with the Tarnwick-only switching flags on: nothing clears them.
    const std::string flags_on =
        text_of({model, "HDLC_ADDR_MODE#0 = Large Network Mode", "TIDAL_ENABLE#0 = Enabled",
                 "AUTO_SWITCH_ENABLE#0 = Enabled", "TW_DPC_ENABLE_ID#0 = Enabled"});
    const std::string in_mode_4 = text_of({model, tarnwick_addressing});
    const row rows[] = {
        {"reading cancelled", bad, cancel, set("TW_NETWORK_ID#0 = 9"), true, S_FALSE, false, 1, 0, 0},
        {"reading skipped, nothing changed", bad, skip_all, unchanged, true, S_FALSE, false, 1, 1, 0},
        {"editor cancelled after a change", in_mode_4, cancel,
         [](configuration& c) {
             set_mode(3)(c);
             return false;
         },
         true, S_FALSE, false, 0, 1, 0},
        {"OK without a change, flags read outside Tarnwick addressing", flags_on, cancel, unchanged, true,
         S_FALSE, false, 0, 1, 0},
        {"leaving mode 4, the question answered Cancel", in_mode_4, cancel, set_mode(3), false, S_FALSE,
         false, 0, 1, 1},
        {"leaving mode 4, the question answered OK", in_mode_4, cancel, set_mode(2), true, S_OK, true, 0, 1,
         1},
        {"a change that stays in mode 4", in_mode_4, cancel, set("TW_NETWORK_ID#0 = 9"), false, S_OK, true, 0,
         1, 0},
        {"entering mode 4", flags_on, cancel, set_mode(4), false, S_OK, true, 0, 1, 0},
        {"a change after Skip All", bad, skip_all, set("TW_NETWORK_ID#0 = 9"), false, S_OK, true, 1, 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        unit = {};
        face = {};
        face.on_reading = r.reading;
        face.on_edit = r.edit;
        face.leave_answer = r.leave_answer;
        EXPECT_EQ(run(r.text), r.result);
        EXPECT_EQ(face.readings, r.readings);
        EXPECT_EQ(face.edits, r.edits);
        EXPECT_EQ(face.questions, r.questions);
        EXPECT_EQ(unit.puts, r.stored ? 1 : 0);
        if (!r.stored)
            EXPECT_EQ(stored(), r.text);
        else // a line of a key this build does not know is written back, as read
            EXPECT_EQ(stored().ends_with("\nTW_BEYOND_NODE_ID#0 = 1\n"), r.text == bad) << stored();
    }
}

TEST_F(TuneboardQx54Run, ReadsIntoThisBuildsImageAndKeepsItsAddressingMode) {
    std::uint8_t mode_seen = 0;
    bool tidal_seen = false;
    face.on_edit = [&](configuration& c) {
        EXPECT_EQ(&c.definition(), &qx54::definition());
        EXPECT_EQ(c.working().size(), qx54::image_size);
        mode_seen = c.working().u8(qx54::at::addressing_mode);
        const key_spec& tidal = qx54::definition().specs[qx71::TIDAL_ENABLE];
        tidal_seen = c.working().flag(tidal.offset, tidal.shift);
        return true;
    };
    EXPECT_EQ(run(text_of({model, "HDLC_ADDR_MODE#0 = Large Network Mode", "TIDAL_ENABLE#0 = Enabled"})),
              S_FALSE);
    EXPECT_EQ(mode_seen, 2);
    EXPECT_TRUE(tidal_seen);
    EXPECT_EQ(run(text_of({model, tarnwick_addressing})), S_FALSE);
    EXPECT_EQ(mode_seen, 4);
}

// The transfer dialog's status names the text's header line as the file and counts the header as line 1;
// Skip drops the selected line and reads again, so the next bad line comes with its new number.
TEST_F(TuneboardQx54Run, ABadLinesMessageNamesFileAndLine) {
    std::vector<std::pair<std::size_t, std::string>> stops;
    face.on_reading = [&](reading_transfer& t) {
        while (t.current() == reading_transfer::state::stopped) {
            stops.emplace_back(t.failed(), t.status());
            t.skip(-1);
        }
    };
    face.on_edit = set("TW_NETWORK_ID#0 = 9");
    const std::string text = "Param File\n"
                             "TW_NODE_ID#0 = 7\n"
                             "TW_NETWORK_ID#0 = 0\n"
                             "TW_UNIT_NAME#0 = hub\n"
                             "TW_BEYOND_NODE_ID#0 = 1\n";
    EXPECT_EQ(run(text), S_OK);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].first, 2u);
    EXPECT_NE(stops[0].second.find(" in Param File at line 3."), std::string::npos) << stops[0].second;
    EXPECT_EQ(stops[1].first, 3u);
    EXPECT_EQ(stops[1].second, "TW_BEYOND_NODE_ID: Unrecognized option in Param File at line 4.");
    EXPECT_NE(stored().find("\nTW_UNIT_NAME#0       = hub\n"), std::string::npos);
    EXPECT_NE(stored().find("\nTW_NODE_ID#0         = 7\n"), std::string::npos);
}

TEST_F(TuneboardQx54Run, CaptionIsTheModelNameAndTheTitle) {
    const std::string long_title(400, 't');
    struct row {
        const char* name;
        std::string model;
        std::string title;
        std::string caption;
    };
    const row rows[] = {
        {"short", "QX4XX", "Configuration", "QX4XX Configuration"},
        {"16 characters", "ABCDEFGHIJKLMNOP", "T", "ABCDEFGHIJKLMNOP T"},
        {"a title that does not fit is cut", "M", long_title, "M " + long_title.substr(0, 297)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(run(text_of({"PARAM_MODEL_NUM#0 = 52:2:2:" + r.model}), r.title.c_str()), S_FALSE);
        EXPECT_EQ(face.caption, r.caption);
    }
}

TEST_F(TuneboardQx54Run, FailuresComeBackAsResults) {
    unit.get_failure = E_ACCESSDENIED;
    unit.failure_text = u"Unit locked.";
    EXPECT_EQ(qx54_editor::edit_configuration(face, nullptr, "Configuration", &unit), E_ACCESSDENIED);
    EXPECT_EQ(testing::error_description(), u"Unit locked.");
    EXPECT_EQ(face.edits, 0);

    unit = {};
    unit.put_failure = E_FAIL;
    unit.failure_text = u"Store full.";
    face.on_edit = set("TW_NETWORK_ID#0 = 9");
    EXPECT_EQ(run(text_of({model})), E_FAIL);
    EXPECT_EQ(testing::error_description(), u"Store full.");
    EXPECT_EQ(qx54_editor::edit_configuration(face, nullptr, "Configuration", nullptr), E_POINTER);
}

// The tabs in their order, each only when its condition holds in the image as opened.
TEST(TuneboardQx54Sheet, TabsFollowTheImageAtOpening) {
    using enum qx54_editor::tab;
    struct row {
        const char* name;
        std::vector<std::string> lines;
        std::vector<qx54_editor::tab> tabs;
    };
    const std::vector<qx54_editor::tab> plain = {access, admin, maintenance, network, routing, smtp, snmp};
    const row rows[] = {
        {"model 54 without Tarnwick",
         {"PARAM_MODEL_NUM#0 = 54:1:1:QX4XX", "TARNWICK_ENABLE#0 = Unavailable"},
         plain},
        {"model 54 with compression, DES and IGMP",
         {"PARAM_MODEL_NUM#0 = 54:1:1:QX4XX", "TARNWICK_ENABLE#0 = Unavailable",
          "TX_HDR_COMPRESSION_ENABLE#0 = Per Route", "TRANS_DES_ENABLE#0 = Per Route",
          "IGMP_ENABLE#0 = Enabled"},
         {access, admin, compression, des, igmp, maintenance, network, routing, smtp, snmp}},
        {"model 52: the switch and VLAN, QoS when on",
         {"PARAM_MODEL_NUM#0 = 52:1:1:QX4XX", "TARNWICK_ENABLE#0 = Unavailable", "QOS_ENABLE#0 = Enabled"},
         {access, admin, maintenance, managed_switch, network, qos, routing, smtp, snmp, vlan}},
        {"model 54: QoS needs model 52 or 53",
         {"PARAM_MODEL_NUM#0 = 54:1:1:QX4XX", "TARNWICK_ENABLE#0 = Unavailable", "QOS_ENABLE#0 = Enabled"},
         plain},
        {"a Tarnwick unit of model 53 with demodulators",
         {"PARAM_MODEL_NUM#0 = 53:1:2:QX4XX", tarnwick_addressing},
         {access, admin, dpc, home, maintenance, managed_switch, network, routing, smtp, snmp, tidal,
          switching, tarnwick, vlan}},
        {"a Tarnwick unit without demodulators has no Home",
         {"PARAM_MODEL_NUM#0 = 54:1:0:QX4XX", tarnwick_addressing},
         {access, admin, dpc, maintenance, network, routing, smtp, snmp, tidal, switching, tarnwick}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        configuration c(qx54::definition(), load_factory_settings());
        for (const std::string& line : r.lines)
            ASSERT_NO_THROW(read_line(c, line)) << line;
        EXPECT_EQ(qx54_editor::tab_set(c.working()), r.tabs);
    }
    const qx54_editor::tab named[] = {access, managed_switch, routing, vlan};
    const std::u16string_view texts[] = {u"Access", u"Mngd Switch", u"Routing", u"VLAN"};
    for (std::size_t i = 0; i < std::size(named); ++i)
        EXPECT_EQ(qx54_editor::tab_text(named[i]), texts[i]);
}

// A page that counts how the sheet drives it, and refuses to be applied while told to.
struct counted_page final : ui::page {
    struct counts {
        int creates = 0;
        int fills = 0;
        int applies = 0;
        bool refuse = false;
        bool throws = false;
    };
    explicit counted_page(counts& c) : seen(&c) {}
    HWND create(HWND parent, const RECT&) override {
        ++seen->creates;
        return krx::ui::create_dialog(nullptr, layout, parent, procedure, 0);
    }
    bool apply() override {
        ++seen->applies;
        return !seen->refuse;
    }
    void fill() override {
        ++seen->fills;
        if (seen->throws)
            throw std::runtime_error("page broken");
    }

    static INT_PTR CALLBACK procedure(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }
    static constexpr krx::ui::dialog_template layout{u"", WS_CHILD, 0, 0, 100, 100, {}};
    counts* seen;
};

TEST(TuneboardQx54Sheet, DrivesEachPageWhenItsTabIsShownAndLeft) {
    using enum qx54_editor::tab;
    const qx54_editor::tab tabs[] = {access, admin, network};
    struct row {
        const char* name;
        int button;
        bool result;
    };
    for (const row& r : {row{"OK", PSBTN_OK, true}, row{"Cancel", PSBTN_CANCEL, false}}) {
        SCOPED_TRACE(r.name);
        counted_page::counts c[3];
        krx::ui::testing::fake_backend ui;
        ui.on_sheet = [&](HWND sheet) {
            EXPECT_EQ(krx::ui::current_page(sheet), 0);
            EXPECT_EQ(krx::ui::page_title(sheet, 1), u"Admin");
            EXPECT_EQ(c[0].fills, 1);
            EXPECT_TRUE(krx::ui::select_page(sheet, 2));
            EXPECT_EQ(c[0].applies, 1);
            EXPECT_EQ(c[2].fills, 1);
            // A refused field keeps its tab, both for another tab and for OK.
            c[2].refuse = true;
            EXPECT_FALSE(krx::ui::select_page(sheet, 0));
            EXPECT_FALSE(krx::ui::press_button(sheet, PSBTN_OK));
            EXPECT_EQ(krx::ui::current_page(sheet), 2);
            EXPECT_EQ(c[2].applies, 2);
            c[2].refuse = false;
            EXPECT_TRUE(krx::ui::select_page(sheet, 0));
            EXPECT_EQ(c[0].fills, 2); // filled again on every visit, made once
            EXPECT_EQ(c[0].creates, 1);
            EXPECT_TRUE(krx::ui::press_button(sheet, r.button));
        };
        int made = 0;
        const bool ok = qx54_editor::run_sheet(nullptr, "QX4XX Configuration", tabs, [&](qx54_editor::tab) {
            return std::make_unique<counted_page>(c[made++]);
        });
        EXPECT_EQ(ok, r.result);
        EXPECT_EQ(made, 3);
        EXPECT_EQ(c[0].applies, r.button == PSBTN_OK ? 2 : 1);
        EXPECT_EQ(c[2].applies, 3);
        // Never shown: neither made, filled nor applied.
        EXPECT_EQ(c[1].creates + c[1].fills + c[1].applies, 0);
        ASSERT_EQ(ui.sheets.size(), 1u);
        EXPECT_EQ(ui.sheets[0].caption, u"QX4XX Configuration");
        EXPECT_NE(ui.sheets[0].flags & PSH_NOAPPLYNOW, 0u);
    }
}

// What a page raises ends the sheet with Cancel and comes out once the sheet has closed, whether the page
// was shown at opening or later; the next sheet runs as before.
TEST(TuneboardQx54Sheet, APageThatRaisesCancelsTheSheet) {
    using enum qx54_editor::tab;
    const qx54_editor::tab tabs[] = {access, admin};
    for (int failing : {0, 1}) {
        SCOPED_TRACE(failing);
        counted_page::counts c[2];
        c[failing].throws = true;
        krx::ui::testing::fake_backend ui;
        HWND shown = nullptr;
        ui.on_sheet = [&](HWND sheet) {
            shown = sheet;
            krx::ui::select_page(sheet, 1);
            krx::ui::press_button(sheet, PSBTN_OK);
        };
        int made = 0;
        auto make = [&](qx54_editor::tab) { return std::make_unique<counted_page>(c[made++]); };
        EXPECT_THROW(
            {
                try {
                    qx54_editor::run_sheet(nullptr, "C", tabs, make);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "page broken");
                    throw;
                }
            },
            std::runtime_error);
        EXPECT_EQ(c[0].applies + c[1].applies, failing == 0 ? 0 : 1);
        EXPECT_EQ(ui.sheets.size(), 1u);
        // The sheet is gone with its pages.
        EXPECT_EQ(krx::ui::current_page(shown), -1);
        EXPECT_EQ(krx::ui::sheet_page(shown, 0), nullptr);

        c[failing].throws = false;
        made = 0;
        ui.on_sheet = [&](HWND sheet) { krx::ui::press_button(sheet, PSBTN_OK); };
        EXPECT_TRUE(qx54_editor::run_sheet(nullptr, "C", tabs, make));
    }
}

// The plug-in where pelc looks for it: "bin" of the install path, by the name it formats for a QX4XX unit
// of firmware 5.4.
class TuneboardQx54Export : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        std::filesystem::create_directories(std::filesystem::path(root) / "bin");
        std::filesystem::path link = std::filesystem::path(root) / "bin" / "Tuneboard-QX4XX-5.4.so";
        std::error_code ignored;
        std::filesystem::remove(link, ignored);
        std::filesystem::create_symlink(KRX_EDITOR_LIBRARY, link);
        std::u16string name = krx::platform::to_utf16(root) + u"\\bin\\Tuneboard-QX4XX-5.4.dll";
        module = LoadLibraryW(name.c_str());
        ASSERT_NE(module, nullptr) << krx::platform::to_utf8(krx::platform::last_load_error());
        edit = reinterpret_cast<edit_fn>(GetProcAddress(module, "EditConfiguration"));
        ASSERT_NE(edit, nullptr);
    }
    void TearDown() override {
        if (module)
            FreeLibrary(module);
    }

    using edit_fn = HRESULT (*)(HWND, const char*, IUnitConfigEx*);
    HMODULE module = nullptr;
    edit_fn edit = nullptr;
    testing::fake_unit unit;
};

TEST_F(TuneboardQx54Export, ShowsTheSheetOfTabsWithoutApply) {
    struct row {
        const char* name;
        std::string text;
        int button;
        HRESULT result;
    };
    const row rows[] = {
        {"OK without a change", text_of({"PARAM_MODEL_NUM#0 = 54:1:1:QX4XX"}), PSBTN_OK, S_FALSE},
        {"Cancel", text_of({"PARAM_MODEL_NUM#0 = 54:1:1:QX4XX"}), PSBTN_CANCEL, S_FALSE},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        krx::ui::testing::fake_backend ui;
        int modals = 0;
        ui.on_modal = [&](HWND dialog) {
            ++modals;
            ui.click(dialog, IDOK);
        };
        std::vector<std::u16string> titles;
        ui.on_sheet = [&](HWND sheet) {
            for (int i = 0; i < 7; ++i)
                titles.push_back(krx::ui::page_title(sheet, i));
            krx::ui::press_button(sheet, r.button);
        };
        unit = {};
        unit.files[u"Param File"] = r.text;
        EXPECT_EQ(edit(nullptr, "Configuration", &unit), r.result);
        EXPECT_EQ(modals, 0);
        ASSERT_EQ(ui.sheets.size(), 1u);
        EXPECT_EQ(ui.sheets[0].caption, u"QX4XX Configuration");
        EXPECT_EQ(ui.sheets[0].pages, 7u);
        EXPECT_EQ(titles, (std::vector<std::u16string>{u"Access", u"Admin", u"Maintenance", u"Network",
                                                       u"Routing", u"SMTP", u"SNMP"}));
        EXPECT_NE(ui.sheets[0].flags & PSH_NOAPPLYNOW, 0u);
        EXPECT_EQ(unit.puts, 0);
    }
}

TEST_F(TuneboardQx54Export, MissingParamFileFailsBeforeAnyWindow) {
    krx::ui::testing::fake_backend ui;
    EXPECT_EQ(edit(nullptr, "Configuration", &unit), DISP_E_EXCEPTION);
    EXPECT_EQ(testing::error_description(), u"File 'Param File' not found.");
    EXPECT_TRUE(ui.sheets.empty());
}

} // namespace
} // namespace tuneboard
