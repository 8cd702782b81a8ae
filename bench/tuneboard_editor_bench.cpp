// Speed of the firmware 7.1 editor offscreen: opening it on a full text (factory reset, reading, the page
// tree, the first page, shown and closed), and one apply of the Network page with the warnings pass,
// beside a bare dialog of the `ui` layer holding a list of as many rows, drawn by the same Qt backend and
// shown and closed the same way.
#include "bench_support.h"

#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/tree_window.h>
#include <tuneboard/ui/editor_dialog.h>
#include <tuneboard/ui/transfer.h>

#include <krx/qt/application.h>
#include <krx/ui/dialog.h>
#include <win/commctrl.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// Feeds one generated text through a `reading_transfer` into a configuration, then either runs the
// whole editor as a modal dialog or drives a `tree_window` directly with a tree that does nothing.
// No one clicks: `post_cancel` queues a Cancel while a dialog is being set up, so its modal loop
// ends by itself. The bare dialog closes by the same route, which keeps the two opening figures
// comparable. `main` creates the Qt application before any benchmark runs and keeps it until they
// have finished.
std::string padded(std::string text, std::size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

// Short keys are filled to 21 columns so that their "=" signs line up; a longer one such as
// `SYS_WORKING_STREAMLINE_MODE` just keeps its single space.
std::string key_line(const std::string& key, int element, const std::string& value) {
    return padded(key + "#" + std::to_string(element) + " ", 21) + "= " + value + "\r\n";
}

// A model 52 Tarnwick hub with its tables full, CR LF line ends.
const std::string& full_text() {
    static const std::string text = [] {
        std::string out = "Param File\r\n";
        out += key_line("PARAM_MODEL_NUM", 0, "52:2:2:QX4XX");
        out += key_line("TARNWICK_ENABLE", 0, "Enabled");
        out += key_line("SYS_WORKING_STREAMLINE_MODE", 0, "Tarnwick Router-Hub");
        out += key_line("QOS_ENABLE", 0, "Enabled");
        out += key_line("IGMP_ENABLE", 0, "Enabled");
        for (int k = 0; k < 4; ++k)
            out += key_line("ACCESS_CLIENT", k, "010.00" + std::to_string(k) + ".000.000/16");
        for (int k = 0; k < 280; ++k)
            out += key_line("Rt", k,
                            padded("route" + std::to_string(k), 14) +
                                padded("10." + std::to_string(k % 250) + ".0.0/16", 19) +
                                padded("10.0.0.9", 16) + padded("N/A", 10) + "toEth");
        for (int k = 0; k < 32; ++k)
            out += key_line("VLAN", k,
                            padded(std::to_string(k + 1), 4) + " " + padded("vlan" + std::to_string(k), 20) +
                                " tagged            3");
        for (int k = 0; k < 100; ++k)
            out += key_line("Remote", k,
                            padded("remote" + std::to_string(k), 16) + "   " +
                                padded("10.9.0." + std::to_string(k), 18) + "  0003 (UD      )");
        return out;
    }();
    return text;
}

// Copies the text into bytes, the form handed to the editor's own `split_lines`. Callers do this
// once, before their timed loop.
std::vector<std::uint8_t> text_bytes() {
    const std::string& text = full_text();
    return {text.begin(), text.end()};
}

// Cancel for a dialog, run by its modal loop once the dialog is shown.
void post_cancel(HWND dialog) {
    // Posting only queues the message, so the set-up in progress can finish first; sending it
    // would run the cancel in the middle of that set-up.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// The editor window that cancels itself once its tree is built.
class closing_window final : public tuneboard::qx71_editor::tree_window {
public:
    using tree_window::tree_window;

protected:
    void build_tree() override {
        // The base class must build the tree first, so that the pages are part of the measured
        // opening before the Cancel is queued.
        tree_window::build_tree();
        post_cancel(window());
    }
};

void open_editor(benchmark::State& state) {
    const auto data = text_bytes();
    for (auto _ : state) {
        // A fresh configuration per pass makes the reset and reading part of each measurement. It
        // is declared before `reading` and `window`, so it outlives both.
        tuneboard::configuration config(tuneboard::qx71::definition());
        std::string header = "Param File";
        tuneboard::ui::reading_transfer reading(config, header, tuneboard::ui::split_lines(data));
        // The reading has to be complete after this single call; any other state ends the
        // benchmark with the transfer's status text.
        if (reading.start() != tuneboard::ui::reading_transfer::state::done) {
            state.SkipWithError(reading.status().c_str());
            break;
        }
        closing_window window(config);
        benchmark::DoNotOptimize(tuneboard::ui::run_editor_dialog(nullptr, "QX4XX Configuration", window));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(open_editor)->Unit(benchmark::kMillisecond);

class no_tree final : public tuneboard::ui::tree_control {
public:
    // Every insert returns the address of the same member, so callers get a non-null item but
    // cannot tell one from another. It stays valid as long as this object lives.
    item insert(item, item, const std::string&, bool, std::size_t) override { return &m_token; }
    void remove(item) override {}
    void set_warning(item, bool) override {}
    void expand(item) override {}

private:
    int m_token = 0;
};

void apply_with_warnings(benchmark::State& state) {
    const auto data = text_bytes();
    tuneboard::configuration config(tuneboard::qx71::definition());
    std::string header = "Param File";
    tuneboard::ui::reading_transfer reading(config, header, tuneboard::ui::split_lines(data));
    reading.start();
    tuneboard::qx71_editor::tree_window window(config);
    no_tree tree;
    window.open(nullptr, tree, RECT{});
    // The page is opened once, outside the timing, so the loop measures applying it and not
    // switching to it.
    if (!window.switch_to(window.node_of(5))) {
        state.SkipWithError("the Network page did not open");
        return;
    }
    // The window stays open between passes, so each one applies the same page again.
    for (auto _ : state)
        benchmark::DoNotOptimize(window.ok());
    window.close();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(apply_with_warnings)->Unit(benchmark::kMicrosecond);

// The raw anchor: a dialog of the `ui` layer with a list of 43 rows, a title and two buttons, shown and
// closed.
using krx::ui::control_kind;
// `bare_procedure` addresses the list by the id 1000, so the two must agree. The buttons end at
// 364 and 247, leaving 7 units to the right and bottom edges of the 371 by 254 dialog.
constexpr krx::ui::control_template bare_controls[] = {
    {control_kind::report_list, 1000, u"", LVS_REPORT, 7, 7, 110, 219},
    {control_kind::label, 1010, u"Working Mode", 0, 124, 7, 240, 14},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON, 258, 233, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", 0, 314, 233, 50, 14},
};
constexpr krx::ui::dialog_template bare_template{
    u"Bare", DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, 0, 371, 254, bare_controls};

INT_PTR CALLBACK bare_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        // A report list shows its rows through columns, so one is inserted before the items. The
        // cast is needed because the structure's text pointer is not const.
        LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, 0, 100, const_cast<LPWSTR>(u"Page"), 0, 0};
        SendDlgItemMessageW(dialog, 1000, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        for (int i = 0; i < 43; ++i) {
            // Letters repeat after 26 rows, so row 26 is "Page A" again. The buffer is local to
            // the pass, which suffices because the insert is sent and returns before the string is
            // destroyed.
            std::u16string text = u"Page " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = i;
            item.pszText = text.data();
            SendDlgItemMessageW(dialog, 1000, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        post_cancel(dialog);
        return TRUE;
    }
    // The low word carries the control id, so this matches both the queued Cancel and a click on
    // the button.
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

void bare_dialog(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(krx::ui::dialog_box(nullptr, bare_template, nullptr, bare_procedure, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bare_dialog)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt sees only the program name, which leaves the benchmark flags in `argc` and `argv` for the
    // runner below. Both Qt variables are declared before `app` and so outlive it.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    krx::qt::application app(qt_argc, qt_argv);
    return bench_support::run_on_scratch_store(argc, argv, "tuneboard-editor");
}
