#include <tuneboard/ui/testing/fake_unit.h>
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/run.h>

#include <gtest/gtest.h>

#include <functional>
#include <new>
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

std::string text_of(std::initializer_list<const char*> lines) {
    std::string text = "Param File\r\n";
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

const char* const model = "PARAM_MODEL_NUM#0 = 52:1:1:QX410L";

std::function<bool(configuration&)> set(const char* line) {
    return [line](configuration& config) {
        read_line(config, line);
        return true;
    };
}

const qx71::key tarnwick_flags[] = {
    qx71::TIDAL_ENABLE,           qx71::AUTO_SWITCH_ENABLE, qx71::TW_DPC_ENABLE_ID,
    qx71::TW_HEARTBEAT_ENABLE,    qx71::TIDAL_BFAT_ENABLE,  qx71::VOICE_SWITCH_DETECTION,
    qx71::VIDEO_SWITCH_DETECTION, qx71::LOAD_SWITCH_ENABLE, qx71::TOS_SWITCH_DETECTION,
    qx71::QOS_SWITCH_DETECTION,
};

bool flag_set(const configuration& config, qx71::key k) {
    const key_spec& spec = qx71::definition().specs[k];
    return config.working().flag(spec.offset, spec.shift);
}

class TuneboardRun : public ::testing::Test {
protected:
    HRESULT run(const std::string& text, const char* title = "Configuration") {
        unit.files[u"Param File"] = text;
        stored_before = text;
        return ui::edit_configuration(qx71_editor::run_definition(), face, nullptr, title, &unit);
    }
    bool stored() const { return unit.puts > 0 && unit.files.at(u"Param File") != stored_before; }
    configuration read_back() const {
        configuration config(qx71::definition(), load_factory_settings());
        EXPECT_FALSE(read_text(config, unit.files.at(u"Param File")));
        return config;
    }

    testing::fake_unit unit;
    script_face face;
    std::string stored_before;
};

// The outcomes of 47.101's runs: result, what was stored, which windows were asked.
TEST_F(TuneboardRun, EndsWithTheOutcomeOfEachStep) {
    struct row {
        const char* name;
        std::string text;
        std::function<void(reading_transfer&)> reading;
        std::function<bool(configuration&)> edit;
        bool leave;
        HRESULT result;
        bool stores;
        int readings;
        int edits;
        int questions;
    };
    auto cancel = [](reading_transfer& t) { t.cancel(); };
    auto skip_all = [](reading_transfer& t) { t.skip_all(); };
    auto unchanged = [](configuration&) { return true; };
    auto cancelled = [](configuration&) { return false; };
    const row rows[] = {
        {"reading cancelled", text_of({model, "BOGUS#0 = 1"}), cancel, unchanged, true, S_FALSE, false, 1, 0,
         0},
        {"reading skipped, nothing changed", text_of({model, "BOGUS#0 = 1"}), skip_all, unchanged, true,
         S_FALSE, false, 1, 1, 0},
        {"editor cancelled after a change", text_of({model}), cancel,
         [](configuration& c) {
             read_line(c, "TELNET_TIMEOUT#0 = 30");
             return false;
         },
         true, S_FALSE, false, 0, 1, 0},
        {"OK without a change", text_of({model, "TELNET_TIMEOUT#0 = 20"}), cancel, unchanged, true, S_FALSE,
         false, 0, 1, 0},
        {"editor cancelled", text_of({model}), cancel, cancelled, true, S_FALSE, false, 0, 1, 0},
        {"a changed field", text_of({model}), cancel, set("TELNET_TIMEOUT#0 = 30"), true, S_OK, true, 0, 1,
         0},
        {"OK without a change, a Tarnwick flag set outside Tarnwick mode",
         text_of({model, "SYS_WORKING_STREAMLINE_MODE#0 = Router", "TIDAL_ENABLE#0 = Enabled"}), cancel,
         unchanged, true, S_OK, true, 0, 1, 0},
        {"OK without a change, a Tarnwick flag set in Tarnwick mode",
         text_of({model, "TARNWICK_ENABLE#0 = Enabled", "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub",
                  "TIDAL_ENABLE#0 = Enabled"}),
         cancel, unchanged, true, S_FALSE, false, 0, 1, 0},
        {"leaving Tarnwick mode declined",
         text_of(
             {model, "TARNWICK_ENABLE#0 = Enabled", "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub"}),
         cancel, set("SYS_WORKING_STREAMLINE_MODE#0 = Router-Hub"), false, S_FALSE, false, 0, 1, 1},
        {"leaving Tarnwick mode confirmed",
         text_of(
             {model, "TARNWICK_ENABLE#0 = Enabled", "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub"}),
         cancel, set("SYS_WORKING_STREAMLINE_MODE#0 = Router-Hub"), true, S_OK, true, 0, 1, 1},
        {"a change within the Tarnwick modes",
         text_of(
             {model, "TARNWICK_ENABLE#0 = Enabled", "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub"}),
         cancel, set("SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Remote Exp"), false, S_OK, true, 0, 1,
         0},
        {"a change into a Tarnwick mode", text_of({model, "SYS_WORKING_STREAMLINE_MODE#0 = Router"}), cancel,
         set("SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub"), false, S_OK, true, 0, 1, 0},
    };
    for (const row& r : rows) {
        unit = {};
        face = {};
        face.on_reading = r.reading;
        face.on_edit = r.edit;
        face.leave_answer = r.leave;
        EXPECT_EQ(run(r.text), r.result) << r.name;
        EXPECT_EQ(stored(), r.stores) << r.name;
        EXPECT_EQ(unit.puts, r.stores ? 1 : 0) << r.name;
        EXPECT_EQ(face.readings, r.readings) << r.name;
        EXPECT_EQ(face.edits, r.edits) << r.name;
        EXPECT_EQ(face.questions, r.questions) << r.name;
    }
}

TEST_F(TuneboardRun, StoresTheTextTheCodecWritesForTheEditedImage) {
    face.on_edit = set("TELNET_TIMEOUT#0 = 30");
    ASSERT_EQ(run(text_of({model, "TW_MGMT_IP_ADDR#0 = 10.1.2.3"})), S_OK);
    configuration expected(qx71::definition(), load_factory_settings());
    ASSERT_FALSE(
        read_text(expected, text_of({model, "TW_MGMT_IP_ADDR#0 = 10.1.2.3", "TELNET_TIMEOUT#0 = 30"})));
    const std::string& text = unit.files.at(u"Param File");
    EXPECT_EQ(text, write_text(expected));
    EXPECT_EQ(text.substr(0, 12), "Param File\n\n");
    EXPECT_EQ(unit.put_names, (std::vector<std::u16string>{u"Param File"}));
    EXPECT_EQ(unit.gets, 1);
}

TEST_F(TuneboardRun, ClearsTarnwickFlagsOnlyWhenReadOutsideTarnwickMode) {
    std::vector<std::string> lines = {model, "SYS_WORKING_STREAMLINE_MODE#0 = Router"};
    for (qx71::key k : tarnwick_flags)
        lines.push_back(std::string(qx71::definition().names[k]) + "#0 = Enabled");
    std::string text = "Param File\n";
    for (const std::string& line : lines)
        text += line + "\n";
    bool seen_in_editor = true;
    face.on_edit = [&](configuration& config) {
        for (qx71::key k : tarnwick_flags)
            seen_in_editor = seen_in_editor && !flag_set(config, k);
        return true;
    };
    ASSERT_EQ(run(text), S_OK);
    EXPECT_TRUE(seen_in_editor);
    configuration stored_config = read_back();
    for (qx71::key k : tarnwick_flags)
        EXPECT_FALSE(flag_set(stored_config, k)) << qx71::definition().names[k];
}

TEST_F(TuneboardRun, FailuresOfTheUnitComeBackWithTheirErrorObject) {
    struct row {
        const char* name;
        HRESULT get;
        HRESULT put;
        bool remove_file;
        HRESULT result;
        const char16_t* text;
        int edits;
    };
    const row rows[] = {
        {"no Param File", S_OK, S_OK, true, DISP_E_EXCEPTION, u"File 'Param File' not found.", 0},
        {"GetFile out of memory", E_OUTOFMEMORY, S_OK, false, E_OUTOFMEMORY, u"no room", 0},
        {"PutFile refused", S_OK, E_ACCESSDENIED, false, E_ACCESSDENIED, u"The configuration is read-only.",
         1},
    };
    for (const row& r : rows) {
        unit = {};
        face = {};
        face.on_edit = set("TELNET_TIMEOUT#0 = 30");
        unit.get_failure = r.get;
        unit.put_failure = r.put;
        unit.failure_text = r.text;
        if (r.remove_file) {
            unit.files[u"Other"] = "x";
            EXPECT_EQ(
                ui::edit_configuration(qx71_editor::run_definition(), face, nullptr, "Configuration", &unit),
                r.result)
                << r.name;
        } else {
            EXPECT_EQ(run(text_of({model})), r.result) << r.name;
            EXPECT_EQ(unit.files.at(u"Param File"), stored_before) << r.name;
        }
        EXPECT_EQ(testing::error_description(), r.text) << r.name;
        EXPECT_EQ(face.edits, r.edits) << r.name;
    }
}

TEST_F(TuneboardRun, ExceptionsBecomeAnExceptionResultWithTheirText) {
    struct row {
        std::function<bool(configuration&)> edit;
        const char16_t* text;
    };
    const row rows[] = {
        {[](configuration&) -> bool { throw std::bad_alloc(); }, u"std::bad_alloc"},
        {[](configuration&) -> bool { throw std::runtime_error("caf\xE9 down"); }, u"caf\u00E9 down"},
        {[](configuration&) -> bool { throw generic_error("buffer overrun"); }, u"buffer overrun"},
        {[](configuration&) -> bool { throw 42; }, u"Unknown exception."},
    };
    for (const row& r : rows) {
        unit = {};
        face = {};
        face.on_edit = r.edit;
        EXPECT_EQ(run(text_of({model})), DISP_E_EXCEPTION);
        EXPECT_EQ(testing::error_description(), r.text);
        EXPECT_EQ(unit.puts, 0);
    }
}

TEST_F(TuneboardRun, CaptionIsTheModelNameAndTheTitle) {
    struct row {
        const char* model_line;
        std::string title;
        std::string caption;
    };
    const row rows[] = {
        {"PARAM_MODEL_NUM#0 = 52:1:1:QX410L-ABCDEFGHI", "Configuration", "QX410L-ABCDEFGHI Configuration"},
        {"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", "Configuration", "QX410L Configuration"},
        {"PARAM_MODEL_NUM#0 = 52:1:1:", "Configuration", " Configuration"},
        {"PARAM_MODEL_NUM#0 = 52:1:1:QX410L", std::string(400, 't'), "QX410L " + std::string(292, 't')},
    };
    for (const row& r : rows) {
        face = {};
        face.on_edit = [](configuration&) { return false; };
        EXPECT_EQ(run(text_of({r.model_line}), r.title.c_str()), S_FALSE);
        EXPECT_EQ(face.caption, r.caption);
        EXPECT_LE(face.caption.size(), 299u);
    }
    EXPECT_EQ(rows[0].caption.size(), 30u);
    EXPECT_EQ(ui::caption_of("ABCDEFGHIJKLMNOPQRST", "T"), "ABCDEFGHIJKLMNOP T");
}

TEST_F(TuneboardRun, NoUnitIsAPointerFault) {
    EXPECT_EQ(ui::edit_configuration(qx71_editor::run_definition(), face, nullptr, "Configuration", nullptr),
              E_POINTER);
    EXPECT_EQ(face.edits, 0);
}

} // namespace
} // namespace tuneboard
