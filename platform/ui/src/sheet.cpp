// Property sheets: the pages' protocol over the backend's tabs and buttons.
#include "window_table.h"

#include <krx/ui/backend.h>
#include <win/error.h>
#include <win/prsht.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using krx::ui::detail::window_kind;

struct PROPSHEETPAGE_HANDLE__ {
    PROPSHEETPAGEW record;
};

namespace {

struct Sheet {
    HWND window = nullptr;
    PROPSHEETHEADERW header{};
    std::vector<HPROPSHEETPAGE> pages;
    std::vector<HWND> windows;
    int current = -1;
    bool ended = false;
    bool applied = false;
    bool changed = false;
    DWORD buttons = 0;
};

// Sheets run on their thread only.
std::map<HWND, Sheet*>& sheets() {
    thread_local std::map<HWND, Sheet*> open;
    return open;
}

Sheet* find(HWND sheet) {
    auto it = sheets().find(sheet);
    return it == sheets().end() ? nullptr : it->second;
}

LRESULT notify(Sheet& s, int index, UINT code, LPARAM lParam = 0) {
    HWND page = s.windows[static_cast<std::size_t>(index)];
    if (!page)
        return 0;
    PSHNOTIFY n{{s.window, 0, code}, lParam};
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

void tell_callback(Sheet& s, UINT message, LPARAM lParam) {
    if ((s.header.dwFlags & PSH_USECALLBACK) && s.header.pfnCallback)
        s.header.pfnCallback(s.window, message, lParam);
}

// Makes a page's dialog on its first showing; false when its callback or its template refuses.
bool make_page(Sheet& s, int index) {
    auto i = static_cast<std::size_t>(index);
    if (s.windows[i])
        return true;
    PROPSHEETPAGEW& record = s.pages[i]->record;
    if ((record.dwFlags & PSP_USECALLBACK) && record.pfnCallback &&
        !record.pfnCallback(nullptr, PSPCB_CREATE, &record))
        return false;
    const krx::ui::dialog_template* layout =
        (record.dwFlags & PSP_DLGINDIRECT)
            ? record.pResource
            : krx::ui::detail::find_template(record.hInstance, record.pszTemplate);
    if (!layout)
        return false;
    HWND page = krx::ui::detail::make_dialog(record.hInstance, *layout, s.window, record.pfnDlgProc,
                                             reinterpret_cast<LPARAM>(&record));
    s.windows[i] = page;
    return page != nullptr;
}

void end(Sheet& s) {
    s.ended = true;
    if (auto* b = krx::ui::current_backend())
        b->end_sheet(s.window);
}

LRESULT CALLBACK sheet_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Sheet* s = find(window);
    if (!s)
        return 0;
    switch (message) {
    case PSM_CHANGED:
        s->changed = true;
        break;
    case PSM_UNCHANGED:
        s->changed = false;
        break;
    case PSM_SETWIZBUTTONS:
        s->buttons = static_cast<DWORD>(lParam);
        break;
    case PSM_SETCURSEL:
        return krx::ui::select_page(window, static_cast<int>(wParam));
    case PSM_PRESSBUTTON:
        return krx::ui::press_button(window, static_cast<int>(wParam));
    case PSM_GETCURRENTPAGEHWND:
        return s->current >= 0 ? reinterpret_cast<LRESULT>(s->windows[static_cast<std::size_t>(s->current)])
                               : 0;
    default:
        break;
    }
    auto* b = krx::ui::current_backend();
    return b ? b->control_message(window, message, wParam, lParam) : 0;
}

} // namespace

HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page) {
    if (!page || page->dwSize < sizeof(PROPSHEETPAGEW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* handle = new PROPSHEETPAGE_HANDLE__{*page};
    if ((page->dwFlags & PSP_USECALLBACK) && page->pfnCallback)
        page->pfnCallback(nullptr, PSPCB_ADDREF, &handle->record);
    return handle;
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!page)
        return FALSE;
    if ((page->record.dwFlags & PSP_USECALLBACK) && page->record.pfnCallback)
        page->record.pfnCallback(nullptr, PSPCB_RELEASE, &page->record);
    delete page;
    return TRUE;
}

INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header) {
    auto* b = krx::ui::current_backend();
    if (!header || !b || header->nPages == 0) {
        SetLastError(b ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
        if (header && !(header->dwFlags & PSH_PROPSHEETPAGE))
            for (UINT i = 0; i < header->nPages; ++i)
                DestroyPropertySheetPage(header->phpage[i]);
        return -1;
    }
    Sheet s;
    s.header = *header;
    for (UINT i = 0; i < header->nPages; ++i)
        s.pages.push_back((header->dwFlags & PSH_PROPSHEETPAGE) ? CreatePropertySheetPageW(&header->ppsp[i])
                                                                : header->phpage[i]);
    s.windows.assign(s.pages.size(), nullptr);
    s.window = krx::ui::detail::make_window(window_kind::dialog, sheet_procedure, header->hInstance,
                                            header->hwndParent, 0, 0, WS_POPUP);
    sheets()[s.window] = &s;
    tell_callback(s, PSCB_INITIALIZED, 0);
    UINT start = header->nStartPage < header->nPages ? header->nStartPage : 0;
    krx::ui::select_page(s.window, static_cast<int>(start));
    b->run_sheet(s.window, s.header);
    for (HWND page : s.windows)
        if (page)
            DestroyWindow(page);
    for (HPROPSHEETPAGE page : s.pages)
        DestroyPropertySheetPage(page);
    sheets().erase(s.window);
    DestroyWindow(s.window);
    return s.applied ? 1 : 0;
}

namespace krx::ui {

bool select_page(HWND sheet, int index) {
    Sheet* s = find(sheet);
    if (!s || s->ended || index < 0 || static_cast<std::size_t>(index) >= s->pages.size())
        return false;
    if (index == s->current)
        return true;
    if (s->current >= 0 && notify(*s, s->current, PSN_KILLACTIVE))
        return false;
    if (!make_page(*s, index))
        return false;
    if (notify(*s, index, PSN_SETACTIVE) == -1)
        return false;
    if (s->current >= 0)
        ShowWindow(s->windows[static_cast<std::size_t>(s->current)], SW_HIDE);
    s->current = index;
    ShowWindow(s->windows[static_cast<std::size_t>(index)], SW_SHOW);
    return true;
}

bool press_button(HWND sheet, int button) {
    Sheet* s = find(sheet);
    if (!s || s->ended)
        return false;
    switch (button) {
    case PSBTN_OK:
    case PSBTN_APPLYNOW: {
        if (s->current >= 0 && notify(*s, s->current, PSN_KILLACTIVE))
            return false;
        for (std::size_t i = 0; i < s->windows.size(); ++i) {
            LRESULT r = notify(*s, static_cast<int>(i), PSN_APPLY, button == PSBTN_OK);
            if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
                if (r == PSNRET_INVALID)
                    select_page(sheet, static_cast<int>(i));
                return false;
            }
        }
        s->applied = true;
        s->changed = false;
        tell_callback(*s, PSCB_BUTTONPRESSED, button);
        if (button == PSBTN_OK)
            end(*s);
        return true;
    }
    case PSBTN_CANCEL:
        if (s->current >= 0 && notify(*s, s->current, PSN_QUERYCANCEL))
            return false;
        for (std::size_t i = 0; i < s->windows.size(); ++i)
            notify(*s, static_cast<int>(i), PSN_RESET);
        tell_callback(*s, PSCB_BUTTONPRESSED, button);
        end(*s);
        return true;
    case PSBTN_NEXT:
    case PSBTN_BACK: {
        if (s->current < 0 || notify(*s, s->current, button == PSBTN_NEXT ? PSN_WIZNEXT : PSN_WIZBACK) == -1)
            return false;
        return select_page(sheet, s->current + (button == PSBTN_NEXT ? 1 : -1));
    }
    case PSBTN_FINISH:
        if (s->current < 0 || notify(*s, s->current, PSN_WIZFINISH))
            return false;
        s->applied = true;
        tell_callback(*s, PSCB_BUTTONPRESSED, button);
        end(*s);
        return true;
    default:
        return false;
    }
}

HWND sheet_page(HWND sheet, int index) {
    Sheet* s = find(sheet);
    return s && index >= 0 && static_cast<std::size_t>(index) < s->windows.size()
               ? s->windows[static_cast<std::size_t>(index)]
               : nullptr;
}

std::u16string page_title(HWND sheet, int index) {
    Sheet* s = find(sheet);
    if (!s || index < 0 || static_cast<std::size_t>(index) >= s->pages.size())
        return {};
    const PROPSHEETPAGEW& record = s->pages[static_cast<std::size_t>(index)]->record;
    if ((record.dwFlags & PSP_USETITLE) && record.pszTitle)
        return record.pszTitle;
    const krx::ui::dialog_template* layout =
        (record.dwFlags & PSP_DLGINDIRECT)
            ? record.pResource
            : krx::ui::detail::find_template(record.hInstance, record.pszTemplate);
    return layout && layout->caption ? std::u16string(layout->caption) : std::u16string();
}

int current_page(HWND sheet) {
    Sheet* s = find(sheet);
    return s ? s->current : -1;
}

int page_count(HWND sheet) {
    Sheet* s = find(sheet);
    return s ? static_cast<int>(s->pages.size()) : 0;
}

DWORD wizard_buttons(HWND sheet) {
    Sheet* s = find(sheet);
    return s ? s->buttons : 0;
}

bool sheet_changed(HWND sheet) {
    Sheet* s = find(sheet);
    return s && s->changed;
}

} // namespace krx::ui
