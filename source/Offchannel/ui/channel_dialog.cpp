// The channel settings dialog (template 103) over a copy of one modulator's configuration, and the
// "Advanced" dialog (template 104) that edits the copy's extra block in the console's parameter view over
// the editor the modulator's own UI supplies.
// The extra block dialog's header first: the configuration model's ids come before the ui layer's namespace.
#include <panekit/extra_block_dialog.h>

#include "channel_config.h"

#include "offchannel_resource_ids.h"
#include "values.h"

#include <panekit/dialogs.h>
#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/error.h>

#include <win/winuser.h>

#include <string>

namespace offchannel_console {

namespace {

class CChannelConfigDlg : public ui::CRichDialogImpl<CChannelConfigDlg> {
public:
    static constexpr UINT IDD = IDD_CHANNEL_CONFIG;

    explicit CChannelConfigDlg(const channel_config& config) : m_copy(config) {}

    void on_init_dialog() {
        EnableWindow(GetDlgItem(m_hWnd, IDC_EXTRA), m_copy.extra.empty() ? FALSE : TRUE);
    }

    void load_controls() {
        WCHAR text[64];
        {
            io::text::output_stream<WCHAR> out(text);
            write_bit_rate(out, m_copy.bit_rate);
            m_current = IDC_BIT_RATE;
            SetDlgItemTextW(m_hWnd, IDC_BIT_RATE, text);
        }
        {
            io::text::output_stream<WCHAR> out(text);
            write_power(out, m_copy.power);
            m_current = IDC_POWER;
            SetDlgItemTextW(m_hWnd, IDC_POWER, text);
        }
    }

    // The bit rate first; nothing of the copy changes unless both read.
    void save_controls() {
        const std::int32_t bit_rate = read_bit_rate(text_of(IDC_BIT_RATE));
        const std::int16_t power = read_power(text_of(IDC_POWER));
        m_copy.bit_rate = bit_rate;
        m_copy.power = power;
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
        if (message == WM_COMMAND && LOWORD(wParam) == IDC_EXTRA) {
            edit_extra();
            result = 0;
            return true;
        }
        return false;
    }

    const channel_config& copy() const { return m_copy; }

private:
    std::u16string text_of(int id) {
        m_current = id;
        WCHAR text[1024];
        GetDlgItemTextW(m_hWnd, id, text, 1024);
        return std::u16string(text);
    }

    // The copy's extra block in "Advanced": it takes the values only when OK applied them.
    void edit_extra() {
        try {
            ui::edit_extra_block<IDD_MODEM_EXTRA, IDC_VIEW_AREA>(m_hWnd, m_copy.modulator.get(),
                                                                 m_copy.extra);
        } catch (const ::error& e) {
            ui::show_error(m_hWnd, u"Edit Advanced Failed!", e);
        }
    }

    channel_config m_copy;
};

} // namespace

bool edit_channel(HWND owner, channel_config& config) {
    CChannelConfigDlg dialog(config);
    if (dialog.DoModal(owner) != IDOK)
        return false;
    config = dialog.copy();
    return true;
}

} // namespace offchannel_console
