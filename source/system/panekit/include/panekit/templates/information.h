// ui::IInformation, an error shown in a box, and the class and instance UIs of an event filter.
#pragma once

#include <panekit/templates/class_ui.h>
#include <panekit/templates/detail.h>

// ---------------------------------------------------------------------------------------------------------
// Names and icons, windows and views, persistence

namespace ui {

// Shows the error's text (1,024 characters at most) in a box under caption, with MB_ICONERROR.
inline void show_error(HWND owner, const WCHAR* caption, const ::error& e) {
    WCHAR text[1024];
    e.describe(text, 1024);
    MessageBoxW(owner, text, caption, MB_ICONERROR);
}

} // namespace ui

// ui::IInformation. Hooks: query_name and query_description (bool alternative, WCHAR* buffer, UINT
// length), query_programmatic_name (the same, not_implemented by default), query_icon (DWORD hints, int
// cx, int cy) -> HICON.
template <class T, class I = ui::IInformation>
class IInformationImpl : public I {
public:
    HRESULT QueryName(DWORD kind, WCHAR* buffer, UINT length) override {
        if (!buffer)
            return E_POINTER;
        return com::guarded([&] {
            const bool alternative = (kind & 0x80000000u) != 0;
            switch (kind & 0xFFFF) {
            case 0:
                self().query_name(alternative, buffer, length);
                return;
            case 1:
                self().query_description(alternative, buffer, length);
                return;
            case 2:
                self().query_programmatic_name(alternative, buffer, length);
                return;
            default:
                throw not_expected{};
            }
        });
    }

    HRESULT QueryIcon(DWORD flags, int cx, int cy, HICON* icon) override {
        if (!icon)
            return E_POINTER;
        return com::guarded([&] {
            if (flags & 1)
                throw not_implemented{};
            *icon = self().query_icon(flags & 0x30, cx, cy);
        });
    }

    void query_name(bool, WCHAR*, UINT) { throw not_implemented{}; }
    void query_description(bool, WCHAR*, UINT) { throw not_implemented{}; }
    void query_programmatic_name(bool, WCHAR*, UINT) { throw not_implemented{}; }
    HICON query_icon(DWORD, int, int) { throw not_implemented{}; }

    // The string id of the deliverable's own resources; win32::error when none is loaded.
    static void load_string(UINT id, WCHAR* buffer, UINT length) {
        if (LoadStringW(krx::platform::this_module(), id, buffer, static_cast<int>(length)) == 0)
            throw win32::error(GetLastError());
    }
    // The icon id at cx x cy, shared (never destroyed by the caller); win32::error when there is none.
    static HICON load_icon(UINT id, int cx, int cy) {
        HANDLE icon =
            LoadImageW(krx::platform::this_module(), MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, LR_SHARED);
        if (!icon)
            throw win32::error(GetLastError());
        return static_cast<HICON>(icon);
    }

private:
    T& self() { return static_cast<T&>(*this); }
};

namespace panekit::templates_detail {

template <class T, class R>
class filter_information : public IInformationImpl<T> {
public:
    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        load(alternative ? R::long_name : R::name, buffer, length);
    }
    void query_description(bool alternative, WCHAR* buffer, UINT length) {
        load(alternative ? R::long_description : R::description, buffer, length);
    }
    void query_programmatic_name(bool, WCHAR* buffer, UINT length) { load(R::type_name, buffer, length); }
    HICON query_icon(DWORD, int cx, int cy) { return IInformationImpl<T>::load_icon(R::icon, cx, cy); }

private:
    // A buffer of no characters cannot hold the terminator.
    static void load(UINT id, WCHAR* buffer, UINT length) {
        if (length == 0)
            com::raise(E_INVALIDARG, nullptr);
        IInformationImpl<T>::load_string(id, buffer, length);
    }
};

} // namespace panekit::templates_detail

// The class UI of an event filter: it only names and shows the filter (ui::IInformation). R, a class of the
// plug-in's own, names the ids of its resources: static constexpr UINT name, long_name, description,
// long_description (the alternative wordings; a plug-in with one gives the same ids), type_name and icon.
template <class R>
class CFilterClassUI : public CComObjectRootEx<CComSingleThreadModel>,
                       public CClassUI<CFilterClassUI<R>>,
                       public panekit::templates_detail::filter_information<CFilterClassUI<R>, R> {
public:
    BEGIN_COM_MAP(CFilterClassUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
};

// The instance UI of every filter object: the class UI's faces; it asks nothing of the object and keeps
// nothing of it.
template <class R>
class CFilterInstanceUI : public CComObjectRootEx<CComSingleThreadModel>,
                          public CInstanceUI<CFilterInstanceUI<R>>,
                          public panekit::templates_detail::filter_information<CFilterInstanceUI<R>, R> {
public:
    BEGIN_COM_MAP(CFilterInstanceUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    HRESULT bind(IUnknown*) { return S_OK; }
};
