// "Modem Extra" (template 207): the dialog is a COM object on its caller's stack, the parameter view's
// site and window; the view is made in-process by its class's name and placed over frame 228.
// The configuration model first: its ids are declared before the ui layer's own namespace exists.
#include <krx-ctrls/configuration.h>

#include "modem_extra.h"

#include "onchannel_resource_ids.h"

#include <panekit/dialogs.h>
#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/win32/error.h>

#include <krx-ctrls/krx_ctrls.h>
#include <krx/com/ptr.h>
#include <win/objbase.h>
#include <win/winuser.h>

namespace onchannel_console {

namespace {

using krx::com::com_ptr;

// The parameter view's class, by its id's text or else its ProgID.
constexpr const WCHAR* parameter_view_name = u"Tarnwick.Parameter.View";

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

    ~CModemExtraDlg() { close_view(); }

    // The configuration that edits the block; the caller holds it for the dialog's life.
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
            if (!m_parameters)
                throw bad_pointer{};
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

    // OK applies the editor's values into the block; a refusal is shown in its box and keeps the dialog.
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
        if (message != WM_COMMAND || LOWORD(wParam) != IDOK)
            return false;
        result = 0;
        if (HRESULT hr = m_configuration ? m_configuration->Apply() : E_POINTER; FAILED(hr)) {
            try {
                com::check(hr);
            } catch (const ::error& e) {
                ui::show_error(m_hWnd, u"Apply Failed!", e);
            }
            return true;
        }
        close_view();
        EndDialog(m_hWnd, IDOK);
        return true;
    }
    void on_close(int) { close_view(); }

private:
    // Frame 228's rectangle in the dialog's coordinates.
    RECT area_rect() const {
        RECT dialog{}, area{};
        GetWindowRect(m_hWnd, &dialog);
        GetWindowRect(GetDlgItem(m_hWnd, IDC_MODEM_EXTRA_VIEW), &area);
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

    ui::config::IConfiguration* m_configuration = nullptr;
    com_ptr<ui::IView> m_view;
    com_ptr<IParameterView> m_parameters;
    HWND m_view_window = nullptr;
};

} // namespace

bool edit_modem_extra(HWND owner, IUnknown* modulator, std::vector<BYTE>& block) {
    if (!modulator)
        throw bad_pointer{};
    // Declared first, so that the editor over it goes before it.
    std::vector<BYTE> edited = block;
    com_ptr<ui::IKwsExtraUI> extra_ui;
    com::check(QueryInstanceUI(modulator, ui::IID_IKwsExtraUI, extra_ui.put_void()));
    if (!extra_ui)
        throw bad_pointer{};
    com_ptr<IUnknown> editor;
    com::check(extra_ui->CreateExtraEditor(edited.data(), static_cast<ULONG>(edited.size()), editor.put()));
    if (!editor)
        throw bad_pointer{};
    com_ptr<ui::config::IConfiguration> configuration;
    if (HRESULT hr = editor->QueryInterface(ui::config::IID_IConfiguration, configuration.put_void());
        FAILED(hr))
        com::raise(hr, nullptr);
    if (!configuration)
        throw bad_pointer{};
    INT_PTR result = 0;
    {
        CComObjectStackEx<CModemExtraDlg> dialog;
        dialog.set_configuration(configuration.get());
        result = dialog.DoModal(owner);
    }
    if (result == -1)
        throw win32::error(GetLastError());
    if (result != IDOK)
        return false;
    block = edited;
    return true;
}

} // namespace onchannel_console
