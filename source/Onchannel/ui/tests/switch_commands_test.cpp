// The uplink switch commands of the subnet's in-band part, made by the loaded plug-in over the fakes with
// the fake backend playing the user: the bit rate read under its edit with the dialog kept, the questions
// of revert and reset, and the switch made on a worker thread while "Executing Switch..." stays up (Esc does
// not close it), its failure shown under "Switch Failed"; "Extra" edits the block the resize sends in "Modem
// Extra".
#include <panekit/testing/extra_block_fakes.h>

#include "subnet_fakes.h"

#include <panekit/panekit.h>

#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace onchannel_console_testing;
using panekit::testing::extra_editors;
using panekit::testing::fake_extra_editor;
using panekit::testing::parameter_view_registration;
using namespace std::chrono_literals;

// Ids of the edit and the Extra button in the resize dialog; the tests find both controls by these
// numbers, so they have to agree with the dialog's template.
constexpr int IDC_RESIZE_BITRATE = 210, IDC_RESIZE_EXTRA = 240;
// Offsets handed to ExecuteCommand. They run on without a gap from 2, and the last loop over them
// relies on that when it turns an offset into a caption index and a box count.
constexpr UINT resize = 2, revert = 3, reset = 4;

// The function-local static runs InitPanekit once per process, whichever test comes first, and
// hands the same result to the others. Each test asserts it, so a failed start stops that test
// before it touches the plug-in.
HRESULT start_panekit() {
    static const HRESULT started = InitPanekit();
    return started;
}

// Turns UTF-16 into something gtest can compare and print. Each code unit outside ASCII becomes
// one '?', so a surrogate pair gives two, and texts that differ only in such characters compare
// equal.
std::string narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The fake backend, with the dialogs ended noted: a dialog ends only through EndDialog.
class ending_backend final : public krx::ui::backend {
public:
    // Takes the inner backend's place for the life of this object. The inner one is kept by
    // reference, so it has to be built first and destroyed last.
    explicit ending_backend(krx::ui::testing::fake_backend& inner) : m_inner(inner) {
        krx::ui::set_backend(this);
    }
    // Puts the inner backend back rather than leaving a pointer to a destroyed object, since the
    // part may still call the user interface while the rest of the test is torn down.
    ~ending_backend() override { krx::ui::set_backend(&m_inner); }

    // True from the end of a dialog until its destruction. A caller that wants to see the end has
    // to ask while the window still exists.
    bool ended(HWND dialog) const { return m_ended.count(dialog) != 0; }

    int message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) override {
        return m_inner.message_box(owner, text, caption, type);
    }
    UINT track_popup_menu(HMENU menu, UINT flags, int x, int y, HWND owner) override {
        return m_inner.track_popup_menu(menu, flags, x, y, owner);
    }
    HWND html_help(HWND caller, const WCHAR* file, UINT command, DWORD_PTR data) override {
        return m_inner.html_help(caller, file, command, data);
    }
    bool create_dialog(HWND dialog, const krx::ui::dialog_template& layout, HWND owner) override {
        return m_inner.create_dialog(dialog, layout, owner);
    }
    void run_modal(HWND dialog) override { m_inner.run_modal(dialog); }
    // The handle is noted before the call goes on, so ended() already answers true during whatever
    // the inner backend sets off.
    void end_dialog(HWND dialog, INT_PTR result) override {
        m_ended.insert(dialog);
        m_inner.end_dialog(dialog, result);
    }
    // Forgetting the handle keeps a later dialog that gets the same handle value from counting as
    // ended at its birth.
    void destroy_dialog(HWND dialog) override {
        m_ended.erase(dialog);
        m_inner.destroy_dialog(dialog);
    }
    LRESULT control_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        return m_inner.control_message(window, message, wParam, lParam);
    }
    bool window_rect(HWND window, RECT& rect) override { return m_inner.window_rect(window, rect); }
    void set_focus(HWND window) override { m_inner.set_focus(window); }
    void show_window(HWND window, bool visible) override { m_inner.show_window(window, visible); }
    void enable_window(HWND window, bool enabled) override { m_inner.enable_window(window, enabled); }
    void update_window(HWND window) override { m_inner.update_window(window); }
    void beep(UINT type) override { m_inner.beep(type); }
    SIZE dialog_base_units() override { return m_inner.dialog_base_units(); }
    void run_sheet(HWND sheet, const PROPSHEETHEADERW& header) override { m_inner.run_sheet(sheet, header); }
    void end_sheet(HWND sheet) override { m_inner.end_sheet(sheet); }
    bool choose_file(bool save, OPENFILENAMEW& request) override {
        return m_inner.choose_file(save, request);
    }

private:
    krx::ui::testing::fake_backend& m_inner;
    std::set<HWND> m_ended;
};

// A subnet with its extension at 512Kbps, its in-band part, the owner of the commands and the backend.
struct fixture {
    // The order of the members matters: `ends` wraps `ui`, and `p` comes last so that the part is
    // destroyed first, while its subnet, the owner window and both backends still exist.
    krx::ui::testing::fake_backend ui;
    ending_backend ends{ui};
    com_ptr<fake_subnet> subnet = make_object<fake_subnet>();
    com_ptr<owner_window> owner = make_object<owner_window>();
    std::unique_ptr<part> p;

    // The extension is filled in before the part is made, so the part meets a complete subnet. An
    // empty `extra` stands for a subnet without a block. The result is checked with EXPECT because
    // gtest's ASSERT macros return from the function, which a constructor does not allow.
    explicit fixture(std::vector<BYTE> extra = {}, IKwsIbModulator* remote = nullptr) {
        subnet->extension = make_object<fake_extension>();
        subnet->extension->extra = std::move(extra);
        subnet->extension->modulator = remote;
        p = std::make_unique<part>(static_cast<IManagedSubnet*>(subnet.get()));
        EXPECT_EQ(p->made, S_OK);
    }
    fake_extension& extension() { return *subnet->extension; }
    // Runs one command as the menu would, with the owner window in the context. The on_modal
    // handler has to be set before, since the dialogs are played during this call.
    HRESULT run(UINT offset) {
        MENUCONTEXT context{0, owner.get(), 1, nullptr};
        return p->as<ui::IMenu2>()->ExecuteCommand(&context, offset);
    }
};

// What the progress dialog showed while the switch ran.
struct progress_seen {
    // Counts the progress dialogs, so a test can tell none from one and one from two.
    int shown = 0;
    std::string caption;
    std::string text;
    // Starts false, so a progress dialog that never came up fails the check as well.
    bool kept_after_escape = false;
    // Kept so that the owner of a later failure box can be compared with it after the command is
    // over.
    HWND window = nullptr;
};

// Plays the progress dialog: Esc and a close request while the switch runs, then waits for it to end.
void watch_progress(fixture& f, HWND dialog, progress_seen& seen, std::promise<void>* release) {
    ++seen.shown;
    seen.window = dialog;
    seen.caption = narrow(f.ui.text(dialog));
    // Control id -1 is the usual id of static text, here the line of the message.
    seen.text = narrow(f.ui.text(dialog, -1));
    // Esc reaches a dialog as a press of IDCANCEL; WM_CLOSE is the other way a user would try to
    // leave, so both are played.
    f.ui.click(dialog, IDCANCEL);
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    // Has to be read before the release below. Once the switch may finish, the dialog can end for
    // its proper reason, and the answer would depend on timing. Without a `release` the switch is
    // not held back, so the tests that pass null do not look at this field.
    seen.kept_after_escape = !f.ends.ended(dialog);
    if (release)
        release->set_value();
    // The wait keeps pumping messages instead of blocking, because the dialog belongs to this
    // thread and the worker's report could not be handled here otherwise.
    EXPECT_TRUE(krx::ui::testing::pump_until([&] { return f.ends.ended(dialog); }))
        << "the switch never reported";
}

TEST(onchannel_console_switch, resize_reads_the_bit_rate_under_its_edit_and_keeps_the_dialog) {
    ASSERT_EQ(start_panekit(), S_OK);
    // The accepted rows fix the arithmetic: units are powers of ten, their case does not matter, a
    // fraction is allowed, and the largest LONG still passes. 3Gbps would be 3000000000, which is
    // beyond 2147483647; a negative rate gets the same message. The unit has to follow the number
    // without a space.
    struct {
        const char16_t* typed;
        LONG sent;         // 0: refused
        const char* shown; // the pop-up under the edit when refused
    } cases[] = {
        {u"2Mbps", 2000000, nullptr},
        {u"2mbps", 2000000, nullptr},
        {u"1.5kbps", 1500, nullptr},
        {u"2147483647bps", 2147483647, nullptr},
        {u"2", 0, "expected a unit specifier"},
        {u"2 Mbps", 0, "expected a unit specifier"},
        {u"", 0, "decimal expected"},
        {u"3Gbps", 0, "integer overflow"},
        {u"-5Kbps", 0, "integer overflow"},
        {u"2Mbps!", 0, "unexpected text after the bit rate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.typed));
        // A fresh fixture for each row keeps the recorded calls, boxes and pop-ups of one row out
        // of the next. The block is there so that Extra is enabled.
        fixture f({3, 1, 2, 0});
        std::string preset, popup;
        bool extra_enabled = true, kept = false;
        progress_seen progress;
        // The handler is called for each modal dialog of the command, so it tells the resize
        // dialog from the progress dialog by the caption.
        f.ui.on_modal = [&](HWND dialog) {
            if (narrow(f.ui.text(dialog)) == "Executing Switch...") {
                watch_progress(f, dialog, progress, nullptr);
                return;
            }
            EXPECT_EQ(narrow(f.ui.text(dialog)), "Resize Uplink");
            // Read before the typing below replaces it.
            preset = narrow(f.ui.text(dialog, IDC_RESIZE_BITRATE));
            extra_enabled = f.ui.enabled(GetDlgItem(dialog, IDC_RESIZE_EXTRA));
            f.ui.type(dialog, IDC_RESIZE_BITRATE, c.typed);
            f.ui.click(dialog, IDOK);
            // An accepted rate needs no more play here; the progress dialog comes to this handler
            // as a modal dialog of its own.
            if (c.sent)
                return;
            // Taken before the Cancel below, which ends the dialog and would hide whether the
            // refused OK had kept it open.
            kept = !f.ends.ended(dialog);
            // With no pop-up the text stays empty and the comparison fails, where back() on an
            // empty list would be undefined.
            popup = f.ui.help.empty() ? "" : narrow(f.ui.help.back().text);
            EXPECT_EQ(f.ui.focus(), GetDlgItem(dialog, IDC_RESIZE_BITRATE));
            f.ui.click(dialog, IDCANCEL);
        };
        EXPECT_EQ(f.run(resize), S_OK);
        EXPECT_EQ(preset, "512Kbps");
        EXPECT_TRUE(extra_enabled) << "a current block to edit";
        if (c.sent) {
            // Comparing the whole list also proves that the resize was sent once.
            EXPECT_EQ(f.extension().resized_to, std::vector<LONG>{c.sent});
            EXPECT_EQ(f.extension().resized_extra.at(0), (std::vector<BYTE>{3, 1, 2, 0}))
                << "the current block";
            EXPECT_EQ(progress.shown, 1);
            EXPECT_TRUE(f.ui.boxes.empty());
        } else {
            EXPECT_TRUE(kept) << "the dialog stays open";
            EXPECT_EQ(popup, c.shown);
            EXPECT_TRUE(f.extension().calls.empty()) << "Cancel calls nothing";
            EXPECT_EQ(progress.shown, 0);
        }
    }
}

// Each row holds the switch on its worker, tries to leave the progress dialog, lets the switch go
// on and then checks the boxes that are left behind.
TEST(onchannel_console_switch, a_switch_runs_on_its_worker_while_the_progress_dialog_stays) {
    ASSERT_EQ(start_panekit(), S_OK);
    struct {
        const char* what;
        UINT offset;
        const char* question; // caption of the question, none for a resize
        UINT icon;
        const char* call;
        const char16_t* refusal;
    } cases[] = {
        {"resize", resize, nullptr, 0, "ResizeUplink", nullptr},
        {"revert", revert, "Revert Uplink", MB_ICONQUESTION, "RevertUplink", nullptr},
        {"reset", reset, "Reset Uplink", MB_ICONEXCLAMATION, "ResetUplink", nullptr},
        {"revert refused", revert, "Revert Uplink", MB_ICONQUESTION, "RevertUplink",
         u"Tuning refused by the unit."},
        {"resize refused", resize, nullptr, 0, "ResizeUplink", u"No slot for 1Mbps."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture f;
        // Null lets the switch succeed; a text makes it fail with that text.
        f.extension().switch_refusal = c.refusal;
        // The switch holds until the progress dialog has been tried with Esc: it is made on another thread.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::thread::id caller;
        // The lambda refers to locals that are destroyed before `f`, so the switch must not
        // outlast its round of the loop.
        f.extension().during_switch = [&] {
            caller = std::this_thread::get_id();
            // If the switch were made on the thread that plays the dialogs, nobody could set the
            // promise meanwhile. The time limit turns that deadlock into a failed check.
            EXPECT_EQ(released.wait_for(120s), std::future_status::ready);
        };
        progress_seen progress;
        f.ui.on_modal = [&](HWND dialog) {
            if (narrow(f.ui.text(dialog)) == "Executing Switch...") {
                watch_progress(f, dialog, progress, &release);
                return;
            }
            // Reached by the resize rows only, as revert and reset ask through a message box.
            f.ui.type(dialog, IDC_RESIZE_BITRATE, u"1Mbps");
            f.ui.click(dialog, IDOK);
        };
        // Queued for every row, although only revert and reset ask a question.
        f.ui.box_answers.push_back(IDYES);
        EXPECT_EQ(f.run(c.offset), S_OK);

        EXPECT_EQ(progress.shown, 1);
        EXPECT_EQ(progress.caption, "Executing Switch...");
        EXPECT_EQ(progress.text, "Please wait while switch is executed.");
        EXPECT_TRUE(progress.kept_after_escape) << "Esc and close do not end it";
        EXPECT_EQ(f.extension().calls, std::vector<std::string>{c.call});
        EXPECT_NE(caller, std::this_thread::get_id()) << "the call is made on the worker";
        // Index at which a failure box is expected: 0 for a resize, 1 when a question came first.
        std::size_t box = 0;
        if (c.question) {
            ASSERT_GE(f.ui.boxes.size(), 1u);
            EXPECT_EQ(narrow(f.ui.boxes[0].caption), c.question);
            EXPECT_EQ(f.ui.boxes[0].type, MB_YESNO | c.icon);
            EXPECT_EQ(f.ui.boxes[0].owner, f.owner->handle);
            box = 1;
        }
        if (c.refusal) {
            ASSERT_EQ(f.ui.boxes.size(), box + 1);
            EXPECT_EQ(narrow(f.ui.boxes[box].caption), "Switch Failed");
            EXPECT_EQ(narrow(f.ui.boxes[box].text), narrow(c.refusal));
            EXPECT_EQ(f.ui.boxes[box].owner, progress.window) << "owned by the progress dialog";
            // The mask 0xF0 keeps the icon bits of the box type, so the buttons of the failure box
            // are left open.
            EXPECT_EQ(f.ui.boxes[box].type & 0xF0u, static_cast<UINT>(MB_ICONERROR));
        } else {
            // A switch that succeeds adds no box of its own after the question.
            EXPECT_EQ(f.ui.boxes.size(), box);
        }
    }
}

TEST(onchannel_console_switch, questions_answered_no_and_a_resize_without_extra_block) {
    ASSERT_EQ(start_panekit(), S_OK);
    for (UINT offset : {revert, reset}) {
        SCOPED_TRACE(offset);
        fixture f;
        f.ui.box_answers.push_back(IDNO);
        EXPECT_EQ(f.run(offset), S_OK);
        ASSERT_EQ(f.ui.boxes.size(), 1u);
        const std::string text = narrow(f.ui.boxes[0].text);
        // The text for revert is compared whole, the one for reset only at its start and end, so a
        // change in the middle of the warning goes unnoticed here.
        EXPECT_TRUE(offset == revert
                        ? text == "Are you sure you want to revert the uplink to its home state?"
                        : text.starts_with("WARNING: Resetting an uplink will not confirm") &&
                              text.ends_with("NOT transmitting.\nAre you sure you want to continue?"))
            << text;
        EXPECT_TRUE(f.extension().calls.empty()) << "No calls nothing";
        EXPECT_TRUE(f.ui.dialogs().empty());
    }

    fixture f;
    progress_seen progress;
    f.ui.on_modal = [&](HWND dialog) {
        if (narrow(f.ui.text(dialog)) == "Executing Switch...") {
            watch_progress(f, dialog, progress, nullptr);
            return;
        }
        f.ui.type(dialog, IDC_RESIZE_BITRATE, u"64Kbps");
        f.ui.click(dialog, IDOK);
    };
    EXPECT_EQ(f.run(resize), S_OK);
    // 64Kbps is 64 times 1000, not 64 times 1024.
    EXPECT_EQ(f.extension().resized_to, std::vector<LONG>{64000});
    EXPECT_EQ(f.extension().resized_without_extra, std::vector<bool>{true}) << "no block: a null extra";
}

// Built without the fixture, which always gives its subnet an extension.
TEST(onchannel_console_switch, commands_of_a_subnet_without_the_extension_fail_in_their_box) {
    ASSERT_EQ(start_panekit(), S_OK);
    krx::ui::testing::fake_backend ui;
    auto subnet = make_object<fake_subnet>();
    auto owner = make_object<owner_window>();
    part p(static_cast<IManagedSubnet*>(subnet.get()));
    ASSERT_EQ(p.made, S_OK);
    const char* captions[] = {"Resize Uplink", "Revert Uplink", "Reset Uplink"};
    for (UINT offset : {resize, revert, reset}) {
        MENUCONTEXT context{0, owner.get(), 1, nullptr};
        // The command itself still answers S_OK; the failure is told to the user in the box and
        // not to the caller.
        EXPECT_EQ(p.as<ui::IMenu2>()->ExecuteCommand(&context, offset), S_OK);
        // The boxes add up over the loop because one backend serves all three commands: offsets 2,
        // 3 and 4 leave 1, 2 and 3 boxes, with captions 0, 1 and 2.
        ASSERT_EQ(ui.boxes.size(), offset - 1);
        EXPECT_EQ(narrow(ui.boxes.back().caption), captions[offset - 2]);
    }
    EXPECT_TRUE(ui.dialogs().empty());
}

} // namespace

TEST(onchannel_console_switch, extra_edits_the_block_the_resize_sends) {
    ASSERT_EQ(start_panekit(), S_OK);
    enum class play { ok, cancel, no_editor };
    // "Cancel" types the same new bytes as "OK" but expects the old ones to be sent, which shows
    // that the edit is dropped. A missing editor does not stop the resize either. In the last row
    // `how` plays no part, as Extra is disabled.
    const struct {
        const char* name;
        std::vector<BYTE> current;
        play how;
        bool enabled;
        std::vector<BYTE> sent;
        const char* box;
    } cases[] = {
        {"OK", {3, 1, 2, 0}, play::ok, true, {5, 6, 7, 8}, nullptr},
        {"Cancel", {3, 1, 2, 0}, play::cancel, true, {3, 1, 2, 0}, nullptr},
        {"no editor", {3, 1, 2, 0}, play::no_editor, true, {3, 1, 2, 0}, "Edit Advanced Failed!"},
        {"no block: nothing to edit", {}, play::ok, false, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parameter_view_registration view;
        // Declared before the modulator and the fixture, so that it outlives both; make_editor
        // refers to it.
        extra_editors editors;
        if (c.how == play::no_editor)
            editors.answer = E_NOTIMPL;
        com_ptr<fake_modulator> remote = make_object<fake_modulator>();
        remote->make_editor = [&](BYTE* block, ULONG size, IUnknown** editor) {
            return editors.make(block, size, editor);
        };
        fixture f(c.current, static_cast<IKwsIbModulator*>(remote.get()));
        bool enabled = false, resize_kept = false;
        progress_seen progress;
        f.ui.on_modal = [&](HWND dialog) {
            const std::string caption = narrow(f.ui.text(dialog));
            if (caption == "Executing Switch...") {
                watch_progress(f, dialog, progress, nullptr);
            } else if (caption == "Modem Extra") {
                // Inside the lambda a failed ASSERT leaves only the lambda, not the test.
                ASSERT_EQ(editors.made.size(), 1u);
                editors.made[0]->typed = {5, 6, 7, 8};
                f.ui.click(dialog, c.how == play::ok ? IDOK : IDCANCEL);
            } else {
                EXPECT_EQ(caption, "Resize Uplink");
                enabled = f.ui.enabled(GetDlgItem(dialog, IDC_RESIZE_EXTRA));
                // A user cannot press a disabled button, so the handler does not press it either.
                if (enabled)
                    f.ui.click(dialog, IDC_RESIZE_EXTRA);
                // Read after Extra is done and before the OK below, which ends the dialog.
                resize_kept = !f.ends.ended(dialog);
                f.ui.type(dialog, IDC_RESIZE_BITRATE, u"1Mbps");
                f.ui.click(dialog, IDOK);
            }
        };
        EXPECT_EQ(f.run(resize), S_OK);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_TRUE(resize_kept) << "the resize dialog stays after Extra";
        EXPECT_EQ(f.extension().resized_to, std::vector<LONG>{1000000});
        // A resize without a block is recorded too, as an empty entry, so the count is one in
        // every row.
        ASSERT_EQ(f.extension().resized_extra.size(), 1u);
        EXPECT_EQ(f.extension().resized_extra[0], c.sent);
        if (c.box) {
            ASSERT_EQ(f.ui.boxes.size(), 1u);
            EXPECT_EQ(narrow(f.ui.boxes[0].caption), c.box);
        } else {
            EXPECT_TRUE(f.ui.boxes.empty());
        }
    }
}
