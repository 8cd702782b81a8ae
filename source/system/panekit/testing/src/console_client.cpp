/*
 * Takes a console program from COM start-up to a bound service, and turns property sheets and
 * menus into results or text it can print. start_console_thread has to run first, since the other
 * steps use COM on the calling thread; bind_service then gives the object that services_of
 * queries. A failure in bind_service or menu_items is thrown as a step_failure with the step and
 * its HRESULT.
 */
#include <panekit/testing/console_client.h>

#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/prsht.h>
#include <win/text.h>
#include <win/winuser.h>

#include <string>

namespace panekit::testing {

void start_console_thread(bool bind_thread) {
    krx::testing::check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (bind_thread)
        krx::testing::check("bind_thread", krx::remoting::bind_thread());
}

krx::com::com_ptr<IObjectService> bind_service(const char* name) {
    krx::com::com_ptr<IObjectService> service;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(krx::platform::to_utf16(name), service, &step); FAILED(hr))
        throw krx::testing::step_failure{step, hr};
    return service;
}

krx::com::com_ptr<IServiceProvider> services_of(IObjectService& service) {
    krx::com::com_ptr<IServiceProvider> services;
    krx::testing::check("QueryInterface IServiceProvider",
                        service.QueryInterface(IID_IServiceProvider, services.put_void()));
    return services;
}

INT_PTR show_pages(ui::IObjectProperties& properties, const char16_t* caption) {
    HPROPSHEETPAGE pages[8] = {};
    UINT count = 8;
    // count goes in as the room in pages and comes back as the number of pages made, so the sheet
    // gets only handles that were filled.
    krx::testing::check("GetPages", properties.GetPages(&count, pages));
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.pszCaption = caption;
    header.nPages = count;
    header.phpage = pages;
    // dwFlags is left at zero, so the sheet reads handles from phpage and is modal: the call
    // returns once it is closed.
    return PropertySheetW(&header);
}

std::string printable(std::u16string_view text, bool tabs) {
    std::string out;
    for (char c : krx::platform::to_utf8(text)) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t' && tabs)
            out += "\\t";
        else
            out += c;
    }
    return out;
}

std::vector<menu_item> menu_items(ui::IMenu2& menu, const MENUCONTEXT& context, UINT first_id,
                                  bool mark_checked) {
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    if (HRESULT hr = menu.QueryMenu(&context, popup, &position, first_id, first_id + 100); FAILED(hr)) {
        DestroyMenu(popup);
        throw krx::testing::step_failure{"QueryMenu", hr};
    }
    std::vector<menu_item> items;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        WCHAR text[64] = {};
        GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        const UINT id = GetMenuItemID(popup, i);
        const bool checked =
            mark_checked && (GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0;
        // Id 0 is taken for a separator, so first_id has to be above 0. With mark_checked, a
        // checked "Open" gives "Open*".
        items.push_back({id == 0 ? std::string("-") : printable(text) + (checked ? "*" : ""), id});
    }
    DestroyMenu(popup);
    return items;
}

} // namespace panekit::testing
