// The page runs of the page tests: the window over an image with one page current, its dialog played by
// the fake backend; texts typed into controls, then the image bytes stored or the refusal's pop-up text.
#pragma once

#include "fake_tree.h"

#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/tree_window.h>

#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tuneboard::testing {
inline std::string hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline configuration page_image(const std::vector<std::string>& lines) {
    std::string text = "Param File\n";
    for (const std::string& line : lines)
        text += line + "\n";
    configuration config(qx71::definition());
    auto failure = read_text(config, text);
    EXPECT_FALSE(failure) << failure->message;
    return config;
}

// A typed text (an empty id list entry clicks instead).
struct act {
    int id;
    const char16_t* text; // null: a click
};

struct byte_check {
    std::size_t offset;
    std::size_t length;
    const char* bytes;
};

// The window over an image with one page current, its dialog played by the fake backend.
class page_run {
public:
    page_run(const std::vector<std::string>& lines, std::size_t row,
             const std::function<void(image&)>& tweak = nullptr)
        : config(page_image(lines)), window(config) {
        if (tweak)
            tweak(config.working());
        window.open(nullptr, control, RECT{});
        EXPECT_TRUE(window.switch_to(window.node_of(row)));
        page = ui.dialogs().back();
    }
    void play(const std::vector<act>& acts) {
        for (const act& a : acts) {
            if (a.text)
                ui.type(page, a.id, a.text);
            else
                ui.click(page, a.id);
        }
    }
    // The refusal as "<control>: <text>", or "" after a successful apply.
    std::string apply() {
        std::size_t before = ui.help.size();
        if (window.ok())
            return "";
        if (ui.help.size() == before)
            return "(no pop-up)";
        return std::to_string(GetDlgCtrlID(ui.focus())) + ": " + krx::platform::to_ansi(ui.help.back().text);
    }
    std::string bytes(std::size_t offset, std::size_t length) const {
        return hex(config.working().bytes(offset, length));
    }
    std::string text(int id) const { return krx::platform::to_ansi(ui.text(page, id)); }
    bool enabled(int id) const { return ui.enabled(GetDlgItem(page, id)); }
    bool visible(int id) const { return ui.visible(GetDlgItem(page, id)); }
    bool checked(int id) const { return ui.check(page, id) == BST_CHECKED; }

    krx::ui::testing::fake_backend ui;
    configuration config;
    fake_tree control;
    qx71_editor::tree_window window;
    HWND page = nullptr;
};

struct apply_row {
    const char* name;
    std::vector<std::string> lines;
    std::vector<act> acts;
    std::string refusal; // "" for success
    std::vector<byte_check> stored;
};

inline void run_table(std::size_t row, const std::vector<apply_row>& rows) {
    for (const apply_row& r : rows) {
        page_run run(r.lines, row);
        run.play(r.acts);
        EXPECT_EQ(run.apply(), r.refusal) << r.name;
        for (const byte_check& b : r.stored)
            EXPECT_EQ(run.bytes(b.offset, b.length), b.bytes) << r.name << " at " << b.offset;
    }
}

// An entry dialog played once it runs.
inline void answer_entry(page_run& run, std::vector<act> acts, int button = IDOK) {
    run.ui.on_modal = [&run, acts, button](HWND dialog) {
        for (const act& a : acts) {
            if (a.text)
                run.ui.type(dialog, a.id, a.text);
            else
                run.ui.click(dialog, a.id);
        }
        run.ui.click(dialog, button);
    };
}

// A report list 1007's row as its cells joined by "|".
inline std::string row_text(page_run& run, int row) {
    std::string out;
    const auto rows = run.ui.rows(run.page, 1007);
    for (const auto& cell : rows.at(static_cast<std::size_t>(row)))
        out += (out.empty() ? "" : "|") + krx::platform::to_ansi(cell);
    return out;
}

inline int selected(page_run& run) {
    return static_cast<int>(
        SendDlgItemMessageW(run.page, 1007, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

inline void column_click(page_run& run, int column) {
    NMLISTVIEW click{};
    click.hdr = NMHDR{GetDlgItem(run.page, 1007), 1007, LVN_COLUMNCLICK};
    click.iItem = -1;
    click.iSubItem = column;
    SendMessageW(run.page, WM_NOTIFY, 1007, reinterpret_cast<LPARAM>(&click));
}

struct entry_result {
    std::u16string title;
    std::string refusal;
};

// The next modal dialog (opened by a click on button): looked at, the acts played, OK pressed; a refusal
// is "<control>: <text>" and cancels the dialog.
inline entry_result play_entry(page_run& run, int button, const std::vector<act>& acts,
                               const std::function<void(HWND)>& look = nullptr) {
    entry_result result;
    run.ui.on_modal = [&](HWND dialog) {
        result.title = run.ui.text(dialog);
        if (look)
            look(dialog);
        for (const act& a : acts) {
            if (a.text)
                run.ui.type(dialog, a.id, a.text);
            else
                run.ui.click(dialog, a.id);
        }
        const std::size_t before = run.ui.help.size();
        run.ui.click(dialog, IDOK);
        if (run.ui.help.size() > before) {
            result.refusal = std::to_string(GetDlgCtrlID(run.ui.focus())) + ": " +
                             krx::platform::to_ansi(run.ui.help.back().text);
            run.ui.click(dialog, IDCANCEL);
        }
    };
    run.ui.click(run.page, button);
    run.ui.on_modal = nullptr;
    return result;
}

// The lines of the stored text that start with prefix, in their order.
inline std::vector<std::string> written_lines(const configuration& config, const std::string& prefix) {
    const std::string text = write_text(config);
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
        at = end + 1;
    }
    return out;
}

} // namespace tuneboard::testing
