// The TIDAL hub's remote list pages (224, one per family of allocation methods), the Remote Entry dialog
// (246) in its three variants and the two dialogs that change several remotes at once (257, 258). The
// table's edits, the checks and the GIR arithmetic are the toolkit-neutral ones of remote_table.h.
#include <tuneboard/qx71_editor/page_text.h>

#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>
#include <tuneboard/remote_table.h>

#include <win/commctrl.h>
#include <win/text.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;
using tidal::entry;

namespace rl {
constexpr std::size_t table_at = 4368;
constexpr std::size_t preamble_at = 4336;
constexpr std::size_t guard_at = 4334;
constexpr std::size_t min_slot_at = 4340;
constexpr std::size_t channel_rate_at = qx71::at::receive_records + 4;

// Dialog 224.
constexpr int list = 1206;
constexpr int insert = 1093;
constexpr int remove = 1009;
constexpr int modify = 1010;
constexpr int up = 1116; // the up-down control's two arrows (the `ui` layer has no up-down control)
constexpr int down = 1117;
constexpr int enable = 1110;
constexpr int disable = 1492;
constexpr int sort = 1212;
constexpr int clear = 1012;

// Dialogs 246, 257 and 258.
constexpr int name = 1306;
constexpr int address = 1041;
constexpr int disabled = 1208;
constexpr int first_label = 1446;
constexpr int first = 1441;
constexpr int second_label = 1445;
constexpr int second = 1431;
constexpr int note = 1444;
} // namespace rl

using variant = remote_list_kind;

constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD modal_style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

constexpr control_template entry_controls[] = {
    {control_kind::label, -1, u"Station Name:", 0, 7, 9, 60, 10},
    {control_kind::edit, rl::name, u"", edit_style, 70, 7, 90, 13},
    {control_kind::label, -1, u"Address:", 0, 7, 27, 60, 10},
    {control_kind::ip_address, rl::address, u"", WS_TABSTOP, 70, 25, 90, 13},
    {control_kind::check_box, rl::disabled, u"Disable", BS_AUTOCHECKBOX | WS_TABSTOP, 70, 43, 60, 12},
    {control_kind::label, rl::first_label, u"", 0, 7, 61, 60, 10},
    {control_kind::edit, rl::first, u"", edit_style, 70, 59, 90, 13},
    {control_kind::label, rl::second_label, u"", 0, 7, 77, 60, 10},
    {control_kind::edit, rl::second, u"", edit_style, 70, 75, 90, 13},
    {control_kind::label, rl::note, u"", 0, 7, 93, 160, 10},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 56, 110, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 112, 110, 50, 14},
};
constexpr krx::ui::dialog_template entry_template{u"Remote Entry", modal_style, 0, 0, 170, 130,
                                                  entry_controls};

// Remote Entry on a copy of an entry.
class remote_entry_dialog final : public ui::entry_dialog {
public:
    remote_entry_dialog(variant kind, const entry& start, std::int32_t available = 0,
                        std::int32_t minimum = 0)
        : entry_dialog(entry_template), m_kind(kind), m_entry(start), m_available(available),
          m_minimum(minimum) {}
    const entry& copy() const { return m_entry; }

private:
    void load() override {
        const bool extra = m_kind != variant::tidal;
        for (int id : {rl::first, rl::second})
            show(id, extra);
        if (m_kind == variant::entry_channel) {
            set_text(rl::first_label, "SCPC Data Rate:");
            set_text(rl::second_label, "Switch Type:");
            set_text(rl::first, kbps_text(tidal::scpc_rate(m_entry)));
            set_text(rl::second, std::to_string(tidal::switch_type(m_entry)));
        } else if (m_kind == variant::gir) {
            char note[80];
            std::snprintf(note, sizeof note, "%d Kbps available for this remote",
                          static_cast<int>(m_available));
            set_text(rl::note, note);
            set_text(rl::first_label, "Switch Rate:");
            set_text(rl::second_label, "GIR:");
            set_text(rl::first, kbps_text(tidal::gir_switch_rate(m_entry)));
            set_text(rl::second, kbps_text(tidal::gir(m_entry)));
        }
        if (tidal::in_use(m_entry)) {
            set_text(rl::name, tidal::trimmed_name(m_entry));
            set_address(rl::address, tidal::address(m_entry));
            set_check(rl::disabled, tidal::disabled(m_entry));
        }
    }

    void read_back() override {
        const std::string name = read_text(rl::name);
        tidal::set_name(m_entry, name);
        // An empty name would mark the entry unused and end the list there.
        tidal::check_name(name);
        tidal::set_address(m_entry, read_address(rl::address));
        tidal::set_disabled(m_entry, read_check(rl::disabled));
        tidal::mark_edited(m_entry);
        set_field(rl::address);
        tidal::check_address(tidal::address(m_entry));
        if (m_kind == variant::entry_channel) {
            const std::uint32_t rate = read_kbps(*this, rl::first);
            tidal::check_scpc_rate(rate);
            tidal::set_scpc_rate(m_entry, rate);
            const std::uint32_t type = read_number(rl::second, 0xFF);
            tidal::check_switch_type(type);
            tidal::set_switch_type(m_entry, static_cast<std::uint8_t>(type));
        } else if (m_kind == variant::gir) {
            const std::uint32_t rate = read_kbps(*this, rl::first);
            tidal::check_gir_switch_rate(rate);
            tidal::set_gir_switch_rate(m_entry, rate);
            const std::uint32_t gir = read_kbps(*this, rl::second);
            tidal::check_gir_rate(gir);
            tidal::check_gir(gir, m_available, m_minimum, false);
            tidal::set_gir(m_entry, gir);
        }
    }

    variant m_kind;
    entry m_entry;
    std::int32_t m_available;
    std::int32_t m_minimum;
};

constexpr control_template ecm_controls[] = {
    {control_kind::label, rl::first_label, u"SCPC Data Rate:", 0, 7, 9, 66, 10},
    {control_kind::edit, rl::first, u"", edit_style, 76, 7, 80, 13},
    {control_kind::label, rl::second_label, u"Switch Type:", 0, 7, 27, 66, 10},
    {control_kind::edit, rl::second, u"", edit_style, 76, 25, 80, 13},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 50, 46, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 106, 46, 50, 14},
};
constexpr krx::ui::dialog_template ecm_template{
    u"Modify Multiple ECM Remotes", modal_style, 0, 0, 165, 66, ecm_controls};

constexpr control_template several_gir_controls[] = {
    {control_kind::label, rl::first_label, u"Load Switch Limit:", 0, 7, 9, 66, 10},
    {control_kind::edit, rl::first, u"", edit_style, 76, 7, 80, 13},
    {control_kind::label, rl::second_label, u"Guranteed Rate:", 0, 7, 27, 66, 10},
    {control_kind::edit, rl::second, u"", edit_style, 76, 25, 80, 13},
    {control_kind::label, rl::note, u"", 0, 7, 45, 150, 10},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 50, 60, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 106, 60, 50, 14},
};
constexpr krx::ui::dialog_template several_gir_template{
    u"Modify Multiple GIR Remotes", modal_style, 0, 0, 165, 80, several_gir_controls};

// The values a dialog for several remotes sets: an edit left empty sets nothing. An out-of-range value is
// refused while the dialog is open, under its field, so no entry changes.
struct several_values {
    std::optional<std::uint32_t> first;
    std::optional<std::uint32_t> second;
};

class several_dialog final : public ui::entry_dialog {
public:
    // The older build's dialog spells its GIR refusal as Remote Entry does.
    several_dialog(variant kind, std::int32_t available, std::int32_t minimum, bool own_spelling)
        : entry_dialog(kind == variant::gir ? several_gir_template : ecm_template), m_kind(kind),
          m_available(available), m_minimum(minimum), m_own_spelling(own_spelling) {}
    const several_values& values() const { return m_values; }

private:
    void load() override {
        if (m_kind == variant::gir) {
            char note[80];
            std::snprintf(note, sizeof note, "%d Kbps available for each remote",
                          static_cast<int>(m_available));
            set_text(rl::note, note);
        }
    }
    void read_back() override {
        m_values = {};
        several_values v;
        if (!text(rl::first).empty()) {
            const std::uint32_t rate = read_kbps(*this, rl::first);
            if (m_kind == variant::gir)
                tidal::check_gir_switch_rate(rate);
            else
                tidal::check_scpc_rate(rate);
            v.first = rate;
        }
        if (!text(rl::second).empty()) {
            if (m_kind == variant::gir) {
                const std::uint32_t gir = read_kbps(*this, rl::second);
                tidal::check_gir_rate(gir);
                tidal::check_gir(gir, m_available, m_minimum, m_own_spelling);
                v.second = gir;
            } else {
                const std::uint32_t type = read_number(rl::second, 0xFF);
                tidal::check_switch_type(type);
                v.second = type;
            }
        }
        m_values = v;
    }

    variant m_kind;
    std::int32_t m_available;
    std::int32_t m_minimum;
    bool m_own_spelling;
    several_values m_values;
};

// ---- The list pages ----

constexpr DWORD button_style = BS_PUSHBUTTON | WS_TABSTOP;

constexpr control_template list_controls[] = {
    {control_kind::report_list, rl::list, u"", LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP, 7, 7, 226, 148},
    {control_kind::button, rl::insert, u"Insert...", button_style, 7, 160, 44, 14},
    {control_kind::button, rl::remove, u"Remove", button_style, 55, 160, 44, 14},
    {control_kind::button, rl::modify, u"Modify...", button_style, 103, 160, 44, 14},
    {control_kind::button, rl::up, u"\u25B2", button_style, 149, 160, 12, 7},
    {control_kind::button, rl::down, u"\u25BC", button_style, 149, 167, 12, 7},
    {control_kind::button, rl::enable, u"Enable", button_style, 7, 178, 44, 14},
    {control_kind::button, rl::disable, u"Disable", button_style, 55, 178, 44, 14},
    {control_kind::button, rl::sort, u"Sort", button_style, 103, 178, 44, 14},
    {control_kind::button, rl::clear, u"Clear", button_style, 165, 178, 44, 14},
};
constexpr krx::ui::dialog_template list_dialog{u"", WS_CHILD, 0, 0, 240, 200, list_controls};

struct column {
    const char16_t* heading;
    int width;
};
constexpr column tidal_columns[] = {{u"Index", 40}, {u"Name", 130}, {u"Address", 130}};
constexpr column ecm_columns[] = {
    {u"#", 30}, {u"Name", 90}, {u"Address", 100}, {u"SCPC Rate", 90}, {u"Type", 80}};
constexpr column gir_columns[] = {
    {u"#", 30}, {u"Name", 90}, {u"Address", 100}, {u"SCPC Rate", 90}, {u"GIR", 80}};
// The single list of the older build: fixed widths, the GIR list's third rate headed "Switch Rate".
constexpr column single_tidal_columns[] = {{u"Index", 50}, {u"Name", 170}, {u"Address", 170}};
constexpr column single_gir_columns[] = {
    {u"#", 30}, {u"Name", 87}, {u"Address", 100}, {u"Switch Rate", 87}, {u"GIR", 87}};

class remote_list_page final : public ui::dialog_page {
public:
    remote_list_page(ui::page_site& site, variant kind) : dialog_page(site, list_dialog), m_kind(kind) {
        const image& img = working();
        m_bandwidth = tidal::bandwidth::from(img.u32(rl::channel_rate_at), img.u16(rl::preamble_at),
                                             img.u16(rl::guard_at), img.u16(rl::min_slot_at));
    }
    remote_list_page(ui::page_site& site, const single_remote_list& form)
        : dialog_page(site, list_dialog), m_kind(form.kind), m_bandwidth(form.figures),
          m_table_at(form.table_at), m_single(true) {}

private:
    tidal::remote_table table() const {
        return tidal::remote_table(working().bytes(m_table_at, tidal::table_bytes));
    }
    std::span<const column> columns() const {
        switch (m_kind) {
        case variant::entry_channel:
            return ecm_columns;
        case variant::gir:
            return m_single ? std::span<const column>(single_gir_columns) : gir_columns;
        default:
            return m_single ? std::span<const column>(single_tidal_columns) : tidal_columns;
        }
    }
    // The single list holds 30 remotes but for Entry Channel.
    std::size_t most_entries() const {
        return m_single && m_kind != variant::entry_channel ? tidal::max_gir_entries : tidal::max_entries;
    }

    void initialise() override {
        const auto cols = columns();
        for (std::size_t i = 0; i < cols.size(); ++i) {
            LVCOLUMNW c{};
            c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
            c.fmt = LVCFMT_LEFT;
            c.cx = cols[i].width;
            c.pszText = const_cast<LPWSTR>(cols[i].heading);
            c.iSubItem = static_cast<int>(i);
            SendDlgItemMessageW(handle(), rl::list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&c));
        }
        SendDlgItemMessageW(handle(), rl::list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    }

    // The list is built on every visit too, since the three list pages edit the same table.
    void load() override { refill(); }
    void read_back() override {}

    std::vector<std::string> cells(std::size_t index) const {
        const entry e = table().at(index);
        std::vector<std::string> out{std::to_string(index), std::string(tidal::name(e)),
                                     dotted(tidal::address(e))};
        if (m_kind == variant::entry_channel) {
            out.push_back(kbps_text(tidal::scpc_rate(e)));
            out.push_back(std::to_string(tidal::switch_type(e)));
        } else if (m_kind == variant::gir) {
            out.push_back(kbps_text(tidal::gir_switch_rate(e)));
            out.push_back(kbps_text(tidal::gir(e)));
        }
        return out;
    }

    // The view order's key comparison of two entries by the view column.
    int compare(std::size_t a, std::size_t b) const {
        const tidal::remote_table t = table();
        const entry x = t.at(a), y = t.at(b);
        auto order = [](std::int64_t d) { return sign_of(d); };
        switch (m_view_column) {
        case 1:
            return tidal::compare_names(x, y);
        case 2:
            return order(std::int64_t{tidal::address_number(x)} - tidal::address_number(y));
        case 3:
            return m_kind == variant::entry_channel
                       ? order(std::int64_t{tidal::scpc_rate(x)} - tidal::scpc_rate(y))
                       : order(std::int64_t{tidal::gir_switch_rate(x)} - tidal::gir_switch_rate(y));
        case 4:
            return m_kind == variant::entry_channel
                       ? order(std::int64_t{tidal::switch_type(x)} - tidal::switch_type(y))
                       : order(std::int64_t{tidal::gir(x)} - tidal::gir(y));
        default:
            return order(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
        }
    }

    void refill() {
        HWND view = GetDlgItem(handle(), rl::list);
        SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
        const std::size_t n = table().used();
        m_rows.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            m_rows[i] = i;
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [this](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
        for (std::size_t r = 0; r < m_rows.size(); ++r) {
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = static_cast<int>(r);
            std::u16string first;
            item.pszText = first.data();
            item.lParam = static_cast<LPARAM>(m_rows[r]);
            SendMessageW(view, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            redraw(static_cast<int>(r));
        }
        button_rule();
    }

    void redraw(int row) {
        HWND view = GetDlgItem(handle(), rl::list);
        const std::vector<std::string> texts = cells(m_rows.at(static_cast<std::size_t>(row)));
        for (std::size_t c = 0; c < texts.size(); ++c) {
            std::u16string text = krx::platform::from_ansi(texts[c]);
            LVITEMW item{};
            item.iSubItem = static_cast<int>(c);
            item.pszText = text.data();
            SendMessageW(view, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        }
    }

    std::vector<int> selected_rows() const {
        std::vector<int> out;
        HWND view = GetDlgItem(handle(), rl::list);
        int at = -1;
        while ((at = static_cast<int>(
                    SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(at), LVNI_SELECTED))) >= 0 &&
               at < static_cast<int>(m_rows.size()))
            out.push_back(at);
        return out;
    }
    std::vector<std::size_t> selected_entries() const {
        std::vector<std::size_t> out;
        for (int row : selected_rows())
            out.push_back(m_rows[static_cast<std::size_t>(row)]);
        return out;
    }
    void select_rows(const std::vector<std::size_t>& rows) {
        HWND view = GetDlgItem(handle(), rl::list);
        for (std::size_t row : rows) {
            if (row >= m_rows.size())
                continue;
            LVITEMW state{};
            state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            state.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageW(view, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
        }
        button_rule();
    }

    void fit_columns() {
        if (m_single)
            return;
        const int character = std::max<int>(1, LOWORD(GetDialogBaseUnits()));
        const auto cols = columns();
        for (std::size_t c = 0; c < 4 && c < cols.size(); ++c) {
            std::size_t longest = std::u16string_view(cols[c].heading).size();
            for (std::size_t index : m_rows)
                longest = std::max(longest, cells(index).at(c).size());
            SendDlgItemMessageW(
                handle(), rl::list, LVM_SETCOLUMNWIDTH, c,
                MAKELPARAM(static_cast<WORD>((longest + 2) * static_cast<std::size_t>(character)), 0));
        }
    }

    void button_rule() {
        const std::size_t rows = m_rows.size();
        const bool selection = !selected_rows().empty();
        set_text(rl::insert, selection ? "Insert..." : "Add...");
        bool insert = rows < most_entries();
        if (m_kind == variant::gir)
            insert = m_bandwidth.can_add(table());
        enable(rl::insert, insert);
        for (int id : {rl::clear, rl::sort})
            enable(id, rows > 0);
        for (int id : {rl::remove, rl::modify, rl::enable, rl::disable})
            enable(id, selection);
        for (int id : {rl::up, rl::down})
            enable(id, selection && m_view_column == 0);
        fit_columns();
    }

    // Runs Remote Entry on the copy until it is cancelled or has no duplicate; true for a copy to store.
    bool edit_entry(entry& copy, std::size_t own, std::int32_t available, std::int32_t minimum) {
        for (;;) {
            remote_entry_dialog dialog(m_kind, copy, available, minimum);
            if (!dialog.run(handle()))
                return false;
            copy = dialog.copy();
            const auto duplicate = table().duplicate(copy, own);
            if (!duplicate)
                return true;
            const std::u16string text = krx::platform::from_ansi(*duplicate);
            MessageBoxW(handle(), text.c_str(), u"Duplicate", MB_OK);
        }
    }

    void on_insert() {
        tidal::remote_table t = table();
        const std::size_t n = t.used();
        if (n >= most_entries())
            return;
        entry copy{};
        std::int32_t available = 0, minimum = 0;
        if (m_kind == variant::entry_channel || m_single)
            tidal::set_switch_type(copy, 64);
        if (m_kind == variant::gir) {
            available = m_bandwidth.available_for_new(t);
            minimum = m_bandwidth.minimum_whole();
        }
        const std::vector<std::size_t> chosen = selected_entries();
        if (!edit_entry(copy, n, available, minimum))
            return;
        table().insert(chosen.empty() ? n : std::min(chosen.front(), n), copy);
        refill();
    }

    void modify_each(const std::vector<int>& rows) {
        for (int row : rows) {
            const std::size_t index = m_rows[static_cast<std::size_t>(row)];
            entry copy = table().at(index);
            std::int32_t available = 0, minimum = 0;
            if (m_kind == variant::gir) {
                available = m_bandwidth.available_for_one(table(), index);
                minimum = m_bandwidth.minimum_whole();
            }
            if (!edit_entry(copy, index, available, minimum))
                break;
            table().put(index, copy);
            redraw(row);
        }
    }

    void on_modify() {
        const std::vector<int> rows = selected_rows();
        if (rows.empty())
            return;
        if (m_kind == variant::tidal || rows.size() < 2) {
            modify_each(rows);
            button_rule();
            return;
        }
        const std::vector<std::size_t> chosen = selected_entries();
        std::int32_t available = 0, minimum = 0;
        if (m_kind == variant::gir) {
            available = m_bandwidth.available_for_each(table(), chosen);
            minimum = m_bandwidth.minimum_whole();
        }
        several_dialog dialog(m_kind, available, minimum, !m_single);
        if (!dialog.run(handle()))
            return;
        const several_values& v = dialog.values();
        tidal::remote_table t = table();
        for (std::size_t index : chosen) {
            entry e = t.at(index);
            if (m_kind == variant::gir) {
                if (v.first)
                    tidal::set_gir_switch_rate(e, *v.first);
                if (v.second)
                    tidal::set_gir(e, *v.second);
            } else {
                if (v.first)
                    tidal::set_scpc_rate(e, *v.first);
                if (v.second)
                    tidal::set_switch_type(e, static_cast<std::uint8_t>(*v.second));
            }
            t.put(index, e);
        }
        for (int row : rows)
            redraw(row);
        button_rule();
    }

    bool ask(const std::string& question) const {
        const std::u16string text = krx::platform::from_ansi(question);
        return MessageBoxW(handle(), text.c_str(), u"Confirmation", MB_ICONQUESTION | MB_YESNO) != IDNO;
    }

    void on_remove() {
        const std::vector<std::size_t> chosen = selected_entries();
        if (chosen.empty())
            return;
        char question[64];
        std::snprintf(question, sizeof question,
                      chosen.size() == 1 ? "Remove %d remote?" : "Remove %d remotes?",
                      static_cast<int>(chosen.size()));
        if (!ask(question))
            return;
        table().remove(chosen);
        refill();
    }

    void on_clear() {
        if (!ask("Remove all remotes?"))
            return;
        table().clear();
        refill();
    }

    void on_enable(bool on) {
        tidal::remote_table t = table();
        for (int row : selected_rows()) {
            const std::size_t index = m_rows[static_cast<std::size_t>(row)];
            entry e = t.at(index);
            tidal::set_disabled(e, !on);
            t.put(index, e);
            redraw(row);
        }
    }

    void on_sort() {
        table().sort(m_sort);
        m_sort = m_sort == tidal::sort_key::address ? tidal::sort_key::name : tidal::sort_key::address;
        refill();
    }

    void on_move(int step) {
        if (m_view_column != 0)
            return;
        const std::vector<std::size_t> chosen = selected_entries();
        if (chosen.empty())
            return;
        tidal::remote_table t = table();
        const std::vector<std::size_t> now = step < 0 ? t.move_up(chosen) : t.move_down(chosen);
        refill();
        select_rows(now);
    }

    bool command(int id, WORD code) override {
        if (code != BN_CLICKED)
            return false;
        switch (id) {
        case rl::insert:
            on_insert();
            return true;
        case rl::remove:
            on_remove();
            return true;
        case rl::modify:
            on_modify();
            return true;
        case rl::enable:
            on_enable(true);
            return true;
        case rl::disable:
            on_enable(false);
            return true;
        case rl::sort:
            on_sort();
            return true;
        case rl::clear:
            on_clear();
            return true;
        case rl::up:
            on_move(-1);
            return true;
        case rl::down:
            on_move(1);
            return true;
        default:
            return false;
        }
    }

    bool notify(NMHDR* header) override {
        if (header->idFrom != static_cast<UINT_PTR>(rl::list))
            return false;
        switch (header->code) {
        case LVN_ITEMCHANGED:
            button_rule();
            return true;
        case NM_DBLCLK:
            on_modify();
            return true;
        case LVN_COLUMNCLICK:
            m_view_column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
            refill();
            return true;
        default:
            return false;
        }
    }

    variant m_kind;
    tidal::bandwidth m_bandwidth;
    std::size_t m_table_at = rl::table_at;
    bool m_single = false;
    std::vector<std::size_t> m_rows; // entry index of each row, in view order
    int m_view_column = 0;
    tidal::sort_key m_sort = tidal::sort_key::address;
};

} // namespace

std::unique_ptr<ui::dialog_page> make_tidal_remote_list_page(ui::page_site& site) {
    return std::make_unique<remote_list_page>(site, variant::tidal);
}
std::unique_ptr<ui::dialog_page> make_entry_channel_remote_list_page(ui::page_site& site) {
    return std::make_unique<remote_list_page>(site, variant::entry_channel);
}
std::unique_ptr<ui::dialog_page> make_gir_remote_list_page(ui::page_site& site) {
    return std::make_unique<remote_list_page>(site, variant::gir);
}
std::unique_ptr<ui::dialog_page> make_single_remote_list_page(ui::page_site& site,
                                                              const single_remote_list& form) {
    return std::make_unique<remote_list_page>(site, form);
}

} // namespace tuneboard::qx71_editor
