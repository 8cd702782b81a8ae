/*
 * Turns the two creation dialogs into calls on the manager. A command first builds a network_list,
 * which throws before a window opens if the manager is null or the read fails, and lends it to the
 * dialog, so the list has to be declared first and outlive it. The dialog fills its drop-down from
 * that list and, on OK, leaves plain values in its public fields. The command copies those into a
 * record or an argument list and calls the manager, throwing on a failed result. Only the RT3180
 * and MOKA calls hand back a unit.
 */
#include "manager_dialogs.h"

#include "pelc_resource_ids.h"

#include <panekit/dialogs.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/labels/general.h>
#include <foundation/labels/option.h>

#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pelc {

std::u16string network_entry_text(const NETWORK_CONFIG& network) {
    WCHAR text[64];
    io::text::output_stream<WCHAR> out(text);
    out << integer<unsigned int>{network.Identifier} << ":";
    // The search answers a row number, not a mode. A negative row means no match and has to be
    // tested before the cast below, which would turn it into a huge index.
    const int row = labels::find_value(labels::network_mode_options, static_cast<std::int32_t>(network.Mode));
    out << (row < 0 ? u"(invalid)" : labels::network_mode_options[static_cast<std::size_t>(row)].wide_label);
    return std::u16string(out.text());
}

namespace {

// The manager's network list, read for one command; the record's array is freed when it goes.
class network_list {
public:
    // Throws for a null manager or a failed read, so a list that exists holds a record that was
    // read.
    explicit network_list(IManagerX* manager) {
        if (!manager)
            throw bad_pointer{};
        com::check(manager->ReadData(&m_data));
    }
    ~network_list() { CoTaskMemFree(m_data.NetworkConfigs.Items); }
    // Copying is barred because two lists would free the same array.
    network_list(const network_list&) = delete;
    network_list& operator=(const network_list&) = delete;

    // A null array counts as empty whatever Count says, which keeps fill() and chosen() from
    // indexing it.
    UINT count() const noexcept { return m_data.NetworkConfigs.Items ? m_data.NetworkConfigs.Count : 0; }
    const NETWORK_CONFIG& at(UINT i) const noexcept { return m_data.NetworkConfigs.Items[i]; }

    // Every entry text into the drop-down list, in the list's order.
    void fill(HWND dialog, int id) const {
        // Cleared first so that a second fill does not double the rows. chosen() uses the row
        // number as the array index, so the control must not have the CBS_SORT style, with which
        // CB_ADDSTRING places rows by text.
        SendDlgItemMessageW(dialog, id, CB_RESETCONTENT, 0, 0);
        for (UINT i = 0; i < count(); ++i) {
            const std::u16string text = network_entry_text(at(i));
            SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
    }
    // The chosen entry, or null when none is chosen.
    const NETWORK_CONFIG* chosen(HWND dialog, int id) const {
        // CB_GETCURSEL answers CB_ERR (-1) without a selection, hence the signed type and the test
        // before the cast. The pointer returned leads into this list's array and is good only
        // while the list lives.
        const auto index = static_cast<INT_PTR>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
        return index >= 0 && static_cast<UINT>(index) < count() ? &at(static_cast<UINT>(index)) : nullptr;
    }

private:
    _MANAGERDATA m_data{};
};

std::uint32_t address_of(HWND dialog, int id) {
    DWORD address = 0;
    SendDlgItemMessageW(dialog, id, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
    return address;
}
void set_address(HWND dialog, int id, std::uint32_t address) {
    SendDlgItemMessageW(dialog, id, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
}
std::u16string text_of(HWND dialog, int id) {
    // Room for 259 characters and the terminator; longer text is cut by GetDlgItemTextW.
    WCHAR text[260];
    GetDlgItemTextW(dialog, id, text, 260);
    return text;
}
bool checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

// "Declare Modem Router": the unit type by model and band, the address and optional mask, the network
// and a name; its checks show in a box under "Cannot Procceed".
class CDeclareXolmDlg : public CRichDialogImpl<CDeclareXolmDlg> {
public:
    static constexpr UINT IDD = IDD_DECLARE_MODEM_ROUTER;

    explicit CDeclareXolmDlg(const network_list& networks) : m_networks(networks) {}

    // One character carries both model and band. With L band first, QX410 is '4' or '5', QX404 '7'
    // or '6', QX402 '8' or '9'; the RT3180 is ':' with no band. Note that the QX404 pair runs the
    // other way round. load_controls() and check() both spell out this mapping and have to change
    // together.
    char16_t type = u'4';
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    bool has_mask = false;
    UINT network_id = 0;
    std::u16string name;

    void load_controls() {
        const HWND d = m_hWnd;
        // The 0 for an unknown type equals none of the ids in the loop below, so no model is
        // checked.
        const int model = type == u'4' || type == u'5'   ? IDC_TYPE_QX410
                          : type == u'6' || type == u'7' ? IDC_TYPE_QX404
                          : type == u'8' || type == u'9' ? IDC_TYPE_QX402
                          : type == u':'                 ? IDC_TYPE_RT3180
                                                         : 0;
        for (int id : {IDC_TYPE_NK2100, IDC_TYPE_QX402, IDC_TYPE_QX404, IDC_TYPE_QX410, IDC_TYPE_RT3180})
            CheckDlgButton(d, id, id == model ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(d, IDC_L_BAND,
                       type == u'4' || type == u'7' || type == u'8' ? BST_CHECKED : BST_UNCHECKED);
        EnableWindow(GetDlgItem(d, IDC_L_BAND), type != u':');
        set_address(d, IDC_DECLARE_ADDRESS, address);
        set_address(d, IDC_DECLARE_MASK, mask);
        CheckDlgButton(d, IDC_HAS_MASK, has_mask ? BST_CHECKED : BST_UNCHECKED);
        EnableWindow(GetDlgItem(d, IDC_DECLARE_MASK), has_mask);
        m_networks.fill(d, IDC_DECLARE_NETWORK);
        SetDlgItemTextW(d, IDC_DECLARE_NAME, u"");
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
        if (message != WM_COMMAND)
            return false;
        if (LOWORD(wParam) == IDC_HAS_MASK && HIWORD(wParam) == BN_CLICKED) {
            EnableWindow(GetDlgItem(m_hWnd, IDC_DECLARE_MASK), checked(m_hWnd, IDC_HAS_MASK));
            result = 0;
            return true;
        }
        // EndDialog is called only when check() answers null, so a refusal leaves the dialog open
        // with the entries as typed.
        if (LOWORD(wParam) == IDOK) {
            if (const WCHAR* refusal = check())
                MessageBoxW(m_hWnd, refusal, u"Cannot Procceed", MB_ICONWARNING);
            else
                EndDialog(m_hWnd, IDOK);
            result = 0;
            return true;
        }
        return false;
    }

private:
    // The values in their order; the first refusal's text, or null when all were taken.
    const WCHAR* check() {
        // The fields are assigned as the checks proceed, so a refusal can leave some of them new
        // and some old. That does no harm: the next OK reads them all again, and after a Cancel
        // the caller uses none.
        const HWND d = m_hWnd;
        name = text_of(d, IDC_DECLARE_NAME);
        const bool l_band = checked(d, IDC_L_BAND);
        if (checked(d, IDC_TYPE_QX410))
            type = l_band ? u'4' : u'5';
        else if (checked(d, IDC_TYPE_QX404))
            type = l_band ? u'7' : u'6';
        else if (checked(d, IDC_TYPE_QX402))
            type = l_band ? u'8' : u'9';
        else if (checked(d, IDC_TYPE_RT3180))
            type = u':';
        else
            return u"You must select a unit type!";
        has_mask = checked(d, IDC_HAS_MASK);
        address = address_of(d, IDC_DECLARE_ADDRESS);
        if (address == 0)
            return u"You must enter a valid IP Address!";
        // Reset first, so that a mask taken in a refused attempt does not survive when the box is
        // then cleared. Without a mask the manager gets 0.
        mask = 0;
        if (has_mask) {
            mask = address_of(d, IDC_DECLARE_MASK);
            if (mask == 0)
                return u"You must enter a valid subnet mask!";
        }
        const NETWORK_CONFIG* network = m_networks.chosen(d, IDC_DECLARE_NETWORK);
        if (!network)
            return u"Must selected a network to place unit in!";
        network_id = network->Identifier;
        return nullptr;
    }

    const network_list& m_networks;
};

// "Create MOKA": a name, the address and mask, and the network (none chosen: 0); nothing is checked.
class CCreateMokaDlg : public CRichDialogImpl<CCreateMokaDlg> {
public:
    static constexpr UINT IDD = IDD_CREATE_MOKA;

    explicit CCreateMokaDlg(const network_list& networks) : m_networks(networks) {}

    std::u16string name = u"unnammed";
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    UINT network_id = 0;

    void load_controls() {
        m_networks.fill(m_hWnd, IDC_MOKA_NETWORK);
        SetDlgItemTextW(m_hWnd, IDC_MOKA_NAME, name.c_str());
        set_address(m_hWnd, IDC_MOKA_ADDRESS, address);
        set_address(m_hWnd, IDC_MOKA_MASK, mask);
    }
    void save_controls() {
        // m_current is set ahead of each read, so it names the control being handled at that
        // moment.
        m_current = IDC_MOKA_NAME;
        name = text_of(m_hWnd, IDC_MOKA_NAME);
        m_current = IDC_MOKA_ADDRESS;
        address = address_of(m_hWnd, IDC_MOKA_ADDRESS);
        m_current = IDC_MOKA_MASK;
        mask = address_of(m_hWnd, IDC_MOKA_MASK);
        m_current = IDC_MOKA_NETWORK;
        const NETWORK_CONFIG* network = m_networks.chosen(m_hWnd, IDC_MOKA_NETWORK);
        network_id = network ? network->Identifier : 0;
    }

private:
    const network_list& m_networks;
};

// A name for the server's record, whose text the server copies.
std::vector<WCHAR> record_text(const std::u16string& text) {
    // A vector adds no terminator of its own, so one is appended: "ab" gives three elements. An
    // empty name still gives one, so data() points at a valid empty string.
    std::vector<WCHAR> copy(text.begin(), text.end());
    copy.push_back(0);
    return copy;
}

} // namespace

created_unit declare_modem_router(IManagerX* manager, HWND owner) {
    network_list networks(manager);
    CDeclareXolmDlg dialog(networks);
    if (dialog.DoModal(owner) != IDOK)
        return {};
    // The record and the call below hold only a pointer into this buffer, which must therefore
    // live until the manager has returned.
    std::vector<WCHAR> name = record_text(dialog.name);
    if (dialog.type == u':') {
        RT3180_DATA data{};
        data.Name = name.data();
        data.FipsRate = 0;
        data.NetworkId = dialog.network_id;
        data.IpAddress = dialog.address;
        data.SubnetMask = dialog.mask;
        data.HeartBeatEnabled = 0;
        data.AutoHomeStateTimeout = 0;
        krx::com::com_ptr<IRT3180Unit> unit;
        com::check(manager->CreateRT3180(&data, unit.put()));
        created_unit made;
        made.network = dialog.network_id;
        // Asking for IID_IUnknown gives the object's COM identity, the same pointer whichever
        // interface it is asked through.
        if (unit)
            unit->QueryInterface(IID_IUnknown, made.unit.put_void());
        return made;
    }
    // The type goes over as its character code, so '4' is sent as 52, not 4.
    com::check(manager->DeclareXolm(static_cast<UINT>(dialog.type), dialog.address, dialog.mask,
                                    dialog.network_id, name.data()));
    // Empty after a success too; the caller cannot tell this from a Cancel and has nothing to
    // announce in either case.
    return {};
}

created_unit create_moka(IManagerX* manager, HWND owner) {
    network_list networks(manager);
    CCreateMokaDlg dialog(networks);
    if (dialog.DoModal(owner) != IDOK)
        return {};
    std::vector<WCHAR> name = record_text(dialog.name);
    // Zeroed first, so members not assigned below reach the manager as 0.
    MOKA_DATA data{};
    data.Name = name.data();
    data.NetworkId = dialog.network_id;
    data.IpAddress = dialog.address;
    data.SubnetMask = dialog.mask;
    krx::com::com_ptr<IMoka> moka;
    com::check(manager->CreateMoka(&data, moka.put()));
    created_unit made;
    made.network = dialog.network_id;
    if (moka)
        moka->QueryInterface(IID_IUnknown, made.unit.put_void());
    return made;
}

} // namespace pelc
