// The modal property sheet of a server object: pages from its properties object, caption and icon from
// its instance UI, edits applied on OK and Apply when the properties object reports them.
#include <panekit/panekit.h>
#include <panekit/uihost_shared.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <krx/platform/this_module.h>
#include <win/aclui.h>
#include <win/error.h>
#include <win/prsht.h>
#include <win/winuser.h>

#include <array>
#include <new>

namespace {

using krx::com::com_ptr;

constexpr UINT max_pages = 32;
constexpr UINT caption_length = 260;

// What a gathering step answers: E_OUTOFMEMORY as it is, any other failure E_UNEXPECTED.
HRESULT gathering_failure(HRESULT hr) {
    return hr == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_UNEXPECTED;
}

struct property_sheet {
    std::array<HPROPSHEETPAGE, max_pages> pages{};
    UINT page_count = 0;
    std::array<WCHAR, caption_length> caption{};
    HICON icon = nullptr;
    HWND owner_window = nullptr;
    com_ptr<ui::IInformation> information;
    com_ptr<ui::ICreateObjectProperties> creator;
    com_ptr<ui::IObjectProperties> properties;
    property_sheet* outer = nullptr; // the sheet this one opened over, on the same thread

    ~property_sheet() {
        destroy_pages();
        if (icon)
            DestroyIcon(icon);
    }

    void destroy_pages() {
        for (UINT i = 0; i < page_count; ++i)
            DestroyPropertySheetPage(pages[i]);
        page_count = 0;
    }

    HRESULT gather(ui::IWindow* owner, IUnknown* object);
    HRESULT show();
    void button_pressed(HWND sheet);
};

// The sheet callback carries no context: each thread's open sheets, innermost first.
thread_local property_sheet* current_sheet = nullptr;

int CALLBACK sheet_callback(HWND sheet, UINT message, LPARAM lParam) {
    if (message == PSCB_BUTTONPRESSED && (lParam == PSBTN_OK || lParam == PSBTN_APPLYNOW) && current_sheet)
        current_sheet->button_pressed(sheet);
    return 0;
}

HRESULT property_sheet::gather(ui::IWindow* owner, IUnknown* object) {
    if (owner->GetWindow(&owner_window) != S_OK)
        return E_UNEXPECTED;

    HRESULT hr = QueryInstanceUI(object, ui::IID_IInformation, information.put_void());
    if (hr == S_OK) {
        hr = information->QueryName(0, caption.data(), caption_length);
        if (hr != S_OK && hr != S_FALSE)
            return gathering_failure(hr);
        caption.back() = 0;
        hr = information->QueryIcon(0x20, 16, 16, &icon);
        if (hr != S_OK && hr != S_FALSE)
            return gathering_failure(hr);
    } else if (hr != E_NOINTERFACE) {
        return gathering_failure(hr);
    }

    hr = QueryInstanceUI(object, ui::IID_ICreateObjectProperties, creator.put_void());
    if (hr == S_OK) {
        hr = creator->CreateObjectProperties(nullptr, nullptr, properties.put());
        if (hr != S_OK || !properties)
            return gathering_failure(hr);
        hr = properties->Revert();
        if (hr != S_OK)
            return gathering_failure(hr);
    } else if (hr == E_NOINTERFACE) {
        // An object that is its own properties object is shown as it stands.
        hr = object->QueryInterface(ui::IID_IObjectProperties, properties.put_void());
        if (hr != S_OK && hr != E_NOINTERFACE)
            return gathering_failure(hr);
        if (hr != S_OK)
            properties = nullptr;
    } else {
        return gathering_failure(hr);
    }

    if (properties) {
        UINT capacity = max_pages - page_count;
        hr = properties->GetPages(&capacity, pages.data() + page_count);
        if (hr != S_OK && hr != S_FALSE)
            return gathering_failure(hr);
        page_count += capacity <= max_pages - page_count ? capacity : max_pages - page_count;
    }

    IUnknown* related = nullptr;
    hr = object->QueryInterface(IID_IRelated, reinterpret_cast<void**>(&related));
    if (SUCCEEDED(hr)) {
        if (related)
            related->Release();
    } else if (hr != E_NOINTERFACE) {
        destroy_pages();
        return gathering_failure(hr);
    }

    // An instance UI that answers ISecurityInformation adds the permissions editor as the last page.
    com_ptr<ISecurityInformation> security;
    if (page_count < max_pages &&
        QueryInstanceUI(object, IID_ISecurityInformation, security.put_void()) == S_OK && security)
        if (HPROPSHEETPAGE page = CreateSecurityPage(security.get()))
            pages[page_count++] = page;
    return S_OK;
}

HRESULT property_sheet::show() {
    if (page_count == 0)
        return E_NOINTERFACE;
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_USECALLBACK | (icon ? PSH_USEHICON : 0);
    header.hwndParent = owner_window;
    header.hInstance = krx::platform::this_module();
    header.hIcon = icon;
    header.pszCaption = caption.data();
    header.nPages = page_count;
    header.nStartPage = 0;
    header.phpage = pages.data();
    header.pfnCallback = sheet_callback;
    // The sheet owns the pages from here on, whatever it answers.
    page_count = 0;
    outer = current_sheet;
    current_sheet = this;
    const INT_PTR answer = PropertySheetW(&header);
    current_sheet = outer;
    if (answer < 0)
        return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

void property_sheet::button_pressed(HWND sheet) {
    if (!properties || properties->IsDirty() != S_OK)
        return;
    try {
        com::check(properties->Apply());
    } catch (const ::error& e) {
        WCHAR text[1024];
        e.describe(text, 1024);
        MessageBoxW(sheet, text, u"Apply Failed", MB_ICONERROR);
    } catch (const std::bad_alloc&) {
        MessageBoxW(sheet, u"Not enough memory.", u"Apply Failed", MB_ICONERROR);
    }
}

} // namespace

KRX_PANEKIT_API HRESULT ProxyPropertySheet(ui::IWindow* owner, IUnknown*, IUnknown* object) {
    if (!owner || !object)
        return E_POINTER;
    try {
        property_sheet sheet;
        HRESULT hr = sheet.gather(owner, object);
        if (FAILED(hr))
            return hr;
        return sheet.show();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

KRX_PANEKIT_API HRESULT ObjectPropertySheet(ui::IWindow* owner, IUnknown* object) {
    return ProxyPropertySheet(owner, nullptr, object);
}
