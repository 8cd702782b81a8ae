// zeph-ui offscreen through the probe: the form as it opens, a refused range, a run against a server
// that cannot be bound (its error box, then the completed line), lastseqid written at close, the save
// dialog and the about box.
#include <krx/qt/testing/probe_client.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using krx::qt::testing::probe_client;
using krx::qt::testing::widget_node;
using krx::qt::testing::widget_tree;

// The dialog's caption, and also the first part of the addresses control() builds, so a changed
// caption breaks the window lookup and each click and key sent through it.
constexpr const char* title = "ZEPH.ui 1.5.2";

// Sets variables for one test and puts the old ones back. The tests construct it before
// peer_process, so the variables are in place when the program starts. Locals are destroyed in
// reverse order, so the old values return only after the program object is gone.
class environment_override {
public:
    explicit environment_override(std::map<std::string, std::string> values) {
        // emplace leaves an existing entry alone, so a platform that the caller passes wins over
        // "offscreen".
        values.emplace("QT_QPA_PLATFORM", "offscreen");
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // The old text is copied before setenv, which may invalidate the pointer from getenv.
            // An empty optional records that the variable was not set, so the destructor removes
            // it instead of leaving it set but blank.
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~environment_override() {
        for (const auto& [name, value] : m_saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    // A copy would restore the same variables a second time, perhaps over a later change.
    environment_override(const environment_override&) = delete;
    environment_override& operator=(const environment_override&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The class is checked as well as the caption, so a message box that shares the caption is not
// taken for the form. The result points into the tree and is valid only as long as that tree.
const widget_node* dialog_of(const widget_tree& tree) {
    for (const auto& window : tree.windows)
        if (window.title() == title && window.class_name != "QMessageBox")
            return &window;
    return nullptr;
}

std::string control_text(const widget_tree& tree, const char* id) {
    const widget_node* dialog = dialog_of(tree);
    const widget_node* control = dialog ? dialog->find(id) : nullptr;
    return control ? control->text() : "<none>";
}

// A message box of that caption holding that text.
bool box_shows(const widget_tree& tree, const std::string& caption, const std::string& text) {
    // Only direct children of the box are searched, and a part of the text is enough for a match.
    for (const auto& window : tree.windows)
        if (window.class_name == "QMessageBox" && window.title() == caption)
            for (const auto& child : window.children)
                if (child.text().find(text) != std::string::npos)
                    return true;
    return false;
}

// Needs a running test, since the test's name is the last folder. A program at /b/bin/zeph-ui
// gives /b/screenshots/zeph-ui/<test name>.
std::string screenshot_folder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto folder =
        std::filesystem::path(krx::testing::build_program("zeph-ui")).parent_path().parent_path() /
        "screenshots" / "zeph-ui" / test->name();
    // Pictures of an earlier run are removed so that they cannot pass for new ones. A failure to
    // remove is ignored, but a failure to create the folder throws and fails the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return folder.string();
}

// A missing key and a missing value both give an empty optional, which never equals an expected
// number, not even 0.
std::optional<DWORD> last_session() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarnwick\\ZEPH", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD value = 0;
    // On input the size of the buffer, on output the bytes written.
    DWORD size = sizeof value;
    const bool read = RegQueryValueExW(key, u"lastseqid", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                                       &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return read ? std::optional<DWORD>(value) : std::nullopt;
}

std::string control(const char* id) {
    return std::string(title) + "/" + id;
}

// The steps build on one another in a single program run: the refusals leave the form open, the
// failed run uses the "past days" choice made before it, and the last check depends on the number
// typed for that run.
TEST(zeph_ui, refuses_a_range_reports_a_failed_run_and_keeps_the_session) {
    krx::testing::scratch_dir scratch("zeph-ui");
    probe_client probe(scratch.path() + "/probe.sock");
    environment_override env(probe.environment());
    const std::string shots = screenshot_folder();
    krx::testing::peer_process program("zeph-ui");
    ASSERT_TRUE(probe.wait_connected());

    // The first start makes the key; the form shows the engine's defaults.
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        const widget_node* d = dialog_of(t);
        return d && control_text(t, "1010").find("ZEPH.ui 1.5.2") != std::string::npos &&
               control_text(t, "1002") == "localhost" && control_text(t, "1011") == "0" &&
               control_text(t, "1009") == "1" && d->find("1004")->checked() == true &&
               d->find("1005")->checked() == false && d->find("1007")->checked() == false &&
               !d->find("1009")->enabled() && d->find("1023")->enabled();
    })) << probe.last_dump().text;
    EXPECT_TRUE(probe.grab(title, shots + "/opened.png"));

    // The start after the end, however the pickers' first fields move today: refused, no run.
    ASSERT_TRUE(probe.key(control("1023"), "Up"));
    ASSERT_TRUE(probe.key(control("1027"), "Down"));
    ASSERT_TRUE(probe.click(control("1")));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        return box_shows(t, "ZEPH", "End Time/Date must be greater than Start Time/Date");
    })) << probe.last_dump().text;
    ASSERT_TRUE(probe.key("", "Return"));
    // Waiting until the form is the only window keeps the next click from reaching it while the
    // modal box is still up.
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return t.windows.size() == 1 && dialog_of(t); }))
        << probe.last_dump().text;
    // run() clears the log and writes the started line before it checks the controls, and a
    // refusal returns before the completed line. This exact text therefore shows that no run took
    // place. The dialog writes CR LF; the text is compared here with a bare LF.
    EXPECT_EQ(control_text(probe.last_dump(), "1010"), "ZEPH.ui 1.5.1 started\n");
    EXPECT_TRUE(probe.grab(title, shots + "/refused.png"));

    // Past days instead: the pickers are not read; without a path the run is refused too.
    ASSERT_TRUE(probe.click(control("1007")));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        const widget_node* d = dialog_of(t);
        return d && d->find("1009")->enabled() && !d->find("1023")->enabled() && !d->find("1028")->enabled();
    })) << probe.last_dump().text;
    // The path is the last thing read_controls checks. Reaching its message with the same picker
    // values that were refused above shows that the range check was skipped.
    ASSERT_TRUE(probe.click(control("1")));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        return box_shows(t, "ZEPH", "Please select an output file.");
    })) << probe.last_dump().text;
    ASSERT_TRUE(probe.key("", "Return"));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return t.windows.size() == 1 && dialog_of(t); }));

    // A server that cannot be bound: its error, then the completed line; the session stays.
    ASSERT_TRUE(probe.type(control("1001"), scratch.path() + "/bill.log"));
    // Selecting all first makes the typed text replace "localhost" instead of joining it.
    ASSERT_TRUE(probe.key(control("1002"), "Ctrl+A"));
    // The .invalid top-level domain is reserved and never resolves, so the failure does not depend
    // on the network the test runs in.
    ASSERT_TRUE(probe.type(control("1002"), "no-such-host.invalid"));
    ASSERT_TRUE(probe.key(control("1011"), "Ctrl+A"));
    ASSERT_TRUE(probe.type(control("1011"), "12"));
    ASSERT_TRUE(probe.click(control("1")));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        for (const auto& window : t.windows)
            if (window.class_name == "QMessageBox" && window.title() == "ZEPH.ui Error")
                return true;
        return false;
    })) << probe.last_dump().text;
    ASSERT_TRUE(probe.key("", "Return"));
    // The error box blocks the run, so the completed line can appear only after Return has closed
    // it.
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        return t.windows.size() == 1 &&
               control_text(t, "1010") == "ZEPH.ui 1.5.1 started\nZEPH.ui 1.5.1 completed !!\n";
    })) << probe.last_dump().text;
    // The number advances only when connect and run both return without an error, so the typed 12
    // must still be there.
    EXPECT_EQ(control_text(probe.last_dump(), "1011"), "12");
    EXPECT_TRUE(probe.grab(title, shots + "/failed_run.png"));

    // Exit writes the session that the last Start read; a value typed after it is not kept.
    ASSERT_TRUE(probe.key(control("1011"), "Ctrl+A"));
    // Typed without another Start, so the control shows 40 while the engine's settings still hold
    // 12.
    ASSERT_TRUE(probe.type(control("1011"), "40"));
    ASSERT_TRUE(probe.click(control("2")));
    // 2 is IDCANCEL, the value the dialog ends with. The registry is read only after the exit,
    // when the value has been written.
    EXPECT_EQ(program.finish(), 2);
    EXPECT_EQ(last_session(), std::optional<DWORD>(12));
}

// The "..." button's save dialog (its two filters, the ZDB suffix added to a bare name) fills the path;
// About shows the version and notice and closes with OK.
TEST(zeph_ui, the_save_dialog_fills_the_path_and_about_shows_the_version) {
    krx::testing::scratch_dir scratch("zeph-ui");
    probe_client probe(scratch.path() + "/probe.sock");
    environment_override env(probe.environment());
    const std::string shots = screenshot_folder();
    krx::testing::peer_process program("zeph-ui");
    ASSERT_TRUE(probe.wait_connected());
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return dialog_of(t) != nullptr; }))
        << probe.last_dump().text;

    ASSERT_TRUE(probe.click(control("3")));
    const widget_node* chooser = nullptr;
    ASSERT_TRUE(probe.wait_for([&](const widget_tree& t) {
        // The name field is awaited along with the window, since the steps below type into it.
        for (const auto& window : t.windows)
            if (window.class_name == "QFileDialog" && window.find("fileNameEdit"))
                return true;
        return false;
    })) << probe.last_dump().text;
    for (const auto& window : probe.last_dump().windows)
        if (window.class_name == "QFileDialog")
            chooser = &window;
    ASSERT_NE(chooser, nullptr);
    const widget_node* types = chooser->find("fileTypeCombo");
    ASSERT_NE(types, nullptr) << probe.last_dump().text;
    EXPECT_EQ(types->text(), "KRX Billing Log (*.LOG)") << probe.last_dump().text;
    // Kept as a string, so the later steps need no pointer into this dump.
    const std::string chooser_title = chooser->title();
    EXPECT_TRUE(probe.grab(chooser_title, shots + "/save.png"));
    // The second filter; the suffix is added whichever is chosen.
    ASSERT_TRUE(probe.key(chooser_title + "/fileTypeCombo", "Down"));
    ASSERT_TRUE(probe.wait_for([&](const widget_tree& t) {
        const widget_node* shown = t.find(chooser_title + "/fileTypeCombo");
        return shown && shown->text() == "All Files (*.*)";
    })) << probe.last_dump().text;
    // A name without an extension: "bill" must come back as "bill.ZDB" even with "All Files"
    // selected.
    ASSERT_TRUE(probe.type(chooser_title + "/fileNameEdit", scratch.path() + "/bill"));
    ASSERT_TRUE(probe.key(chooser_title + "/fileNameEdit", "Return"));
    ASSERT_TRUE(probe.wait_for([&](const widget_tree& t) {
        return t.windows.size() == 1 && control_text(t, "1001") == scratch.path() + "/bill.ZDB";
    })) << probe.last_dump().text;

    ASSERT_TRUE(probe.click(control("57664")));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        // Ids are unique only within one window: 1011 is the version here but the session number
        // on the main form, so the lookup starts from the about window.
        const widget_node* about = t.window("About ZEPH.ui");
        return about && about->find("1011") && about->find("1011")->text() == "3.6.7.2345" &&
               about->find("1012") &&
               about->find("1012")->text() ==
                   "Billing logs of the KRX server.\nTarnwick, all rights reserved.";
    })) << probe.last_dump().text;
    EXPECT_TRUE(probe.grab("About ZEPH.ui", shots + "/about.png"));
    ASSERT_TRUE(probe.click("About ZEPH.ui/1"));
    // OK ends the about box alone; the form must still be there to take the Exit click below.
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return t.windows.size() == 1 && dialog_of(t); }))
        << probe.last_dump().text;
    ASSERT_TRUE(probe.click(control("2")));
    EXPECT_EQ(program.finish(), 2);
}

} // namespace
