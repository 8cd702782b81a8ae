// A managed subnet's UI: its name (re-read at most once a second) or a.b.c.d/n, its icon, the "Address"
// column, the alarm count relayed to the console while it listens, Delete of nested subnets and Remove of
// nodes, and the properties object with its "General" page (the name and the routes).
#include "commands.h"
#include "subnet_text.h"
#include "uis.h"

#include "subnet_resource_ids.h"

#include <panekit/dialogs.h>
#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <Network/network_shared.h>
#include <subnet/subnet.h>
#include <system/ip_model.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/winuser.h>

#include <string>
#include <utility>
#include <vector>

namespace subnet_console {

namespace {

using krx::com::com_ptr;

// The edited copy of a subnet's name and routes.
class CSubnetProperties : public CComObjectRootEx<CComSingleThreadModel>,
                          public CBaseProperties<CSubnetProperties, IManagedSubnet> {
public:
    BEGIN_COM_MAP(CSubnetProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void load() {
        SUBNETDATA data{};
        const HRESULT hr = server()->ReadData(&data);
        std::u16string read_name = data.Name ? data.Name : u"";
        std::vector<ROUTE> read_routes;
        if (data.Routes)
            read_routes.assign(data.Routes, data.Routes + data.Count);
        CoTaskMemFree(data.Name);
        CoTaskMemFree(data.Routes);
        com::check(hr);
        name = std::move(read_name);
        routes = std::move(read_routes);
    }
    void save() {
        SUBNETDATA data{};
        data.Name = name.data();
        data.Count = static_cast<ULONG>(routes.size());
        data.Routes = routes.empty() ? nullptr : routes.data();
        com::check(server()->WriteData(&data));
        // The subnet tells no event of a new name: its UI reads it again and tells its views.
        com_ptr<ui::IUIObject> shown;
        if (SUCCEEDED(QueryInstanceUI(server(), ui::IID_IUIObject, shown.put_void())) && shown)
            shown->Refresh();
    }
    UINT page_count() { return 1; }
    HPROPSHEETPAGE create_page(UINT index);

    std::u16string name;
    std::vector<ROUTE> routes;
};

// A route as a row's item data: the address in the high half, the mask in the low one.
LPARAM pack(const ROUTE& route) {
    return static_cast<LPARAM>(static_cast<ULONGLONG>(route.Addr) << 32 | route.Mask);
}
ROUTE unpack(LPARAM data) {
    const auto value = static_cast<ULONGLONG>(data);
    return ROUTE{static_cast<ULONG>(value >> 32), static_cast<ULONG>(value & 0xFFFFFFFFu)};
}

// The page: rows carry their routes by value, so emptying the list frees nothing and keeps nothing.
template <class T, class TProperties>
class general_page : public CBasePropertyPage<T, TProperties, IDD_SUBNET_GENERAL> {
public:
    using CBasePropertyPage<T, TProperties, IDD_SUBNET_GENERAL>::CBasePropertyPage;

    void on_init_dialog() {
        add_column(0, u"Address");
        add_column(1, u"Mask");
    }

    void load_controls() {
        TProperties& p = *this->owner();
        this->m_current = IDC_SUBNET_NAME;
        SetDlgItemTextW(this->m_hWnd, IDC_SUBNET_NAME, p.name.c_str());
        this->m_current = IDC_ROUTES;
        send(LVM_DELETEALLITEMS, 0, 0);
        for (const ROUTE& route : p.routes)
            insert_row(row_count(), route);
    }

    void save_controls() {
        TProperties& p = *this->owner();
        this->m_current = IDC_SUBNET_NAME;
        WCHAR text[1024] = {};
        GetDlgItemTextW(this->m_hWnd, IDC_SUBNET_NAME, text, 1024);
        this->m_current = IDC_ROUTES;
        std::vector<ROUTE> routes;
        const int count = row_count();
        for (int row = 0; row < count; ++row)
            routes.push_back(route_of(row));
        p.name = text;
        p.routes = std::move(routes);
        send(LVM_DELETEALLITEMS, 0, 0);
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        if (message == WM_HELP) {
            result = TRUE;
            return true;
        }
        if (message == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (!header || header->idFrom != IDC_ROUTE_ORDER || header->code != UDN_DELTAPOS)
                return false;
            move(reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
            result = 0;
            return true;
        }
        if (message != WM_COMMAND)
            return false;
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if (id == IDC_SUBNET_NAME && code == EN_CHANGE) {
            if (!this->loading())
                this->set_modified();
            result = 0;
            return true;
        }
        if (code != BN_CLICKED)
            return false;
        switch (id) {
        case IDC_ROUTE_INSERT:
            insert();
            break;
        case IDC_ROUTE_MODIFY:
            modify();
            break;
        case IDC_ROUTE_REMOVE:
            remove();
            break;
        default:
            return false;
        }
        result = 0;
        return true;
    }

private:
    LRESULT send(UINT message, WPARAM wParam, LPARAM lParam) {
        return SendDlgItemMessageW(this->m_hWnd, IDC_ROUTES, message, wParam, lParam);
    }
    void add_column(int index, const WCHAR* caption) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.cx = 125;
        column.pszText = const_cast<LPWSTR>(caption);
        column.iSubItem = index;
        send(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
    }
    int row_count() { return static_cast<int>(send(LVM_GETITEMCOUNT, 0, 0)); }
    int selected_row() {
        return static_cast<int>(send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    ROUTE route_of(int row) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return unpack(item.lParam);
    }
    void set_cells(int row, const ROUTE& route) {
        const std::u16string cells[2] = {dotted_text(route.Addr), dotted_text(route.Mask)};
        for (int column = 0; column < 2; ++column) {
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = const_cast<LPWSTR>(cells[column].c_str());
            send(LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        }
    }
    void set_route(int row, const ROUTE& route) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        item.lParam = pack(route);
        send(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        set_cells(row, route);
    }
    void insert_row(int at, const ROUTE& route) {
        const std::u16string address = dotted_text(route.Addr);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = at;
        item.pszText = const_cast<LPWSTR>(address.c_str());
        item.lParam = pack(route);
        const int row = static_cast<int>(send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (row >= 0)
            set_cells(row, route);
    }
    void set_selected(int row, bool selected) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = selected ? LVIS_SELECTED | LVIS_FOCUSED : 0;
        send(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }

    void insert() {
        ULONG address = 0, mask = 0;
        if (!ask_subnet(this->m_hWnd, address, mask))
            return;
        insert_row(row_count(), ROUTE{address, mask});
        this->set_modified();
    }
    void modify() {
        const int row = selected_row();
        if (row < 0)
            return;
        ROUTE route = route_of(row);
        if (!ask_subnet(this->m_hWnd, route.Addr, route.Mask))
            return;
        set_route(row, route);
        this->set_modified();
    }
    void remove() {
        const int row = selected_row();
        if (row < 0)
            return;
        send(LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
        this->set_modified();
    }
    // The selected route swapped with its neighbour above (delta < 0) or below; the selection follows it.
    void move(int delta) {
        const int row = selected_row();
        if (row < 0 || delta == 0)
            return;
        const int other = delta < 0 ? row - 1 : row + 1;
        if (other < 0 || other >= row_count())
            return;
        const ROUTE moved = route_of(row);
        set_route(row, route_of(other));
        set_route(other, moved);
        set_selected(row, false);
        set_selected(other, true);
    }
};

HPROPSHEETPAGE CSubnetProperties::create_page(UINT) {
    return CSimplePage<CSubnetProperties, general_page>::create(this);
}

class CSubnetUI : public CComObjectRootEx<CComSingleThreadModel>,
                  public CInstanceUI<CSubnetUI, IManagedSubnet>,
                  public refresh_timer<CSubnetUI, 1>,
                  public ProxyIConnectionPointBase<CSubnetUI>,
                  public IConnectionPointContainerImpl<CSubnetUI>,
                  public CProxyItemStatusEvents<CSubnetUI>,
                  public CProxyInformationEvents<CSubnetUI>,
                  public IItemStatusImpl<CSubnetUI>,
                  public IUIObjectImpl<CSubnetUI>,
                  public ICreateObjectPropertiesImpl<CSubnetUI, CSubnetProperties>,
                  public IInformationImpl<CSubnetUI>,
                  public IMenu2Impl<CSubnetUI> {
public:
    BEGIN_COM_MAP(CSubnetUI)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CSubnetUI)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    END_CONNECTION_POINT_MAP()

    // The subnet's alarm-count notifications, handed to the UI thread.
    class CAlarmStatusEventSink : public CNotifySinkImpl<CSubnetUI, IAlarmStatusEvents> {
    public:
        BEGIN_COM_MAP(CAlarmStatusEventSink)
        COM_INTERFACE_ENTRY(IAlarmStatusEvents)
        END_COM_MAP()

        HRESULT AlarmCountChanged(IUnknown* source, LONG count) override {
            return post(&CSubnetUI::alarm_count_changed, source, count);
        }
    };

    // The subnet's interface, then its address and mask, read once.
    HRESULT bind(IUnknown* object) {
        HRESULT hr = CInstanceUI::bind(object);
        if (FAILED(hr))
            return hr;
        FULL_IP_ADDRESS address{};
        hr = m_object->GetAddress(&address);
        if (FAILED(hr))
            return hr;
        m_address = address;
        return S_OK;
    }
    void FinalRelease() { drop_sink(); }

    // refresh_timer's hooks: a name that a later read finds changed is announced to the views.
    void refresh() {
        SUBNETDATA data{};
        const HRESULT hr = object()->ReadData(&data);
        std::u16string name = data.Name ? data.Name : u"";
        CoTaskMemFree(data.Name);
        CoTaskMemFree(data.Routes);
        com::check(hr);
        const bool changed = last_refresh() != 0 && name != m_name;
        m_name = std::move(name);
        if (changed)
            fire_NameChanged(static_cast<IUnknown*>(object()), 0);
    }
    bool is_live() { return false; }

    void query_name(bool, WCHAR* buffer, UINT length) {
        check(false);
        copy_text(m_name.empty() ? address_text() : m_name, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_SUBNET, cx, cy); }

    // The item status: the one "Address" column without a value (another column is E_UNEXPECTED). The
    // status itself is S_FALSE once the subnet keeps an alarm count: panekit's alarm part of every UI
    // already gives that count, and the merged status adds the parts' counts, so a second one would show
    // each alarm twice. A subnet without one fails as its query does.
    bool get_status(LONG*) {
        interface_of<IAlarmStatus>(object());
        return false;
    }
    ULONG column_count() { return 1; }
    void column_name(ULONG, io::text::output_stream<WCHAR>& out) { out << u"Address"; }
    void column_text(ULONG, io::text::output_stream<WCHAR>& out) { out << address_text().c_str(); }
    HRESULT GetColumnName(ULONG column, WCHAR* buffer, ULONG length) override {
        return column == 0 ? IItemStatusImpl::GetColumnName(column, buffer, length) : E_UNEXPECTED;
    }
    HRESULT GetColumnText(ULONG column, WCHAR* buffer, ULONG length) override {
        return column == 0 ? IItemStatusImpl::GetColumnText(column, buffer, length) : E_UNEXPECTED;
    }
    HRESULT GetColumnValue(ULONG column, LONG* value) override {
        return column == 0 ? IItemStatusImpl::GetColumnValue(column, value) : E_UNEXPECTED;
    }

    // The alarm sink lives while the console listens.
    void on_first_connection() {
        CComObject<CAlarmStatusEventSink>* sink = nullptr;
        com::check(CComObject<CAlarmStatusEventSink>::CreateInstance(&sink));
        sink->AddRef();
        m_sink = sink;
        sink->attach(this);
    }
    void on_last_connection() { drop_sink(); }

    // On the UI thread: the count to every listener, with the subnet as the source.
    void alarm_count_changed(IUnknown*, LONG count) {
        fire_StatusChanged(static_cast<IUnknown*>(object()), count);
    }

    // Kind 1: one item by what the one selected object is.
    void menu_items_1(const MENUCONTEXT* context, menu_builder& menu) {
        if (!context->objects || context->count != 1 || !context->objects[0])
            throw generic_error(u"one and only one object must be selected to execute this command");
        com_ptr<IManagedSubnet> nested;
        if (SUCCEEDED(context->objects[0]->QueryInterface(IID_IManagedSubnet, nested.put_void())) && nested)
            menu.add(u"Delete", 0);
        else
            menu.add(u"Remove", 1);
    }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_0(const MENUCONTEXT*, UINT) { return E_UNEXPECTED; }
    // Each selected object asked and acted on in turn; a failure shows and the next one follows.
    HRESULT run_command_1(const MENUCONTEXT* context, UINT offset) {
        const HWND owner = command_owner(context);
        const DWORD count = context->objects ? context->count : 0;
        for (DWORD i = 0; i < count; ++i) {
            IUnknown* selected = context->objects[i];
            if (offset == 0) {
                if (!confirmed(owner, delete_subnet_question, u"Delete Subnet"))
                    continue;
                boxed(owner, u"Delete Subnet Failed",
                      [&] { com::check(interface_of<IManagedSubnet>(selected)->Destroy()); });
            } else if (offset == 1) {
                if (!confirmed(owner, u"You are about to remove a node from its subnet.\nAre your sure?",
                               u"Remove Node"))
                    continue;
                boxed(owner, u"Remove Node Failed", [&] {
                    com_ptr<IIpNode> node = interface_of<IIpNode>(selected);
                    com::check(object()->RemoveNode(node.get()));
                });
            } else {
                return E_UNEXPECTED;
            }
        }
        return S_OK;
    }

private:
    template <class F>
    static void boxed(HWND owner, const WCHAR* caption, F&& command) {
        try {
            command();
        } catch (const ::error& e) {
            ui::show_error(owner, caption, e);
        }
    }

    std::u16string address_text() const { return subnet_text(m_address.Address, m_address.Mask); }

    void drop_sink() {
        if (CComObject<CAlarmStatusEventSink>* sink = std::exchange(m_sink, nullptr)) {
            sink->detach();
            sink->Release();
        }
    }

    FULL_IP_ADDRESS m_address{};
    std::u16string m_name;
    CComObject<CAlarmStatusEventSink>* m_sink = nullptr;
};

} // namespace

HRESULT create_subnet_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CSubnetUI, IManagedSubnet>::create(object, outer, inner);
}

} // namespace subnet_console
