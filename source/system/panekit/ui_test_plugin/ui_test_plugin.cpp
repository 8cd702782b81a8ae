// UiTestPlugin: the UI of UiTestTree's objects (test tree only). Every item and folder is named by its
// moniker's name ("uitest:<name>" without the prefix), the service object "ui-test"; each has an icon, the
// column "Kind" ("item", "folder" or "tree") and the command "Refresh". An object with a security
// descriptor (ISecureObject2, the items) has its permissions (ISecurityInformation: "Full Control",
// "Read" and "Write"); an object with an alarm count (the items) has properties of two pages, "General"
// (its name and kind) and "Alarms" (the count, written through its IAlarmStatusEvents on Apply). The
// folder's command "Select Object..." opens the select dialog over its objects and names the one chosen in
// "Object Selected"; the service object's "Insert Object..." runs the insert wizard for the item and folder
// classes (their category, CATID_UiTestObjects) and names the class chosen in "Object Type Chosen". The three
// classes have a class UI with a name and the icon; one event kind is rendered as text only. Managed subnets
// get the same class row (kind "subnet"), so that the host adds the plug-ins' subnet parts in the UI tests.
// The item "gamma" has one view, the parameter view over its alarm count ("Alarm Count" in "Alarms"),
// read through IAlarmStatus and applied through the item's IAlarmStatusEvents.
#include <panekit/config/configuration.h>
#include <panekit/dialogs.h>
#include <panekit/panekit.h>
#include <panekit/plugin.h>
#include <panekit/testing/test_plugin_ids.h>
#include <panekit/testing/ui_test_tree.h>
#include <panekit/templates.h>

#include <krx-ctrls/krx_ctrls.h>
#include <krx/com/ptr.h>
#include <krx/platform/this_module.h>
#include <system/krx.h>
#include <win/aclui.h>
#include <win/atlcom.h>
#include <win/error.h>
#include <win/message.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/winuser.h>

#include <Network/network_shared.h>
#include <modulekit/service_contract.h>

#include <foundation/integer.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using namespace panekit_test;

// Of ui_test_plugin.krc.
constexpr UINT IDI_TREE = 100;
constexpr UINT IDD_GENERAL = 200;
constexpr int IDC_NAME = 201;
constexpr int IDC_KIND = 202;
constexpr UINT IDD_ALARMS = 210;
constexpr int IDC_ALARMS = 211;

HRESULT write(const std::u16string& text, WCHAR* buffer, ULONG length) {
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    std::size_t n = std::min<std::size_t>(text.size(), length - 1);
    text.copy(buffer, n);
    buffer[n] = 0;
    return S_OK;
}

// The name in the object's moniker, without "uitest:".
std::u16string name_of(IUnknown* object) {
    com_ptr<IMonikerSource> source;
    com_ptr<IMoniker> moniker;
    if (!object || FAILED(object->QueryInterface(IID_IMonikerSource, source.put_void())) ||
        FAILED(source->GetMoniker(moniker.put())))
        return u"(unnamed)";
    com_ptr<IBindCtx> context;
    CreateBindCtx(0, context.put());
    LPOLESTR text = nullptr;
    if (FAILED(moniker->GetDisplayName(context.get(), nullptr, &text)) || !text)
        return u"(unnamed)";
    std::u16string name(text);
    CoTaskMemFree(text);
    return name.rfind(u"uitest:", 0) == 0 ? name.substr(7) : name;
}

// The edited copy of an item's settings: its alarm count, read through IAlarmStatus and written through
// the item's own IAlarmStatusEvents (the server refuses a negative count with its text).
class item_properties : public CComObjectRootEx<CComSingleThreadModel>,
                        public CBaseProperties<item_properties, IAlarmStatus> {
public:
    BEGIN_COM_MAP(item_properties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    std::u16string name;
    std::u16string kind;
    integer<LONG> alarms{0};

    void load() { com::check(server()->GetAlarmCount(&alarms.value)); }
    void save() {
        com_ptr<IAlarmStatusEvents> steering;
        com::check(server()->QueryInterface(IID_IAlarmStatusEvents, steering.put_void()));
        com::check(steering->AlarmCountChanged(nullptr, alarms.value));
    }
    UINT page_count() { return 2; }
    HPROPSHEETPAGE create_page(UINT index);
};

template <class T, class TProperties>
class general_page : public CBasePropertyPage<T, TProperties, IDD_GENERAL> {
public:
    using CBasePropertyPage<T, TProperties, IDD_GENERAL>::CBasePropertyPage;
    void load_controls() {
        SetDlgItemTextW(this->m_hWnd, IDC_NAME, this->owner()->name.c_str());
        SetDlgItemTextW(this->m_hWnd, IDC_KIND, this->owner()->kind.c_str());
    }
};

template <class T, class TProperties>
class alarms_page : public CBasePropertyPage<T, TProperties, IDD_ALARMS> {
public:
    using CBasePropertyPage<T, TProperties, IDD_ALARMS>::CBasePropertyPage;
    void load_controls() { this->put(IDC_ALARMS, this->owner()->alarms); }
    void save_controls() { this->take(IDC_ALARMS, this->owner()->alarms); }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE)
            this->set_modified();
        return false;
    }
};

HPROPSHEETPAGE item_properties::create_page(UINT index) {
    return index == 0 ? CSimplePage<item_properties, general_page>::create(this)
                      : CSimplePage<item_properties, alarms_page>::create(this);
}

// The parameter block of the alarm count: one section, its presence byte and the signed 32-bit count.
namespace count_block {

namespace layout = tarnwick::parameters;

constexpr layout::field_layout fields[] = {{0, 1, 4, "AlarmCount", layout::field_kind::signed_integer}};
constexpr layout::section_layout sections[] = {{u"::alarms", 0, 5, 1, fields}};
constexpr layout::record_layout record{5, sections};
static_assert(layout::layout_is_sound(record, 0));

struct block {
    static constexpr const layout::record_layout& layout = record;
    std::uint8_t bytes[5] = {};
};

constexpr layout::field_id count{0, 0};
constexpr ui::config::row_description rows[] = {
    {u"Alarm Count", count, true, ui::config::text_row<integer<LONG>, std::int32_t>}};
constexpr ui::config::group_description groups[] = {{u"Alarms", rows}};
constexpr layout::field_id sendable[] = {count};
constexpr ui::config::block_description description{record, groups, sendable, {}};

} // namespace count_block

// The item's alarm count as that block: read through its IAlarmStatus, written through its own
// IAlarmStatusEvents, whose refusal (a negative count) comes back with the server's text.
class alarm_count_access : public CComObjectRootEx<CComSingleThreadModel>, public IDeviceParameterAccess {
public:
    BEGIN_COM_MAP(alarm_count_access)
    COM_INTERFACE_ENTRY(IDeviceParameterAccess)
    END_COM_MAP()

    com_ptr<IUnknown> object;

    HRESULT GetDeviceParameters(BYTE* data, ULONG size) override {
        if (!data)
            return E_POINTER;
        if (size != sizeof(count_block::block::bytes))
            return E_INVALIDARG;
        com_ptr<IAlarmStatus> status;
        LONG count = 0;
        if (HRESULT hr = object->QueryInterface(IID_IAlarmStatus, status.put_void()); FAILED(hr))
            return hr;
        if (HRESULT hr = status->GetAlarmCount(&count); FAILED(hr))
            return hr;
        data[0] = 1;
        std::memcpy(data + 1, &count, sizeof count);
        return S_OK;
    }
    HRESULT ReadDeviceParameters(BYTE* data, ULONG size) override { return GetDeviceParameters(data, size); }
    // Sends the count when the changes hold it.
    HRESULT WriteDeviceParameters(BYTE* data, ULONG size) override {
        if (!data)
            return E_POINTER;
        if (size != sizeof(count_block::block::bytes))
            return E_INVALIDARG;
        if (!(data[0] & 1))
            return S_OK;
        LONG count = 0;
        std::memcpy(&count, data + 1, sizeof count);
        com_ptr<IAlarmStatusEvents> steering;
        if (HRESULT hr = object->QueryInterface(IID_IAlarmStatusEvents, steering.put_void()); FAILED(hr))
            return hr;
        return steering->AlarmCountChanged(nullptr, count);
    }
};

// The parameter view over the object's alarm count, not yet attached to a window.
HRESULT create_count_view(IUnknown* object, REFIID riid, void** view) {
    CComObject<alarm_count_access>* made = nullptr;
    if (FAILED(CComObject<alarm_count_access>::CreateInstance(&made)) || !made)
        return E_OUTOFMEMORY;
    com_ptr<IDeviceParameterAccess> access(made);
    made->object = com_ptr<IUnknown>(object);
    return com::guarded([&]() -> HRESULT {
        auto configuration =
            ui::config::make_configuration<count_block::block>(count_block::description, access.get());
        com_ptr<IParameterView> parameters;
        if (HRESULT hr = CoCreateInstance(CLSID_ParameterView, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IParameterView, parameters.put_void());
            FAILED(hr))
            return hr;
        if (HRESULT hr =
                parameters->SetConfiguration(static_cast<ui::config::IConfiguration*>(configuration.get()));
            FAILED(hr))
            return hr;
        return parameters->QueryInterface(riid, view);
    });
}

// The rights of the test objects' permissions.
constexpr ACCESS_MASK right_read = 0x1;
constexpr ACCESS_MASK right_write = 0x2;
constexpr ACCESS_MASK right_full = 0x1F01FF;
SI_ACCESS access_rows[] = {
    {nullptr, right_full, u"Full Control", SI_ACCESS_GENERAL},
    {nullptr, right_read, u"Read", SI_ACCESS_GENERAL},
    {nullptr, right_write, u"Write", SI_ACCESS_GENERAL},
};

class tree_part : public CComObjectRootEx<CComSingleThreadModel>,
                  public ui::IInformation,
                  public ui::IItemStatus,
                  public ui::IMenu2,
                  public ui::ICreateObjectProperties,
                  public IViewableImpl<tree_part>,
                  public ISecurityInformation {
public:
    BEGIN_COM_MAP(tree_part)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY_FUNC(ui::IID_ICreateObjectProperties, 0, properties_entry)
    COM_INTERFACE_ENTRY_FUNC(IID_ISecurityInformation, 0, security_entry)
    COM_INTERFACE_ENTRY_FUNC(ui::IID_IViewable, 0, viewable_entry)
    END_COM_MAP()

    com_ptr<IUnknown> m_object;
    const char16_t* m_kind = u"item";
    com_ptr<ISecureObject2> m_secure; // the object's descriptor, asked once the permissions are
    std::u16string m_name;            // for the permissions' title

    com_ptr<IAlarmStatus> m_alarms; // the object's alarm count, when it has one

    static HRESULT properties_entry(void* self, REFIID, void** result, DWORD_PTR) {
        auto* part = static_cast<tree_part*>(self);
        *result = nullptr;
        if (!part->m_alarms)
            return E_NOINTERFACE;
        *result = static_cast<ui::ICreateObjectProperties*>(part);
        part->GetUnknown()->AddRef();
        return S_OK;
    }

    HRESULT CreateObjectProperties(IUnknown*, IUnknown*, ui::IObjectProperties** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        CComObject<item_properties>* made = nullptr;
        HRESULT hr = CComObject<item_properties>::CreateInstance(&made);
        if (FAILED(hr))
            return hr;
        com_ptr<IUnknown> hold(made->GetUnknown());
        made->name = name_of(m_object.get());
        made->kind = m_kind;
        if (HRESULT hr = made->initialize(nullptr, nullptr, m_object.get()); FAILED(hr))
            return hr;
        return made->QueryInterface(ui::IID_IObjectProperties, reinterpret_cast<void**>(result));
    }

    static HRESULT security_entry(void* self, REFIID, void** result, DWORD_PTR) {
        auto* part = static_cast<tree_part*>(self);
        *result = nullptr;
        // Asked only here: a remote object's answer costs a round trip that most parts never need.
        if (!part->m_secure && part->m_object)
            part->m_object->QueryInterface(IID_ISecureObject2, part->m_secure.put_void());
        if (!part->m_secure)
            return E_NOINTERFACE;
        *result = static_cast<ISecurityInformation*>(part);
        part->GetUnknown()->AddRef();
        return S_OK;
    }

    // Only "gamma" has a view; its name is asked only here, as the permissions' descriptor is.
    static HRESULT viewable_entry(void* self, REFIID, void** result, DWORD_PTR) {
        auto* part = static_cast<tree_part*>(self);
        *result = nullptr;
        if (std::u16string_view(part->m_kind) != u"item" || !part->m_alarms)
            return E_NOINTERFACE;
        if (part->m_name.empty())
            part->m_name = name_of(part->m_object.get());
        if (part->m_name != u"gamma")
            return E_NOINTERFACE;
        *result = static_cast<ui::IViewable*>(part);
        part->GetUnknown()->AddRef();
        return S_OK;
    }
    ULONG view_count() { return 1; }
    HRESULT create_view(ULONG, REFIID riid, void** view) {
        return create_count_view(m_object.get(), riid, view);
    }

    // ---- ISecurityInformation over the object's ISecureObject2 ----

    HRESULT GetObjectInformation(PSI_OBJECT_INFO info) override {
        if (!info)
            return E_POINTER;
        *info = SI_OBJECT_INFO{};
        info->dwFlags = SI_EDIT_PERMS;
        info->hInstance = krx::platform::this_module();
        m_name = name_of(m_object.get());
        info->pszObjectName = m_name.data();
        return S_OK;
    }
    // The object's self-relative descriptor in a LocalAlloc block; an object without one yet gives an
    // empty descriptor (no DACL).
    HRESULT GetSecurity(SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR* result, BOOL by_default) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (by_default)
            return E_NOTIMPL;
        std::vector<BYTE> bytes(256);
        ULONG needed = 0;
        HRESULT hr = m_secure->GetSecurity(what, bytes.data(), static_cast<ULONG>(bytes.size()), &needed);
        if (hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) && needed > bytes.size()) {
            bytes.resize(needed);
            hr = m_secure->GetSecurity(what, bytes.data(), static_cast<ULONG>(bytes.size()), &needed);
        }
        if (FAILED(hr))
            return hr;
        if (needed > bytes.size())
            return E_UNEXPECTED;
        bytes.resize(needed);
        if (bytes.empty()) {
            SECURITY_DESCRIPTOR empty;
            InitializeSecurityDescriptor(&empty, SECURITY_DESCRIPTOR_REVISION);
            DWORD size = GetSecurityDescriptorLength(&empty);
            bytes.resize(size);
            if (!MakeSelfRelativeSD(&empty, bytes.data(), &size))
                return HRESULT_FROM_WIN32(GetLastError());
        } else if (!IsValidSecurityDescriptor(bytes.data())) {
            // What the server keeps is outside input: never handed on unchecked.
            return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        }
        void* copy = LocalAlloc(0, bytes.size());
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, bytes.data(), bytes.size());
        *result = copy;
        return S_OK;
    }
    // Writes the descriptor (either form) to the object in its self-relative form.
    HRESULT SetSecurity(SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor) override {
        if (!descriptor)
            return E_POINTER;
        if (!IsValidSecurityDescriptor(descriptor))
            return E_INVALIDARG;
        DWORD size = GetSecurityDescriptorLength(descriptor);
        std::vector<BYTE> bytes(size);
        if (static_cast<const SECURITY_DESCRIPTOR*>(descriptor)->Control & SE_SELF_RELATIVE)
            std::memcpy(bytes.data(), descriptor, size);
        else if (!MakeSelfRelativeSD(descriptor, bytes.data(), &size))
            return HRESULT_FROM_WIN32(GetLastError());
        return m_secure->SetSecurity(what, bytes.data(), static_cast<ULONG>(bytes.size()), 0);
    }
    HRESULT GetAccessRights(const GUID*, DWORD, PSI_ACCESS* access, ULONG* count,
                            ULONG* default_index) override {
        if (!access || !count || !default_index)
            return E_POINTER;
        *access = access_rows;
        *count = static_cast<ULONG>(std::size(access_rows));
        *default_index = 1;
        return S_OK;
    }
    HRESULT MapGeneric(const GUID*, UCHAR*, ACCESS_MASK*) override { return S_OK; }
    HRESULT GetInheritTypes(PSI_INHERIT_TYPE* types, ULONG* count) override {
        if (!types || !count)
            return E_POINTER;
        *types = nullptr;
        *count = 0;
        return S_OK;
    }
    HRESULT PropertySheetPageCallback(HWND, UINT, SI_PAGE_TYPE) override { return S_OK; }

    HRESULT QueryName(DWORD kind, LPWSTR buffer, UINT length) override {
        if ((kind & 0xFFFF) > 2)
            return E_UNEXPECTED;
        // The service object's moniker is the server's own name for it.
        if (std::u16string_view(m_kind) == u"tree")
            return write(u"ui-test", buffer, length);
        return write(name_of(m_object.get()), buffer, length);
    }
    HRESULT QueryIcon(DWORD flags, int cx, int cy, HICON* icon) override {
        if (!icon)
            return E_POINTER;
        *icon = nullptr;
        if (flags & 1)
            return E_NOTIMPL;
        *icon = static_cast<HICON>(LoadImageW(krx::platform::this_module(), MAKEINTRESOURCEW(IDI_TREE),
                                              IMAGE_ICON, cx, cy, LR_SHARED));
        return *icon ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }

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
        return column == 0 ? write(u"Kind", buffer, length) : E_UNEXPECTED;
    }
    HRESULT GetColumnText(ULONG column, LPWSTR buffer, ULONG length) override {
        return column == 0 ? write(m_kind, buffer, length) : E_UNEXPECTED;
    }
    HRESULT GetColumnValue(ULONG column, LONG* value) override {
        if (column != 0)
            return E_UNEXPECTED;
        if (!value)
            return E_POINTER;
        *value = 0;
        return S_FALSE;
    }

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
        if (!InsertMenuW(menu, *position, MF_BYPOSITION | MF_STRING, idFirst, u"Refresh"))
            return HRESULT_FROM_WIN32(GetLastError());
        ++*position;
        const WCHAR* second = is_folder() ? u"Select Object..." : is_tree() ? u"Insert Object..." : nullptr;
        if (second && idFirst + 1 < idLast) {
            if (!InsertMenuW(menu, *position, MF_BYPOSITION | MF_STRING, idFirst + 1, second))
                return HRESULT_FROM_WIN32(GetLastError());
            ++*position;
        }
        return S_OK;
    }
    HRESULT ExecuteCommand(const MENUCONTEXT* context, UINT offset) override {
        if (!context)
            return E_POINTER;
        if (context->kind != MENU_KIND_OBJECT)
            return E_UNEXPECTED;
        if (offset == 0)
            return S_OK;
        if (offset == 1 && is_folder())
            return select_object(context->owner);
        if (offset == 1 && is_tree())
            return insert_object(context->owner);
        return E_UNEXPECTED;
    }

    bool is_folder() const { return std::u16string_view(m_kind) == u"folder"; }
    bool is_tree() const { return std::u16string_view(m_kind) == u"tree"; }

    // The insert wizard over the server's categories manager (through the service's site) for the item
    // and folder classes; the class finished with is named in "Object Type Chosen".
    HRESULT insert_object(ui::IWindow* owner) {
        com_ptr<IServiceControl> control;
        com_ptr<IServiceSite> site;
        com_ptr<IServiceProvider> services;
        if (HRESULT hr = m_object->QueryInterface(IID_IServiceControl, control.put_void()); FAILED(hr))
            return hr;
        if (HRESULT hr = control->GetSite(site.put()); FAILED(hr) || !site)
            return FAILED(hr) ? hr : E_UNEXPECTED;
        if (HRESULT hr = site->GetObjectService(IID_IServiceProvider, services.put_void()); FAILED(hr))
            return hr;
        const INSERTWIZARDINFO info{owner, 0, nullptr, 0, &CATID_UiTestObjects, 1, services.get()};
        CLSID chosen{};
        const HRESULT hr = ObjectInsertWizard(&info, &chosen, nullptr);
        if (hr != S_OK)
            return FAILED(hr) ? hr : S_OK;
        com_ptr<ui::IInformation> information;
        WCHAR name[260] = {};
        if (SUCCEEDED(QueryClassUI(chosen, ui::IID_IInformation, information.put_void())) && information)
            information->QueryName(0, name, 260);
        HWND window = nullptr;
        if (owner)
            owner->GetWindow(&window);
        MessageBoxW(window, name, u"Object Type Chosen", MB_OK);
        return S_OK;
    }

    // The select dialog over the folder's objects; the one chosen is named in "Object Selected".
    HRESULT select_object(ui::IWindow* owner) {
        HWND window = nullptr;
        if (owner)
            if (HRESULT hr = owner->GetWindow(&window); FAILED(hr))
                return hr;
        SELECTOBJECTINFO info{m_object.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr};
        com_ptr<IUnknown> chosen;
        const HRESULT hr = SelectObjectDialog(window, &info, chosen.put());
        if (hr == S_OK && chosen)
            MessageBoxW(window, name_of(chosen.get()).c_str(), u"Object Selected", MB_OK);
        return FAILED(hr) ? hr : S_OK;
    }
};

template <const char16_t* const* Kind>
HRESULT instance_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    if (!inner)
        return E_POINTER;
    CComAggObject<tree_part>* made = nullptr;
    HRESULT hr = CComAggObject<tree_part>::CreateInstance(outer, &made);
    if (FAILED(hr))
        return hr;
    made->m_contained.m_object = object;
    made->m_contained.m_kind = *Kind;
    if (object)
        object->QueryInterface(IID_IAlarmStatus, made->m_contained.m_alarms.put_void());
    made->AddRef();
    *inner = made;
    return S_OK;
}

const char16_t* const item_kind = u"item";
const char16_t* const folder_kind = u"folder";
const char16_t* const tree_kind = u"tree";
const char16_t* const subnet_kind = u"subnet";

// The payload as text (UTF-16, not terminated).
HRESULT render_text(const GUID*, ULONG size, const BYTE* data, WCHAR* buffer, ULONG length) {
    if (size && !data)
        return E_POINTER;
    return write(std::u16string(reinterpret_cast<const char16_t*>(data), size / sizeof(char16_t)), buffer,
                 length);
}

// The class UI of items and folders: "UI test <kind>" (description "<kind> of the UI tests") and the
// tree icon.
class class_part : public CComObjectRootEx<CComSingleThreadModel>, public ui::IInformation {
public:
    BEGIN_COM_MAP(class_part)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    const char16_t* m_kind = u"item";

    HRESULT QueryName(DWORD kind, LPWSTR buffer, UINT length) override {
        switch (kind & 0xFFFF) {
        case 0:
            return write(std::u16string(u"UI test ") + m_kind, buffer, length);
        case 1:
            return write(std::u16string(m_kind) + u" of the UI tests", buffer, length);
        default:
            return E_UNEXPECTED;
        }
    }
    HRESULT QueryIcon(DWORD flags, int cx, int cy, HICON* icon) override {
        if (!icon)
            return E_POINTER;
        *icon = nullptr;
        if (flags & 1)
            return E_NOTIMPL;
        *icon = static_cast<HICON>(LoadImageW(krx::platform::this_module(), MAKEINTRESOURCEW(IDI_TREE),
                                              IMAGE_ICON, cx, cy, LR_SHARED));
        return *icon ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
};

template <const char16_t* const* Kind>
HRESULT class_ui(REFIID riid, void** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    CComObject<class_part>* made = nullptr;
    HRESULT hr = CComObject<class_part>::CreateInstance(&made);
    if (FAILED(hr))
        return hr;
    made->m_kind = *Kind;
    com_ptr<IUnknown> hold(made->GetUnknown());
    return made->QueryInterface(riid, result);
}

const panekit::class_row classes[] = {
    {&CLSID_UiTestItem, class_ui<&item_kind>, instance_ui<&item_kind>},
    {&CLSID_UiTestFolder, class_ui<&folder_kind>, instance_ui<&folder_kind>},
    {&CLSID_UiTestTree, class_ui<&tree_kind>, instance_ui<&tree_kind>},
    {&managed_subnet_class, class_ui<&subnet_kind>, instance_ui<&subnet_kind>},
};
const panekit::event_row events[] = {{&KIND_UiTestText, nullptr, render_text, nullptr, u"UI Test Text"}};

} // namespace

KRX_UI_PLUGIN_ENTRY_POINTS(classes, panekit::no_rows<panekit::category_row>, events)
