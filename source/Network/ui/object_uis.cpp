// The network manager's, networks', groups' and sites' UIs: names re-read at most once a second, icons,
// menus and the commands that create, delete and remove, with their name dialogs.
#include "site_properties.h"
#include "uis.h"

#include "network_resource_ids.h"

#include <panekit/dialogs.h>
#include <panekit/templates.h>

#include <Network/network.h>
#include <Network/network_ui.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <win/winuser.h>

#include <algorithm>
#include <string>
#include <utility>

namespace network_console {

namespace {

using krx::com::com_ptr;

// A name into a buffer of length characters: cut to length - 1 and terminated.
void copy_name(const std::u16string& name, WCHAR* buffer, UINT length) {
    // Zero is handled first because there is no room even for the terminator, and length - 1 below
    // would wrap round to the largest UINT.
    if (length == 0)
        return;
    // A buffer of 5 takes "Network" as "Netw" and a terminator, since min(7, 4) is 4; "Hub" fits
    // whole with n = 3.
    const std::size_t n = std::min<std::size_t>(name.size(), length - 1);
    std::copy_n(name.data(), n, buffer);
    buffer[n] = 0;
}

// The one selected object of a kind-1 command.
IUnknown* only_selected(const MENUCONTEXT* context) {
    // The tests run in this order so that objects[0] is read after the array and a count of 1 are
    // known. Callers use the result without a null test. The pointer is borrowed from the context,
    // not a new reference.
    if (!context->objects || context->count != 1 || !context->objects[0])
        throw generic_error(u"one and only one object must be selected to execute this command");
    return context->objects[0];
}

template <class I>
com_ptr<I> as(IUnknown* object) {
    // The HRESULT of QueryInterface is not looked at: a failure leaves face null, and the test
    // below covers it.
    com_ptr<I> face;
    object->QueryInterface(krx::com::uuid_of<I>(), face.put_void());
    if (!face)
        throw bad_pointer{};
    return face;
}

// The window of the context's owner; a failure there is raised.
HWND owner_of(const MENUCONTEXT* context) {
    // Without an owner the result stays null, which MessageBoxW takes as a box with no owner
    // window.
    HWND owner = nullptr;
    if (context->owner)
        com::check(context->owner->GetWindow(&owner));
    return owner;
}

// No gives false, and so does a box that could not be shown, because MessageBoxW then returns 0. A
// destructive command therefore goes on after an explicit Yes and in no other case.
bool confirmed(HWND owner, const WCHAR* text, const WCHAR* caption) {
    return MessageBoxW(owner, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Runs a command whose errors show in a box under caption; the command then counts as handled.
template <class F>
HRESULT boxed(const MENUCONTEXT* context, const WCHAR* caption, F&& command) {
    // The owner is found outside the try block, so a failed GetWindow goes to the caller: without
    // the window there is nothing to show a box over.
    const HWND owner = owner_of(context);
    try {
        command(owner);
    } catch (const ::error& e) {
        // Exceptions that do not derive from ::error are not caught here and leave the command.
        ui::show_error(owner, caption, e);
    }
    // A command that returned early, after a cancelled dialog or a No, gives the same S_OK as one
    // that did its work.
    return S_OK;
}

// A name dialog of the resources: edit IDC_NAME preset to "unnamed", at most 259 characters read back.
template <UINT Dialog>
class name_dialog : public CRichDialogImpl<name_dialog<Dialog>> {
public:
    // The template argument picks the resource, so the network, group and site dialogs share this
    // code. Any dialog used here needs an edit control with the id IDC_NAME.
    static constexpr UINT IDD = Dialog;

    void load_controls() {
        // Set before the control is touched, so that it already holds this field's id if the work
        // on the field raises an error.
        this->m_current = IDC_NAME;
        SetDlgItemTextW(this->m_hWnd, IDC_NAME, name.c_str());
    }
    void save_controls() {
        this->m_current = IDC_NAME;
        // The zero fill makes the name empty when the control's text cannot be read. The 260
        // passed below includes the terminator, which is why 259 characters are the most that come
        // back.
        WCHAR text[260] = {};
        GetDlgItemTextW(this->m_hWnd, IDC_NAME, text, 260);
        name = text;
    }

    // The name typed when the dialog ended by OK; nothing otherwise.
    static bool ask(HWND owner, std::u16string& typed) {
        // The dialog object is local and modal. The typed name is moved out of it after IDOK; on
        // any other result typed keeps what it held, and callers return before creating anything.
        name_dialog dialog;
        if (dialog.DoModal(owner) != IDOK)
            return false;
        typed = std::move(dialog.name);
        return true;
    }

    // Serves both ways: load_controls shows it as the preset and save_controls replaces it with
    // the typed text.
    std::u16string name = u"unnamed";
};

// The name cached from the held object's GetName, re-read at most once a second and at once on Refresh.
template <class T, class I>
class named_ui : public CInstanceUI<T, I>, public refresh_timer<T, 1> {
public:
    // The check comes before m_name is assigned, so a failed GetName raises and leaves the earlier
    // cached name in place. The text is copied before it is freed, because GetName hands over a
    // task-allocated string that the caller must release. A success with a null text gives the
    // fixed fallback, and CoTaskMemFree accepts that null.
    void refresh() {
        LPWSTR text = nullptr;
        com::check(this->object()->GetName(&text));
        m_name = text ? text : u"unnammed";
        CoTaskMemFree(text);
    }
    bool is_live() { return false; }

    // The timer check must come before the copy, since a due refresh replaces m_name; the other
    // way round the buffer would get the old name.
    void query_name(bool, WCHAR* buffer, UINT length) {
        this->check(false);
        copy_name(m_name, buffer, length);
    }

private:
    // Empty until the first successful refresh.
    std::u16string m_name;
};

// Menus and commands meet by number: menu_items_0 adds the items that run_command_0 carries out,
// and the id given to add is the offset tested there. The name is fixed, so this class needs no
// named_ui and no cache. The objects its kind-1 command works on are networks, hence the request
// for INetwork.
class CNetworkManagerUI : public CComObjectRootEx<CComSingleThreadModel>,
                          public CInstanceUI<CNetworkManagerUI, INetworkManager>,
                          public IInformationImpl<CNetworkManagerUI>,
                          public IMenu2Impl<CNetworkManagerUI> {
public:
    BEGIN_COM_MAP(CNetworkManagerUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    void query_name(bool, WCHAR* buffer, UINT length) { copy_name(u"Network Manager", buffer, length); }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_MANAGER, cx, cy); }

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Create Network", 0); }
    void menu_items_1(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Delete", 0); }
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        // The menu adds nothing but id 0, so any other offset is refused before the owner window
        // is asked for.
        if (offset != 0)
            return E_UNEXPECTED;
        return boxed(context, u"Create Network Failed", [&](HWND owner) {
            std::u16string name;
            // A cancel leaves the lambda before CreateNetwork is called.
            if (!name_dialog<IDD_NETWORK_NAME>::ask(owner, name))
                return;
            // Takes the reference that CreateNetwork returns and drops it at the end of the
            // lambda; the new network is not used further here.
            com_ptr<INetwork> network;
            com::check(object()->CreateNetwork(name.data(), network.put()));
        });
    }
    HRESULT run_command_1(const MENUCONTEXT* context, UINT offset) {
        if (offset != 0)
            return E_UNEXPECTED;
        return boxed(context, u"Delete Network Failed", [&](HWND owner) {
            // The question comes before the selection is looked at, so a wrong selection shows up
            // as an error box after the Yes.
            if (!confirmed(
                    owner,
                    u"You are about to delete a Network. This operation cannot be undone.\nAre you sure?",
                    u"Delete Network"))
                return;
            com::check(as<INetwork>(only_selected(context))->Destroy());
        });
    }
    // This class adds no menu items of kinds 4 to 6, so commands of these kinds are refused.
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
};

// Deletes the selected site after the question (its wording differs between network and group).
void delete_site(const MENUCONTEXT* context, HWND owner, const WCHAR* question) {
    // Both callers run this inside boxed, so a wrong selection, an object that is no site or a
    // failed Destroy ends in their error box.
    if (!confirmed(owner, question, u"Delete Site"))
        return;
    com::check(as<ISite>(only_selected(context))->Destroy());
}

// The network's UI tells apart the kinds of object it can hold: menu_items_1 looks at the selected
// object once and encodes the answer in the item's id, which run_command_1 then trusts to choose
// between remove, delete site and delete group. It also remembers a click point between calls,
// which create_site uses to place a new site.
class CNetworkUI : public CComObjectRootEx<CComSingleThreadModel>,
                   public named_ui<CNetworkUI, INetwork>,
                   public IUIObjectImpl<CNetworkUI>,
                   public ISetClickCoordinates,
                   public IInformationImpl<CNetworkUI>,
                   public IMenu2Impl<CNetworkUI> {
public:
    // ISetClickCoordinates has to be listed here for a caller to reach SetClickCoordinates through
    // QueryInterface.
    BEGIN_COM_MAP(CNetworkUI)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ISetClickCoordinates)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    using named_ui::query_name;
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_NETWORK, cx, cy); }

    HRESULT SetClickCoordinates(LONG latitude, LONG longitude) override {
        // The values are stored unconverted and later written as the site's position, so they must
        // be micro-degrees: 45.5 degrees north is 45500000. A click gives no heading, hence the 0.
        m_click = {latitude, longitude, 0};
        // A separate flag is needed because latitude 0 and longitude 0 are a valid point. Nothing
        // in this class clears it, so later sites are placed at the latest click too.
        m_click_set = true;
        return S_OK;
    }

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        menu.add(u"Create Group", 0);
        menu.add(u"Create Site", 1);
    }
    // One item by what the selected object is: a site, a group, anything else.
    void menu_items_1(const MENUCONTEXT* context, menu_builder& menu) {
        // Raises an error unless exactly one object is selected, and that error leaves this
        // method, as there is no boxed here.
        IUnknown* selected = only_selected(context);
        com_ptr<ISite> site;
        com_ptr<IGroup> group;
        // The order decides: an object that answers both ISite and IGroup is treated as a site.
        // The pointer is tested as well as the HRESULT, so a success with a null pointer counts as
        // a no.
        if (SUCCEEDED(selected->QueryInterface(IID_ISite, site.put_void())) && site)
            menu.add(u"Delete", 1);
        else if (SUCCEEDED(selected->QueryInterface(IID_IGroup, group.put_void())) && group)
            menu.add(u"Delete", 2);
        else
            menu.add(u"Remove", 0);
    }
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        if (offset == 0)
            return boxed(context, u"Create Group Failed", [&](HWND owner) {
                std::u16string name;
                if (!name_dialog<IDD_GROUP_NAME>::ask(owner, name))
                    return;
                com_ptr<IGroup> group;
                com::check(object()->CreateGroup(name.data(), group.put()));
            });
        if (offset == 1)
            return boxed(context, u"Create Site Failed", [&](HWND owner) { create_site(owner); });
        // An offset other than 0 and 1 does nothing and still answers S_OK, unlike in the
        // manager's and the group's UIs.
        return S_OK;
    }
    HRESULT run_command_1(const MENUCONTEXT* context, UINT offset) {
        // Called without boxed, unlike the two deletions below, so its errors reach the caller of
        // the command.
        if (offset == 0)
            return remove_item(context);
        if (offset == 1)
            return boxed(context, u"Delete Site Failed", [&](HWND owner) {
                delete_site(
                    context, owner,
                    u"You are about to delete a site. This operation cannot be undone.\nAre you sure?");
            });
        if (offset == 2)
            return boxed(context, u"Delete Group Failed", [&](HWND owner) {
                if (!confirmed(
                        owner,
                        u"You are about to delete a group. This operation cannot be undone.\nAre you sure?",
                        u"Delete Group"))
                    return;
                // The item's id said group, but the object is asked again here; if the selection
                // is no longer a group, bad_pointer is raised and shown.
                com::check(as<IGroup>(only_selected(context))->Destroy());
            });
        return S_OK;
    }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }

private:
    // A site of the typed name, placed at the click point once one was given.
    void create_site(HWND owner) {
        std::u16string name;
        if (!name_dialog<IDD_SITE_NAME>::ask(owner, name))
            return;
        com_ptr<ISite> site;
        com::check(object()->CreateSite(name.data(), site.put()));
        // Without a click the new site keeps the position that CreateSite gave it.
        if (!m_click_set)
            return;
        if (!site)
            throw bad_pointer{};
        // The position lives in the new site's own property bag, so it can be written after the
        // site exists and not before.
        write_position(properties_of(site.get()).get(), m_click);
    }

    // Its error is the command's answer, not a box.
    HRESULT remove_item(const MENUCONTEXT* context) {
        const HWND owner = owner_of(context);
        // A No counts as handled. After a Yes the network is asked to drop the item; Destroy is
        // not called on the item itself.
        if (!confirmed(owner, u"Are you sure you want to remove this item?'", u"Remove Item"))
            return S_OK;
        com::check(object()->RemoveItem(only_selected(context)));
        return S_OK;
    }

    // Read by create_site after m_click_set is true; until then it holds zeros.
    site_position m_click;
    bool m_click_set = false;
};

// Creates and deletes sites inside one group. It takes no click coordinates, so a site made here
// gets no position from the UI, unlike one made on the network. Kind-1 commands ask the selection
// for ISite and fail with bad_pointer on anything else.
class CGroupUI : public CComObjectRootEx<CComSingleThreadModel>,
                 public named_ui<CGroupUI, IGroup>,
                 public IUIObjectImpl<CGroupUI>,
                 public IInformationImpl<CGroupUI>,
                 public IMenu2Impl<CGroupUI> {
public:
    BEGIN_COM_MAP(CGroupUI)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    using named_ui::query_name;
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_GROUP, cx, cy); }

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Create Site", 0); }
    void menu_items_1(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Delete", 0); }
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        if (offset != 0)
            return E_UNEXPECTED;
        return boxed(context, u"Create Site Failed", [&](HWND owner) {
            std::u16string name;
            if (!name_dialog<IDD_SITE_NAME>::ask(owner, name))
                return;
            com_ptr<ISite> site;
            com::check(object()->CreateSite(name.data(), site.put()));
        });
    }
    HRESULT run_command_1(const MENUCONTEXT* context, UINT offset) {
        if (offset != 0)
            return E_UNEXPECTED;
        return boxed(context, u"Delete Site Failed", [&](HWND owner) {
            delete_site(context, owner,
                        u"You are about to delete a Site. This operation cannot be undone.\nAre you sure?");
        });
    }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
};

// Besides name, icon and menu, this class connects a site to its property pages: CSiteProperties
// is named as the properties class in the last base. It adds no items of kind 0, so that command
// is refused.
class CSiteUI : public CComObjectRootEx<CComSingleThreadModel>,
                public named_ui<CSiteUI, ISite>,
                public IUIObjectImpl<CSiteUI>,
                public IInformationImpl<CSiteUI>,
                public IMenu2Impl<CSiteUI>,
                public ICreateObjectPropertiesImpl<CSiteUI, CSiteProperties> {
public:
    BEGIN_COM_MAP(CSiteUI)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()

    using named_ui::query_name;
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_SITE, cx, cy); }

    // The id is 1 here, not 0, and run_command_1 tests for that same value; the two must change
    // together.
    void menu_items_1(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Remove", 1); }
    HRESULT run_command_0(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_1(const MENUCONTEXT* context, UINT offset) {
        if (offset != 1)
            return E_UNEXPECTED;
        // There is no question first: the selected item is removed at once, and the window passed
        // in is not used.
        return boxed(context, u"Remove Item Failed",
                     [&](HWND) { com::check(object()->RemoveItem(only_selected(context))); });
    }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
};

} // namespace

// The four functions share one signature because the plug-in's class table holds them in the same
// slot. The interface named in each must match the one its UI class uses, as it is the type
// object() gives back there.
HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CNetworkManagerUI, INetworkManager>::create(object, outer, inner);
}
HRESULT create_network_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CNetworkUI, INetwork>::create(object, outer, inner);
}
HRESULT create_group_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CGroupUI, IGroup>::create(object, outer, inner);
}
HRESULT create_site_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CSiteUI, ISite>::create(object, outer, inner);
}

} // namespace network_console
