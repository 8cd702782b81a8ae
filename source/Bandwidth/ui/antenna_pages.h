// The antenna's pages and the "Frequency Range" dialog. General (305): name, operator and contact as typed,
// the Rx gain in dB. Visibility (107): the antenna's visible ranges in a list, shown as centre and
// bandwidth or as base and top ("View as Base/Top", which changes nothing), with "Add" and "Subtract"
// through the dialog, which starts from the selected rows. Nothing checks a range: a top below its base is
// taken as entered. Both pages serve the antenna's properties and a creation sheet over a bare holder.
#pragma once

#include "pages.h"
#include "range_sets.h"

#include <win/commctrl.h>

#include <vector>

namespace bandwidth_console {

// The dialog over range, shown in the mode base_top; OK leaves the operator's range in range.
class CRangeDlg : public CRichDialogImpl<CRangeDlg> {
public:
    static constexpr UINT IDD = IDD_FREQUENCY_RANGE;

    // What the dialog shows when the caller sets nothing: 0 to 1,000,000,000,000 Hz. The
    // visibility page replaces it when the selected rows give a range.
    RANGE range{0, 1'000'000'000'000};
    bool base_top = false;

    // Captions and values are set together from base_top, so they cannot disagree after a mode
    // change. A range from 100 to 140 MHz shows as Center 120 and Bandwidth 40, or as Base 100 and
    // Top 140.
    void load_controls() {
        put_check(IDC_BASE_TOP, base_top);
        SetDlgItemTextW(m_hWnd, IDC_FIRST_CAPTION, base_top ? u"Base" : u"Center");
        SetDlgItemTextW(m_hWnd, IDC_SECOND_CAPTION, base_top ? u"Top" : u"Bandwidth");
        const range_fields fields = fields_of(range, base_top);
        put_frequency(IDC_FIRST_VALUE, fields.first);
        put_frequency(IDC_SECOND_VALUE, fields.second);
    }
    void save_controls() {
        // Both fields are read before range is assigned, so an error in either leaves the earlier
        // range whole.
        const std::int64_t first = take_frequency(IDC_FIRST_VALUE);
        const std::int64_t second = take_frequency(IDC_SECOND_VALUE);
        range = range_from({first, second}, base_top);
    }
    // "View as Base/Top": the fields read in the old mode, then shown in the new one; a field that does not
    // read keeps the mode.
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND || LOWORD(wParam) != IDC_BASE_TOP || HIWORD(wParam) != BN_CLICKED)
            return false;
        // save() has to run before the flip, since save_controls interprets the fields by
        // base_top. With Center 120 and Bandwidth 40 on screen, flipping first would take them as
        // base 120 and top 40.
        if (save()) {
            base_top = !base_top;
            load();
        } else {
            // The fields did not read, so the mode stays and the check box is set back to match
            // it.
            put_check(IDC_BASE_TOP, base_top);
        }
        return true;
    }

private:
    void put_frequency(int id, std::int64_t hz) {
        // Noted before the conversion, so m_current already names this field if formatting raises
        // an error; take_frequency does the same for reading.
        m_current = id;
        SetDlgItemTextW(m_hWnd, id, bandwidth::text::frequency_text(hz).c_str());
    }
    std::int64_t take_frequency(int id) {
        m_current = id;
        // Zeroed, so an empty field, for which nothing is copied, is parsed as an empty text.
        WCHAR text[1024] = {};
        GetDlgItemTextW(m_hWnd, id, text, 1024);
        io::text::input in(text);
        return bandwidth::text::read_frequency(in);
    }
};

// Works on the data member of whatever owner() returns, so an owner needs a data member of type
// antenna_data, not a server. Members of the base are reached through this-> because the base
// depends on the template parameters.
template <class T, class TProperties>
class antenna_general_page : public general_page<T, TProperties, IDD_ANTENNA_GENERAL> {
public:
    using general_page<T, TProperties, IDD_ANTENNA_GENERAL>::general_page;

    void load_controls() {
        const antenna_data& data = this->owner()->data;
        this->put_text(IDC_NAME, data.name);
        this->put_text(IDC_OPERATOR, data.operator_name);
        this->put_text(IDC_CONTACT, data.contact);
        this->put_text(IDC_RX_GAIN, bandwidth::text::gain_text(data.rx_gain));
    }
    void save_controls() {
        antenna_data& data = this->owner()->data;
        data.name = this->take_name(IDC_NAME);
        data.operator_name = this->take_name(IDC_OPERATOR);
        data.contact = this->take_name(IDC_CONTACT);
        // read_gain is the counterpart of gain_text in load_controls: what one writes the other
        // must accept, or a page left untouched would not read back.
        data.rx_gain = this->take_value(IDC_RX_GAIN, bandwidth::text::read_gain);
    }
};

// Edits the owner's visibility vector directly; the list is a display rebuilt from it by fill().
// Nothing goes to a server from here: the owner writes its data when it is saved.
template <class T, class TProperties>
class antenna_visibility_page : public CBasePropertyPage<T, TProperties, IDD_ANTENNA_VISIBILITY> {
public:
    using CBasePropertyPage<T, TProperties, IDD_ANTENNA_VISIBILITY>::CBasePropertyPage;

    void on_init_dialog() {
        // The style is passed as mask and as value, so the list's other extended styles stay as
        // they are. With it a click on the second column selects the row too.
        SendMessageW(list(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        for (int i = 0; i < 2; ++i) {
            LVCOLUMNW column{};
            column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
            column.fmt = LVCFMT_LEFT;
            column.cx = 140;
            // The cast is needed because LVCOLUMNW also serves for reading and so has a writable
            // pointer; on insert the list only copies the text.
            column.pszText = const_cast<LPWSTR>(caption(i));
            SendMessageW(list(), LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        }
        this->put_check(IDC_BASE_TOP, m_base_top);
        fill();
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
            return false;
        switch (LOWORD(wParam)) {
        case IDC_BASE_TOP:
            // The ranges are stored the same way in both modes, so a switch only changes captions
            // and cells and does not mark the page modified.
            m_base_top = !m_base_top;
            this->put_check(IDC_BASE_TOP, m_base_top);
            for (int i = 0; i < 2; ++i) {
                LVCOLUMNW column{};
                // Only the text is named in the mask, so a column width the operator has dragged
                // is kept.
                column.mask = LVCF_TEXT;
                column.pszText = const_cast<LPWSTR>(caption(i));
                SendMessageW(list(), LVM_SETCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
            }
            fill();
            return true;
        case IDC_ADD:
        case IDC_SUBTRACT:
            // An error raised while the range is changed ends here instead of passing through the
            // dialog procedure; the click still counts as handled.
            com::ignore_errors([&] { change(LOWORD(wParam) == IDC_ADD); });
            return true;
        default:
            return false;
        }
    }

private:
    HWND list() const { return GetDlgItem(this->m_hWnd, IDC_VISIBILITY); }
    const WCHAR* caption(int column) const {
        if (m_base_top)
            return column == 0 ? u"Base" : u"Top";
        return column == 0 ? u"Center" : u"Bandwidth";
    }

    void fill() {
        // Emptying the list also drops the selection, so the selected rows must be read before
        // fill() is called, as change() does.
        SendMessageW(list(), LVM_DELETEALLITEMS, 0, 0);
        int row = 0;
        for (const RANGE& range : this->owner()->data.visibility) {
            // An error in the conversion leaves both fields 0, and one in the formatting leaves a
            // cell empty. The row is inserted in either case, so row n stays the n-th range of
            // visibility.
            range_fields fields{};
            com::ignore_errors([&] { fields = fields_of(range, m_base_top); });
            std::u16string cells[2];
            com::ignore_errors([&] {
                // 63 characters and the terminating null fill exactly the 64 that selected() reads
                // back.
                cells[0] = bandwidth::text::frequency_text(fields.first).substr(0, 63);
                cells[1] = bandwidth::text::frequency_text(fields.second).substr(0, 63);
            });
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            item.pszText = cells[0].data();
            SendMessageW(list(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            // LVM_INSERTITEMW sets the first column only; the second cell needs a message of its
            // own once the row exists.
            LVITEMW second{};
            second.iSubItem = 1;
            second.pszText = cells[1].data();
            SendMessageW(list(), LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&second));
            ++row;
        }
    }

    // The selected rows' ranges, their texts read back; a row that does not read is passed over.
    std::vector<RANGE> selected() const {
        std::vector<RANGE> ranges;
        // The search starts before the first row, at -1, and goes on from the last hit. With rows
        // 0 and 2 selected it yields 0, 2 and then -1, which ends the loop.
        for (int row = -1;;) {
            row = static_cast<int>(SendMessageW(list(), LVM_GETNEXTITEM, row, LVNI_SELECTED));
            if (row < 0)
                break;
            // Guarded row by row: the row was advanced outside, so after an error the loop goes on
            // with the next one.
            com::ignore_errors([&] {
                std::int64_t values[2] = {};
                for (int cell = 0; cell < 2; ++cell) {
                    WCHAR text[64] = {};
                    LVITEMW item{};
                    item.iSubItem = cell;
                    item.pszText = text;
                    item.cchTextMax = 64;
                    SendMessageW(list(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
                    io::text::input in(text);
                    values[cell] = bandwidth::text::read_frequency(in);
                }
                // The cells are interpreted by m_base_top, which therefore has to be the mode they
                // were filled in; the mode switch refills the list at once for this reason.
                ranges.push_back(range_from({values[0], values[1]}, m_base_top));
            });
        }
        return ranges;
    }

    void change(bool add) {
        CRangeDlg dialog;
        // The dialog starts in the page's mode, but a switch made inside it is not carried back to
        // the page.
        dialog.base_top = m_base_top;
        const std::vector<RANGE> rows = selected();
        if (const std::optional<RANGE> initial = initial_range(rows))
            dialog.range = *initial;
        // Anything but OK returns before the vector is touched, so the list keeps its selection
        // and the page is not marked modified.
        if (dialog.DoModal(this->m_hWnd) != IDOK)
            return;
        std::vector<RANGE>& visibility = this->owner()->data.visibility;
        if (add)
            add_range(visibility, dialog.range);
        else
            subtract_range(visibility, dialog.range);
        fill();
        this->set_modified();
    }

    bool m_base_top = false;
};

// The antenna's properties: Revert reads the record, Apply writes it; General and Visibility.
class CAntennaProperties : public CComObjectRootEx<CComSingleThreadModel>,
                           public CBaseProperties<CAntennaProperties, IAntenna> {
public:
    BEGIN_COM_MAP(CAntennaProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void load() {
        // A failed read raises its error before data is assigned, so the values held before stay.
        ANTENNADATA record{};
        com::check(this->server()->ReadData(&record));
        data = from_record(record);
    }
    void save() {
        // Declared ahead of the record and alive until WriteData has returned, as the record is
        // built with its help.
        task_strings strings;
        ANTENNADATA record = to_record(data, strings);
        com::check(this->server()->WriteData(&record));
    }
    UINT page_count() { return 2; }
    // Index 0 is General and any other is Visibility; with page_count() at 2 that other index is
    // 1.
    HPROPSHEETPAGE create_page(UINT i) {
        if (i == 0)
            return CSimplePage<CAntennaProperties, antenna_general_page>::create(this);
        return CSimplePage<CAntennaProperties, antenna_visibility_page>::create(this);
    }

    antenna_data data = defaults().antenna;
};

} // namespace bandwidth_console
