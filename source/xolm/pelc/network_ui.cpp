// The network tree's other parts: the "Unregistered Modems" node, a network (named after its id, the id
// in a column, "Force Registration" for itself and "Delete" for the unit selected inside it), and the
// "Soft Reset" that every managed subnet's menu gets.
#include "uis.h"

#include "pelc_resource_ids.h"
#include "xolm_commands.h"

#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/integer.h>

#include <krx/com/ptr.h>
#include <system/ip_model.h>
#include <win/servprov.h>
#include <xolm/pel_naming.h>
#include <xolm/xolm.h>

namespace pelc {

namespace {

// Called at the top of the name and description hooks, so that a buffer without room for a
// terminator is refused before anything is written to it.
void refuse_empty(UINT length) {
    if (length == 0)
        com::raise(E_INVALIDARG, nullptr);
}

// Keeps no state: bind accepts any object without asking it for an interface, and the name,
// description and icon come from resources.
class CUnPlacedNodesUI : public CComObjectRootEx<CComSingleThreadModel>,
                         public CInstanceUI<CUnPlacedNodesUI>,
                         public IInformationImpl<CUnPlacedNodesUI> {
public:
    BEGIN_COM_MAP(CUnPlacedNodesUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    HRESULT bind(IUnknown*) { return S_OK; }

    void query_name(bool, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        load_string(IDS_UNPLACED_NAME, buffer, length);
    }
    void query_description(bool, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        load_string(IDS_UNPLACED_DESCRIPTION, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_UNPLACED, cx, cy); }
};

// The selection's one object; the error of the command otherwise.
IUnknown* only_selected(const MENUCONTEXT* context) {
    // Tests the array, the count and the entry itself, since a selection of one may still hold
    // null. The pointer returned is borrowed from the context without a reference of its own, so
    // it is valid as long as the selection is.
    if (!context->objects || context->count != 1 || !context->objects[0])
        throw generic_error(u"one and only one object must be selected to execute this command");
    return context->objects[0];
}

// Yes of a question under caption.
bool confirmed(HWND owner, const WCHAR* text, const WCHAR* caption) {
    // Anything but Yes counts as a refusal, a box that could not be shown included, since
    // MessageBoxW then returns 0.
    return MessageBoxW(owner, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// bind must succeed before the name and column hooks mean anything, as they format the id it
// stored. Each menu_items hook pairs with the run_command of the same number: group 0 acts on the
// network itself, group 1 on the unit selected inside it. Both commands go through run, which
// turns their exceptions into a message box.
class CTransponderUI : public CComObjectRootEx<CComSingleThreadModel>,
                       public CInstanceUI<CTransponderUI, ITransponderX>,
                       public IInformationImpl<CTransponderUI>,
                       public IMenu2Impl<CTransponderUI>,
                       public IItemStatusImpl<CTransponderUI> {
public:
    BEGIN_COM_MAP(CTransponderUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    END_COM_MAP()

    // The network's id, read once.
    HRESULT bind(IUnknown* object) {
        // Runs first because m_object, used just below, is the base's to set.
        HRESULT hr = CInstanceUI<CTransponderUI, ITransponderX>::bind(object);
        if (FAILED(hr))
            return hr;
        TRANSPONDERSTATUS status{};
        hr = m_object->ReadStatus(&status);
        if (FAILED(hr))
            return hr;
        // The status arrives with a name in task memory that belongs to the caller. It is not
        // needed here, so it is freed at once and the id alone is kept.
        CoTaskMemFree(status.Data.Name);
        m_id = status.Identifier;
        return S_OK;
    }

    void query_name(bool, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        io::text::output_stream<WCHAR> out(buffer, length);
        // The id is written as a decimal number: 7 gives "Network 7". The stream is bound to the
        // caller's buffer and its length.
        out << "Network " << integer<LONG>{m_id};
    }
    void query_description(bool alternative, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        load_string(alternative ? IDS_NETWORK_LONG_DESCRIPTION : IDS_NETWORK_DESCRIPTION, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_NETWORK, cx, cy); }

    bool get_status(LONG* status) {
        *status = 0;
        return false;
    }
    // With a single column, the hooks below can ignore the column number.
    ULONG column_count() { return 1; }
    void column_name(ULONG, io::text::output_stream<WCHAR>& out) { out << u"Network"; }
    void column_text(ULONG, io::text::output_stream<WCHAR>& out) { out << integer<LONG>{m_id}; }
    bool column_value(ULONG, LONG*) { return false; }

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Force Registration", 0); }
    // Offsets count within a group, so this is 0 as well; run accepts no other.
    void menu_items_1(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Delete", 0); }
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        // ForceRegistration asks nothing, so the owner window goes unused; a failing HRESULT
        // becomes an exception that run shows.
        return run(context, offset, [&](HWND) { com::check(object()->ForceRegistration()); });
    }
    HRESULT run_command_1(const MENUCONTEXT* context, UINT offset) {
        // Capturing by reference is enough, because run calls the lambda before it returns.
        return run(context, offset, [&](HWND owner) { delete_selected(context, owner); });
    }
    // Groups 4 to 6 add no items here and answer E_NOTIMPL.
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }

private:
    // Runs a command; its failure shows in a box and the command counts as handled.
    template <class F>
    HRESULT run(const MENUCONTEXT* context, UINT offset, F&& command) {
        // Each group adds exactly one item, at offset 0, so another offset matches no command.
        if (offset != 0)
            return E_UNEXPECTED;
        HWND owner = nullptr;
        // A context without an owner is allowed: the window stays null and the boxes open without
        // a parent. An owner that cannot give its window ends the command before it starts.
        if (context->owner) {
            HRESULT hr = context->owner->GetWindow(&owner);
            if (FAILED(hr))
                return hr;
        }
        try {
            command(owner);
        } catch (const ::error& e) {
            ui::show_error(owner, u"Failed Force Registration", e);
        }
        // Reached after a failure too: the user has already seen it, so the caller gets no second
        // error to report.
        return S_OK;
    }

    // By the first interface the selected unit answers: a MOKA unit, an RT3180 unit, a legacy node.
    static void delete_selected(const MENUCONTEXT* context, HWND owner) {
        // Throws unless exactly one object is selected, before any question is asked; run shows
        // the error.
        IUnknown* selected = only_selected(context);
        krx::com::com_ptr<IMoka> moka;
        if (SUCCEEDED(selected->QueryInterface(IID_IMoka, moka.put_void()))) {
            if (confirmed(
                    owner,
                    u"You are attempting to delete a MOKA unit from the system permanently. This operation "
                    u"cannot be undone.\nAre you sure?",
                    u"Delete MOKA Unit"))
                com::check(moka->Destroy());
            // Returns after a No as well, so that a declined unit is not tried against the next
            // interface and asked about again.
            return;
        }
        krx::com::com_ptr<IRT3180Unit> rt3180;
        if (SUCCEEDED(selected->QueryInterface(IID_IRT3180Unit, rt3180.put_void()))) {
            if (confirmed(
                    owner,
                    u"You are attempting to delete a RT3180 unit from the system permanently. This operation "
                    u"cannot be undone.\nAre you sure?",
                    u"Delete RT3180 Unit"))
                com::check(rt3180->Destroy());
            return;
        }
        // A legacy node: the node's own delete, which asks and shows its failure itself.
        krx::com::com_ptr<IXolmCommands> commands;
        // The last kind tried: an object that answers none of the three interfaces fails here, and
        // the error reaches the user through run.
        com::check(selected->QueryInterface(IID_IXolmCommands, commands.put_void()));
        run_xolm_command(command_delete, owner, commands.get());
    }

    // Stays 0 until bind has read the status; later changes at the server are not followed.
    LONG m_id = 0;
};

// Unlike the network's UI, m_object here is not the object being shown: bind puts the equipment
// manager in it and keeps the subnet's address beside it. The reset needs both, the manager to
// carry it out and the address to say where.
class CSubnetUI : public CComObjectRootEx<CComSingleThreadModel>,
                  public CInstanceUI<CSubnetUI, IManagerX>,
                  public IMenu2Impl<CSubnetUI> {
public:
    BEGIN_COM_MAP(CSubnetUI)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    // The equipment manager from the subnet's service provider, and the subnet's address, read once.
    HRESULT bind(IUnknown* object) {
        // The object has to offer both IServiceProvider and IIpSubnet; lacking either, bind
        // returns the failure.
        krx::com::com_ptr<IServiceProvider> provider;
        HRESULT hr = object->QueryInterface(IID_IServiceProvider, provider.put_void());
        if (FAILED(hr))
            return hr;
        // Lets go of a manager from an earlier bind before put_void hands out the pointer to be
        // overwritten.
        m_object.reset();
        hr = provider->QueryService(CLSID_PelManager, IID_IManagerX, m_object.put_void());
        if (FAILED(hr))
            return hr;
        krx::com::com_ptr<IIpSubnet> subnet;
        hr = object->QueryInterface(IID_IIpSubnet, subnet.put_void());
        if (FAILED(hr))
            return hr;
        // The result of the address read is the result of bind, so a successful bind implies an
        // address for LocalReset.
        return subnet->GetAddress(&m_address);
    }

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Soft Reset", 0); }
    HRESULT run_command_0(const MENUCONTEXT*, UINT offset) {
        // An offset other than 0 does nothing and still reports success, whereas CTransponderUI's
        // run answers E_UNEXPECTED.
        if (offset != 0)
            return S_OK;
        // A failure goes back to the caller as an HRESULT; no box is shown and no question asked.
        return object()->LocalReset(1, &m_address);
    }
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }

private:
    FULL_IP_ADDRESS m_address{};
};

} // namespace

// No interface is named because this node's bind needs none from its object.
HRESULT create_unplaced_nodes_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CUnPlacedNodesUI>::create(object, outer, inner);
}
HRESULT create_transponder_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CTransponderUI, ITransponderX>::create(object, outer, inner);
}
// IManagerX is what bind obtains through the service provider; the object passed in is the subnet.
HRESULT create_subnet_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CSubnetUI, IManagerX>::create(object, outer, inner);
}

} // namespace pelc
