// The SNMP modem driver's manager: its class UI and the part of one manager's compound UI, bound to the
// manager's ISnmpManager: names and icon, the menu "Declare Modem" on the manager and "Delete" on a modem
// shown inside it, and the settings sheet.
#include "manager_dialogs.h"
#include "uis.h"

#include "qx520l_ui_resource_ids.h"

#include <MibDevice/mib_device.h>
#include <panekit/node_announce.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>

namespace qx520l_ui {

namespace {

// The names both UIs give: the name in either wording; no description and no programmatic name.
template <class T>
class manager_information : public IInformationImpl<T> {
public:
    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        if (length == 0)
            com::raise(E_INVALIDARG, nullptr);
        IInformationImpl<T>::load_string(alternative ? IDS_MANAGER_LONG_NAME : IDS_MANAGER_NAME, buffer,
                                         length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return IInformationImpl<T>::load_icon(IDI_MANAGER, cx, cy); }
};

class CManagerClassUI : public CComObjectRootEx<CComSingleThreadModel>,
                        public CClassUI<CManagerClassUI>,
                        public manager_information<CManagerClassUI> {
public:
    BEGIN_COM_MAP(CManagerClassUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
};

// The owner window of a command's boxes and dialogs; a failure to name it is the command's answer.
HWND owner_of(const MENUCONTEXT* context) {
    HWND owner = nullptr;
    if (context->owner)
        com::check(context->owner->GetWindow(&owner));
    return owner;
}

void save_database(ISnmpManager* manager, HWND owner) {
    try {
        com::check(manager->Save());
    } catch (const ::error& e) {
        ui::show_error(owner, u"Save Database Failed", e);
    }
}

class CManagerInstanceUI : public CComObjectRootEx<CComSingleThreadModel>,
                           public CInstanceUI<CManagerInstanceUI, ISnmpManager>,
                           public manager_information<CManagerInstanceUI>,
                           public ICreateObjectPropertiesImpl<CManagerInstanceUI, CManagerProperties>,
                           public IMenu2Impl<CManagerInstanceUI> {
public:
    BEGIN_COM_MAP(CManagerInstanceUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Declare Modem", 0); }
    void menu_items_1(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Delete", 0); }

    // "Declare Modem": the dialog, the declaration after OK, and a save whatever ended the dialog, but
    // none after a refused declaration. The manager tells no container event: the new unit is told to the
    // manager's views here.
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        if (offset != 0)
            return E_UNEXPECTED;
        const HWND owner = owner_of(context);
        ISnmpManager* manager = object();
        try {
            new_modem chosen;
            if (chosen.run(owner) == IDOK) {
                krx::com::com_ptr<ISnmpUnit> unit;
                com::check(manager->DeclareModem(chosen.unit_type, chosen.address, 0, unit.put()));
                krx::com::com_ptr<IUnknown> made;
                if (unit && SUCCEEDED(unit->QueryInterface(IID_IUnknown, made.put_void())))
                    panekit::announce_child_inserted(manager, made.get());
            }
        } catch (const ::error& e) {
            ui::show_error(owner, u"Declare Modem Failed", e);
            return S_OK;
        }
        save_database(manager, owner);
        return S_OK;
    }

    // "Delete" of the modems selected inside the manager, after the question: each destroyed, told to the
    // manager's views and saved in turn; the first that cannot be destroyed ends it, those before it stay
    // destroyed.
    HRESULT run_command_1(const MENUCONTEXT* context, UINT offset) {
        if (offset != 0)
            return E_UNEXPECTED;
        const HWND owner = owner_of(context);
        ISnmpManager* manager = object();
        if (MessageBoxW(owner, u"This change cannot be undone!", u"Delete Modem",
                        MB_ICONQUESTION | MB_YESNO) != IDYES)
            return S_OK;
        for (DWORD i = 0; i < context->count && context->objects; ++i) {
            try {
                IUnknown* selected = context->objects[i];
                if (!selected)
                    throw bad_pointer{};
                krx::com::com_ptr<ISnmpUnit> unit;
                // A refused QueryInterface leaves no error information of its own.
                if (HRESULT hr = selected->QueryInterface(krx::com::uuid_of<ISnmpUnit>(), unit.put_void());
                    FAILED(hr))
                    com::raise(hr, nullptr);
                com::check(unit->Destroy());
                panekit::announce_child_removed(manager, selected);
            } catch (const ::error& e) {
                ui::show_error(owner, u"Delete Modem Failed", e);
                return S_OK;
            }
            save_database(manager, owner);
        }
        return S_OK;
    }

    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
};

} // namespace

HRESULT create_manager_class_ui(REFIID iid, void** result) {
    return CClassUI<CManagerClassUI>::create(iid, result);
}

HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CManagerInstanceUI, ISnmpManager>::create(object, outer, inner);
}

} // namespace qx520l_ui
