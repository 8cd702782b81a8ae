// A XOLM node's UIs. The class UI: the class's names and icon. The instance UI: the node's name, icon and
// the columns Type and Address from a copy of its status record, read at most once a second while nobody
// listens and kept current by the node's property and activity events while somebody does; its context
// menu; the parameter view over the unit's parameter block; the sheet (xolm_properties.*); and the node's
// security for the permissions editor, through the server's ISecureObject2.
#include "cached_ui.h"
#include "uis.h"
#include "unit_configurations.h"
#include "xolm_commands.h"
#include "xolm_properties.h"

#include "pelc_resource_ids.h"

#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/data/node_identity.h>
#include <foundation/error.h>

#include <krx-ctrls/krx_ctrls.h>
#include <win/aclui.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/heap.h>
#include <win/message.h>
#include <win/security.h>
#include <system/krx.h>
#include <xolm/xolm.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace pelc {

// The text of the Type column for a unit type character.
const char* xolm_type_text(LONG type) noexcept {
    // Only the low byte names the unit; any higher bits are dropped, so 0x134 reads as 0x34, the
    // character '4', and gives QX410L. The first three cases are small numbers and the rest are
    // characters, with ':' (0x3A) following directly after '9'.
    switch (type & 0xFF) {
    case 0:
        return "OLM";
    case 10:
        return "XOLM";
    case 20:
        return "XOLM II";
    case '4':
        return "QX410L";
    case '5':
        return "QX410";
    case '6':
        return "QD404";
    case '7':
        return "QD404L";
    case '8':
        return "QD402L";
    case '9':
        return "QD402";
    case ':':
        return "RT3180";
    default:
        return "unknown";
    }
}

// The node's icon: legacy modem units by their type, the others by status and polling.
UINT xolm_icon(LONG type, LONG status, bool polled) noexcept {
    // The range test stops at '9', so the ':' type is not a legacy unit here and takes its icon
    // from the status. For '4' to '9' neither status nor polling matters.
    const int character = type & 0xFF;
    if (character >= '4' && character <= '9')
        return IDI_XOLM_LEGACY;
    // The sign of the status decides: negative is a fault, zero is fine, positive is a warning. A
    // status of 3 on a node that is not polled gives IDI_XOLM_WARNING_IDLE.
    if (status < 0)
        return polled ? IDI_XOLM_FAULT : IDI_XOLM_FAULT_IDLE;
    if (status == 0)
        return polled ? IDI_XOLM_OK : IDI_XOLM_IDLE;
    return polled ? IDI_XOLM_WARNING : IDI_XOLM_WARNING_IDLE;
}

namespace {

// The node's rights as the permissions editor offers them; row 0 is the default.
constexpr DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
// The editor shows general rows on its basic page and specific rows among the advanced
// permissions. Both carry the inherit flags, so an entry made from any row is passed on to child
// objects and containers.
constexpr DWORD general = SI_ACCESS_GENERAL | inherit;
constexpr DWORD specific = SI_ACCESS_SPECIFIC | inherit;
// The specific rows cover the bits 0x1 to 0x80000 one by one, and the general rows are sums of
// them. Full Control is all twenty bits; Modify leaves out 0x40000 and 0x80000, changing
// permissions and taking ownership; Read is 0x20000 + 0x400 + 0x2 + 0x1. A new right needs its own
// bit here and a place in these sums. The table is not const because GetAccessRights hands it out
// through a non-const pointer.
SI_ACCESS xolm_rights[] = {
    {nullptr, 0xFFFFF, u"Full Control", general},
    {nullptr, 0x3FFFF, u"Modify", general},
    {nullptr, 0x20403, u"Read", general},
    {nullptr, 0x1, u"Read Access", specific},
    {nullptr, 0x2, u"Terminal Access", specific},
    {nullptr, 0x4, u"Write Properties", specific},
    {nullptr, 0x8, u"Write Clock", specific},
    {nullptr, 0x10, u"Global Alarm Reset", specific},
    {nullptr, 0x20, u"Write Backups", specific},
    {nullptr, 0x40, u"Write Labels", specific},
    {nullptr, 0x80, u"Write Monitor Items", specific},
    {nullptr, 0x100, u"Write Configuration", specific},
    {nullptr, 0x200, u"Backup\\Restore Configuration", specific},
    {nullptr, 0x400, u"Connect Access", specific},
    {nullptr, 0x800, u"Write Device Parameters", specific},
    {nullptr, 0x1000, u"Execute Acknowledge", specific},
    {nullptr, 0x2000, u"Execute Soft Reset", specific},
    {nullptr, 0x4000, u"Execute Hard Reset", specific},
    {nullptr, 0x8000, u"Save EEPROM", specific},
    {nullptr, 0x10000, u"Delete Access", specific},
    {nullptr, 0x20000, u"View Permissions", specific},
    {nullptr, 0x40000, u"Change Permissions", specific},
    {nullptr, 0x80000, u"Take Ownership", specific},
};

// A copy of text in task memory (an empty one for null); E_OUTOFMEMORY when it cannot be had.
WCHAR* task_copy(const WCHAR* text) {
    const std::size_t length = text ? std::char_traits<WCHAR>::length(text) : 0;
    // The block must come from the task allocator, because the name it replaces in the snapshot is
    // released with CoTaskMemFree. The extra character is for the terminator.
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    if (!copy)
        com::raise(E_OUTOFMEMORY, nullptr);
    // Skipped for a null or empty text, so memcpy is not given a null source.
    if (length)
        std::memcpy(copy, text, length * sizeof(WCHAR));
    copy[length] = 0;
    return copy;
}

// Copies text into a caller's buffer and cuts it to fit; length counts characters including the
// terminator. With a length of 4, "Node7" becomes "Nod". A null text gives an empty string, and a
// length of 0 raises E_INVALIDARG because not even the terminator would fit.
void copy_cut(const WCHAR* text, WCHAR* buffer, UINT length) {
    if (length == 0)
        com::raise(E_INVALIDARG, nullptr);
    UINT n = 0;
    // Testing n + 1 rather than n keeps one place free, so the terminator written after the loop
    // stays inside the buffer.
    for (; text && n + 1 < length && text[n]; ++n)
        buffer[n] = text[n];
    buffer[n] = 0;
}

// Answers the information queries from string and icon resources alone, without a node. T is the
// deriving class, handed on to IInformationImpl so that the base can call back into it.
template <class T>
class xolm_information : public IInformationImpl<T> {
public:
    void query_name(bool long_form, WCHAR* buffer, UINT length) {
        load(long_form ? IDS_XOLM_LONG_NAME : IDS_XOLM_NAME, buffer, length);
    }
    void query_description(bool long_form, WCHAR* buffer, UINT length) {
        load(long_form ? IDS_XOLM_LONG_DESCRIPTION : IDS_XOLM_DESCRIPTION, buffer, length);
    }
    // The programmatic name has a single form, so the flag for the long one is ignored.
    void query_programmatic_name(bool, WCHAR* buffer, UINT length) {
        load(IDS_XOLM_TYPE_NAME, buffer, length);
    }
    // There is no status to show for a class, so it borrows the icon of a polled node without
    // faults.
    HICON query_icon(DWORD, int cx, int cy) { return IInformationImpl<T>::load_icon(IDI_XOLM_OK, cx, cy); }

private:
    static void load(UINT id, WCHAR* buffer, UINT length) {
        // Refused before the resource is loaded, the same rule that copy_cut applies to the node's
        // own name.
        if (length == 0)
            com::raise(E_INVALIDARG, nullptr);
        IInformationImpl<T>::load_string(id, buffer, length);
    }
};

// Stands for the kind of node rather than for one node: it holds no server object and no state,
// and takes its texts and icon from xolm_information.
class CXolmClassUI : public CComObjectRootEx<CComSingleThreadModel>,
                     public CClassUI<CXolmClassUI>,
                     public xolm_information<CXolmClassUI>,
                     public ui::ICreateObjectProperties {
public:
    BEGIN_COM_MAP(CXolmClassUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()

    // The class as a whole has no properties.
    HRESULT CreateObjectProperties(IUnknown*, IUnknown*, ui::IObjectProperties** properties) override {
        // The output is cleared before the failure is returned, so the caller is not left with a
        // stray pointer to release.
        if (properties)
            *properties = nullptr;
        return E_POINTER;
    }
};

// Everything shown comes from one snapshot, m_status. The queries call check(false) before they
// read it, refresh replaces it whole, and the work items posted by the event sinks patch single
// fields and then tell the listeners. Commands, the view and security bypass the snapshot and ask
// the server object for the interface they need.
class CXolmUI : public CComObjectRootEx<CComSingleThreadModel>,
                public CInstanceUI<CXolmUI, IXolmX>,
                public cached_ui<CXolmUI>,
                public IUIObjectImpl<CXolmUI>,
                public IItemStatusImpl<CXolmUI>,
                public IInformationImpl<CXolmUI>,
                public IMenu2Impl<CXolmUI>,
                public IViewableImpl<CXolmUI>,
                public ISecurityInformation,
                public ICreateObjectPropertiesImpl<CXolmUI, CXolmProperties>,
                public IConnectionPointContainerImpl<CXolmUI>,
                public CProxyNodeEvents2<CXolmUI>,
                public CProxyItemStatusEvents<CXolmUI>,
                public CProxyInformationEvents<CXolmUI> {
public:
    BEGIN_COM_MAP(CXolmUI)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY_IID(IID_ISecurityInformation, ISecurityInformation)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CXolmUI)
    CONNECTION_POINT_ENTRY(ui::IID_INodeEvents2)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    END_CONNECTION_POINT_MAP()

    // The node's name and devices, on server threads: copies in work items, S_OK at once.
    class CXolmPropertyEventSink : public CNotifySinkImpl<CXolmUI, IXolmPropertyEvents> {
    public:
        BEGIN_COM_MAP(CXolmPropertyEventSink)
        COM_INTERFACE_ENTRY(IXolmPropertyEvents)
        END_COM_MAP()

        HRESULT NameChanged(LPWSTR name) override {
            // After detach there is no UI to post to; the server is told so before a copy of the
            // name is made.
            if (!attached())
                return E_UNEXPECTED;
            HRESULT hr = S_OK;
            // The text belongs to the server's call, so the work item gets its own string, with
            // null turned into an empty one. Making that string can fail for lack of memory; the
            // error must not leave a COM method, and hr then stays S_OK.
            com::ignore_errors([&] { hr = post(&CXolmUI::name_changed, std::u16string(name ? name : u"")); });
            // Only E_UNEXPECTED is passed to the server; any other failure to post is answered
            // with S_OK and that rename is not shown.
            return hr == E_UNEXPECTED ? hr : S_OK;
        }
        // The raw pointer given here arrives in device_created as a com_ptr.
        HRESULT DeviceCreated(IUnknown* device) override { return post(&CXolmUI::device_created, device); }
        HRESULT DeviceRemoved(IUnknown* device) override { return post(&CXolmUI::device_removed, device); }
    };

    // The node's polling and alarm state; it also advises and unadvises the property sink beside it, so
    // that the cached base keeps one sink for both subscriptions.
    class CXolmActivityEvents : public CNotifySinkImpl<CXolmUI, IXolmActivityEvents> {
    public:
        BEGIN_COM_MAP(CXolmActivityEvents)
        COM_INTERFACE_ENTRY(IXolmActivityEvents)
        END_COM_MAP()

        void attach(CXolmUI* owner) {
            // This sink is attached first and the property sink second; detach undoes the two in
            // the opposite order.
            CNotifySinkImpl::attach(owner);
            CComObject<CXolmPropertyEventSink>* properties = nullptr;
            com::check(CComObject<CXolmPropertyEventSink>::CreateInstance(&properties));
            // The member takes its reference before attach is called: CreateInstance, as in ATL,
            // returns an object with a reference count of zero, which a passing AddRef and Release
            // would destroy.
            m_properties = properties;
            properties->attach(owner);
        }
        void detach() {
            // The cast back to the concrete class is valid because attach is the one place that
            // fills m_properties. The pointer is null when attach failed before that, and then
            // only the base part is detached.
            if (auto* properties = static_cast<CComObject<CXolmPropertyEventSink>*>(m_properties.get())) {
                properties->detach();
                m_properties.reset();
            }
            CNotifySinkImpl::detach();
        }

        // Polls change nothing shown.
        HRESULT Polled(LONG) override { return S_OK; }
        // The argument's type has to match the LONG& of polling_changed, hence LONG{1} and not a
        // plain 1.
        HRESULT Connected() override { return post(&CXolmUI::polling_changed, LONG{1}); }
        HRESULT Disconnected() override { return post(&CXolmUI::polling_changed, LONG{0}); }
        HRESULT AlarmStateChanged(BYTE state) override { return post(&CXolmUI::alarm_state_changed, state); }

    private:
        krx::com::com_ptr<IXolmPropertyEvents> m_properties;
    };
    using event_sink = CXolmActivityEvents;

    void FinalRelease() {
        // The sink goes first, so that no event can reach the snapshot once its strings are freed.
        drop_sink();
        clear_snapshot();
    }

    // The node's IXolmX and a first read; an object without it, or one that cannot be read, gets no UI.
    HRESULT bind(IUnknown* object) {
        HRESULT hr = CInstanceUI::bind(object);
        if (FAILED(hr))
            return hr;
        // Set before the first read. The plain IUnknown is kept beside the typed interface because
        // commands, view and security query it for other interfaces, and the events name the node
        // by it.
        m_server = object;
        // A read that fails is raised by refresh as an error and does not come back through this
        // method's HRESULT.
        check(true);
        return S_OK;
    }

    // ---- Hooks ----
    void refresh() {
        // ReadStatus overwrites the record's pointers, so the old strings and arrays must be freed
        // first or they would leak. The price is that a failed read leaves no earlier values to
        // fall back on.
        clear_snapshot();
        com::check(this->object()->ReadStatus(&m_status));
    }

    // The short and the long name are the same text, cut to the caller's buffer.
    void query_name(bool, WCHAR* buffer, UINT length) {
        check(false);
        copy_cut(m_status.Data.Name, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) {
        check(false);
        // Any non-zero Enabled counts as polled, which is why polling_changed announces a new
        // icon.
        return load_icon(xolm_icon(m_status.Type, m_status.Status, m_status.Polling.Enabled != 0), cx, cy);
    }

    ULONG column_count() { return 2; }
    // Indexes 2 and 3 are answered without a text, as the lists have always asked them.
    HRESULT GetColumnName(ULONG column, WCHAR* buffer, ULONG length) override {
        if (!buffer)
            return E_POINTER;
        if (column == 2 || column == 3)
            return S_OK;
        return IItemStatusImpl::GetColumnName(column, buffer, length);
    }
    // Column 0 is the type and any other index is taken as the address; column_text makes the same
    // choice, so the two must change together.
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out) {
        out << (column == 0 ? "Type" : "Address");
    }
    void column_text(ULONG column, io::text::output_stream<WCHAR>& out) {
        check(false);
        if (column == 0)
            out << xolm_type_text(m_status.Type);
        else
            out << data::ipv4_address{static_cast<std::uint32_t>(m_status.Data.Address)};
    }

    // The command constants added here are what run_command_0 passes on as its offset, so a new
    // item also needs a case in run_xolm_command.
    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        menu.add_separator();
        menu.add(u"Soft Reset", command_soft_reset);
        menu.add(u"Firm Reset", command_firm_reset);
        menu.add(u"Hard Reset", command_hard_reset);
        menu.add(u"Save to Flash", command_save_to_flash);
        menu.add(u"Force Registration", command_force_registration);
        menu.add_separator();
        menu.add(u"Configure", command_configure);
    }

    // The node's commands.
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        // Asked for at each command and before the owner window, so a node without IXolmCommands
        // fails here with the code of its QueryInterface.
        krx::com::com_ptr<IXolmCommands> commands;
        if (HRESULT hr = m_server->QueryInterface(IID_IXolmCommands, commands.put_void()); FAILED(hr))
            return hr;
        // Stays null when the context names no owner; the command then runs without a parent
        // window.
        HWND owner = nullptr;
        if (context->owner) {
            if (HRESULT hr = context->owner->GetWindow(&owner); FAILED(hr))
                return hr;
        }
        return run_xolm_command(offset, owner, commands.get()) ? S_OK : E_UNEXPECTED;
    }

    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }

    // ---- ui::IViewable: the parameter view over the unit's parameter block, by its type character ----
    ULONG view_count() { return 1; }
    HRESULT create_view(ULONG, REFIID riid, void** view) {
        // The same low byte that xolm_type_text reads, here from the snapshot as it stands,
        // without a new read.
        const char unit_type = static_cast<char>(m_status.Type & 0xFF);
        // Tested before any object is created, so a unit type without a parameter block costs no
        // start of the control.
        if (!has_unit_configuration(unit_type))
            return E_UNEXPECTED;
        krx::com::com_ptr<IQxUnit> unit;
        if (HRESULT hr = m_server->QueryInterface(IID_IQxUnit, unit.put_void()); FAILED(hr))
            return hr;
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(u"Tarnwick.Parameter.View", &clsid);
        if (FAILED(hr))
            return hr;
        krx::com::com_ptr<IUnknown> control;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, control.put_void());
        if (FAILED(hr))
            return hr;
        // Brings the control into its running state, which an object served from another process
        // may need before it answers for more than IUnknown.
        hr = OleRun(control.get());
        if (FAILED(hr))
            return hr;
        krx::com::com_ptr<IParameterView> parameters;
        hr = control->QueryInterface(IID_IParameterView, parameters.put_void());
        if (FAILED(hr))
            return hr;
        auto configuration = make_unit_configuration(unit_type, unit.get());
        // The view gets its configuration before the caller gets the view, so the caller does not
        // receive one without parameters.
        hr = parameters->SetConfiguration(configuration.get());
        if (FAILED(hr))
            return hr;
        // The caller's reference comes from this query; the local ones are dropped on return, so a
        // riid the control lacks also releases the control.
        return control->QueryInterface(riid, view);
    }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }

    // ---- ISecurityInformation ----
    HRESULT GetObjectInformation(PSI_OBJECT_INFO info) override {
        if (!info)
            return E_POINTER;
        // 0x17: the container flag is part of what the editor has always been given.
        info->dwFlags = SI_EDIT_PERMS | SI_EDIT_OWNER | SI_EDIT_AUDITS | SI_CONTAINER | SI_ADVANCED;
        // The module in which the editor looks up names given as resource ids; the rights above
        // use literal strings instead.
        info->hInstance = krx::platform::this_module();
        return S_OK;
    }

    HRESULT GetSecurity(SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR* descriptor,
                        BOOL use_default) override {
        if (!descriptor)
            return E_POINTER;
        *descriptor = nullptr;
        // There is no default descriptor to offer, so a request to reset to one is declined.
        if (use_default)
            return E_NOTIMPL;
        // The vector can throw when memory runs out; guarded turns that into an HRESULT, since no
        // exception may cross into the editor.
        return com::guarded([&]() -> HRESULT {
            krx::com::com_ptr<ISecureObject2> secure;
            if (HRESULT hr = secure_object(secure); FAILED(hr))
                return hr;
            // A first buffer that fits most descriptors, then one of the size the server names.
            std::vector<BYTE> buffer(2048);
            ULONG needed = 0;
            HRESULT hr = secure->GetSecurity(what, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
            // If the server names 3000 bytes, the 2048-byte buffer grows to 3000 and the call is
            // repeated once. A descriptor that has grown again by then ends in E_UNEXPECTED, not
            // in another round.
            if (hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) && needed > buffer.size()) {
                buffer.resize(needed);
                hr = secure->GetSecurity(what, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
            }
            // The second test protects the copy below, which reads needed bytes from the buffer.
            if (FAILED(hr) || needed > buffer.size())
                return E_UNEXPECTED;
            // The editor releases the descriptor with LocalFree, so it must come from LocalAlloc;
            // with LMEM_FIXED the returned handle is the address itself.
            void* copy = LocalAlloc(LMEM_FIXED, needed);
            if (!copy)
                return E_OUTOFMEMORY;
            std::memcpy(copy, buffer.data(), needed);
            *descriptor = copy;
            return S_OK;
        });
    }

    HRESULT SetSecurity(SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor) override {
        if (!descriptor)
            return E_POINTER;
        return com::guarded([&]() -> HRESULT {
            krx::com::com_ptr<ISecureObject2> secure;
            if (HRESULT hr = secure_object(secure); FAILED(hr))
                return hr;
            // Control lies at the same offset in the absolute and the self-relative form, so it
            // can be read before the form is known.
            const auto* header = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor);
            std::vector<BYTE> relative;
            // The server is sent one block of bytes with its length. A self-relative descriptor
            // already is such a block and is copied as it stands; an absolute one holds pointers
            // to its parts and must be packed first.
            if (header->Control & SE_SELF_RELATIVE) {
                const auto* bytes = static_cast<const BYTE*>(descriptor);
                relative.assign(bytes, bytes + GetSecurityDescriptorLength(descriptor));
            } else {
                DWORD length = 0;
                // Called without a buffer only to learn the size; this call is expected to fail,
                // so its result is not looked at.
                MakeSelfRelativeSD(descriptor, nullptr, &length);
                relative.resize(length);
                // A length still at 0 means that even the size could not be found, for instance
                // for an invalid descriptor.
                if (length == 0 || !MakeSelfRelativeSD(descriptor, relative.data(), &length))
                    return HRESULT_FROM_WIN32(GetLastError());
            }
            return secure->SetSecurity(what, relative.data(), static_cast<ULONG>(relative.size()), 0);
        });
    }

    HRESULT GetAccessRights(const GUID*, DWORD, PSI_ACCESS* access, ULONG* count,
                            ULONG* default_index) override {
        // The object type and flags are ignored: the same table serves every page of the editor.
        // It is static, so the caller has nothing to free.
        if (!access || !count || !default_index)
            return E_POINTER;
        *access = xolm_rights;
        *count = static_cast<ULONG>(std::size(xolm_rights));
        *default_index = 0;
        return S_OK;
    }
    // The mask is left unchanged, as the rights table contains no generic bits that would need
    // translating.
    HRESULT MapGeneric(const GUID*, UCHAR*, ACCESS_MASK*) override { return S_OK; }
    // No inheritance types of its own are offered; either output may be null and is then skipped.
    HRESULT GetInheritTypes(PSI_INHERIT_TYPE* types, ULONG* count) override {
        if (types)
            *types = nullptr;
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT PropertySheetPageCallback(HWND, UINT, SI_PAGE_TYPE) override { return E_NOTIMPL; }

    // ---- Work items, on the UI thread ----
    void name_changed(std::u16string& name) {
        // The copy is made before the old name is freed: if memory runs out, task_copy raises and
        // the snapshot keeps a valid name.
        WCHAR* copy = task_copy(name.c_str());
        CoTaskMemFree(m_status.Data.Name);
        m_status.Data.Name = copy;
        // Announced after the change, so a listener that asks for the name at once gets the new
        // one.
        fire_NameChanged(m_server.get(), 0);
    }
    void device_created(krx::com::com_ptr<IUnknown>& device) { each_device(device, true); }
    void device_removed(krx::com::com_ptr<IUnknown>& device) { each_device(device, false); }
    void polling_changed(LONG& enabled) {
        // The event carries the new value, so the snapshot is patched without another call to the
        // server.
        m_status.Polling.Enabled = enabled;
        fire_ColumnChanged(m_server.get(), 1);
        fire_IconChanged(m_server.get(), 0);
    }
    void alarm_state_changed(BYTE& state) {
        m_status.AlarmState = state;
        fire_ColumnChanged(m_server.get(), 0);
    }

private:
    // COM promises one fixed pointer per object only for IUnknown, so the device is queried for
    // it. Listeners can then match a removal with the earlier insertion by comparing pointers. A
    // null device, or one that fails the query, is passed over silently.
    void each_device(krx::com::com_ptr<IUnknown>& device, bool created) {
        krx::com::com_ptr<IUnknown> unknown;
        if (!device || FAILED(device->QueryInterface(IID_IUnknown, unknown.put_void())))
            return;
        if (created)
            fire_Inserted(unknown.get());
        else
            fire_Removed(unknown.get());
    }

    // The server's ISecureObject2: E_NOINTERFACE passed on, any other failure E_UNEXPECTED.
    HRESULT secure_object(krx::com::com_ptr<ISecureObject2>& secure) {
        // Without a bound node there is nothing to ask.
        if (!m_server)
            return E_UNEXPECTED;
        HRESULT hr = m_server->QueryInterface(IID_ISecureObject2, secure.put_void());
        // Kept apart so that the editor's caller can tell a node without security from one whose
        // query failed; an E_ACCESSDENIED, for example, comes out as E_UNEXPECTED.
        if (hr == E_NOINTERFACE)
            return hr;
        return FAILED(hr) ? E_UNEXPECTED : S_OK;
    }

    // Frees each block the record owns and then zeroes it, so a second call finds only null
    // pointers, which CoTaskMemFree accepts. Any new pointer member of XOLMSTATUS that the server
    // allocates has to be freed here too.
    void clear_snapshot() noexcept {
        CoTaskMemFree(m_status.Data.Name);
        CoTaskMemFree(m_status.Data.Routes.Items);
        CoTaskMemFree(m_status.Data.QosRules.Items);
        CoTaskMemFree(m_status.PartNumber);
        m_status = XOLMSTATUS{};
    }

    krx::com::com_ptr<IUnknown> m_server;
    // Owns its strings and arrays in task memory, so it must not be copied by plain assignment:
    // two records would then free the same blocks.
    XOLMSTATUS m_status{};
};

} // namespace

HRESULT create_xolm_class_ui(REFIID iid, void** result) {
    return CClassUI<CXolmClassUI>::create(iid, result);
}

// A non-null outer makes the new UI part of another object, which is why the result is a plain
// IUnknown, the inner one, and not a chosen interface.
HRESULT create_xolm_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CXolmUI, IXolmX>::create(object, outer, inner);
}

} // namespace pelc
