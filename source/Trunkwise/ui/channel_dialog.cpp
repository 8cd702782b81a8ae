// "Channel Settings" (template 202) over one channel record: filled from it, read back in the fields'
// order on OK, the first field that does not read shown under itself with the dialog kept.
#include "channel_dialog.h"

#include "trunkwise_resource_ids.h"

#include <panekit/dialogs.h>

#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/stream.h>
#include <foundation/number.h>
#include <foundation/quantities.h>

#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/winuser.h>

#include <string>

namespace trunkwise_console {

namespace {

struct no_memory : static_error_impl<no_memory> {
    static constexpr const WCHAR* text = u"unable to allocate memory for text";
};

class CChannelDlg : public ui::CRichDialogImpl<CChannelDlg> {
public:
    static constexpr UINT IDD = IDD_CHANNEL;

    explicit CChannelDlg(TRUNKWISE_CHANNEL& channel) : m_channel(channel) {}

    void load_controls() {
        put_text(IDC_NAME, m_channel.Name ? m_channel.Name : u"");
        this->put(IDC_ID, integer<int>{m_channel.Id});
        this->put(IDC_BIT_RATE,
                  number<console::bitrate_traits>{static_cast<std::uint32_t>(m_channel.BitRate)});
        this->put(IDC_PRIORITY, integer<unsigned int>{static_cast<std::uint32_t>(m_channel.Priority)});
        this->put(IDC_GROUP, integer<unsigned int>{static_cast<std::uint32_t>(m_channel.Group)});
        m_current = IDC_FIRST_MODEM;
        SendDlgItemMessageW(m_hWnd, IDC_FIRST_MODEM, IPM_SETADDRESS, 0,
                            static_cast<LPARAM>(m_channel.HubModem));
        m_current = IDC_SECOND_MODEM;
        SendDlgItemMessageW(m_hWnd, IDC_SECOND_MODEM, IPM_SETADDRESS, 0,
                            static_cast<LPARAM>(m_channel.RemoteModem));
    }

    // In the fields' order; the fields before a failing one stay stored.
    void save_controls() {
        const std::u16string name = whole_text(IDC_NAME);
        auto* copy = static_cast<LPWSTR>(CoTaskMemRealloc(m_channel.Name, (name.size() + 1) * sizeof(WCHAR)));
        if (!copy)
            throw no_memory{};
        name.copy(copy, name.size());
        copy[name.size()] = 0;
        m_channel.Name = copy;
        m_channel.Id = read_field<integer<int>>(IDC_ID).value;
        m_channel.BitRate = static_cast<LONG>(
            static_cast<std::uint32_t>(read_field<number<console::bitrate_traits>>(IDC_BIT_RATE).value));
        m_channel.Priority = static_cast<LONG>(read_field<integer<unsigned int>>(IDC_PRIORITY).value);
        m_channel.Group = static_cast<LONG>(read_field<integer<unsigned int>>(IDC_GROUP).value);
        m_channel.HubModem = static_cast<LONG>(address(IDC_FIRST_MODEM));
        m_channel.RemoteModem = static_cast<LONG>(address(IDC_SECOND_MODEM));
    }

    // F1 does nothing.
    bool on_message(UINT message, WPARAM, LPARAM, LRESULT& result) {
        if (message == WM_HELP) {
            result = TRUE;
            return true;
        }
        return false;
    }

private:
    void put_text(int id, const WCHAR* text) {
        m_current = id;
        SetDlgItemTextW(m_hWnd, id, text);
    }

    std::u16string whole_text(int id) {
        m_current = id;
        const int length = GetWindowTextLengthW(GetDlgItem(m_hWnd, id));
        std::u16string text(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, u'\0');
        GetDlgItemTextW(m_hWnd, id, text.data(), static_cast<int>(text.size()));
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        return text;
    }

    // The first 1023 characters read; what follows the value is ignored.
    template <class V>
    V read_field(int id) {
        m_current = id;
        WCHAR text[1024];
        GetDlgItemTextW(m_hWnd, id, text, 1024);
        io::text::input in(text);
        return io::text::read<V>(in);
    }

    std::uint32_t address(int id) {
        m_current = id;
        DWORD value = 0;
        SendDlgItemMessageW(m_hWnd, id, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
        return value;
    }

    TRUNKWISE_CHANNEL& m_channel;
};

} // namespace

bool edit_channel(HWND owner, TRUNKWISE_CHANNEL& channel) {
    CChannelDlg dialog(channel);
    return dialog.DoModal(owner) == IDOK;
}

} // namespace trunkwise_console
