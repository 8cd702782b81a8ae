// The channel settings dialog (template 103) over a copy of one modulator's configuration, and the
// "Advanced" dialog (template 104) that edits the copy's extra block in the console's parameter view over
// the editor the modulator's own UI supplies.
// The configuration model first: its ids are declared before the ui layer's own namespace exists.
#include <krx-ctrls/configuration.h>

#include "channel_config.h"

#include "offchannel_resource_ids.h"
#include "values.h"

#include <panekit/dialogs.h>
#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/win32/error.h>

#include <krx-ctrls/krx_ctrls.h>
#include <krx/com/ptr.h>
#include <win/objbase.h>
#include <win/winuser.h>

#include <string>

namespace offchannel_console {

namespace {

using krx::com::com_ptr;

// The parameter view's class, by its id's text or else its ProgID.
constexpr const WCHAR* parameter_view_name = u"Tarnwick.Parameter.View";

// The dialog is a COM object on its caller's stack: the parameter view's site and window.
class CModemExtraDlg : public CComObjectRootEx<CComSingleThreadModel>,
                       public IWindowImpl<CModemExtraDlg, ui::IWindow>,
                       public ui::IViewSite,
                       public ui::CRichDialogImpl<CModemExtraDlg> {
public:
    static constexpr UINT IDD = IDD_MODEM_EXTRA;

    BEGIN_COM_MAP(CModemExtraDlg)
    COM_INTERFACE_ENTRY(ui::IWindow)
    COM_INTERFACE_ENTRY(ui::IViewSite)
    END_COM_MAP()

    // The configuration that edits the block; held by the caller for the dialog's life.
    void set_configuration(ui::config::IConfiguration* configuration) { m_configuration = configuration; }

    // ---- ui::IViewSite ----
    HRESULT ViewGotFocus(IUnknown*) override { return S_OK; }
    HRESULT ViewLostFocus(IUnknown*) override { return S_OK; }
    HRESULT QueryHost(REFIID riid, void** result) override {
        return static_cast<ui::IViewSite*>(this)->QueryInterface(riid, result);
    }
    HRESULT Reserved(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT OpenObject(IUnknown*) override { return E_NOTIMPL; }
    HRESULT Navigate(IUnknown*) override { return E_NOTIMPL; }
    HRESULT Notify(UINT, UINT) override { return S_OK; }

    // ---- the dialog ----
    void on_init_dialog() {
        this->IWindowImpl<CModemExtraDlg, ui::IWindow>::m_window = m_hWnd;
        try {
            RECT area = area_rect();
            CLSID clsid{};
            if (FAILED(CLSIDFromString(parameter_view_name, &clsid)))
                com::check(CLSIDFromProgID(parameter_view_name, &clsid));
            com::check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                        ui::IID_IView, m_view.put_void()));
            if (!m_view)
                throw bad_pointer{};
            if (HRESULT hr = m_view->QueryInterface(IID_IParameterView, m_parameters.put_void()); FAILED(hr))
                com::raise(hr, nullptr);
            com::check(m_parameters->SetConfiguration(m_configuration));
            com::check(m_view->Create(static_cast<ui::IViewSite*>(this), m_hWnd, &area, &m_view_window));
            com::check(m_parameters->SetColumnWidths(112, 112));
            ShowWindow(m_view_window, SW_SHOW);
        } catch (const ::error& e) {
            ui::show_error(m_hWnd, u"Edit advanced failed", e);
            close_view();
            EndDialog(m_hWnd, IDCANCEL);
        }
    }

    // OK applies the editor's values into the block; a refusal keeps the dialog open.
    void save_controls() {
        if (!m_configuration)
            return;
        if (HRESULT hr = m_configuration->Apply(); FAILED(hr)) {
            try {
                com::check(hr);
            } catch (const ::error& e) {
                ui::show_error(m_hWnd, u"Apply Failed!", e);
            }
            throw refused{};
        }
    }
    void on_close(int) { close_view(); }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        // A refused Apply was shown in its box already: the rich dialog's pop-up is not wanted for it.
        if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
            try {
                save_controls();
            } catch (const refused&) {
                return true;
            }
            on_close(IDOK);
            EndDialog(m_hWnd, IDOK);
            return true;
        }
        return false;
    }

private:
    struct refused {};

    // Control 209's rectangle in the dialog's coordinates.
    RECT area_rect() const {
        RECT dialog{}, area{};
        GetWindowRect(m_hWnd, &dialog);
        GetWindowRect(GetDlgItem(m_hWnd, IDC_VIEW_AREA), &area);
        return RECT{area.left - dialog.left, area.top - dialog.top, area.right - dialog.left,
                    area.bottom - dialog.top};
    }

    void close_view() noexcept {
        if (m_parameters) {
            m_parameters->SetConfiguration(nullptr);
            m_parameters.reset();
        }
        if (m_view) {
            m_view->Destroy();
            m_view.reset();
        }
        m_view_window = nullptr;
    }

    com_ptr<ui::IView> m_view;
    ui::config::IConfiguration* m_configuration = nullptr;
    com_ptr<IParameterView> m_parameters;
    HWND m_view_window = nullptr;
};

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

    void edit_extra() {
        try {
            com_ptr<ui::IKwsExtraUI> extra_ui;
            com::check(QueryInstanceUI(m_copy.modulator.get(), ui::IID_IKwsExtraUI, extra_ui.put_void()));
            if (!extra_ui)
                throw bad_pointer{};
            com_ptr<IUnknown> editor;
            com::check(extra_ui->CreateExtraEditor(m_copy.extra.data(),
                                                   static_cast<ULONG>(m_copy.extra.size()), editor.put()));
            if (!editor)
                throw bad_pointer{};
            com_ptr<ui::config::IConfiguration> configuration;
            if (HRESULT hr = editor->QueryInterface(ui::config::IID_IConfiguration, configuration.put_void());
                FAILED(hr))
                com::raise(hr, nullptr);
            if (!configuration)
                throw bad_pointer{};
            CComObjectStackEx<CModemExtraDlg> dialog;
            dialog.set_configuration(configuration.get());
            if (dialog.DoModal(m_hWnd) == -1)
                throw win32::error(GetLastError());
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
