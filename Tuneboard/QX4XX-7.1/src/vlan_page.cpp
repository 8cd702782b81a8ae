// The VLAN page and its entry dialog: the switch's VLAN table of up to 32 entries.
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>
#include <tuneboard/text.h>

#include <win/commctrl.h>
#include <win/text.h>

#include <algorithm>
#include <vector>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

namespace vl {
constexpr int list = 1007;
constexpr int add = 1011;
constexpr int modify = 1010;
constexpr int up = 1116;   // the up-down control's two arrows
constexpr int down = 1117; // (the `ui` layer has no up-down control)
constexpr int remove = 1009;
constexpr int clear = 1012;
constexpr int enable = 1523;

constexpr int identifier = 1525;
constexpr int name = 1526;
constexpr int tagged = 1527;
constexpr int priority_label = 1529;
constexpr int priority = 1530;

constexpr std::size_t entry_size = 24;
constexpr std::size_t entries = 32;
constexpr std::size_t enable_at = 263;
} // namespace vl

constexpr DWORD button_style = BS_PUSHBUTTON | WS_TABSTOP;

constexpr control_template vlan_controls[] = {
    {control_kind::report_list, vl::list, u"", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, 7,
     7, 226, 150},
    {control_kind::button, vl::add, u"&Insert...", button_style, 7, 162, 46, 14},
    {control_kind::button, vl::modify, u"&Modify...", button_style, 57, 162, 46, 14},
    {control_kind::button, vl::up, u"\u25B2", button_style, 105, 162, 12, 7},
    {control_kind::button, vl::down, u"\u25BC", button_style, 105, 169, 12, 7},
    {control_kind::button, vl::remove, u"&Remove", button_style, 121, 162, 46, 14},
    {control_kind::button, vl::clear, u"&Clear", button_style, 171, 162, 46, 14},
    {control_kind::check_box, vl::enable, u"Enable VLAN", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 182, 100, 12},
};
constexpr krx::ui::dialog_template vlan_dialog{u"", WS_CHILD, 0, 0, 240, 200, vlan_controls};
// The list alone, for a build that keeps "Enable VLAN" on another page (the check box is the last control).
constexpr krx::ui::dialog_template vlan_list_dialog{
    u"", WS_CHILD, 0, 0, 240, 200, std::span(vlan_controls).first(std::size(vlan_controls) - 1)};

constexpr control_template entry_controls[] = {
    {control_kind::label, -1, u"VLAN Identifier:", 0, 7, 9, 60, 10},
    {control_kind::edit, vl::identifier, u"", ES_AUTOHSCROLL | WS_TABSTOP, 70, 7, 60, 13},
    {control_kind::label, -1, u"Name:", 0, 7, 27, 60, 10},
    {control_kind::edit, vl::name, u"", ES_AUTOHSCROLL | WS_TABSTOP, 70, 25, 100, 13},
    {control_kind::check_box, vl::tagged, u"Tagged", BS_AUTOCHECKBOX | WS_TABSTOP, 70, 43, 80, 12},
    {control_kind::label, vl::priority_label, u"Priority:", 0, 7, 45, 60, 10},
    {control_kind::combo_box, vl::priority, u"", CBS_DROPDOWNLIST | WS_TABSTOP, 70, 43, 40, 80},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 66, 66, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 122, 66, 50, 14},
};
constexpr krx::ui::dialog_template entry_dialog_template{
    u"VLAN Entry", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 180, 86, entry_controls};

constexpr range identifier_limit{"Identifier", 1, 4094, shape::within, "1", "4094"};

// One entry: identifier (big-endian), name (20, zero padded), tag type, priority.
struct vlan_entry {
    std::array<std::uint8_t, vl::entry_size> bytes{};

    std::uint16_t identifier() const { return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]); }
    void set_identifier(std::uint16_t id) {
        bytes[0] = static_cast<std::uint8_t>(id >> 8);
        bytes[1] = static_cast<std::uint8_t>(id);
    }
    std::span<std::uint8_t> name() { return std::span(bytes).subspan(2, 20); }
    std::span<const std::uint8_t> name() const { return std::span(bytes).subspan(2, 20); }
    std::uint8_t& tag() { return bytes[22]; }
    std::uint8_t tag() const { return bytes[22]; }
    std::uint8_t& priority() { return bytes[23]; }
    std::uint8_t priority() const { return bytes[23]; }
    bool in_use() const { return bytes[2] != 0; }
    // Outside their ranges, the priority counts as none and the tag type as native.
    int priority_key() const { return priority() >= 1 && priority() <= 7 ? priority() : 0; }
    int tag_key() const { return tag() >= 1 && tag() <= 3 ? tag() : 0; }
};

std::string priority_text(const vlan_entry& e) {
    return e.priority_key() ? std::to_string(e.priority_key()) : "N/A";
}

const char* tag_text(const vlan_entry& e) {
    static const char* const names[] = {"native", "management", "tagged", "untagged"};
    return names[e.tag_key()];
}

class vlan_entry_dialog final : public ui::entry_dialog {
public:
    enum class variant { add, native, tagged };
    vlan_entry_dialog(vlan_entry entry, variant v)
        : entry_dialog(entry_dialog_template), m_entry(entry), m_variant(v) {}
    const vlan_entry& entry() const { return m_entry; }

private:
    void load() override {
        for (int p = 1; p <= 7; ++p)
            add_item(vl::priority, std::to_string(p), p);
        if (m_variant != variant::add) {
            set_text(vl::identifier, std::to_string(m_entry.identifier()));
            set_text(vl::name, fixed_text(m_entry.name()));
        }
        if (m_variant == variant::native) {
            show(vl::tagged, false);
            select(vl::priority, m_entry.priority_key() ? m_entry.priority_key() - 1 : -1);
        } else {
            show(vl::priority_label, false);
            show(vl::priority, false);
            set_check(vl::tagged, m_variant == variant::tagged && m_entry.tag() == 2);
        }
    }
    void read_back() override {
        const std::uint32_t id = read_number(vl::identifier, 0xFFFF);
        check_range(identifier_limit, id);
        m_entry.set_identifier(static_cast<std::uint16_t>(id));
        store_fixed_text(m_entry.name(), read_text(vl::name));
        if (m_variant == variant::native) {
            set_field(vl::priority);
            int chosen = selection(vl::priority);
            // Without a chosen item the stored priority stays.
            if (chosen >= 0)
                m_entry.priority() = static_cast<std::uint8_t>(item_data(vl::priority, chosen));
        } else {
            m_entry.tag() = read_check(vl::tagged) ? 2 : 3;
        }
        if (m_entry.name()[0] == 0) {
            set_field(vl::name);
            throw generic_error("Name cannot be empty.");
        }
    }

    vlan_entry m_entry;
    variant m_variant;
};

class vlan_page final : public ui::dialog_page {
public:
    vlan_page(ui::page_site& site, const vlan_layout& layout)
        : dialog_page(site, layout.enable_box ? vlan_dialog : vlan_list_dialog), m_layout(layout) {}

private:
    void initialise() override {
        static const char16_t* const columns[] = {u"Ident", u"Priority", u"Tag", u"Name"};
        for (int i = 0; i < 4; ++i) {
            LVCOLUMNW column{};
            column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
            column.fmt = LVCFMT_LEFT;
            column.cx = 60;
            column.pszText = const_cast<LPWSTR>(columns[i]);
            column.iSubItem = i;
            SendDlgItemMessageW(handle(), vl::list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(&column));
        }
        SendDlgItemMessageW(handle(), vl::list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                            LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        set_text(vl::add, "&Add...");
    }

    void load() override {
        m_rows.clear();
        m_sort_column = 0;
        m_direction = 1;
        const image& img = working();
        for (std::size_t i = 0; i < vl::entries; ++i) {
            vlan_entry e;
            auto stored = img.bytes(m_layout.table_at + i * vl::entry_size, vl::entry_size);
            std::copy(stored.begin(), stored.end(), e.bytes.begin());
            display(e, m_rows.size());
        }
        show_rows(-1);
        if (m_layout.enable_box)
            set_check(vl::enable, img.flag(vl::enable_at, 0));
    }

    void read_back() override {
        image& img = working();
        if (m_layout.enable_box)
            img.set_flag(vl::enable_at, 0, read_check(vl::enable));
        m_sort_column = 2;
        m_direction = 1;
        sort_rows();
        show_rows(-1);
        img.fill(m_layout.table_at, vl::entry_size * vl::entries, 0);
        set_field(vl::list);
        for (std::size_t i = 0; i < m_rows.size() && i < vl::entries; ++i) {
            const vlan_entry& row = m_rows[i];
            check_range(identifier_limit, row.identifier());
            vlan_entry out;
            out.set_identifier(row.identifier());
            std::string_view name = fixed_text(row.name());
            std::copy(name.begin(), name.end(), out.name().begin());
            out.tag() = static_cast<std::uint8_t>(row.tag_key());
            out.priority() = static_cast<std::uint8_t>(row.priority_key());
            std::copy(out.bytes.begin(), out.bytes.end(),
                      img.bytes(m_layout.table_at + i * vl::entry_size, vl::entry_size).begin());
        }
    }

    // Row display: an entry in use at index r (blanks of its name become "_"); from the third row on, an
    // older row with its identifier goes, never one of the first two.
    void display(vlan_entry e, std::size_t r) {
        if (!e.in_use())
            return;
        for (std::uint8_t& c : e.name())
            if (c == ' ')
                c = '_';
        r = std::min(r, m_rows.size());
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(r), e);
        for (std::size_t j = m_rows.size(); j-- > 2;) {
            if (j != r && m_rows[j].identifier() == e.identifier()) {
                m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(j));
                if (j < r)
                    --r;
            }
        }
        m_last_displayed = static_cast<int>(r);
    }

    void sort_rows() {
        auto key = [this](const vlan_entry& e) -> int {
            switch (m_sort_column) {
            case 0:
                return e.identifier();
            case 1:
                return e.priority_key();
            case 2:
                return e.tag_key();
            default:
                return 0;
            }
        };
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](const vlan_entry& a, const vlan_entry& b) {
            if (m_sort_column == 3) {
                int order = compare_fixed_text(a.name(), b.name());
                return m_direction > 0 ? order < 0 : order > 0;
            }
            return key(a) * m_direction < key(b) * m_direction;
        });
    }

    // The list shows the rows; selected is the row to select (-1: none).
    void show_rows(int selected) {
        HWND list = GetDlgItem(handle(), vl::list);
        SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const vlan_entry& e = m_rows[i];
            const std::string cells[] = {std::to_string(e.identifier()), priority_text(e), tag_text(e),
                                         std::string(fixed_text(e.name()))};
            for (int c = 0; c < 4; ++c) {
                std::u16string text = krx::platform::from_ansi(cells[c]);
                LVITEMW item{};
                item.mask = LVIF_TEXT;
                item.iItem = static_cast<int>(i);
                item.iSubItem = c;
                item.pszText = text.data();
                SendMessageW(list, c == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, c == 0 ? 0 : i,
                             reinterpret_cast<LPARAM>(&item));
            }
        }
        if (selected >= 0) {
            LVITEMW state{};
            state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            state.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(selected),
                         reinterpret_cast<LPARAM>(&state));
        }
        button_rule();
    }

    int selected_row() const {
        return static_cast<int>(
            SendDlgItemMessageW(handle(), vl::list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }

    void button_rule() {
        const int rows = static_cast<int>(m_rows.size());
        const int selected = selected_row();
        enable(vl::add, rows < static_cast<int>(vl::entries));
        enable(vl::remove, selected >= 2);
        enable(vl::modify, selected >= 0);
        enable(vl::clear, rows > 2);
        fit_columns();
    }

    // Each column as wide as its longest text or its header, in average characters and two more.
    void fit_columns() {
        static const std::size_t headers[] = {5, 8, 3, 4};
        const int character = std::max<int>(1, LOWORD(GetDialogBaseUnits()));
        for (int c = 0; c < 4; ++c) {
            std::size_t longest = headers[c];
            for (const vlan_entry& e : m_rows) {
                const std::size_t length = c == 0   ? std::to_string(e.identifier()).size()
                                           : c == 1 ? priority_text(e).size()
                                           : c == 2 ? std::string_view(tag_text(e)).size()
                                                    : fixed_text(e.name()).size();
                longest = std::max(longest, length);
            }
            SendDlgItemMessageW(
                handle(), vl::list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c),
                MAKELPARAM(static_cast<WORD>((longest + 2) * static_cast<std::size_t>(character)), 0));
        }
    }

    void add() {
        vlan_entry_dialog entry({}, vlan_entry_dialog::variant::add);
        if (!entry.run(handle()))
            return;
        display(entry.entry(), m_rows.size());
        show_rows(m_last_displayed);
    }

    void modify() {
        const int r = selected_row();
        if (r < 0 || r >= static_cast<int>(m_rows.size()))
            return;
        const vlan_entry& e = m_rows[static_cast<std::size_t>(r)];
        if (e.tag() > 3)
            return;
        vlan_entry_dialog entry(e, e.tag() <= 1 ? vlan_entry_dialog::variant::native
                                                : vlan_entry_dialog::variant::tagged);
        if (!entry.run(handle()))
            return;
        m_rows.erase(m_rows.begin() + r);
        display(entry.entry(), static_cast<std::size_t>(r));
        show_rows(m_last_displayed);
    }

    void move(int step) {
        const int r = selected_row();
        if (r <= 1 || r >= static_cast<int>(m_rows.size()))
            return;
        int to = r;
        if (step < 0 && r >= 3)
            to = r - 1;
        else if (step > 0 && r + 1 < static_cast<int>(m_rows.size()))
            to = r + 1;
        if (to == r)
            return;
        vlan_entry e = m_rows[static_cast<std::size_t>(r)];
        m_rows.erase(m_rows.begin() + r);
        display(e, static_cast<std::size_t>(to));
        show_rows(m_last_displayed);
    }

    bool command(int id, WORD code) override {
        if (code != BN_CLICKED)
            return false;
        switch (id) {
        case vl::add:
            add();
            return true;
        case vl::modify:
            modify();
            return true;
        case vl::up:
            move(-1);
            return true;
        case vl::down:
            move(1);
            return true;
        case vl::remove: {
            const int r = selected_row();
            if (r >= 2 && r < static_cast<int>(m_rows.size()))
                m_rows.erase(m_rows.begin() + r);
            show_rows(-1);
            return true;
        }
        case vl::clear:
            if (MessageBoxW(handle(), u"Are you sure you want to delete all entries?", u"Confirmation",
                            MB_ICONQUESTION | MB_YESNO) == IDYES &&
                m_rows.size() > 2)
                m_rows.resize(2);
            show_rows(-1);
            return true;
        default:
            return false;
        }
    }

    bool notify(NMHDR* header) override {
        if (header->idFrom != static_cast<UINT_PTR>(vl::list))
            return false;
        switch (header->code) {
        case LVN_ITEMCHANGED:
            button_rule();
            return true;
        case NM_DBLCLK:
            modify();
            return true;
        case LVN_COLUMNCLICK: {
            const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
            m_direction = column == m_sort_column ? -m_direction : 1;
            m_sort_column = column;
            sort_rows();
            show_rows(-1);
            return true;
        }
        default:
            return false;
        }
    }

    vlan_layout m_layout;
    std::vector<vlan_entry> m_rows;
    int m_sort_column = 0;
    int m_direction = 1;
    int m_last_displayed = -1;
};

} // namespace

std::unique_ptr<ui::dialog_page> make_vlan_page(ui::page_site& site) {
    return make_vlan_page(site, vlan_layout{});
}
std::unique_ptr<ui::dialog_page> make_vlan_page(ui::page_site& site, const vlan_layout& layout) {
    return std::make_unique<vlan_page>(site, layout);
}

} // namespace tuneboard::qx71_editor
