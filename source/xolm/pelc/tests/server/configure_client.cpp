// A program with no display that runs Configure on a XOLM node through pelc's node UI, as the console's
// menu does: InitPanekit loads pelc from the module list, the node is bound by its moniker, and the
// command goes through panekit's exports. The progress dialogs wait for the server's calls on this
// thread; the save question gets ANSWER.
//
//   pelc_configure_client NAME TYPE ADDRESS yes|no|cancel|wait-yes
//
// prints a line "dialog BUTTON|TEXT|POSITION/RANGE" for each progress dialog as it ended (a failed one is
// then closed; one that the server's success ended as it opened too), and "box CAPTION: TEXT" for each box.
// "cancel" presses Cancel in the first dialog once it shows progress; "wait-yes" makes the file "asked" in
// KRX_ROOT at the save question and answers Yes once the test writes to the pipe "go" it made there. A failed
// step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <xolm/xolm.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/objbase.h>
#include <win/text.h>
#include <win/winuser.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

std::string utf8(const std::u16string& text) {
    return krx::platform::to_utf8(text);
}

// The fake backend, with the dialogs that were ended noted: every call goes on to it.
class backend : public krx::ui::backend {
public:
    explicit backend(krx::ui::testing::fake_backend& fake) : m_fake(fake) { krx::ui::set_backend(this); }
    ~backend() override { krx::ui::set_backend(&m_fake); }
    backend(const backend&) = delete;
    backend& operator=(const backend&) = delete;

    int message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) override {
        if (hold_question && caption == u"Confirmation")
            wait_for_go();
        return m_fake.message_box(owner, text, caption, type);
    }
    UINT track_popup_menu(HMENU menu, UINT flags, int x, int y, HWND owner) override {
        return m_fake.track_popup_menu(menu, flags, x, y, owner);
    }
    void beep(UINT type) override { m_fake.beep(type); }
    HWND html_help(HWND caller, const WCHAR* file, UINT command, DWORD_PTR data) override {
        return m_fake.html_help(caller, file, command, data);
    }
    bool create_dialog(HWND dialog, const krx::ui::dialog_template& layout, HWND owner) override {
        return m_fake.create_dialog(dialog, layout, owner);
    }
    void run_modal(HWND dialog) override {
        ran.insert(dialog);
        m_fake.run_modal(dialog);
    }
    void end_dialog(HWND dialog, INT_PTR result) override {
        ended.insert(dialog);
        m_fake.end_dialog(dialog, result);
        // A progress dialog that the server's success ends while it opens never runs: told all the same.
        if (!ran.count(dialog) && GetDlgItem(dialog, 1903) && on_never_ran)
            on_never_ran(dialog);
    }
    void destroy_dialog(HWND dialog) override {
        ran.erase(dialog);
        ended.erase(dialog);
        m_fake.destroy_dialog(dialog);
    }
    LRESULT control_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        return m_fake.control_message(window, message, wParam, lParam);
    }
    bool window_rect(HWND window, RECT& rect) override { return m_fake.window_rect(window, rect); }
    void set_focus(HWND window) override { m_fake.set_focus(window); }
    void show_window(HWND window, bool visible) override { m_fake.show_window(window, visible); }
    void enable_window(HWND window, bool enabled) override { m_fake.enable_window(window, enabled); }
    void update_window(HWND window) override { m_fake.update_window(window); }
    SIZE dialog_base_units() override { return m_fake.dialog_base_units(); }
    void run_sheet(HWND sheet, const PROPSHEETHEADERW& header) override { m_fake.run_sheet(sheet, header); }
    void end_sheet(HWND sheet) override { m_fake.end_sheet(sheet); }
    bool choose_file(bool save, OPENFILENAMEW& request) override { return m_fake.choose_file(save, request); }

    std::set<HWND> ended;
    std::set<HWND> ran;
    std::function<void(HWND)> on_never_ran;
    bool hold_question = false;

private:
    // The test's sign: a byte in the pipe "go" it made, a generous while at most. The pipe is opened before
    // "asked" is made, so the test's write always finds its reader.
    static void wait_for_go() {
        const char* root = std::getenv("KRX_ROOT");
        const std::filesystem::path folder = root ? root : ".";
        const int go = open((folder / "go").c_str(), O_RDONLY | O_NONBLOCK);
        std::ofstream(folder / "asked").flush();
        if (go < 0)
            return;
        pollfd ready{go, POLLIN, 0};
        poll(&ready, 1, 2 * 60 * 1000);
        close(go);
    }

    krx::ui::testing::fake_backend& m_fake;
};

// Serves the server's calls until the dialog ended (success) or its button reads "Close" (failure), or,
// with cancel, until it shows progress, a generous while at most; then prints what it shows and closes one
// that did not end.
void wait_in_dialog(krx::ui::testing::fake_backend& ui, const backend& seen, HWND dialog, bool cancel) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!seen.ended.count(dialog) && ui.text(dialog, IDCANCEL) != u"Close" &&
           !(cancel && SendDlgItemMessageW(dialog, 1903, PBM_GETPOS, 0, 0) > 0) &&
           std::chrono::steady_clock::now() < give_up)
        krx::remoting::serve_bound_calls(100);
    PBRANGE range{};
    SendDlgItemMessageW(dialog, 1903, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    const auto position = SendDlgItemMessageW(dialog, 1903, PBM_GETPOS, 0, 0);
    std::printf("dialog %s|%s|%ld/%d\n", utf8(ui.text(dialog, IDCANCEL)).c_str(),
                utf8(ui.text(dialog, 1904)).c_str(), static_cast<long>(position), range.iHigh);
    std::fflush(stdout);
    if (!seen.ended.count(dialog))
        ui.click(dialog, IDCANCEL);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 5 ? argv[4] : "";
    if (mode != "yes" && mode != "no" && mode != "cancel" && mode != "wait-yes") {
        std::fprintf(stderr, "usage: pelc_configure_client NAME TYPE ADDRESS yes|no|cancel|wait-yes\n");
        return 2;
    }
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        backend seen(ui);
        ui.box_answers.push_back(mode == "no" ? IDNO : IDYES);
        seen.hold_question = mode == "wait-yes";
        bool first = true;
        ui.on_modal = [&](HWND dialog) {
            wait_in_dialog(ui, seen, dialog, mode == "cancel" && first);
            first = false;
        };
        seen.on_never_ran = [&](HWND dialog) { wait_in_dialog(ui, seen, dialog, false); };
        check("InitPanekit", InitPanekit());
        const std::u16string name = krx::platform::to_utf16(argv[1]) + u"\\pel:" +
                                    krx::platform::to_utf16(argv[2]) + u"-" +
                                    krx::platform::to_utf16(argv[3]);
        com_ptr<IXolmX> node;
        std::string step;
        if (HRESULT hr = krx::testing::bind_name(name, node, &step); FAILED(hr))
            throw krx::testing::step_failure{step, hr};
        com_ptr<ui::IMenu2> menu;
        check("QueryInstanceUI IMenu2", QueryInstanceUI(node.get(), ui::IID_IMenu2, menu.put_void()));
        IUnknown* self = node.get();
        MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, &self};
        check("ExecuteCommand", menu->ExecuteCommand(&context, 7));
        for (const auto& box : ui.boxes)
            std::printf("box %s: %s\n", utf8(box.caption).c_str(), utf8(box.text).c_str());
    });
}
