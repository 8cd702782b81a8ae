#include <tuneboard/ui/list_page.h>

#include <win/commctrl.h>
#include <win/text.h>

#include <algorithm>
#include <stdexcept>

namespace tuneboard::ui {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

constexpr DWORD button_style = BS_PUSHBUTTON | WS_TABSTOP;

constexpr control_template list_controls[] = {
    {control_kind::report_list, list_page::list, u"",
     LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, 7, 7, 226, 166},
    {control_kind::button, list_page::insert_button, u"&Insert...", button_style, 7, 178, 46, 14},
    {control_kind::button, list_page::modify_button, u"&Modify...", button_style, 57, 178, 46, 14},
    {control_kind::button, list_page::up_button, u"\u25B2", button_style, 105, 178, 12, 7},
    {control_kind::button, list_page::down_button, u"\u25BC", button_style, 105, 185, 12, 7},
    {control_kind::button, list_page::remove_button, u"&Remove", button_style, 121, 178, 46, 14},
    {control_kind::button, list_page::clear_button, u"&Clear", button_style, 171, 178, 46, 14},
};
constexpr krx::ui::dialog_template list_dialog{u"", WS_CHILD, 0, 0, 240, 200, list_controls};

} // namespace

// ---- packed_table ----

std::span<std::uint8_t> packed_table::slot(std::size_t index) const {
    if (index >= m_layout->slots)
        throw std::out_of_range("slot outside the table");
    return m_image->bytes(m_layout->offset + index * m_layout->slot_size, m_layout->slot_size);
}

bool packed_table::in_use(std::size_t index) const {
    return m_layout->in_use(slot(index));
}

std::size_t packed_table::used() const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < slots(); ++i)
        count += in_use(i) ? 1 : 0;
    return count;
}

bool packed_table::packed() const {
    bool gap = false;
    for (std::size_t i = 0; i < slots(); ++i) {
        if (!in_use(i))
            gap = true;
        else if (gap)
            return false;
    }
    return true;
}

std::vector<std::size_t> packed_table::pack() {
    std::vector<std::size_t> moved(slots(), none);
    std::size_t to = 0;
    for (std::size_t from = 0; from < slots(); ++from) {
        if (!in_use(from))
            continue;
        moved[from] = to;
        if (from != to) {
            auto source = slot(from);
            std::copy(source.begin(), source.end(), slot(to).begin());
            m_layout->release(source);
        }
        ++to;
    }
    return moved;
}

bool packed_table::insert(std::size_t at, std::span<const std::uint8_t> record) {
    const std::size_t count = used();
    if (count >= slots() || at > count || record.size() != m_layout->slot_size)
        return false;
    for (std::size_t i = count; i > at; --i) {
        auto source = slot(i - 1);
        std::copy(source.begin(), source.end(), slot(i).begin());
    }
    std::copy(record.begin(), record.end(), slot(at).begin());
    return true;
}

void packed_table::remove(std::size_t at) {
    for (std::size_t i = at; i + 1 < slots(); ++i) {
        auto source = slot(i + 1);
        std::copy(source.begin(), source.end(), slot(i).begin());
    }
    m_layout->release(slot(slots() - 1));
}

void packed_table::exchange(std::size_t a, std::size_t b) {
    auto first = slot(a);
    auto second = slot(b);
    std::swap_ranges(first.begin(), first.end(), second.begin());
}

void packed_table::clear() {
    for (std::size_t i = 0; i < slots(); ++i)
        m_layout->release(slot(i));
}

// ---- list_page ----

list_page::list_page(page_site& site, std::span<const list_column> columns)
    : dialog_page(site, list_dialog), m_columns(columns) {}

list_page::list_page(page_site& site, std::span<const list_column> columns,
                     const krx::ui::dialog_template& layout)
    : dialog_page(site, layout), m_columns(columns) {}

void list_page::insert_column(std::size_t i) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = m_columns[i].width;
    column.pszText = const_cast<LPWSTR>(m_columns[i].heading);
    column.iSubItem = static_cast<int>(i);
    SendDlgItemMessageW(handle(), list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
}

void list_page::initialise() {
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        insert_column(i);
    SendDlgItemMessageW(handle(), list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                        LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    set_up();
}

void list_page::load() {
    rebuild();
    after_fill();
}

void list_page::read_back() {
    m_refs.clear();
    SendDlgItemMessageW(handle(), list, LVM_DELETEALLITEMS, 0, 0);
}

void list_page::rebuild() {
    m_refs = fill_rows();
    m_sort_column = 0;
    m_direction = 1;
    show_rows();
    update_buttons();
}

int list_page::row_of(int ref) const {
    auto at = std::find(m_refs.begin(), m_refs.end(), ref);
    return at == m_refs.end() ? -1 : static_cast<int>(at - m_refs.begin());
}

int list_page::selected_row() const {
    const int row = static_cast<int>(
        SendDlgItemMessageW(handle(), list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    return row >= 0 && row < rows() ? row : -1;
}

void list_page::show_rows() {
    HWND view = GetDlgItem(handle(), list);
    SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
    for (std::size_t i = 0; i < m_refs.size(); ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        std::u16string first;
        item.pszText = first.data();
        item.lParam = m_refs[i];
        SendMessageW(view, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        rewrite_row(static_cast<int>(i));
    }
}

void list_page::rewrite_row(int row) {
    HWND view = GetDlgItem(handle(), list);
    const std::vector<std::string> texts = cells(ref_at(row));
    for (std::size_t c = 0; c < texts.size() && c < m_columns.size(); ++c) {
        std::u16string text = krx::platform::from_ansi(texts[c]);
        LVITEMW item{};
        item.iSubItem = static_cast<int>(c);
        item.pszText = text.data();
        SendMessageW(view, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
}

void list_page::select_row(int row) {
    HWND view = GetDlgItem(handle(), list);
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(view, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    if (row >= 0 && row < rows()) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(view, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    }
    update_buttons();
}

bool list_page::confirm(const std::string& question) const {
    std::u16string text = krx::platform::from_ansi(question);
    return MessageBoxW(handle(), text.c_str(), u"Confirmation", MB_ICONQUESTION | MB_YESNO) == IDYES;
}

void list_page::fit_columns() {
    const int character = std::max<int>(1, LOWORD(GetDialogBaseUnits()));
    std::vector<std::size_t> longest(m_columns.size());
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        longest[c] = std::u16string_view(m_columns[c].heading).size();
    for (int ref : m_refs) {
        const std::vector<std::string> texts = cells(ref);
        for (std::size_t c = 0; c < texts.size() && c < longest.size(); ++c)
            longest[c] = std::max(longest[c], texts[c].size());
    }
    for (std::size_t c = 0; c < longest.size(); ++c)
        SendDlgItemMessageW(
            handle(), list, LVM_SETCOLUMNWIDTH, c,
            MAKELPARAM(static_cast<WORD>((longest[c] + 2) * static_cast<std::size_t>(character)), 0));
}

void list_page::label_insert(bool insert) {
    set_text(insert_button, insert ? "&Insert..." : "&Add...");
}

void list_page::set_columns(std::span<const list_column> columns) {
    m_refs.clear();
    HWND view = GetDlgItem(handle(), list);
    SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
    for (std::size_t c = m_columns.size(); c-- > 1;)
        SendMessageW(view, LVM_DELETECOLUMN, c, 0);
    m_columns = columns;
    for (std::size_t i = 1; i < m_columns.size(); ++i)
        insert_column(i);
}

void list_page::sort(int column) {
    m_direction = column == m_sort_column ? -m_direction : 1;
    m_sort_column = column;
    const int selected = selected_row();
    const int ref = selected >= 0 ? ref_at(selected) : -1;
    std::stable_sort(m_refs.begin(), m_refs.end(),
                     [&](int a, int b) { return compare(column, a, b) * m_direction < 0; });
    show_rows();
    select_row(selected >= 0 ? row_of(ref) : -1);
}

bool list_page::command(int id, WORD code) {
    if (code != BN_CLICKED)
        return other_command(id, code);
    switch (id) {
    case insert_button:
        on_insert();
        return true;
    case modify_button:
        on_modify();
        return true;
    case remove_button:
        on_remove();
        return true;
    case clear_button:
        on_clear();
        return true;
    case up_button:
        on_move(-1);
        return true;
    case down_button:
        on_move(1);
        return true;
    default:
        return other_command(id, code);
    }
}

bool list_page::notify(NMHDR* header) {
    if (header->idFrom != static_cast<UINT_PTR>(list))
        return false;
    switch (header->code) {
    case LVN_ITEMCHANGED:
        update_buttons();
        return true;
    case NM_DBLCLK:
        on_modify();
        return true;
    case LVN_COLUMNCLICK:
        sort(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        return true;
    default:
        return false;
    }
}

} // namespace tuneboard::ui
