// A modem's extra block edited in the parameter view, over the editor its device UI (ui::IKwsExtraUI) makes
// for the block: a modal dialog of the plug-in's resources (template IDD, the view placed over control
// view_id) that is a COM object on its caller's stack, the view's site and window. The block is edited as a
// copy and takes the values only when OK applied them; Cancel or a refusal leaves it as it was.
// Included before any other header: the configuration model's ids come before the ui layer's namespace.
//
//     bool edit_modem_extra(HWND owner, IUnknown* modulator, std::vector<BYTE>& block) {
//         return ui::edit_extra_block<IDD_MODEM_EXTRA, IDC_MODEM_EXTRA_VIEW>(owner, modulator, block);
//     }
#pragma once

#include <krx-ctrls/configuration.h>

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

#include <new>
#include <vector>

namespace ui {

// The dialog: the view is made in-process by its class's name, given the configuration, created over
// control view_id and shown. A view that cannot be made is shown under "Edit advanced failed" and ends
// the dialog as Cancel; OK applies the configuration, and a refusal is shown under "Apply Failed!" and
// keeps the dialog open.
template <UINT IDD_, int view_id>
class CExtraBlockDlg : public CComObjectRootEx<CComSingleThreadModel>,
                       public IWindowImpl<CExtraBlockDlg<IDD_, view_id>, IWindow>,
                       public IViewSite,
                       public CRichDialogImpl<CExtraBlockDlg<IDD_, view_id>> {
public:
    static constexpr UINT IDD = IDD_;

    BEGIN_COM_MAP(CExtraBlockDlg)
    COM_INTERFACE_ENTRY(IWindow)
    COM_INTERFACE_ENTRY(IViewSite)
    END_COM_MAP()

    ~CExtraBlockDlg() { close_view(); }

    // The configuration that edits the block; the caller holds it for the dialog's life.
    void set_configuration(config::IConfiguration* configuration) { m_configuration = configuration; }

    // ---- IViewSite ----
    HRESULT ViewGotFocus(IUnknown*) override { return S_OK; }
    HRESULT ViewLostFocus(IUnknown*) override { return S_OK; }
    HRESULT QueryHost(REFIID riid, void** result) override {
        return static_cast<IViewSite*>(this)->QueryInterface(riid, result);
    }
    HRESULT Reserved(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT OpenObject(IUnknown*) override { return E_NOTIMPL; }
    HRESULT Navigate(IUnknown*) override { return E_NOTIMPL; }
    HRESULT Notify(UINT, UINT) override { return S_OK; }

    // ---- the dialog ----
    void on_init_dialog() {
        this->IWindowImpl<CExtraBlockDlg, IWindow>::m_window = this->m_hWnd;
        try {
            RECT area = area_rect();
            CLSID clsid{};
            if (FAILED(CLSIDFromString(parameter_view_name, &clsid)))
                com::check(CLSIDFromProgID(parameter_view_name, &clsid));
            com::check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                        IID_IView, m_view.put_void()));
            if (!m_view)
                throw bad_pointer{};
            if (HRESULT hr = m_view->QueryInterface(IID_IParameterView, m_parameters.put_void()); FAILED(hr))
                com::raise(hr, nullptr);
            if (!m_parameters)
                throw bad_pointer{};
            com::check(m_parameters->SetConfiguration(m_configuration));
            com::check(m_view->Create(static_cast<IViewSite*>(this), this->m_hWnd, &area, &m_view_window));
            com::check(m_parameters->SetColumnWidths(112, 112));
            ShowWindow(m_view_window, SW_SHOW);
        } catch (const ::error& e) {
            show_error(this->m_hWnd, u"Edit advanced failed", e);
            close_view();
            EndDialog(this->m_hWnd, IDCANCEL);
        }
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
        if (message != WM_COMMAND || LOWORD(wParam) != IDOK)
            return false;
        result = 0;
        if (HRESULT hr = m_configuration ? m_configuration->Apply() : E_POINTER; FAILED(hr)) {
            try {
                com::check(hr);
            } catch (const ::error& e) {
                show_error(this->m_hWnd, u"Apply Failed!", e);
            }
            return true;
        }
        close_view();
        EndDialog(this->m_hWnd, IDOK);
        return true;
    }
    void on_close(int) { close_view(); }

private:
    // The parameter view's class, by its id's text or else its ProgID.
    static constexpr const WCHAR* parameter_view_name = u"Tarnwick.Parameter.View";

    // Control view_id's rectangle in the dialog's coordinates.
    RECT area_rect() const {
        RECT dialog{}, area{};
        GetWindowRect(this->m_hWnd, &dialog);
        GetWindowRect(GetDlgItem(this->m_hWnd, view_id), &area);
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

    config::IConfiguration* m_configuration = nullptr;
    krx::com::com_ptr<IView> m_view;
    krx::com::com_ptr<IParameterView> m_parameters;
    HWND m_view_window = nullptr;
};

// True when the operator confirmed; false, with the block as it was, on Cancel or when the view could not
// be made (that failure already shown). Throws ::error when there is no modulator (bad_pointer), it has no
// extra UI, or its UI makes no editor for the block. From the default, the editor starts from the block the
// extra UI gives for a new one (its size and defaults) rather than from the block's own bytes.
template <UINT IDD, int view_id>
bool edit_extra_block(HWND owner, IUnknown* modulator, std::vector<BYTE>& block, bool from_default = false) {
    if (!modulator)
        throw bad_pointer{};
    // Declared first, so that the editor over it goes before it.
    std::vector<BYTE> edited = block;
    krx::com::com_ptr<IKwsExtraUI> extra_ui;
    com::check(QueryInstanceUI(modulator, IID_IKwsExtraUI, extra_ui.put_void()));
    if (!extra_ui)
        throw bad_pointer{};
    if (from_default) {
        ULONG size = 0;
        com::check(extra_ui->GetExtraSize(&size));
        try {
            edited.assign(size, 0);
        } catch (const std::bad_alloc&) {
            com::raise(E_OUTOFMEMORY, nullptr);
        }
        com::check(extra_ui->GetDefaultExtra(edited.data(), size));
    }
    krx::com::com_ptr<IUnknown> editor;
    com::check(extra_ui->CreateExtraEditor(edited.data(), static_cast<ULONG>(edited.size()), editor.put()));
    if (!editor)
        throw bad_pointer{};
    krx::com::com_ptr<config::IConfiguration> configuration;
    if (HRESULT hr = editor->QueryInterface(config::IID_IConfiguration, configuration.put_void()); FAILED(hr))
        com::raise(hr, nullptr);
    if (!configuration)
        throw bad_pointer{};
    INT_PTR result = 0;
    {
        CComObjectStackEx<CExtraBlockDlg<IDD, view_id>> dialog;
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

} // namespace ui
