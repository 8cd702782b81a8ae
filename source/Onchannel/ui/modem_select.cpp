#include "modem_select.h"

#include "onchannel_resource_ids.h"

#include <panekit/dialogs.h>
#include <panekit/panekit.h>

#include <win/commctrl.h>

namespace onchannel_console {

namespace {

class CSelectOnchannelModulatorDlg : public ui::CRichDialogImpl<CSelectOnchannelModulatorDlg> {
public:
    static constexpr UINT IDD = IDD_SELECT_MODEM;

    explicit CSelectOnchannelModulatorDlg(modem_selection& data) : m_data(data) {}

    void on_init_dialog() {
        m_list = GetDlgItem(m_hWnd, IDC_MODEM_LIST);
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.fmt = LVCFMT_LEFT;
        column.cx = 160;
        column.pszText = const_cast<WCHAR*>(u"Name");
        SendMessageW(m_list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        try {
            for (std::size_t i = 0; i < m_data.candidates.size(); ++i)
                add_row(static_cast<int>(i), m_data.candidates[i].get());
        } catch (const ::error& e) {
            ui::show_error(m_hWnd, u"Fill Modem List", e);
        }
    }

    // OK and Cancel alike take the selected row.
    void on_close(int) {
        const auto row = static_cast<int>(SendMessageW(m_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                       static_cast<LPARAM>(LVNI_SELECTED)));
        m_data.selection.reset();
        if (row >= 0 && static_cast<std::size_t>(row) < m_data.candidates.size())
            m_data.selection = m_data.candidates[static_cast<std::size_t>(row)];
    }

private:
    void add_row(int index, IKwsModem* modem) {
        WCHAR name[260] = {};
        if (modem) {
            krx::com::com_ptr<ui::IInformation> information;
            if (FAILED(QueryInstanceUI(modem, ui::IID_IInformation, information.put_void())) ||
                FAILED(information->QueryName(0x80000000, name, 260)))
                std::char_traits<char16_t>::copy(name, u"unknown object", 15);
        }
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = index;
        item.pszText = name;
        const auto row =
            static_cast<int>(SendMessageW(m_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (row < 0 || !modem || modem != m_data.selection.get())
            return;
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(m_list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    }

    modem_selection& m_data;
    HWND m_list = nullptr;
};

} // namespace

INT_PTR modem_selection::run(HWND owner) {
    CSelectOnchannelModulatorDlg dialog(*this);
    return dialog.DoModal(owner);
}

} // namespace onchannel_console
