// Sample.ui: the UI plug-in of the sample module's class (source/modulekit/sample). Every instance gets a
// name, an icon, one status column and one command; the class UI names the class; one event kind has a
// text renderer. See README.md for starting a plug-in of your own.
#include <Sample/sample.h> // the sample module's class id, CLSID_SampleService
#include <panekit/panekit.h>
#include <panekit/plugin.h>

#include <krx/platform/this_module.h>
#include <win/atlcom.h>
#include <win/winuser.h>

#include <algorithm>
#include <string>

namespace {

// The kind of the sample's events: a payload of text.
constexpr GUID KIND_SampleEvent = {
    0x2C4D7E19, 0x5B3A, 0x4F8E, {0xA1, 0x66, 0x3E, 0x90, 0x0D, 0x5F, 0x21, 0x7A}};

// The ids of sample.krc.
constexpr UINT IDS_NAME = 1, IDS_CLASS_NAME = 2, IDS_COLUMN = 3, IDS_COLUMN_TEXT = 4, IDS_COMMAND = 5;
constexpr UINT IDI_SAMPLE = 100;

HRESULT load_text(UINT id, WCHAR* buffer, ULONG length) {
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    if (LoadStringW(krx::platform::this_module(), id, buffer, static_cast<int>(length)) == 0)
        buffer[0] = 0;
    return S_OK;
}

// Name and icon, of an instance or of the class.
class information : public CComObjectRootEx<CComSingleThreadModel>, public ui::IInformation {
public:
    BEGIN_COM_MAP(information)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    UINT name_id = IDS_NAME;

    HRESULT QueryName(DWORD kind, LPWSTR buffer, UINT length) override {
        // One text for the display name, the description and the programmatic name.
        if ((kind & 0xFFFF) > 2)
            return E_UNEXPECTED;
        return load_text(name_id, buffer, length);
    }
    HRESULT QueryIcon(DWORD flags, int cx, int cy, HICON* icon) override {
        if (!icon)
            return E_POINTER;
        *icon = nullptr;
        if (flags & 1)
            return E_NOTIMPL;
        *icon = static_cast<HICON>(LoadImageW(krx::platform::this_module(), MAKEINTRESOURCEW(IDI_SAMPLE),
                                              IMAGE_ICON, cx, cy, LR_SHARED));
        return *icon ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
};

// An instance's UI: its name and icon, one column and one command.
class instance_part : public information, public ui::IItemStatus, public ui::IMenu2 {
public:
    BEGIN_COM_MAP(instance_part)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    HRESULT GetStatus(LONG* status) override {
        if (!status)
            return E_POINTER;
        *status = 0;
        return S_FALSE;
    }
    HRESULT GetColumnCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetColumnName(ULONG column, LPWSTR buffer, ULONG length) override {
        return column == 0 ? load_text(IDS_COLUMN, buffer, length) : E_UNEXPECTED;
    }
    HRESULT GetColumnText(ULONG column, LPWSTR buffer, ULONG length) override {
        return column == 0 ? load_text(IDS_COLUMN_TEXT, buffer, length) : E_UNEXPECTED;
    }
    HRESULT GetColumnValue(ULONG column, LONG* value) override {
        if (column != 0)
            return E_UNEXPECTED;
        if (!value)
            return E_POINTER;
        *value = 0;
        return S_FALSE;
    }

    // One command, offered for the selected object itself.
    HRESULT QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT idFirst,
                      UINT idLast) override {
        if (!context || !position)
            return E_POINTER;
        if (context->kind != MENU_KIND_OBJECT)
            return (context->kind == MENU_KIND_CONTEXT || context->kind >= MENU_KIND_EXTRA_FIRST)
                       ? S_OK
                       : E_UNEXPECTED;
        if (idFirst >= idLast)
            return S_OK;
        WCHAR text[64];
        load_text(IDS_COMMAND, text, 64);
        if (!InsertMenuW(menu, *position, MF_BYPOSITION | MF_STRING, idFirst, text))
            return HRESULT_FROM_WIN32(GetLastError());
        ++*position;
        return S_OK;
    }
    HRESULT ExecuteCommand(const MENUCONTEXT* context, UINT offset) override {
        if (!context)
            return E_POINTER;
        if (context->kind != MENU_KIND_OBJECT || offset != 0)
            return E_UNEXPECTED;
        MessageBoxW(nullptr, u"Hello from the sample service.", u"Sample", MB_OK);
        return S_OK;
    }
};

HRESULT class_ui(REFIID riid, void** result) {
    CComObject<information>* object = nullptr;
    HRESULT hr = CComObject<information>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    object->name_id = IDS_CLASS_NAME;
    object->AddRef();
    hr = object->QueryInterface(riid, result);
    object->Release();
    return hr;
}

HRESULT instance_ui(IUnknown*, IUnknown* outer, IUnknown** inner) {
    if (!inner)
        return E_POINTER;
    CComAggObject<instance_part>* object = nullptr;
    HRESULT hr = CComAggObject<instance_part>::CreateInstance(outer, &object);
    if (FAILED(hr))
        return hr;
    object->AddRef();
    *inner = object;
    return S_OK;
}

// "Sample event: " and the payload as text (UTF-16, not terminated).
HRESULT render_text(const GUID*, ULONG size, const BYTE* data, WCHAR* buffer, ULONG length) {
    if (!buffer || (size && !data))
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    std::u16string text = u"Sample event: ";
    text.append(reinterpret_cast<const char16_t*>(data), size / sizeof(char16_t));
    std::size_t n = std::min<std::size_t>(text.size(), length - 1);
    text.copy(buffer, n);
    buffer[n] = 0;
    return S_OK;
}

const panekit::class_row classes[] = {{&CLSID_SampleService, class_ui, instance_ui}};
const panekit::event_row events[] = {{&KIND_SampleEvent, nullptr, render_text, nullptr, u"Sample Event"}};

} // namespace

KRX_UI_PLUGIN_ENTRY_POINTS(classes, panekit::no_rows<panekit::category_row>, events)
