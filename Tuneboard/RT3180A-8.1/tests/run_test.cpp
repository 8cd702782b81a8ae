/*
 * Runs a whole edit of a unit's text against a fake unit and checks the HRESULT, the text stored
 * and the windows shown. The first fixture calls edit_configuration directly: the text comes from
 * the fake unit's Param File, script_face answers a stop in reading, a lambda plays the editor
 * window, and a changed configuration is put back to the unit. The second fixture loads the built
 * library by name and drives its exported function through a fake window backend. Rows that check
 * the put count reset the unit first, since its count and its failure settings would carry over.
 */
#include <tuneboard/ui/testing/fake_unit.h>
#include <tuneboard/rt3180a_editor/run.h>
#include <tuneboard/ui/dialog_face.h>

#include <krx/platform/library.h>
#include <krx/testing/build_file.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/library.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace tuneboard {
namespace {

namespace rt = rt3180a;
using ui::reading_transfer;

// The operator of a run, scripted: the transfer dialog's choice and the editor window's.
class script_face final : public ui::transfer_face {
public:
    // A stop the test has no script for cancels the reading, so the run ends with S_FALSE and no
    // editor window.
    std::function<void(reading_transfer&)> on_reading = [](reading_transfer& t) { t.cancel(); };
    int readings = 0;
    std::vector<std::string> statuses; // of each stop, Skip's included

    void reading_stopped(HWND, reading_transfer& t) override {
        ++readings;
        on_reading(t);
    }
};

// Writes at index 0, so the key is given without its #0.
void set(rt::configuration& c, const char* key, const char* value) {
    rt::store_value(c.values, rt::key_from_name(key), 0, value);
}

// gtest builds a new fixture for each TEST_F, so only loops inside one test have to reset these
// members themselves.
class TuneboardRt3180aRun : public ::testing::Test {
protected:
    // Replaces the Param File text and runs one edit on it. Put counts, failures set on the unit
    // and edits are not reset here.
    HRESULT run(const std::string& text, const char* title = "Configuration") {
        unit.files[u"Param File"] = text;
        return rt3180a_editor::edit_configuration(face, window, nullptr, title, &unit);
    }
    const std::string& stored() const { return unit.files.at(u"Param File"); }

    testing::fake_unit unit;
    script_face face;
    std::string caption;
    int edits = 0;
    std::function<bool(rt::configuration&)> on_edit = [](rt::configuration&) { return true; };
    // Counts the call and keeps the caption before on_edit runs, so a run whose on_edit throws is
    // counted too. on_edit may be replaced between runs; it returns true for OK and false for
    // Cancel.
    rt3180a_editor::editor window = [this](HWND, const std::string& text, rt::configuration& c) {
        ++edits;
        caption = text;
        return on_edit(c);
    };
};

// A unit's text as the writer writes it, with a CR after the header, a string-area key and the lines of
// keys the writer has no entry for (the encryption settings among them).
std::string unit_text() {
    rt::configuration c;
    const auto failure = rt::read_lines(c, rt::split_lines("Unit 7 config\r\n"
                                                           "PARAM_MODEL_NUM#0 = 4:1:1:RT3180A-E\n"
                                                           "ARP#3 = 10.1.2.3, 00:11:22:33:44:55\n"
                                                           "SNMP_SYSCONTACT#0 = ops desk  \n"
                                                           "ADMIN_PWD#0 = hunter2\n"
                                                           "Encrypt_Enable#0 = 1\n"
                                                           "ENCRYPT_PASSPHRASE#0 = long passphrase here\n"
                                                           "DEBUG_LEVEL#0 = 3\n"
                                                           "IGMP_ENABLE#0 = true\n"
                                                           "IGMP_ROBUSTNESS#0 = 2\n"));
    EXPECT_FALSE(failure) << failure->message;
    // Writing the configuration out once gives the text in the writer's own form, so that a later
    // run's result can be compared with it byte for byte.
    return rt::write_text(c);
}

TEST_F(TuneboardRt3180aRun, AnEditOfOneFieldKeepsEveryOtherLine) {
    const std::string before = unit_text();
    // If this line were not in the text to begin with, the comparison below would prove nothing
    // about keys the writer has no entry for.
    ASSERT_NE(before.find("Encrypt_Enable#0 = 1\n"), std::string::npos);
    on_edit = [](rt::configuration& c) {
        set(c, "TW_UNIT_NAME", "Hub East");
        return true;
    };
    EXPECT_EQ(run(before), S_OK);
    EXPECT_EQ(unit.puts, 1);
    EXPECT_EQ(unit.put_names, std::vector<std::u16string>{u"Param File"});

    std::string expected = before;
    // unit_text() gives no name, so this is the line written for the value a fresh configuration
    // holds.
    const std::string old_line = "TW_UNIT_NAME#0 = Standard Tarnwick\n";
    // replace() throws when its position is npos, so a different default value ends the test here
    // with a plain failure.
    ASSERT_NE(expected.find(old_line), std::string::npos);
    expected.replace(expected.find(old_line), old_line.size(), "TW_UNIT_NAME#0 = Hub East\n");
    EXPECT_EQ(stored(), expected);
    // The header's 13 characters, the CR and the LF make 15.
    EXPECT_EQ(stored().substr(0, 15), "Unit 7 config\r\n");
}

// Each run's outcome: its result, whether a text was stored, which windows were shown.
TEST_F(TuneboardRt3180aRun, EndsWithTheOutcomeOfEachStep) {
    // In these rows S_OK goes with a stored text and S_FALSE with none.
    struct row {
        const char* name;
        std::string text;
        std::function<void(reading_transfer&)> reading;
        std::function<bool(rt::configuration&)> edit;
        HRESULT result;
        const char* stored; // null: nothing stored
        int readings;
        int edits;
    };
    // Also given where no stop is expected, so an unwanted stop shows as one reading and no edit.
    auto cancel = [](reading_transfer& t) { t.cancel(); };
    auto skip_all = [](reading_transfer& t) { t.skip_all(); };
    auto unchanged = [](rt::configuration&) { return true; };
    auto rename = [](rt::configuration& c) {
        set(c, "TW_UNIT_NAME", "X");
        return true;
    };
    const std::string bad = "Param File\nBOGUS#0 = 1\n";
    // Skipping a line is not a change in itself: bad with unchanged stores nothing, while bad with
    // rename stores the text and puts the BOGUS line at its end.
    const row rows[] = {
        {"reading cancelled", bad, cancel, rename, S_FALSE, nullptr, 1, 0},
        {"reading skipped, nothing changed", bad, skip_all, unchanged, S_FALSE, nullptr, 1, 1},
        {"editor cancelled after a change", "Param File\n", cancel,
         [](rt::configuration& c) {
             set(c, "TW_UNIT_NAME", "X");
             return false;
         },
         S_FALSE, nullptr, 0, 1},
        {"OK without a change", "Param File\nTW_UNIT_NAME#0 = Y\n", cancel, unchanged, S_FALSE, nullptr, 0,
         1},
        {"only the string area changed: it is not compared", "Param File\n", cancel,
         [](rt::configuration& c) {
             set(c, "SNMP_SYSCONTACT", "someone");
             return true;
         },
         S_FALSE, nullptr, 0, 1},
        {"a change after Skip All: the skipped line is written back", bad, skip_all, rename, S_OK,
         "Param File\n", 1, 1},
        {"an empty text: the header written is \"Param File\"", "", cancel, rename, S_OK, "Param File\n", 0,
         1},
        {"a text without a line feed reads as empty", "Param File", cancel, rename, S_OK, "Param File\n", 0,
         1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        unit = {};
        // Must come before the script is set, or the default Cancel would replace it.
        face = {};
        face.on_reading = r.reading;
        on_edit = r.edit;
        edits = 0;
        EXPECT_EQ(run(r.text), r.result);
        EXPECT_EQ(face.readings, r.readings);
        EXPECT_EQ(edits, r.edits);
        if (!r.stored) {
            EXPECT_EQ(unit.puts, 0);
            EXPECT_EQ(stored(), r.text);
            continue;
        }
        EXPECT_EQ(unit.puts, 1);
        // Only the start is compared, up to the length of r.stored, because the other written
        // lines follow it.
        EXPECT_EQ(stored().substr(0, std::string_view(r.stored).size()), r.stored);
        // The line feed in front ties the match to the start of a line.
        EXPECT_NE(stored().find("\nTW_UNIT_NAME#0 = X\n"), std::string::npos);
        // A line of a key the editor does not know is written back after the others, as read.
        EXPECT_EQ(stored().ends_with("\nBOGUS#0 = 1\n"), r.text == bad);
    }
}

// The transfer dialog's status names the text's header line as the file and counts the header as line 1;
// Skip drops the selected line from the list and reads again, so the next bad line comes with its new
// number; the skipped lines of entries the editor does not hold are written back, the too long line of a
// key it writes itself is not.
TEST_F(TuneboardRt3180aRun, ABadLinesMessageNamesFileAndLine) {
    std::vector<std::pair<std::size_t, std::string>> stops;
    // Stays in this one call until the reading no longer stops; after each skip, failed() and
    // status() describe the next stop.
    face.on_reading = [&](reading_transfer& t) {
        while (t.current() == reading_transfer::state::stopped) {
            stops.emplace_back(t.failed(), t.status());
            t.skip(-1);
        }
    };
    const std::string text = "site-4.cfg\r\n"
                             "TW_UNIT_NAME#0 = A\n"
                             "ARP#150 = 10.0.0.1 00:00:00:00:00:01\n"
                             "TW_NETWORK_ID#0 = 7\n"
                             "NO_SUCH_KEY#0 = 1\n"
                             "TW_UNIT_NAME#0 = " +
                             std::string(290, 'x') + "\n";
    on_edit = [](rt::configuration& c) {
        set(c, "TW_UNIT_NAME", "B");
        return true;
    };
    EXPECT_EQ(run(text), S_OK);
    // failed() counts from 0 with the header as 0, the status from 1. The bad entries stand at 2,
    // 4 and 5. Dropping 2 moves NO_SUCH_KEY from 4 to 3, and dropping that moves the long line, by
    // then at 4, to 3 as well. The header's CR stays in the file name.
    const std::vector<std::pair<std::size_t, std::string>> expected = {
        {2, "Index out of range in file site-4.cfg\r at line 3."},
        {3, "NO_SUCH_KEY: Unrecognized option in file site-4.cfg\r at line 4."},
        {3, "Maximum record length exceeded in file site-4.cfg\r at line 4."},
    };
    EXPECT_EQ(stops, expected);
    EXPECT_EQ(stored().substr(0, 12), "site-4.cfg\r\n");
    EXPECT_NE(stored().find("\nTW_NETWORK_ID#0 = 7\n"), std::string::npos);
    EXPECT_TRUE(stored().ends_with("\nARP#150 = 10.0.0.1 00:00:00:00:00:01\nNO_SUCH_KEY#0 = 1\n"))
        << stored();
    // The writer has an entry for this key and now writes B there, so the long line must not come
    // back as a second name.
    EXPECT_EQ(stored().find(std::string(290, 'x')), std::string::npos);
}

TEST_F(TuneboardRt3180aRun, CaptionIsTheModelNameAndTheTitle) {
    struct row {
        const char* name;
        std::string model;
        std::string title;
        std::string caption;
    };
    const std::string long_title(400, 't');
    // The model is what follows the third colon of PARAM_MODEL_NUM. In the cut row M, a space and
    // 297 letters make 299 characters. Without a model the space before the title stays.
    const row rows[] = {
        {"short", "RT3180A", "Configuration", "RT3180A Configuration"},
        {"24 characters", "ABCDEFGHIJKLMNOPQRSTUVWX", "T", "ABCDEFGHIJKLMNOPQRSTUVWX T"},
        {"no model record", "", "Configuration", " Configuration"},
        {"a title that does not fit is cut", "M", long_title, "M " + long_title.substr(0, 297)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string text = "Param File\n";
        if (!r.model.empty())
            text += "PARAM_MODEL_NUM#0 = 4:1:1:" + r.model + "\n";
        // The default on_edit changes nothing, hence S_FALSE.
        EXPECT_EQ(run(text, r.title.c_str()), S_FALSE);
        EXPECT_EQ(caption, r.caption);
    }
}

// Whatever fails comes back as an HRESULT with its text as the error object, never as an exception.
TEST_F(TuneboardRt3180aRun, FailuresComeBackAsResults) {
    unit.get_failure = E_ACCESSDENIED;
    unit.failure_text = u"Unit locked.";
    // The unit's own code and text are passed on as they are, before the editor window opens.
    EXPECT_EQ(rt3180a_editor::edit_configuration(face, window, nullptr, "Configuration", &unit),
              E_ACCESSDENIED);
    EXPECT_EQ(testing::error_description(), u"Unit locked.");
    EXPECT_EQ(edits, 0);

    unit = {};
    unit.put_failure = E_FAIL;
    unit.failure_text = u"Store full.";
    // Something has to change, or the put that is set to fail would not be tried.
    on_edit = [](rt::configuration& c) {
        set(c, "TW_UNIT_NAME", "X");
        return true;
    };
    EXPECT_EQ(run("Param File\n"), E_FAIL);
    EXPECT_EQ(testing::error_description(), u"Store full.");

    struct row {
        const char* name;
        std::function<void()> fault;
        std::u16string description;
    };
    const row rows[] = {
        {"standard exception", [] { throw std::runtime_error("boom"); }, u"boom"},
        {"editor error", [] { throw generic_error("buffer overrun"); }, u"buffer overrun"},
        {"anything else", [] { throw 7; }, u"Unknown exception."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        unit = {};
        // The fault is thrown from inside the editor window and must not leave edit_configuration.
        on_edit = [&](rt::configuration&) {
            r.fault();
            return true;
        };
        EXPECT_EQ(run("Param File\n"), DISP_E_EXCEPTION);
        EXPECT_EQ(testing::error_description(), r.description);
        EXPECT_EQ(unit.puts, 0);
    }
    // A null unit gives E_POINTER, not the DISP_E_EXCEPTION of the faults above.
    EXPECT_EQ(rt3180a_editor::edit_configuration(face, window, nullptr, "Configuration", nullptr), E_POINTER);
}

// The plug-in where pelc looks for it: "bin" of the install path, by the name it formats for an RT3180A
// unit of firmware 8.1.
class TuneboardRt3180aExport : public ::testing::Test {
protected:
    // Makes the built library reachable under its expected name, loads it and finds the entry
    // point. After a failed ASSERT here gtest skips the test body but still runs TearDown.
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        std::filesystem::create_directories(std::filesystem::path(root) / "bin");
        std::filesystem::path link = std::filesystem::path(root) / "bin" / "Tuneboard-RT3180A-8.1.so";
        std::error_code ignored;
        // create_symlink throws if the link is still there from an earlier test. remove() takes
        // away the link, not the library it points to.
        std::filesystem::remove(link, ignored);
        std::filesystem::create_symlink(KRX_EDITOR_LIBRARY, link);
        // The name has backslashes and ends in .dll while the link ends in .so, so the load
        // succeeds only if LoadLibraryW turns one into the other.
        std::u16string name = krx::platform::to_utf16(root) + u"\\bin\\Tuneboard-RT3180A-8.1.dll";
        module = LoadLibraryW(name.c_str());
        ASSERT_NE(module, nullptr) << krx::platform::to_utf8(krx::platform::last_load_error());
        edit = reinterpret_cast<edit_fn>(GetProcAddress(module, "EditConfiguration"));
        ASSERT_NE(edit, nullptr);
    }
    void TearDown() override {
        // module is still null when SetUp stopped before the load.
        if (module)
            FreeLibrary(module);
    }

    using edit_fn = HRESULT (*)(HWND, const char*, IUnitConfigEx*);
    HMODULE module = nullptr;
    edit_fn edit = nullptr;
    testing::fake_unit unit;
};

TEST_F(TuneboardRt3180aExport, DrawsTheTransferDialogOnlyForABadLineThenTheEditorWindow) {
    struct row {
        const char* name;
        std::string text;
        std::vector<std::u16string> captions; // of the modal dialogs, in order
    };
    const row rows[] = {
        {"good text", "Param File\nPARAM_MODEL_NUM#0 = 4:1:1:RT3180A\n", {u"RT3180A Configuration"}},
        {"bad line, Skip",
         "Param File\nPARAM_MODEL_NUM#0 = 4:1:1:RT3180A\nARP#150 = x\n",
         {u"Reading Text File", u"RT3180A Configuration"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        krx::ui::testing::fake_backend ui;
        std::vector<std::u16string> captions;
        // OK answers both kinds of dialog: it skips the bad line in the transfer dialog and
        // accepts the unchanged values in the editor window, hence S_FALSE below.
        ui.on_modal = [&](HWND dialog) {
            captions.push_back(ui.text(dialog));
            ui.click(dialog, IDOK);
        };
        unit = {};
        unit.files[u"Param File"] = r.text;
        EXPECT_EQ(edit(nullptr, "Configuration", &unit), S_FALSE);
        EXPECT_EQ(captions, r.captions);
        EXPECT_EQ(unit.puts, 0);
    }
}

TEST_F(TuneboardRt3180aExport, MissingParamFileFailsBeforeAnyWindow) {
    krx::ui::testing::fake_backend ui;
    int dialogs = 0;
    ui.on_modal = [&](HWND) { ++dialogs; };
    // The unit has no files here, so the run fails while getting the text.
    EXPECT_EQ(edit(nullptr, "Configuration", &unit), DISP_E_EXCEPTION);
    EXPECT_EQ(testing::error_description(), u"File 'Param File' not found.");
    EXPECT_EQ(dialogs, 0);
}

} // namespace
} // namespace tuneboard
