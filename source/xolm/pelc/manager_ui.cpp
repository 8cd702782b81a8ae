// The equipment manager's UIs: the class UI (names and icon of the class) and the part of one manager's
// compound UI (names, icon, and the menu of its four commands).
#include "manager_dialogs.h"
#include "manager_properties.h"
#include "uis.h"

#include "pelc_resource_ids.h"

#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <xolm/xolm.h>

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

class CManagerUI : public CComObjectRootEx<CComSingleThreadModel>,
                   public CInstanceUI<CManagerUI, IManagerX>,
                   public manager_information<CManagerUI>,
                   public IMenu2Impl<CManagerUI>,
                   public ICreateObjectPropertiesImpl<CManagerUI, CTarnwickProperties> {
public:
    BEGIN_COM_MAP(CManagerUI)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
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
                declare_modem_router(object(), owner);
                break;
            default:
                create_moka(object(), owner);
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
};

} // namespace

HRESULT create_manager_class_ui(REFIID iid, void** result) {
    return CClassUI<CManagerClassUI>::create(iid, result);
}

HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CManagerUI, IManagerX>::create(object, outer, inner);
}

} // namespace pelc
