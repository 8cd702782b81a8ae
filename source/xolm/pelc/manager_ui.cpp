// The equipment manager's UIs: the class UI (names and icon of the class) and the part of one manager's
// compound UI (names, icon, the menu of its four commands, and its children: the networks and then
// "Unregistered Modems").
#include "manager_dialogs.h"
#include "manager_properties.h"
#include "uis.h"

#include "pelc_resource_ids.h"
#include "unplaced_nodes.h"

#include <panekit/node_announce.h>
#include <panekit/panekit.h>
#include <panekit/templates.h>
#include <panekit/uihost_shared.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <system/krx.h>
#include <win/atlenum.h>
#include <xolm/xolm.h>

#include <vector>

namespace pelc {

namespace {

// The names both UIs give: the short or long name, the description, the type name. A buffer of length 0
// is refused before anything is written.
template <class T>
class manager_information : public IInformationImpl<T> {
public:
    void query_name(bool long_form, WCHAR* buffer, UINT length) {
        load(long_form ? IDS_MANAGER_LONG_NAME : IDS_MANAGER_NAME, buffer, length);
    }
    void query_description(bool, WCHAR* buffer, UINT length) {
        load(IDS_MANAGER_DESCRIPTION, buffer, length);
    }
    void query_programmatic_name(bool, WCHAR* buffer, UINT length) {
        load(IDS_MANAGER_TYPE_NAME, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return IInformationImpl<T>::load_icon(IDI_MANAGER, cx, cy); }

private:
    static void load(UINT id, WCHAR* buffer, UINT length) {
        if (length == 0)
            com::raise(E_INVALIDARG, nullptr);
        IInformationImpl<T>::load_string(id, buffer, length);
    }
};

class CManagerClassUI : public CComObjectRootEx<CComSingleThreadModel>,
                        public CClassUI<CManagerClassUI>,
                        public manager_information<CManagerClassUI>,
                        public ui::ICreateObjectProperties {
public:
    BEGIN_COM_MAP(CManagerClassUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()

    // The class as a whole has no properties.
    HRESULT CreateObjectProperties(IUnknown*, IUnknown*, ui::IObjectProperties** properties) override {
        if (properties)
            *properties = nullptr;
        return E_POINTER;
    }
};

// The commands, by their offsets from the menu's first id.
enum command : UINT { command_scan = 0, command_reinit = 1, command_declare = 2, command_create_moka = 3 };

// Whether a child goes into a listing of those flags (ui::INode2: 3 every child, else bit 1 a child whose
// UI has a view, bit 0 one whose UI has none).
bool listed(IUnknown* child, DWORD flags) {
    if ((flags & 3) == 3)
        return true;
    krx::com::com_ptr<ui::IViewable> viewable;
    const bool has_view = QueryInstanceUI(child, ui::IID_IViewable, viewable.put_void()) == S_OK && viewable;
    return (flags & (has_view ? 2 : 1)) != 0;
}

class CManagerUI : public CComObjectRootEx<CComSingleThreadModel>,
                   public CInstanceUI<CManagerUI, IManagerX>,
                   public manager_information<CManagerUI>,
                   public IMenu2Impl<CManagerUI>,
                   public ICreateObjectPropertiesImpl<CManagerUI, CTarnwickProperties>,
                   public ui::INode2 {
public:
    BEGIN_COM_MAP(CManagerUI)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(ui::INode2)
    END_COM_MAP()

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        menu.add(u"Global Reinit", command_reinit);
        menu.add_separator();
        menu.add(u"Scan Network", command_scan);
        menu.add(u"Create Modem Router", command_declare);
        menu.add(u"Create MOKA", command_create_moka);
    }

    // Each command shows its own failure under its caption and is then handled.
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        if (offset > command_create_moka)
            return E_UNEXPECTED;
        HWND owner = nullptr;
        if (context->owner) {
            HRESULT hr = context->owner->GetWindow(&owner);
            if (FAILED(hr))
                return hr;
        }
        const WCHAR* caption =
            offset <= command_reinit ? u"Global Reinit Failed" : u"Declare Modem Router Failed";
        try {
            switch (offset) {
            case command_scan:
                com::check(object()->ScanNetworkConfiguration());
                break;
            case command_reinit:
                com::check(object()->GlobalReinit());
                break;
            case command_declare:
                announce(declare_modem_router(object(), owner));
                break;
            default:
                announce(create_moka(object(), owner));
                break;
            }
        } catch (const ::error& e) {
            ui::show_error(owner, caption, e);
        }
        return S_OK;
    }

    // Only the manager's own menu has commands.
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_UNEXPECTED; }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_UNEXPECTED; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_UNEXPECTED; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_UNEXPECTED; }

    // ui::INode2: the manager's networks, then "Unregistered Modems".
    HRESULT GetContainer(IUnknown** container) override {
        if (!container)
            return E_POINTER;
        *container = nullptr;
        krx::com::com_ptr<IContained> contained;
        if (FAILED(object()->QueryInterface(IID_IContained, contained.put_void())) || !contained)
            return E_UNEXPECTED;
        return contained->GetContainer(IID_IUnknown, reinterpret_cast<void**>(container));
    }
    HRESULT GetChildCount(DWORD, LONG* count) override {
        if (!count)
            return E_POINTER;
        return com::guarded([&] {
            krx::com::com_ptr<IContainer> networks;
            com::check(object()->QueryInterface(IID_IContainer, networks.put_void()));
            com::check(networks->ContainedCount(count));
            ++*count;
        });
    }
    HRESULT EnumChildren(DWORD flags, IEnumUnknown** children) override {
        if (!children)
            return E_POINTER;
        *children = nullptr;
        return com::guarded([&] {
            krx::com::com_ptr<IContainer> container;
            com::check(object()->QueryInterface(IID_IContainer, container.put_void()));
            krx::com::com_ptr<IEnumUnknown> networks;
            com::check(container->EnumContained(networks.put()));
            std::vector<krx::com::com_ptr<IUnknown>> taken;
            for (;;) {
                IUnknown* network = nullptr;
                ULONG fetched = 0;
                if (!networks || com::check(networks->Next(1, &network, &fetched)) != S_OK || fetched != 1) {
                    if (network)
                        network->Release();
                    break;
                }
                auto held = krx::com::com_ptr<IUnknown>::attach(network);
                if (listed(held.get(), flags))
                    taken.push_back(std::move(held));
            }
            if (listed(unplaced(), flags))
                taken.emplace_back(unplaced());
            std::vector<IUnknown*> items;
            for (const auto& child : taken)
                items.push_back(child.get());
            com::check(krx::com::create_enumerator(items, children));
        });
    }

private:
    // "Unregistered Modems", one node while the part lives.
    IUnknown* unplaced() {
        if (!m_unplaced)
            m_unplaced = make_unplaced_nodes(object());
        return m_unplaced.get();
    }

    // A unit the server announces to no network is told to the views of the network it was given, or of
    // "Unregistered Modems" when the manager has no such network.
    void announce(const created_unit& made) {
        if (!made.unit)
            return;
        com::ignore_errors([&] {
            const krx::com::com_ptr<IUnknown> network = network_object(object(), made.network);
            panekit::announce_child_inserted(network ? network.get() : unplaced(), made.unit.get());
        });
    }

    krx::com::com_ptr<IUnknown> m_unplaced;
};

} // namespace

HRESULT create_manager_class_ui(REFIID iid, void** result) {
    return CClassUI<CManagerClassUI>::create(iid, result);
}

HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CManagerUI, IManagerX>::create(object, outer, inner);
}

} // namespace pelc
