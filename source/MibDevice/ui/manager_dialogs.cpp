/*
 * Collects a new modem's model and address in one dialog and edits the manager's poll interval and
 * guardband on one settings page. Both work on a copy: new_modem::run hands the dialog a duplicate
 * and keeps it only after IDOK, while CManagerProperties holds a settings record that load fetches
 * and save sends back. The page reaches that record through owner(), so it must be loaded before
 * the controls are filled, and the typed values must be stored before save sends it.
 */
#include "manager_dialogs.h"

#include "enumerations.h"
#include "qx520l_ui_resource_ids.h"

#include <panekit/dialogs.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/stream.h>
#include <foundation/number.h>
#include <foundation/text/narrow.h>

#include <win/combaseapi.h>
#include <win/commctrl.h>

namespace qx520l_ui {

namespace {

// The two settings the page edits: whole numbers in seconds and percent, the unit optional when typed and
// whatever follows it not read.
template <const WCHAR* Unit>
struct setting_traits {
    using value_type = std::uint32_t;
    static constexpr decimal factor = decimal(1);
    static constexpr decimal offset = decimal();
    static constexpr const WCHAR* fixed_unit = Unit;
    static value_type narrow(std::int64_t value) {
        return text::narrow<std::uint32_t>(value, text::negative_error::unexpected_negative);
    }
};
constexpr WCHAR seconds_unit[] = u"s";
constexpr WCHAR percent_unit[] = u"%";
using seconds = number<setting_traits<seconds_unit>>;
using percent = number<setting_traits<percent_unit>>;

// Edits the new_modem it was given in place, address first, so its caller passes a record it can
// throw away.
class CNewModemDlg : public CRichDialogImpl<CNewModemDlg> {
public:
    static constexpr UINT IDD = IDD_NEW_MODEM;

    explicit CNewModemDlg(new_modem& values) : m_values(values) {}

    // The models at their table positions: the list keeps the table's order although it sorts.
    void load_controls() {
        // m_current names the control being worked on; when save_controls throws for a missing
        // model it stands at the model list.
        m_current = IDC_UNIT_TYPE;
        const labels::table rows = unit_type_traits::options;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            WCHAR label[260];
            io::text::output_stream<WCHAR> out(label);
            out << rows[i].wide_label;
            SendDlgItemMessageW(m_hWnd, IDC_UNIT_TYPE, CB_INSERTSTRING, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(label));
        }
        m_current = IDC_MODEM_ADDRESS;
        SendDlgItemMessageW(m_hWnd, IDC_MODEM_ADDRESS, IPM_SETADDRESS, 0,
                            static_cast<LPARAM>(m_values.address));
        m_current = IDC_UNIT_TYPE;
        const int index = enumeration<unit_type_traits>{m_values.unit_type}.index();
        SendDlgItemMessageW(m_hWnd, IDC_UNIT_TYPE, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }

    // The address first (every address is taken, 0.0.0.0 included), then the model, which must be chosen.
    void save_controls() {
        m_current = IDC_MODEM_ADDRESS;
        DWORD address = 0;
        SendDlgItemMessageW(m_hWnd, IDC_MODEM_ADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
        m_values.address = address;
        m_current = IDC_UNIT_TYPE;
        // CB_GETCURSEL gives CB_ERR, -1, when nothing is selected; the signed type keeps that
        // below zero for the check.
        const auto index =
            static_cast<INT_PTR>(SendDlgItemMessageW(m_hWnd, IDC_UNIT_TYPE, CB_GETCURSEL, 0, 0));
        const labels::table rows = unit_type_traits::options;
        if (index < 0 || static_cast<std::size_t>(index) >= rows.size())
            throw generic_error(u"You must select an option.");
        m_values.unit_type = rows[static_cast<std::size_t>(index)].value;
    }

private:
    new_modem& m_values;
};

} // namespace

// "General": the status poll interval and the guardband.
template <class T, class TProperties>
class CGeneralPage : public CBasePropertyPage<T, TProperties, IDD_MANAGER_GENERAL> {
public:
    using CBasePropertyPage<T, TProperties, IDD_MANAGER_GENERAL>::CBasePropertyPage;

    void load_controls() {
        SNMP_MANAGER_DATA& d = this->owner()->data;
        this->put(IDC_STATUS_POLL_INTERVAL, seconds{static_cast<std::uint32_t>(d.StatusPollInterval)});
        this->put(IDC_GUARDBAND, percent{static_cast<std::uint32_t>(d.Guardband)});
    }
    // In their order; a value read before a refused one stays stored.
    void save_controls() {
        SNMP_MANAGER_DATA& d = this->owner()->data;
        d.StatusPollInterval = static_cast<LONG>(read<seconds>(IDC_STATUS_POLL_INTERVAL).value);
        d.Guardband = static_cast<LONG>(read<percent>(IDC_GUARDBAND).value);
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        const int id = LOWORD(wParam);
        if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE &&
            (id == IDC_STATUS_POLL_INTERVAL || id == IDC_GUARDBAND))
            this->set_modified();
        return false;
    }

private:
    // The value at the start of the field's text (1,023 characters at most); what follows is not read.
    template <class V>
    V read(int id) {
        // Set before parsing, so a refused text leaves m_current at the field that holds it.
        this->m_current = id;
        WCHAR text[1024];
        GetDlgItemTextW(this->m_hWnd, id, text, 1024);
        io::text::input in(text);
        return io::text::read<V>(in);
    }
};

namespace {

// Nulls the pointers after freeing, so a second call, or one on a record never loaded, frees
// nothing.
void free_texts(SNMP_MANAGER_DATA& d) noexcept {
    CoTaskMemFree(d.Text1);
    CoTaskMemFree(d.Text2);
    d.Text1 = nullptr;
    d.Text2 = nullptr;
}

} // namespace

INT_PTR new_modem::run(HWND owner) {
    // save_controls stores the address before it checks the model, so a refused OK followed by
    // Cancel would otherwise leave a changed address in this object.
    new_modem edited = *this;
    CNewModemDlg dialog(edited);
    const INT_PTR result = dialog.DoModal(owner);
    if (result == IDOK)
        *this = edited;
    return result;
}

void CManagerProperties::FinalRelease() {
    free_texts(data);
}

void CManagerProperties::load() {
    // Read into a local first: when ReadSettings fails, check throws and the record and texts
    // already held stay as they were.
    SNMP_MANAGER_DATA read{};
    com::check(server()->ReadSettings(&read));
    free_texts(data);
    // The plain copy takes over the two new text pointers; the old ones had to be freed before
    // being overwritten.
    data = read;
}

void CManagerProperties::save() {
    // Save comes second, and a failed WriteSettings throws before it, so nothing is saved then.
    com::check(server()->WriteSettings(&data));
    com::check(server()->Save());
}

HPROPSHEETPAGE CManagerProperties::create_page(UINT index) {
    return index == 0 ? CSimplePage<CManagerProperties, CGeneralPage>::create(this) : nullptr;
}

} // namespace qx520l_ui
