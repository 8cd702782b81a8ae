// Modal dialogs and property pages of the UI plug-ins, on the `ui` layer's dialog face:
//  - CRichImpl<T>, the exchange core: T::load_controls() and T::save_controls() move values between the
//    controls and the plug-in's data with put() and take(); an error while reading is shown in a text pop-up
//    under the control read last, which gets the focus, and the dialog stays or the page keeps its tab.
//  - CRichDialogImpl<T>: a modal dialog (T::IDD of the plug-in's resources) ended by OK after a successful
//    save, or by Cancel, which reads nothing.
//  - CRichPropertyPageImpl<T, auto_delete>: a page for a sheet; one with auto_delete is owned by the sheet
//    and freed once when the sheet releases it (shown or not); one without belongs to its creator.
//  - CBasePropertyPage<T, TProperties, IDD> and CSimplePage<TProperties, TPage>: the pages of a
//    CBaseProperties object (panekit/templates.h), which set_modified() marks dirty.
//  - CHtmlHelp<T>: F1 through T::help_popup_file() and T::help_topic(), silent by default.
//
//     template <class T, class TProperties>
//     class CGeneralPage : public CBasePropertyPage<T, TProperties, IDD_GENERAL> {
//     public:
//         using CBasePropertyPage<T, TProperties, IDD_GENERAL>::CBasePropertyPage;
//         void load_controls() { this->put(IDC_PORT, integer<unsigned short>{this->owner()->port}); }
//         void save_controls() { this->take(IDC_PORT, this->owner()->port); }
//         bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
//             if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE)
//                 this->set_modified();
//             return false;
//         }
//     };
//     // in TProperties::create_page(i): return CSimplePage<TProperties, CGeneralPage>::create(this);
#pragma once

#include <panekit/templates.h>

#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/stream.h>

#include <win/htmlhelp.h>
#include <win/prsht.h>
#include <win/winuser.h>

#include <cstdio>
#include <memory>
#include <new>

namespace ui {

// An error that knows where it is shown: at point(), after prepare() ran on the dialog. Its message is its
// inner error's.
class rich_dialog_error : public ::error {
public:
    virtual POINT point() const = 0;
    virtual void prepare(HWND /*dialog*/) const {}
};

// F1 in a dialog or page. T may give help_popup_file() (the pop-up file inside help_file(), null: no help)
// and help_topic(control, &anchor, &topic) (false: the control has no topic).
template <class T>
class CHtmlHelp {
public:
    static const WCHAR* help_file() { return u"RYN.chm"; }
    static const WCHAR* help_popup_file() { return nullptr; }
    static bool help_topic(int /*control*/, int* /*anchor*/, UINT* /*topic*/) { return false; }

protected:
    LRESULT on_help(HWND dialog, const HELPINFO* info) {
        const WCHAR* popup_file = T::help_popup_file();
        int anchor = 0;
        UINT topic = 0;
        if (!info || !popup_file || !T::help_topic(info->iCtrlId, &anchor, &topic))
            return 0;
        WCHAR path[520];
        io::text::output_stream<WCHAR> out(path);
        com::ignore_errors([&] {
            out << T::help_file() << "::" << popup_file;
            HH_POPUP popup = rich_detail::popup_request(nullptr, below(GetDlgItem(dialog, anchor)));
            popup.idString = topic;
            HtmlHelpW(dialog, path, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
        });
        return 0;
    }

    // Centred under the control, 4 pixels below its bottom edge, in screen coordinates.
    static POINT below(HWND control) {
        RECT rect{};
        GetWindowRect(control, &rect);
        return POINT{(rect.left + rect.right) / 2, rect.bottom + 4};
    }

    struct rich_detail {
        static HH_POPUP popup_request(const WCHAR* text, POINT at) {
            HH_POPUP popup{};
            popup.cbStruct = sizeof popup;
            popup.pszText = text;
            popup.pt = at;
            popup.clrForeground = static_cast<COLORREF>(-1);
            popup.clrBackground = static_cast<COLORREF>(-1);
            popup.rcMargins = RECT{-1, -1, -1, -1};
            return popup;
        }
    };
};

// The exchange core of a dialog or page whose window is m_hWnd.
template <class T>
class CRichImpl : public CHtmlHelp<T> {
public:
    HWND m_hWnd = nullptr;

    // The value as text into control id (through a 1,024-character text stream).
    template <class V>
    void put(int id, const V& value) {
        m_current = id;
        WCHAR text[1024];
        io::text::output_stream<WCHAR> out(text);
        out << value;
        SetDlgItemTextW(m_hWnd, id, text);
    }
    // The value read from the whole text of control id; the reader's error when it does not read, and
    // io::expected_type<V> for text left after it. value is unchanged then.
    template <class V>
    void take(int id, V& value) {
        m_current = id;
        WCHAR text[1024];
        GetDlgItemTextW(m_hWnd, id, text, 1024);
        io::text::input in(text);
        V read = io::text::read<V>(in);
        if (in.remaining() != 0)
            throw io::expected_type<V>{};
        value = read;
    }
    void put_check(int id, bool checked) {
        m_current = id;
        CheckDlgButton(m_hWnd, id, checked ? BST_CHECKED : BST_UNCHECKED);
    }
    bool take_check(int id) {
        m_current = id;
        return IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED;
    }

    // Fills the controls; an error shows under the control written last, the focus there.
    void load() {
        m_loading = true;
        try {
            self().load_controls();
        } catch (const ::error& e) {
            show_under_current(e);
        } catch (const std::bad_alloc&) {
            show_under_current(out_of_memory{});
        }
        m_loading = false;
    }
    // Reads the controls: true when every value was taken.
    bool save() {
        try {
            self().save_controls();
            return true;
        } catch (const rich_dialog_error& e) {
            e.prepare(m_hWnd);
            show(e, e.point());
        } catch (const ::error& e) {
            show_under_current(e);
        } catch (const std::bad_alloc&) {
            show_under_current(out_of_memory{});
        }
        return false;
    }

    void load_controls() {}
    void save_controls() {}
    bool loading() const { return m_loading; }
    int current_control() const { return m_current; }

protected:
    void show_under_current(const ::error& e) {
        HWND control = GetDlgItem(m_hWnd, m_current);
        SetFocus(control);
        show(e, CHtmlHelp<T>::below(control));
    }
    void show(const ::error& e, POINT at) {
        WCHAR text[260];
        e.describe(text, 260);
        HH_POPUP popup = CHtmlHelp<T>::rich_detail::popup_request(text, at);
        HtmlHelpW(m_hWnd, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
    }

    int m_current = 0;
    bool m_loading = false;

private:
    struct out_of_memory final : ::error {
        void describe(WCHAR* buffer, std::size_t size) const override {
            io::text::output_stream<WCHAR> out(size, buffer);
            com::ignore_errors([&] { out << "Not enough memory."; });
        }
        std::unique_ptr<::error> clone() const override { return clone_of(*this); }
    };
    T& self() { return static_cast<T&>(*this); }
};

// A modal dialog: T::IDD from T::resource_module() (the module that compiled the templates). Hooks:
// on_init_dialog(), on_close(int result), on_message(message, wParam, lParam, LRESULT&) -> handled.
template <class T>
class CRichDialogImpl : public CRichImpl<T> {
public:
    INT_PTR DoModal(HWND owner = nullptr) {
        return DialogBoxParamW(T::resource_module(), MAKEINTRESOURCEW(T::IDD), owner, procedure,
                               reinterpret_cast<LPARAM>(static_cast<T*>(this)));
    }

    static HINSTANCE resource_module() { return krx::platform::this_module(); }
    void on_init_dialog() {}
    void on_close(int) {}
    bool on_message(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

private:
    static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        T* self = reinterpret_cast<T*>(GetWindowLongPtrW(window, DWLP_USER));
        if (message == WM_INITDIALOG) {
            self = reinterpret_cast<T*>(lParam);
            SetWindowLongPtrW(window, DWLP_USER, lParam);
            self->m_hWnd = window;
        }
        if (!self)
            return FALSE;
        LRESULT result = 0;
        if (self->on_message(message, wParam, lParam, result)) {
            SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
            return TRUE;
        }
        switch (message) {
        case WM_INITDIALOG:
            com::ignore_errors([&] { self->on_init_dialog(); });
            self->load();
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                if (self->save()) {
                    com::ignore_errors([&] { self->on_close(IDOK); });
                    EndDialog(window, IDOK);
                }
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                com::ignore_errors([&] { self->on_close(IDCANCEL); });
                EndDialog(window, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        case WM_HELP:
            SetWindowLongPtrW(window, DWLP_MSGRESULT,
                              self->on_help(window, reinterpret_cast<const HELPINFO*>(lParam)));
            return TRUE;
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, DWLP_USER, 0);
            self->m_hWnd = nullptr;
            return FALSE;
        default:
            return FALSE;
        }
    }
};

// A property page: T::IDD (its caption the tab's text) from T::resource_module(). Hooks: on_init_dialog(),
// on_destroy(), on_set_active(), on_kill_active(), on_message(...) -> handled, asked before the page's own
// handling. A page with auto_delete belongs to the sheet it is given to: the sheet's release of it (shown
// or never shown) deletes it, once. Without auto_delete the creator deletes it after the sheet closed.
template <class T, bool auto_delete>
class CRichPropertyPageImpl : public CRichImpl<T> {
public:
    virtual ~CRichPropertyPageImpl() = default;

    // The page's handle for a sheet; null (and an auto_delete page deleted) when it cannot be made.
    HPROPSHEETPAGE create_page() {
        PROPSHEETPAGEW record{};
        record.dwSize = sizeof record;
        record.dwFlags = PSP_USECALLBACK;
        record.hInstance = T::resource_module();
        record.pszTemplate = MAKEINTRESOURCEW(T::IDD);
        record.pfnDlgProc = procedure;
        record.lParam = reinterpret_cast<LPARAM>(this);
        record.pfnCallback = page_callback;
        HPROPSHEETPAGE page = CreatePropertySheetPageW(&record);
        if (!page && auto_delete)
            delete this;
        return page;
    }

    static HINSTANCE resource_module() { return krx::platform::this_module(); }
    void on_init_dialog() {}
    void on_destroy() {}
    void on_set_active() {}
    void on_kill_active() {}
    bool on_message(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

private:
    static UINT CALLBACK page_callback(HWND, UINT message, PROPSHEETPAGEW* record) {
        if (message == PSPCB_RELEASE && auto_delete && record)
            delete reinterpret_cast<CRichPropertyPageImpl*>(record->lParam);
        return 1;
    }

    static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* page = reinterpret_cast<CRichPropertyPageImpl*>(GetWindowLongPtrW(window, DWLP_USER));
        if (message == WM_INITDIALOG) {
            page =
                reinterpret_cast<CRichPropertyPageImpl*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
            SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
            page->m_hWnd = window;
        }
        if (!page)
            return FALSE;
        T* self = static_cast<T*>(page);
        LRESULT result = 0;
        bool handled = self->on_message(message, wParam, lParam, result);
        if (!handled)
            handled = page->handle(message, wParam, lParam, result);
        if (message == WM_NCDESTROY) {
            // The window's last message: the page object lives on until the sheet releases it.
            SetWindowLongPtrW(window, DWLP_USER, 0);
            page->m_hWnd = nullptr;
        }
        if (handled)
            SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
        return handled ? TRUE : FALSE;
    }

    bool handle(UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
        T* self = static_cast<T*>(this);
        switch (message) {
        case WM_INITDIALOG:
            com::ignore_errors([&] { self->on_init_dialog(); });
            result = 0;
            return true;
        case WM_DESTROY:
            com::ignore_errors([&] { self->on_destroy(); });
            result = 0;
            return true;
        case WM_HELP:
            result = this->on_help(this->m_hWnd, reinterpret_cast<const HELPINFO*>(lParam));
            return true;
        case WM_NOTIFY:
            return notify(*reinterpret_cast<const NMHDR*>(lParam), result);
        default:
            return false;
        }
    }

    bool notify(const NMHDR& header, LRESULT& result) {
        if (header.hwndFrom != this->m_hWnd && header.hwndFrom != GetParent(this->m_hWnd))
            return false;
        T* self = static_cast<T*>(this);
        result = 0;
        switch (header.code) {
        case PSN_SETACTIVE:
            com::ignore_errors([&] { self->on_set_active(); });
            this->load();
            return true;
        case PSN_KILLACTIVE:
            if (this->save()) {
                com::ignore_errors([&] { self->on_kill_active(); });
                result = FALSE;
            } else {
                result = TRUE;
            }
            return true;
        case PSN_APPLY:
        case PSN_TRANSLATEACCELERATOR:
            result = PSNRET_NOERROR;
            return true;
        case PSN_RESET:
        case PSN_HELP:
        case PSN_QUERYCANCEL:
        case PSN_WIZFINISH:
        case PSN_WIZBACK:
        case PSN_WIZNEXT:
        case PSN_QUERYINITIALFOCUS:
            return true;
        default:
            return false;
        }
    }
};

// A page of a CBaseProperties object (TProperties), which it holds while it exists.
template <class T, class TProperties, UINT IDD_>
class CBasePropertyPage : public CRichPropertyPageImpl<T, true> {
public:
    static constexpr UINT IDD = IDD_;

    explicit CBasePropertyPage(TProperties* owner) : m_owner(owner) {
        if (m_owner)
            m_owner->AddRef();
    }
    ~CBasePropertyPage() override {
        if (m_owner)
            m_owner->Release();
    }
    CBasePropertyPage(const CBasePropertyPage&) = delete;
    CBasePropertyPage& operator=(const CBasePropertyPage&) = delete;

    // A change by the user: the sheet enables Apply and the owner is dirty. Filling the controls is none.
    void set_modified() {
        if (this->m_loading)
            return;
        SendMessageW(GetParent(this->m_hWnd), PSM_CHANGED, reinterpret_cast<WPARAM>(this->m_hWnd), 0);
        m_owner->set_dirty();
    }
    TProperties* owner() const { return m_owner; }

private:
    TProperties* m_owner;
};

// The concrete page of a properties object: the plug-in's page template TPage over itself.
template <class TProperties, template <class, class> class TPage>
class CSimplePage final : public TPage<CSimplePage<TProperties, TPage>, TProperties> {
public:
    explicit CSimplePage(TProperties* owner) : TPage<CSimplePage<TProperties, TPage>, TProperties>(owner) {}

    // A new page on owner as a handle for the sheet, which then owns it; null when it cannot be made.
    static HPROPSHEETPAGE create(TProperties* owner) {
        auto* page = new (std::nothrow) CSimplePage(owner);
        return page ? page->create_page() : nullptr;
    }
};

} // namespace ui

using ui::CBasePropertyPage;
using ui::CHtmlHelp;
using ui::CRichDialogImpl;
using ui::CRichImpl;
using ui::CRichPropertyPageImpl;
using ui::CSimplePage;
