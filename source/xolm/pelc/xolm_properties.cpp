// A XOLM node's sheet: the properties object over a copy of the node's status record, its "General" page,
// and the Routes and QoS rules dialogs that the page opens over the record's lists. The dialogs edit their
// rows in place (panekit's editable list, its editors given by the toolkit), insert and delete them from a
// context menu, and import and export them as the node store's settings files; OK hands the rows back.
#include "xolm_properties.h"

#include "node_cells.h"
#include "stored_configurations.h"
#include "texts.h"

#include "pelc_resource_ids.h"

#include <panekit/custom_list_view.h>
#include <panekit/dialogs.h>

#include <xolm/core/qos_rule.h>
#include <xolm/core/route.h>
#include <xolm/core/settings_file.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <foundation/text/errors.h>

#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/commdlg.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace pelc {

namespace {

using tarnwick::node::qos_rule;
using tarnwick::node::route;

constexpr const WCHAR* operation_failed = u"Operation Failed";
// The sub-item's label rectangle of LVM_GETSUBITEMRECT.
constexpr int label_rectangle = 2;

std::u16string text_of(const ::error& e) {
    WCHAR text[1024];
    e.describe(text, 1024);
    return text;
}

// A zeroed array in COM task memory, as the record's lists are freed with CoTaskMemFree. No
// elements give null, which goes with a Count of 0.
template <class T>
T* task_array(std::size_t count) {
    if (count == 0)
        return nullptr;
    // Keeps the byte size within 32 bits. The count then fits a ULONG too, which the callers rely
    // on when they cast the number of rows to Count.
    if (count > std::numeric_limits<ULONG>::max() / sizeof(T))
        throw ::text::integer_overflow{};
    auto* items = static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
    if (!items)
        com::raise(E_OUTOFMEMORY, nullptr);
    std::memset(static_cast<void*>(items), 0, count * sizeof(T));
    return items;
}

// ---- The records as the node store's lines hold them ----

route from_record(const XOLM_ROUTE& r) {
    // Any non-zero flag becomes true, so a flag stored as 5 goes back as 1. Interface keeps its
    // bits through the signed type: 0xFFFFFFFF is -1 here and 0xFFFFFFFF again in to_record.
    return route{r.Enabled != 0,
                 r.Network,
                 r.Mask,
                 r.Gateway,
                 static_cast<std::int32_t>(r.Interface),
                 r.HeaderComp != 0,
                 r.PayloadComp != 0,
                 r.Encrypt != 0};
}

XOLM_ROUTE to_record(const route& r) {
    return XOLM_ROUTE{r.Enabled ? 1 : 0,
                      r.Network,
                      r.Mask,
                      r.Gateway,
                      static_cast<ULONG>(r.Interface),
                      r.HeaderComp ? 1 : 0,
                      r.PayloadComp ? 1 : 0,
                      r.Encrypt ? 1 : 0};
}

qos_rule from_record(const QOS_RULE& r) {
    qos_rule q;
    q.Enabled = r.Enabled != 0;
    q.DestinationAddress = r.DestinationAddress;
    q.DestinationMask = static_cast<std::uint8_t>(r.DestinationMask);
    q.DestinationPortMax = static_cast<std::uint16_t>(r.DestinationPortMax);
    q.DestinationPortMin = static_cast<std::uint16_t>(r.DestinationPortMin);
    q.SourceAddress = r.SourceAddress;
    q.SourceMask = static_cast<std::uint8_t>(r.SourceMask);
    q.SourcePortMax = static_cast<std::uint16_t>(r.SourcePortMax);
    q.SourcePortMin = static_cast<std::uint16_t>(r.SourcePortMin);
    q.Protocol = static_cast<qos_rule::protocol>(static_cast<std::int32_t>(r.Protocol));
    q.Priority = static_cast<std::uint8_t>(r.Priority);
    q.Filter = r.Filter != 0;
    q.WRED = r.WRED != 0;
    q.MinBW = r.MinBW;
    q.MaxBW = r.MaxBW;
    return q;
}

QOS_RULE to_record(const qos_rule& q) {
    QOS_RULE r{};
    r.Enabled = q.Enabled ? 1 : 0;
    r.DestinationAddress = q.DestinationAddress;
    r.DestinationMask = q.DestinationMask;
    r.DestinationPortMax = q.DestinationPortMax;
    r.DestinationPortMin = q.DestinationPortMin;
    r.SourceAddress = q.SourceAddress;
    r.SourceMask = q.SourceMask;
    r.SourcePortMax = q.SourcePortMax;
    r.SourcePortMin = q.SourcePortMin;
    r.Protocol = static_cast<ULONG>(static_cast<std::int32_t>(q.Protocol));
    r.Priority = q.Priority;
    r.Filter = q.Filter ? 1 : 0;
    r.WRED = q.WRED ? 1 : 0;
    // The casts lose nothing because each way into the rows keeps the rates in range: from_record
    // widens 32-bit values, fresh() sets small ones, and read_cell() and the import run
    // check_rates() first.
    r.MinBW = static_cast<ULONG>(q.MinBW);
    r.MaxBW = static_cast<ULONG>(q.MaxBW);
    return r;
}

// The node's rates are 32-bit: a larger one is refused rather than cut.
void check_rates(const qos_rule& q) {
    // Held as a signed 64-bit value so that the comparisons below stay signed. 4294967295 passes;
    // 4294967296 and -1 are refused.
    constexpr std::int64_t most = std::numeric_limits<ULONG>::max();
    if (q.MinBW < 0 || q.MinBW > most || q.MaxBW < 0 || q.MaxBW > most)
        throw ::text::integer_overflow{};
}

struct column {
    const WCHAR* caption;
    int width;
};

// ---- What each list is ----

struct route_list {
    using record = route;
    // The members from here on are what CListDlg asks of its Traits; qos_list has to offer the
    // same set.
    static constexpr UINT IDD = IDD_XOLM_ROUTES;
    static constexpr int list = IDC_XOLM_ROUTE_LIST;
    // A column's position is the number passed to editor(), write_cell() and read_cell(), so a
    // column moved here has to move in the cell functions as well. Column 0 has no caption because
    // it holds just the row's check box.
    static constexpr column columns[] = {{u"", 20},         {u"Network", 96},   {u"Mask", 96},
                                         {u"Gateway", 96},  {u"Interface", 64}, {u"Hdr Comp", 64},
                                         {u"Pld Comp", 64}, {u"Encrypt", 64}};
    static constexpr const WCHAR* extension = u"routes";
    // Pairs of label and pattern, each ended by a null. The literal's own terminator after the
    // last written one makes the double null that ends the list for the file dialogs.
    static constexpr WCHAR filter[] =
        u"Routes File (*.routes)\0*.routes\0Text Files (*.txt)\0*.txt\0All Files (*.*)\0*.*\0";
    static constexpr DWORD open_flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;

    static route fresh() { return route{}; }
    static cells::column_editor editor(int c) { return cells::route_editor(c); }
    static void write_cell(io::text::output_stream<WCHAR>& out, const route& r, int c) {
        cells::write_route_cell(out, r, c);
    }
    static void read_cell(route& r, int c, const WCHAR* text) { cells::read_route_cell(r, c, text); }
    // A route has no rates and no protocol to test, but the shared import and export call both
    // checks for either list.
    static void check(const route&) {}
    static void check_writable(const route&) {}
};

struct qos_list {
    using record = qos_rule;
    static constexpr UINT IDD = IDD_XOLM_QOS_RULES;
    static constexpr int list = IDC_XOLM_QOS_LIST;
    static constexpr column columns[] = {
        {u"", 20},       {u"Source", 96},   {u"Port", 64},     {u"Destination", 96},
        {u"Port", 64},   {u"Protocol", 64}, {u"Priority", 48}, {u"Min BW", 80},
        {u"Max BW", 80}, {u"Filter", 48},   {u"WRED", 48}};
    static constexpr const WCHAR* extension = u"qos-rules";
    static constexpr WCHAR filter[] =
        u"QOS Rule File (*.qos-rules)\0*.qos-rules\0Text Files (*.txt)\0*.txt\0All Files (*.*)\0*.*\0";
    static constexpr DWORD open_flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;

    // Disabled, any address, every port, no protocol, 32 Kbit/s to 9.999 Mbit/s.
    static qos_rule fresh() {
        qos_rule q;
        q.SourcePortMax = 65535;
        q.DestinationPortMax = 65535;
        q.MinBW = 32000;
        q.MaxBW = 9999000;
        return q;
    }
    static cells::column_editor editor(int c) { return cells::qos_editor(c); }
    static void write_cell(io::text::output_stream<WCHAR>& out, const qos_rule& r, int c) {
        cells::write_qos_cell(out, r, c);
    }
    static void read_cell(qos_rule& r, int c, const WCHAR* text) {
        // The edit goes into a copy that replaces the rule only once its rates have passed, so a
        // rate above 4294967295 throws and the rule keeps its former value.
        qos_rule edited = r;
        cells::read_qos_cell(edited, c, text);
        check_rates(edited);
        r = edited;
    }
    static void check(const qos_rule& q) { check_rates(q); }
    // A protocol without a name would be written as a text that cannot be read back.
    static void check_writable(const qos_rule& q) {
        // The protocol's number is its index in the options table: with n names, 0 to n - 1 can be
        // written and anything else is refused.
        const auto position = static_cast<std::int32_t>(q.Protocol);
        if (position < 0 || static_cast<std::size_t>(position) >= std::size(labels::qos_protocol_options))
            throw generic_error(u"the rule's protocol has no name");
    }
};

// A cell's refused text, shown under the cell.
class cell_error final : public ui::rich_dialog_error {
public:
    // The text is taken from the inner error at once, so this object does not depend on the caught
    // exception and can be cloned by itself.
    cell_error(const ::error& inner, HWND list, int row, int column)
        : ::ui::rich_dialog_error(), m_text(text_of(inner)), m_list(list), m_row(row), m_column(column) {}

    // Copies at most size - 1 characters and always ends them with a null when there is room for
    // one: a buffer of 8 gets up to 7 characters. A size of 0 leaves the buffer untouched.
    void describe(WCHAR* buffer, std::size_t size) const override {
        if (size == 0)
            return;
        const std::size_t n = m_text.size() < size - 1 ? m_text.size() : size - 1;
        m_text.copy(buffer, n);
        buffer[n] = 0;
    }
    std::unique_ptr<::error> clone() const override { return clone_of(*this); }
    // The middle of the cell's label, 4 pixels below it, on the screen.
    POINT point() const override {
        // The message reads its arguments from the rectangle it fills: top carries the sub-item's
        // number and left the part wanted. Both are overwritten with the cell's coordinates inside
        // the list.
        RECT cell{};
        cell.top = m_column;
        cell.left = label_rectangle;
        SendMessageW(m_list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(m_row), reinterpret_cast<LPARAM>(&cell));
        RECT list{};
        GetWindowRect(m_list, &list);
        // With the list at 100, 200 and a cell from 20 to 116 whose bottom is 40, the point is 100
        // + 68 = 168 across and 200 + 40 + 4 = 244 down.
        return POINT{list.left + (cell.left + cell.right) / 2, list.top + cell.bottom + 4};
    }

private:
    std::u16string m_text;
    HWND m_list;
    int m_row;
    int m_column;
};

// The editable list of one opened dialog. The toolkit's editors hold it and may go after the dialog (its
// widgets are deleted later), so it is kept for the process: a few bytes per opening.
CCustomListViewCtrl& lasting_cells() {
    // The vector is never destroyed. It holds pointers, so when it grows the controls stay where
    // they are and references given out earlier remain valid.
    static auto* kept = new std::vector<std::unique_ptr<CCustomListViewCtrl>>();
    kept->push_back(std::make_unique<CCustomListViewCtrl>());
    return *kept->back();
}

// The Routes or QoS rules dialog over its own rows; OK leaves them in rows() for the caller.
template <class Traits>
class CListDlg : public CRichDialogImpl<CListDlg<Traits>> {
public:
    using record = typename Traits::record;
    static constexpr UINT IDD = Traits::IDD;

    // The dialog owns its rows, so nothing done in it reaches the node's record until the caller
    // takes rows() after OK.
    explicit CListDlg(std::vector<record> rows) : m_rows(std::move(rows)) {}

    std::vector<record>& rows() noexcept { return m_rows; }

    void on_init_dialog() {
        HWND list = GetDlgItem(this->m_hWnd, Traits::list);
        constexpr LPARAM styles = LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES;
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, styles, styles);
        int index = 0;
        for (const column& c : Traits::columns) {
            LVCOLUMNW added{};
            added.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            added.fmt = LVCFMT_LEFT;
            added.cx = c.width;
            added.pszText = const_cast<WCHAR*>(c.caption);
            SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index++),
                         reinterpret_cast<LPARAM>(&added));
        }
        m_cells.Attach(this->m_hWnd, Traits::list);
        GiveCellEditing(m_cells);
    }
    void load_controls() { fill(); }
    // m_cells outlives the dialog, so the editors are taken off it when the dialog closes.
    void on_close(int) { m_cells.set_editors(nullptr, nullptr); }

    bool on_message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == IDC_XOLM_LIST_IMPORT) {
                import_file();
                return true;
            }
            if (LOWORD(wParam) == IDC_XOLM_LIST_EXPORT) {
                export_file();
                return true;
            }
            return false;
        }
        if (message != WM_NOTIFY)
            return false;
        // Notifications from other controls are left alone: the casts in the switch hold just for
        // the structures that a list view sends with these codes.
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header || header->idFrom != static_cast<UINT_PTR>(Traits::list))
            return false;
        switch (header->code) {
        case NM_RCLICK:
            result = 0;
            context_menu(*reinterpret_cast<const NMITEMACTIVATE*>(header));
            return true;
        case LVN_BEGINLABELEDITW:
            result = begin_edit(*reinterpret_cast<const NMLVDISPINFOW*>(header));
            return true;
        case LVN_ENDLABELEDITW:
            result = end_edit(*reinterpret_cast<const NMLVDISPINFOW*>(header));
            return true;
        case LVN_ITEMCHANGED:
            box_turned(*reinterpret_cast<const NMLISTVIEW*>(header));
            result = 0;
            return true;
        default:
            return false;
        }
    }

private:
    HWND list() const { return GetDlgItem(this->m_hWnd, Traits::list); }

    // Rebuilds the control from m_rows, so the rows have to be in their final state before the
    // call.
    void fill() {
        SendMessageW(list(), LVM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            add_row(static_cast<int>(i));
    }

    // Inserts the item at the row's own index and then fills its cells. The row must already be in
    // m_rows.
    void add_row(int row) {
        const record& r = m_rows[static_cast<std::size_t>(row)];
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_STATE;
        item.iItem = row;
        item.pszText = const_cast<WCHAR*>(u"");
        // The check box is the item's state image: 1 is clear and 2 is ticked, the same numbers
        // that box_turned() reads back.
        item.state = INDEXTOSTATEIMAGEMASK(r.Enabled ? 2u : 1u);
        item.stateMask = LVIS_STATEIMAGEMASK;
        SendMessageW(list(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // Starts at 1 because column 0 shows the box and has no text.
        for (int c = 1; c < static_cast<int>(std::size(Traits::columns)); ++c) {
            WCHAR text[260];
            io::text::output_stream<WCHAR> out(text);
            Traits::write_cell(out, r, c);
            LVITEMW cell{};
            cell.iSubItem = c;
            cell.pszText = text;
            SendMessageW(list(), LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
        }
    }

    // The list's own box turned the row's flag.
    void box_turned(const NMLISTVIEW& change) {
        // Selection and focus changes arrive under the same notification; the exclusive or lets
        // through just those that touch the box. Going from 0x1000 to 0x2000 leaves 0x3000 and
        // passes, and the new index 2 sets Enabled.
        if (!(change.uChanged & LVIF_STATE) ||
            !((change.uOldState ^ change.uNewState) & LVIS_STATEIMAGEMASK) || change.iItem < 0 ||
            static_cast<std::size_t>(change.iItem) >= m_rows.size())
            return;
        m_rows[static_cast<std::size_t>(change.iItem)].Enabled = STATEIMAGEMASKTOINDEX(change.uNewState) == 2;
    }

    // The answer is the list view's own: TRUE forbids the edit, FALSE lets it begin. Cells without
    // an editor and indexes outside the rows are forbidden.
    LRESULT begin_edit(const NMLVDISPINFOW& info) {
        const cells::column_editor e = Traits::editor(info.item.iSubItem);
        if (e.kind == cells::editor_kind::none || info.item.iItem < 0 ||
            static_cast<std::size_t>(info.item.iItem) >= m_rows.size())
            return TRUE;
        // A cell with a fixed set of values gets its choices now, before FALSE lets the editor
        // open.
        if (e.kind == cells::editor_kind::list)
            m_cells.use_combo_editor(e.choices);
        return FALSE;
    }

    // A cancelled edit is taken unchanged; a text that does not read is refused under its cell, the row
    // as it was.
    LRESULT end_edit(const NMLVDISPINFOW& info) {
        if (!info.item.pszText)
            return TRUE;
        if (info.item.iItem < 0 || static_cast<std::size_t>(info.item.iItem) >= m_rows.size())
            return FALSE;
        try {
            // TRUE makes the control keep the text as it was typed; FALSE in the handler below
            // makes it drop that text and show the old one.
            Traits::read_cell(m_rows[static_cast<std::size_t>(info.item.iItem)], info.item.iSubItem,
                              info.item.pszText);
            return TRUE;
        } catch (const ::error& e) {
            const cell_error shown(e, list(), info.item.iItem, info.item.iSubItem);
            this->show(shown, shown.point());
            return FALSE;
        }
    }

    void context_menu(const NMITEMACTIVATE& click) {
        try {
            HMENU menu = CreatePopupMenu();
            if (!menu)
                throw win32::error(GetLastError());
            AppendMenuW(menu, MF_STRING, 1, u"Insert");
            // A click below the last row reports item -1, and then the menu offers just Insert.
            const bool on_row = click.iItem >= 0 && static_cast<std::size_t>(click.iItem) < m_rows.size();
            if (on_row)
                AppendMenuW(menu, MF_STRING, 3, u"Delete");
            RECT at{};
            GetWindowRect(list(), &at);
            // The click is relative to the list, so the list's screen position is added: a list at
            // 100 and a click at 30 open the menu at 130. With TPM_RETURNCMD the chosen id comes
            // back as the result, and 0 when the menu is dismissed, which matches neither branch
            // below.
            const UINT chosen = static_cast<UINT>(
                TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.left + click.ptAction.x,
                               at.top + click.ptAction.y, 0, this->m_hWnd, nullptr));
            DestroyMenu(menu);
            if (chosen == 1) {
                // The row goes into m_rows first because add_row() reads it from there; it becomes
                // the last item in both.
                m_rows.push_back(Traits::fresh());
                add_row(static_cast<int>(m_rows.size() - 1));
            } else if (chosen == 3 && on_row) {
                // The item and the row go together, and what follows moves up by one in both, so
                // indexes keep matching.
                SendMessageW(list(), LVM_DELETEITEM, static_cast<WPARAM>(click.iItem), 0);
                m_rows.erase(m_rows.begin() + click.iItem);
            }
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, operation_failed, e);
        }
    }

    // The path chosen, or an empty string when the file dialog gives none. The path buffer starts
    // empty because the dialog takes its first content as the suggested name, and nMaxFile has to
    // match the buffer's length.
    std::u16string choose(bool save) {
        WCHAR path[1024] = {};
        OPENFILENAMEW request{};
        request.lStructSize = sizeof request;
        request.hwndOwner = this->m_hWnd;
        request.lpstrFilter = Traits::filter;
        request.lpstrFile = path;
        request.nMaxFile = 1024;
        request.lpstrDefExt = Traits::extension;
        request.Flags = save ? OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT : Traits::open_flags;
        const BOOL chosen = save ? GetSaveFileNameW(&request) : GetOpenFileNameW(&request);
        return chosen ? std::u16string(path) : std::u16string();
    }

    void refuse(const std::u16string& text) {
        MessageBoxW(this->m_hWnd, text.c_str(), operation_failed, MB_OK | MB_ICONERROR);
    }

    // Every line read before anything changes: a line that does not read is named in a box and the list
    // stays as it was. Each record ends with a line feed; an empty file holds none.
    void import_file() {
        const std::u16string path = choose(false);
        if (path.empty())
            return;
        std::u16string text;
        try {
            text = tarnwick::node::settings_file::read_all(krx::platform::to_utf8(path));
        } catch (const ::error& e) {
            refuse(text_of(e));
            return;
        }
        std::vector<record> read;
        io::text::input in(text.data(), text.data() + text.size());
        for (std::size_t line = 1; in.remaining() != 0; ++line) {
            try {
                record r = io::text::read<record>(in);
                Traits::check(r);
                // The line feed is required after the last record too, and anything left over on a
                // line after its record is refused here.
                io::text::require(in, '\n');
                read.push_back(r);
            } catch (const ::error& e) {
                refuse(u"line " + std::u16string(decimal(line)) + u": " + text_of(e));
                return;
            }
        }
        // An empty file gets here with no records and so clears the list.
        m_rows = std::move(read);
        fill();
    }

    // The lines made before the file is: a row that cannot be written back is named in a box and no file
    // is touched.
    void export_file() {
        const std::u16string path = choose(true);
        if (path.empty())
            return;
        std::u16string lines;
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            try {
                // Tested before the row is formatted, so a rule that the import could not read
                // back never reaches the text. The box counts rows from 1: the third row, i = 2,
                // is reported as "row 3: ".
                Traits::check_writable(m_rows[i]);
                WCHAR text[512];
                io::text::output_stream<WCHAR> out(text);
                out << m_rows[i];
                lines.append(out.text());
                // This is the line feed that import_file() demands after each record.
                lines.push_back(u'\n');
            } catch (const ::error& e) {
                refuse(u"row " + std::u16string(decimal(i + 1)) + u": " + text_of(e));
                return;
            }
        }
        try {
            tarnwick::node::settings_file file;
            file.open(krx::platform::to_utf8(path), "w");
            file.put_wide(lines);
            // Closed inside the try, so that an error raised by closing is shown like one from
            // opening or writing.
            file.close();
        } catch (const ::error& e) {
            refuse(text_of(e));
        }
    }

    // The largest 64-bit number has 20 digits, so 32 characters are enough.
    static std::u16string decimal(std::size_t n) {
        WCHAR text[32];
        io::text::output_stream<WCHAR> out(text);
        out << integer<unsigned long long>{n};
        return std::u16string(out.text());
    }

    // Row i is item i of the list control. Insert, delete and import change both, and the handlers
    // use the control's index directly, so sorting the control alone would make edits land in the
    // wrong row.
    std::vector<record> m_rows;
    CCustomListViewCtrl& m_cells = lasting_cells();
};

using CRoutesDlg = CListDlg<route_list>;
using CQosRulesDlg = CListDlg<qos_list>;

// "General": the name, the unit's options, the auto-home time-out in minutes, QoS management and the two
// lists' dialogs.
template <class T, class TProperties>
class CXolmGeneralPage : public CBasePropertyPage<T, TProperties, IDD_XOLM_GENERAL> {
public:
    using CBasePropertyPage<T, TProperties, IDD_XOLM_GENERAL>::CBasePropertyPage;

    static const WCHAR* help_file() {
        // Static so that the returned pointer outlives the call; it holds until the next call on
        // the same thread.
        static thread_local std::u16string path;
        path = pelc::help_file();
        return path.c_str();
    }
    static const WCHAR* help_popup_file() { return u"xolm_properties_help.txt"; }
    static bool help_topic(int control, int* anchor, UINT* topic) {
        // The name's label and its edit box share one topic, and the popup is anchored at
        // whichever was asked about.
        if (control != IDC_XOLM_NAME && control != IDC_XOLM_NAME_LABEL)
            return false;
        *anchor = control;
        *topic = 2001;
        return true;
    }

    // "Enable Heartbeat" only on software later than 1.52.
    void on_init_dialog() {
        const XOLM_VERSION& v = this->owner()->status.VERSION;
        // 1.52 gives false, 1.53 and 2.0 give true, and 0.99 gives false because Minor counts only
        // when Major is 1.
        const bool heartbeat = v.Major > 1 || (v.Major == 1 && v.Minor > 52);
        EnableWindow(GetDlgItem(this->m_hWnd, IDC_XOLM_LOCK_PANEL), TRUE);
        EnableWindow(GetDlgItem(this->m_hWnd, IDC_XOLM_MASK_UNLOCK), TRUE);
        EnableWindow(GetDlgItem(this->m_hWnd, IDC_XOLM_HEARTBEAT), heartbeat ? TRUE : FALSE);
    }

    void load_controls() {
        const XOLMDATA& d = data();
        this->m_current = IDC_XOLM_NAME;
        SetDlgItemTextW(this->m_hWnd, IDC_XOLM_NAME, d.Name ? d.Name : u"");
        this->put_check(IDC_XOLM_HEARTBEAT, d.EnableHeartbeat != 0);
        this->put_check(IDC_XOLM_LOCK_PANEL, d.FrontPanelLockout != 0);
        this->put_check(IDC_XOLM_MASK_UNLOCK, d.UnlockAlarmMask != 0);
        // The record holds seconds and the page whole minutes: 600 is shown as 10, and the
        // division drops a remainder, so 90 is shown as 1.
        this->put(IDC_XOLM_HOME_TIMEOUT, integer<unsigned long>{d.AutoHomeStateTimeout / 60});
        this->put_check(IDC_XOLM_QOS_ENABLE, d.QosEnable != 0);
        // The rules button follows the QoS box, here from the record and in on_message() at each
        // click.
        EnableWindow(GetDlgItem(this->m_hWnd, IDC_XOLM_QOS_RULES), d.QosEnable ? TRUE : FALSE);
    }

    void save_controls() {
        // QosEnable and the two lists are not taken here: on_message() and the list dialogs put
        // them into the record as soon as they change.
        XOLMDATA& d = data();
        this->m_current = IDC_XOLM_NAME;
        const int length = GetWindowTextLengthW(GetDlgItem(this->m_hWnd, IDC_XOLM_NAME));
        // When the reallocation fails the old block stays valid and d.Name still owns it, so
        // d.Name is changed only after the null test. A null d.Name simply gets a new block. The
        // extra character is for the terminator: a 4-letter name takes 10 bytes.
        auto* name = static_cast<WCHAR*>(
            CoTaskMemRealloc(d.Name, (static_cast<std::size_t>(length) + 1) * sizeof(WCHAR)));
        if (!name)
            throw generic_error(u"unable to allocate memory for text");
        d.Name = name;
        GetDlgItemTextW(this->m_hWnd, IDC_XOLM_NAME, name, length + 1);
        d.EnableHeartbeat = this->take_check(IDC_XOLM_HEARTBEAT) ? 1 : 0;
        d.FrontPanelLockout = this->take_check(IDC_XOLM_LOCK_PANEL) ? 1 : 0;
        d.UnlockAlarmMask = this->take_check(IDC_XOLM_MASK_UNLOCK) ? 1 : 0;
        d.AutoHomeStateTimeout = minutes_in_seconds();
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND)
            return false;
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if (code == EN_CHANGE && (id == IDC_XOLM_NAME || id == IDC_XOLM_HOME_TIMEOUT)) {
            this->set_modified();
        } else if (code == BN_CLICKED) {
            switch (id) {
            case IDC_XOLM_LOCK_PANEL:
            case IDC_XOLM_MASK_UNLOCK:
            case IDC_XOLM_HEARTBEAT:
                this->set_modified();
                break;
            case IDC_XOLM_QOS_ENABLE: {
                const bool on = IsDlgButtonChecked(this->m_hWnd, IDC_XOLM_QOS_ENABLE) == BST_CHECKED;
                data().QosEnable = on ? 1 : 0;
                EnableWindow(GetDlgItem(this->m_hWnd, IDC_XOLM_QOS_RULES), on ? TRUE : FALSE);
                this->set_modified();
                break;
            }
            case IDC_XOLM_QOS_RULES:
                edit_rules();
                break;
            case IDC_XOLM_ROUTES:
                edit_routes();
                break;
            default:
                return false;
            }
            return true;
        }
        return false;
    }

private:
    // The properties object's own copy of the record. Changes made through it reach the node when
    // CXolmProperties::save() writes that copy.
    XOLMDATA& data() { return this->owner()->status.Data; }

    // Minutes of at most 32-bit seconds: a larger value is refused, never wrapped.
    ULONG minutes_in_seconds() {
        // Set before the text is read, since both the reading and the range test below can throw
        // while this control is the one at work.
        this->m_current = IDC_XOLM_HOME_TIMEOUT;
        WCHAR text[1024] = {};
        GetDlgItemTextW(this->m_hWnd, IDC_XOLM_HOME_TIMEOUT, text, 1024);
        io::text::input in(text);
        const unsigned long minutes = io::text::read<integer<unsigned long>>(in).value;
        // The limit is 71582788 minutes, or 4294967280 seconds; one minute more would pass 32
        // bits.
        if (minutes > std::numeric_limits<ULONG>::max() / 60)
            throw ::text::integer_overflow{};
        return static_cast<ULONG>(minutes * 60);
    }

    void edit_rules() {
        const QOS_RULE_ARRAY& current = data().QosRules;
        std::vector<qos_rule> rules;
        // A null Items is taken as an empty list, whatever Count says.
        for (ULONG i = 0; i < current.Count && current.Items; ++i)
            rules.push_back(from_record(current.Items[i]));
        CQosRulesDlg dialog(std::move(rules));
        // Anything but OK drops the dialog's rows and leaves the record and the modified mark as
        // they were.
        if (dialog.DoModal(this->m_hWnd) != IDOK)
            return;
        try {
            // The new array is complete before the old one is freed, so when the allocation is
            // refused the record keeps its former rules. An emptied list stores null and 0.
            QOS_RULE* items = task_array<QOS_RULE>(dialog.rows().size());
            for (std::size_t i = 0; i < dialog.rows().size(); ++i)
                items[i] = to_record(dialog.rows()[i]);
            CoTaskMemFree(data().QosRules.Items);
            data().QosRules.Items = items;
            data().QosRules.Count = static_cast<ULONG>(dialog.rows().size());
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, operation_failed, e);
            return;
        }
        // Reached only once the record has the new rules; the failure path above returns before
        // it.
        this->set_modified();
    }

    void edit_routes() {
        const ROUTEDATA& current = data().Routes;
        std::vector<route> routes;
        for (ULONG i = 0; i < current.Count && current.Items; ++i)
            routes.push_back(from_record(current.Items[i]));
        CRoutesDlg dialog(std::move(routes));
        if (dialog.DoModal(this->m_hWnd) != IDOK)
            return;
        try {
            // The same order as for the rules: build, free the old array, then set pointer and
            // count together so that they never disagree.
            XOLM_ROUTE* items = task_array<XOLM_ROUTE>(dialog.rows().size());
            for (std::size_t i = 0; i < dialog.rows().size(); ++i)
                items[i] = to_record(dialog.rows()[i]);
            CoTaskMemFree(data().Routes.Items);
            data().Routes.Items = items;
            data().Routes.Count = static_cast<ULONG>(dialog.rows().size());
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, operation_failed, e);
            return;
        }
        this->set_modified();
    }
};

} // namespace

// Frees the four blocks that the status owns and then clears it, so a second call only passes
// nulls to CoTaskMemFree, which ignores them.
void CXolmProperties::release_status() noexcept {
    CoTaskMemFree(status.Data.Name);
    CoTaskMemFree(status.Data.Routes.Items);
    CoTaskMemFree(status.Data.QosRules.Items);
    CoTaskMemFree(status.PartNumber);
    status = XOLMSTATUS{};
}

void CXolmProperties::load() {
    // Read into a local first: when the read fails, whatever it had already allocated is freed,
    // the error is raised and the former status stays in use.
    XOLMSTATUS read{};
    const HRESULT hr = server()->ReadStatus(&read);
    if (FAILED(hr)) {
        CoTaskMemFree(read.Data.Name);
        CoTaskMemFree(read.Data.Routes.Items);
        CoTaskMemFree(read.Data.QosRules.Items);
        CoTaskMemFree(read.PartNumber);
        com::check(hr);
    }
    release_status();
    // The plain copy hands the blocks over to status, so read must not be freed after this. The
    // old blocks have to go first, as their pointers are overwritten here.
    status = read;
}

void CXolmProperties::save() {
    // A refused write raises before load(), so the operator's edits stay in the copy. After a
    // successful one, the status is read again and shows what the server now holds.
    com::check(server()->WriteData(&status.Data));
    load();
}

HPROPSHEETPAGE CXolmProperties::create_page(UINT index) {
    // Page 0 is "General"; any other index gives the configurations page, which works on the
    // server object and not on the status copy.
    if (index == 0)
        return CSimplePage<CXolmProperties, CXolmGeneralPage>::create(this);
    return create_configs_page(server());
}

} // namespace pelc
