// The redundancy manager's, containers', groups' and power strips' UIs: names re-read at most once a
// second, icons, the strip's status columns and its alarm count relayed to the console, menus and the
// commands that switch the service, create, rename and delete, with their dialogs.
#include "dialogs.h"
#include "records.h"
#include "uis.h"

#include "sparehold_ui_resource_ids.h"

#include <panekit/templates.h>

#include <Network/network_shared.h>
#include <Sparehold/sparehold.h>
#include <redundancy/redundancy_shared.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/integer.h>

#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/winuser.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace sparehold_console {

namespace {

using krx::com::com_ptr;

// A name into a buffer of length characters: cut to length - 1 and terminated.
void copy_name(const std::u16string& name, WCHAR* buffer, UINT length) {
    if (length == 0)
        return;
    const std::size_t n = std::min<std::size_t>(name.size(), length - 1);
    std::copy_n(name.data(), n, buffer);
    buffer[n] = 0;
}

// The one selected object of a kind-1 command.
IUnknown* only_selected(const MENUCONTEXT* context) {
    if (!context->objects || context->count != 1 || !context->objects[0])
        throw generic_error(u"one and only one object must be selected to execute this command");
    return context->objects[0];
}

// The object's interface I; the refusal is raised.
template <class I>
com_ptr<I> query(IUnknown* object) {
    com_ptr<I> face;
    com::check(object->QueryInterface(krx::com::uuid_of<I>(), face.put_void()));
    if (!face)
        throw bad_pointer{};
    return face;
}

template <class I>
com_ptr<I> query_if(IUnknown* object) {
    com_ptr<I> face;
    if (FAILED(object->QueryInterface(krx::com::uuid_of<I>(), face.put_void())))
        face.reset();
    return face;
}

// The window of the context's owner; a failure there is raised.
HWND owner_of(const MENUCONTEXT* context) {
    HWND owner = nullptr;
    if (context->owner)
        com::check(context->owner->GetWindow(&owner));
    return owner;
}

bool confirmed(HWND owner, const WCHAR* text, const WCHAR* caption) {
    return MessageBoxW(owner, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Runs a command whose errors show in a box under caption; the command then counts as handled.
template <class F>
HRESULT boxed(const MENUCONTEXT* context, const WCHAR* caption, F&& command) {
    const HWND owner = owner_of(context);
    try {
        command(owner);
    } catch (const ::error& e) {
        ui::show_error(owner, caption, e);
    }
    return S_OK;
}

// The name of a new container or group, typed in dialog 204 over an empty name.
bool ask_new_name(HWND owner, std::u16string& name) {
    name.clear();
    return ask_name(owner, IDD_NEW_GROUP, name);
}

// A new container under a manager or container.
template <class Parent>
void create_container(Parent* parent, HWND owner) {
    std::u16string name;
    if (!ask_new_name(owner, name))
        return;
    REDUNDANCY_CONTAINER_SETTINGS settings{name.data()};
    com_ptr<IRedundancyContainer> created;
    com::check(parent->CreateContainer(&settings, created.put()));
}

// What every item of the tree shares: the description, kinds 4 to 6 of no command.
template <class T>
class tree_item : public IInformationImpl<T>, public IMenu2Impl<T> {
public:
    void query_description(bool, WCHAR* buffer, UINT length) {
        IInformationImpl<T>::load_string(IDS_DESCRIPTION, buffer, length);
    }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
};

// The name cached from the held object's GetName, re-read at most once a second and at once on Refresh;
// a read that fails leaves no name, and the next name reads again. A name that a later read finds changed
// is announced to the views (T maps IConnectionPointContainer and IInformationEvents' point).
template <class T, class I>
class named_item : public CInstanceUI<T, I>,
                   public refresh_timer<T, 1>,
                   public tree_item<T>,
                   public ProxyIConnectionPointBase<T>,
                   public IConnectionPointContainerImpl<T>,
                   public CProxyInformationEvents<T> {
public:
    void refresh() {
        const std::optional<std::u16string> before = std::exchange(m_name, std::nullopt);
        m_failed = true;
        LPWSTR text = nullptr;
        const HRESULT hr = this->object()->GetName(&text);
        if (SUCCEEDED(hr) && text)
            m_name = text;
        CoTaskMemFree(text);
        com::check(hr);
        m_failed = false;
        if (this->last_refresh() != 0 && before != m_name)
            this->fire_NameChanged(static_cast<IUnknown*>(this->object()), 0);
    }
    bool is_live() { return false; }

    void query_name(bool, WCHAR* buffer, UINT length) {
        this->check(m_failed);
        copy_name(m_name ? *m_name : u"unnammed", buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return IInformationImpl<T>::load_icon(IDI_CONTAINER, cx, cy); }

protected:
    // Rename: dialog 208 over the name as the tree shows it (read again when stale, empty when it cannot
    // be read); its box and the dialog owned by the menu's owner.
    HRESULT rename(const MENUCONTEXT* context) {
        return boxed(context, u"Rename Failed", [&](HWND owner) {
            com_ptr<INamedObject> named = query<INamedObject>(this->object());
            com::ignore_errors([&] { this->check(m_failed); });
            std::u16string name = m_name ? *m_name : std::u16string();
            if (!ask_name(owner, IDD_RENAME, name))
                return;
            com::check(named->SetName(name.data()));
            // The object tells no event of a new name: it is read again and told to the views.
            this->check(true);
        });
    }

private:
    std::optional<std::u16string> m_name;
    bool m_failed = false; // the last read failed: the next name reads again
};

// The one view of a group or strip: its outlet list.
template <class T>
class outlet_viewable : public IViewableImpl<T> {
public:
    ULONG view_count() { return 1; }
    HRESULT create_view(ULONG, REFIID riid, void** view) {
        return create_outlet_view(static_cast<T&>(*this).object(), riid, view);
    }
    HRESULT view_info(ULONG, DWORD flags, void**) { return flags != 0 ? E_UNEXPECTED : E_NOTIMPL; }
};

class CManagerUI : public CComObjectRootEx<CComSingleThreadModel>,
                   public CInstanceUI<CManagerUI, IRedundancyManager>,
                   public refresh_timer<CManagerUI, 1>,
                   public tree_item<CManagerUI> {
public:
    BEGIN_COM_MAP(CManagerUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    void refresh() {
        BOOL enabled = FALSE;
        com::check(object()->GetEnabled(&enabled));
        m_enabled = enabled != FALSE;
    }
    bool is_live() { return false; }

    void query_name(bool, WCHAR* buffer, UINT length) { load_string(IDS_MANAGER_NAME, buffer, length); }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_MANAGER, cx, cy); }

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        check(false);
        menu.add(u"Enabled", 0, m_enabled ? MF_CHECKED : MF_UNCHECKED);
        menu.add_separator();
        menu.add(u"Create Container", 1);
    }
    void menu_items_1(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Delete", 0); }

    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        if (offset == 0)
            return boxed(context, u"Global Enable Failed", [&](HWND owner) { toggle(owner); });
        if (offset == 1)
            return boxed(context, u"Create Container Failed",
                         [&](HWND owner) { create_container(object(), owner); });
        return S_OK;
    }
    HRESULT run_command_1(const MENUCONTEXT* context, UINT offset) {
        if (offset != 0)
            return S_OK;
        return boxed(context, u"Destroy Container Failed", [&](HWND owner) {
            com_ptr<IRedundancyContainer> container = query<IRedundancyContainer>(only_selected(context));
            if (!confirmed(owner, u"You are about to delete a redundancy container.\nAre you sure?",
                           u"Delete Container"))
                return;
            com::check(container->Destroy());
        });
    }

private:
    // Switching off asks first; switching on does not.
    void toggle(HWND owner) {
        if (m_enabled &&
            !confirmed(owner, u"Are you sure you want to disable the Device Redundancy Service?", u"Confirm"))
            return;
        com::check(object()->SetEnabled(m_enabled ? FALSE : TRUE));
        m_enabled = !m_enabled;
    }

    bool m_enabled = false;
};

class CContainerUI : public CComObjectRootEx<CComSingleThreadModel>,
                     public named_item<CContainerUI, IRedundancyContainer>,
                     public IUIObjectImpl<CContainerUI> {
public:
    BEGIN_COM_MAP(CContainerUI)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CContainerUI)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    END_CONNECTION_POINT_MAP()

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        menu.add(u"Create Group", 1);
        menu.add(u"Create Strip", 2);
        menu.add(u"Create Container", 3);
        menu.add_separator();
        menu.add(u"Rename", 0);
    }
    void menu_items_1(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Delete", 0); }

    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        switch (offset) {
        case 0:
            return rename(context);
        case 1:
            return boxed(context, u"Create Group Failed", [&](HWND owner) {
                std::u16string name;
                if (!ask_new_name(owner, name))
                    return;
                REDUNDANCY_GROUP_SETTINGS settings{name.data()};
                com_ptr<IRedundancyGroup> created;
                com::check(object()->CreateGroup(&settings, created.put()));
            });
        case 2:
            return boxed(context, u"Create Group Failed", [&](HWND owner) { create_strip(owner); });
        case 3:
            return boxed(context, u"Create Container Failed",
                         [&](HWND owner) { create_container(object(), owner); });
        default:
            return S_OK;
        }
    }

    // Deletes the selected group, strip or container, asking by what it is.
    HRESULT run_command_1(const MENUCONTEXT* context, UINT offset) {
        if (offset != 0)
            return S_OK;
        return boxed(context, u"Delete Failed", [&](HWND owner) {
            IUnknown* selected = only_selected(context);
            if (auto group = query_if<IRedundancyGroup>(selected)) {
                if (confirmed(owner, u"You are about to delete a redundancy group.\nAre you sure?",
                              u"Delete Group"))
                    com::check(group->Destroy());
            } else if (auto strip = query_if<IRedundancyStrip>(selected)) {
                if (confirmed(owner, u"You are about to delete a redundancy strip.\nAre you sure?",
                              u"Delete Strip"))
                    com::check(strip->Destroy());
            } else if (auto container = query_if<IRedundancyContainer>(selected)) {
                if (confirmed(owner, u"You are about to delete a redundancy container.\nAre you sure?",
                              u"Delete Container"))
                    com::check(container->Destroy());
            } else {
                com::raise(E_NOINTERFACE, nullptr);
            }
        });
    }

private:
    void create_strip(HWND owner) {
        new_strip values = new_strip_defaults();
        if (!ask_new_strip(owner, values))
            return;
        REDUNDANCY_STRIP_DATA data{static_cast<POWER_STRIP_TYPE>(values.type), values.name.data(),
                                   values.read_community.data(), values.write_community.data(),
                                   values.address};
        com_ptr<IRedundancyStrip> created;
        com::check(object()->CreateStrip(&data, created.put()));
    }
};

class CGroupUI : public CComObjectRootEx<CComSingleThreadModel>,
                 public named_item<CGroupUI, IRedundancyGroup>,
                 public IUIObjectImpl<CGroupUI>,
                 public outlet_viewable<CGroupUI> {
public:
    BEGIN_COM_MAP(CGroupUI)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CGroupUI)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    END_CONNECTION_POINT_MAP()

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Rename", 0); }
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        return offset == 0 ? rename(context) : S_OK;
    }
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
};

class CStripUI;

// The strip's alarm events on server threads: each count is posted to the UI thread.
class CAlarmSink : public CNotifySinkImpl<CStripUI, IAlarmStatusEvents> {
public:
    BEGIN_COM_MAP(CAlarmSink)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    END_COM_MAP()

    HRESULT AlarmCountChanged(IUnknown* source, LONG count) override;
};

class CStripUI : public CComObjectRootEx<CComSingleThreadModel>,
                 public CInstanceUI<CStripUI, IRedundancyStrip>,
                 public refresh_timer<CStripUI, 1>,
                 public IConnectionPointContainerImpl<CStripUI>,
                 public ProxyIConnectionPointBase<CStripUI>,
                 public CProxyItemStatusEvents<CStripUI>,
                 public IUIObjectImpl<CStripUI>,
                 public IInformationImpl<CStripUI>,
                 public IItemStatusImpl<CStripUI>,
                 public outlet_viewable<CStripUI>,
                 public ICreateObjectPropertiesImpl<CStripUI, CStripProperties> {
public:
    BEGIN_COM_MAP(CStripUI)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CStripUI)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    END_CONNECTION_POINT_MAP()

    void FinalRelease() {
        drop_sink();
        clear(m_info);
    }

    // The information zeroed, then read with the number of outlets the strip gives; a failed read
    // leaves it zeroed.
    void refresh() {
        clear(m_info);
        m_ports = 0;
        m_failed = true;
        REDUNDANCY_STRIP_INFO read{};
        const HRESULT hr = object()->GetInfo(&read);
        if (FAILED(hr)) {
            clear(read);
            com::check(hr);
        }
        m_info = read;
        m_status = m_info.AlarmCount;
        com_ptr<IRedundancyOutletContainer> outlets = query<IRedundancyOutletContainer>(object());
        REDUNDANCY_OUTLET_LIST list{};
        const HRESULT listed = outlets->GetOutlets(&list);
        m_ports = SUCCEEDED(listed) ? list.Count : 0;
        clear(list);
        com::check(listed);
        m_failed = false;
    }
    bool is_live() { return false; }

    void query_name(bool, WCHAR* buffer, UINT length) {
        check(m_failed);
        copy_name(m_info.Name ? std::u16string(m_info.Name) : u"unnammed", buffer, length);
    }
    void query_description(bool, WCHAR* buffer, UINT length) { load_string(IDS_DESCRIPTION, buffer, length); }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_STRIP, cx, cy); }

    // ---- status: the last information read, or the last alarm count ----
    bool get_status(LONG* status) {
        *status = m_status;
        return true;
    }
    ULONG column_count() { return 3; }
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out) {
        static constexpr const char16_t* names[] = {u"Ports", u"Read Community", u"Write Community"};
        out << names[column];
    }
    // The write community is never shown: a set one reads as a fixed mask.
    void column_text(ULONG column, io::text::output_stream<WCHAR>& out) {
        switch (column) {
        case 0:
            out << integer<unsigned long>{m_ports};
            break;
        case 1:
            out << (m_info.ReadCommunity ? m_info.ReadCommunity : u"");
            break;
        default:
            out << (m_info.WriteCommunity && *m_info.WriteCommunity ? u"********" : u"");
            break;
        }
    }

    // ---- the alarm sink while the console listens ----
    void on_first_connection() { make_sink(); }
    void on_last_connection() { drop_sink(); }

    // On the UI thread: the count is the status, relayed to every listener in turn.
    void on_alarm_count(LONG count) {
        m_status = count;
        com::ignore_errors([&] { fire_StatusChanged(static_cast<IUnknown*>(object()), count); });
    }

private:
    void make_sink() {
        if (m_sink)
            return;
        CComObject<CAlarmSink>* sink = nullptr;
        com::check(CComObject<CAlarmSink>::CreateInstance(&sink));
        sink->AddRef();
        m_sink = sink;
        // A refused advise leaves the sink without a subscription.
        sink->attach(this);
    }
    void drop_sink() {
        if (CComObject<CAlarmSink>* sink = std::exchange(m_sink, nullptr)) {
            sink->detach();
            sink->Release();
        }
    }

    REDUNDANCY_STRIP_INFO m_info{};
    ULONG m_ports = 0;
    LONG m_status = 0;
    bool m_failed = false; // the last read failed: the next name reads again
    CComObject<CAlarmSink>* m_sink = nullptr;
};

HRESULT CAlarmSink::AlarmCountChanged(IUnknown*, LONG count) {
    return post(&CStripUI::on_alarm_count, count);
}

} // namespace

HRESULT create_strip_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CStripUI, IRedundancyStrip>::create(object, outer, inner);
}
HRESULT create_group_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CGroupUI, IRedundancyGroup>::create(object, outer, inner);
}
HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CManagerUI, IRedundancyManager>::create(object, outer, inner);
}
HRESULT create_container_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CContainerUI, IRedundancyContainer>::create(object, outer, inner);
}

} // namespace sparehold_console
