// The subnet manager's UI (its name, icon, Declare Subnet, Populate Subnets and Delete of a selected
// subnet) and the "New Subnet" dialog.
#include "commands.h"
#include "uis.h"

#include "subnet_resource_ids.h"

#include <panekit/dialogs.h>
#include <panekit/templates.h>

#include <subnet/subnet.h>

#include <win/commctrl.h>

namespace subnet_console {

namespace {

using krx::com::com_ptr;

class new_subnet_dialog : public CRichDialogImpl<new_subnet_dialog> {
public:
    static constexpr UINT IDD = IDD_NEW_SUBNET;

    void load_controls() {
        SendDlgItemMessageW(m_hWnd, IDC_ADDRESS, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
        SendDlgItemMessageW(m_hWnd, IDC_MASK, IPM_SETADDRESS, 0, static_cast<LPARAM>(mask));
    }
    void save_controls() {
        DWORD value = 0;
        SendDlgItemMessageW(m_hWnd, IDC_ADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
        address = value;
        value = 0;
        SendDlgItemMessageW(m_hWnd, IDC_MASK, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
        mask = value;
    }

    ULONG address = 0;
    ULONG mask = 0;
};

class CManagerUI : public CComObjectRootEx<CComSingleThreadModel>,
                   public CInstanceUI<CManagerUI, ISubnetManager>,
                   public IInformationImpl<CManagerUI>,
                   public IMenu2Impl<CManagerUI> {
public:
    BEGIN_COM_MAP(CManagerUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    void query_name(bool, WCHAR* buffer, UINT length) { copy_text(u"Subnet Manager", buffer, length); }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_MANAGER, cx, cy); }

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        menu.add(u"Declare Subnet", 0);
        menu.add(u"Populate Subnets", 1);
    }
    void menu_items_1(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Delete", 0); }

    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        if (offset == 0)
            return boxed(context, u"Declare Subnet Failed", [&](HWND owner) { declare(owner); });
        if (offset == 1)
            return boxed(context, u"Populate Subnets Failed",
                         [&](HWND) { com::check(object()->Populate()); });
        return S_OK;
    }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    // Its error is the command's answer, not a box.
    HRESULT run_command_1(const MENUCONTEXT* context, UINT offset) {
        if (offset != 0)
            return S_OK;
        if (!context->objects || context->count != 1 || !context->objects[0])
            throw generic_error(u"one and only one object must be selected to execute this command");
        if (!confirmed(command_owner(context), delete_subnet_question, u"Delete Subnet"))
            return S_OK;
        com::check(interface_of<IManagedSubnet>(context->objects[0])->Destroy());
        return S_OK;
    }

private:
    template <class F>
    static HRESULT boxed(const MENUCONTEXT* context, const WCHAR* caption, F&& command) {
        const HWND owner = command_owner(context);
        try {
            command(owner);
        } catch (const ::error& e) {
            ui::show_error(owner, caption, e);
        }
        return S_OK;
    }

    // The address and mask typed, as they are: the service decides.
    void declare(HWND owner) {
        ULONG address = 0, mask = 0;
        if (!ask_subnet(owner, address, mask))
            return;
        SUBNETINIT init{};
        init.Address = {address, mask};
        com_ptr<IManagedSubnet> subnet;
        com::check(object()->CreateSubnet(&init, subnet.put()));
    }
};

} // namespace

bool ask_subnet(HWND owner, ULONG& address, ULONG& mask) {
    new_subnet_dialog dialog;
    dialog.address = address;
    dialog.mask = mask;
    if (dialog.DoModal(owner) != IDOK)
        return false;
    address = dialog.address;
    mask = dialog.mask;
    return true;
}

HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CManagerUI, ISubnetManager>::create(object, outer, inner);
}

} // namespace subnet_console
