// A program with no display that reaches the subnet service as the console's subnet UI does, through
// subnet-proxy: it removes a node from a subnet from its own process, or uses subnet-console as a console
// does, InitPanekit loading it from the module list and the fake backend playing the user.
//
//   subnet_console_client NAME remove A M   activates the server, populates the subnets from the hardware,
//                                           prints the node count of the subnet A/M, removes its first node
//                                           with IManagedSubnet::RemoveNode (one entry a call), prints the
//                                           count again, then the service's refusal of one more removal
//   subnet_console_client NAME console      through the UIs' menus and page: populates, declares a subnet
//                                           and its duplicate, edits a subnet's name and routes, follows an
//                                           alarm change of one of its nodes, removes that node, and renders
//                                           the service's records of the log; one line a step (see the test)
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include "server_process.h"

#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <Network/network_shared.h>
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <system/event_log.h>
#include <system/ip_model.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/prsht.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/text.h>
#include <win/winuser.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

ULONG parse(const char* dotted) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(dotted, "%u.%u.%u.%u", &a, &b, &c, &d);
    return a << 24 | b << 16 | c << 8 | d;
}

ULONG node_count(IManagedSubnet* subnet) {
    com_ptr<IEnumUnknown> nodes;
    check("EnumNodes", subnet->EnumNodes(nodes.put()));
    ULONG n = 0;
    for (;;) {
        com_ptr<IUnknown> one;
        ULONG fetched = 0;
        if (nodes->Next(1, one.put(), &fetched) != S_OK)
            return n;
        ++n;
    }
}

// Waits until the test hardware has announced its nodes: a node announced after it was removed would join
// its subnet again.
void wait_for_announced_nodes() {
    const bool announced = ryn_test::wait_until([] {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\SubnetTestHardware", 0,
                          KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD value = 0;
        DWORD size = sizeof value;
        const bool done = RegQueryValueExW(key, u"Announced", nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                          value == 1;
        RegCloseKey(key);
        return done;
    });
    if (!announced)
        throw krx::testing::step_failure{"the hardware's announcements", E_FAIL};
}

com_ptr<IServiceProvider> services_of(const char* name) {
    com_ptr<IObjectService> service = panekit::testing::bind_service(name);
    check("Activate", service->Activate(FALSE));
    wait_for_announced_nodes();
    return panekit::testing::services_of(*service);
}

std::string printable(std::u16string_view text) {
    return panekit::testing::printable(text, true);
}

std::string dotted(ULONG value) {
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 255) + "." +
           std::to_string((value >> 8) & 255) + "." + std::to_string(value & 255);
}

constexpr UINT first_id = 100;
constexpr int IDC_ADDRESS = 201, IDC_MASK = 202, IDC_SUBNET_NAME = 203, IDC_ROUTES = 204,
              IDC_ROUTE_INSERT = 205;
using ::EVENT_SubnetPropertiesChanged;

// Prints the menu of object's UI of that kind over the selected object, then runs its item of that text.
void run(IUnknown* object, const std::string& text, DWORD kind = MENU_KIND_OBJECT,
         IUnknown* selected = nullptr, bool print = true) {
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI IMenu2", QueryInstanceUI(object, ui::IID_IMenu2, menu.put_void()));
    IUnknown* objects[] = {selected ? selected : object};
    MENUCONTEXT context{kind, nullptr, 1, objects};
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    check("QueryMenu", menu->QueryMenu(&context, popup, &position, first_id, first_id + 100));
    std::string line = "menu";
    UINT id = 0;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        WCHAR item[64] = {};
        GetMenuStringW(popup, static_cast<UINT>(i), item, 64, MF_BYPOSITION);
        line += (line.size() > 4 ? "," : " ") + printable(item);
        if (printable(item) == text)
            id = GetMenuItemID(popup, i);
    }
    DestroyMenu(popup);
    if (print)
        std::printf("%s\n", line.c_str());
    if (id == 0)
        throw krx::testing::step_failure{"no menu item " + text, E_FAIL};
    check("ExecuteCommand " + text, menu->ExecuteCommand(&context, id - first_id));
}

std::string name_of(IUnknown* object) {
    WCHAR text[260] = {};
    check("QueryName", QueryName(object, FALSE, text, 260));
    return printable(text);
}

// The console's sink of a UI's status events.
class status_sink : public CComObjectRootEx<CComMultiThreadModel>, public ui::IItemStatusEvents {
public:
    BEGIN_COM_MAP(status_sink)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    END_COM_MAP()
    HRESULT StatusChanged(IUnknown*, LONG status) override {
        statuses.push_back(status);
        return S_OK;
    }
    HRESULT ColumnChanged(IUnknown*, ULONG) override { return S_OK; }
    std::vector<LONG> statuses;
};

void print_status(IUnknown* subnet) {
    com_ptr<ui::IItemStatus> status;
    check("QueryInstanceUI IItemStatus", QueryInstanceUI(subnet, ui::IID_IItemStatus, status.put_void()));
    LONG value = 0;
    check("GetStatus", status->GetStatus(&value));
    ULONG count = 0;
    check("GetColumnCount", status->GetColumnCount(&count));
    std::string line = "status " + std::to_string(value);
    for (ULONG i = 0; i < count; ++i) {
        WCHAR name[64] = {}, text[64] = {};
        check("GetColumnName", status->GetColumnName(i, name, 64));
        check("GetColumnText", status->GetColumnText(i, text, 64));
        line += " " + printable(name) + "=" + printable(text);
    }
    std::printf("%s\n", line.c_str());
}

// The subnet's page: the user renames it and adds a route through "New Subnet"; Apply as the host does.
void edit_page(IUnknown* subnet, krx::ui::testing::fake_backend& ui) {
    com_ptr<ui::ICreateObjectProperties> create;
    check("QueryInstanceUI ICreateObjectProperties",
          QueryInstanceUI(subnet, ui::IID_ICreateObjectProperties, create.put_void()));
    com_ptr<ui::IObjectProperties> properties;
    check("CreateObjectProperties", create->CreateObjectProperties(nullptr, nullptr, properties.put()));
    check("Revert", properties->Revert());
    ui.on_modal = [&](HWND dialog) {
        ui.type(dialog, IDC_ADDRESS, u"172.16.0.0");
        ui.type(dialog, IDC_MASK, u"255.240.0.0");
        ui.click(dialog, IDOK);
    };
    ui.on_sheet = [&](HWND sheet) {
        krx::ui::select_page(sheet, 0);
        HWND page = krx::ui::sheet_page(sheet, 0);
        std::printf("page %s %zu routes\n", printable(ui.text(page, IDC_SUBNET_NAME)).c_str(),
                    ui.rows(page, IDC_ROUTES).size());
        ui.type(page, IDC_SUBNET_NAME, u"core & <edge>");
        ui.click(page, IDC_ROUTE_INSERT);
        krx::ui::press_button(sheet, PSBTN_OK);
    };
    panekit::testing::show_pages(*properties);
    if (properties->IsDirty() == S_OK)
        check("Apply", properties->Apply());
}

void print_data(IManagedSubnet* subnet) {
    SUBNETDATA data{};
    check("ReadData", subnet->ReadData(&data));
    std::string line = "data " + printable(data.Name ? data.Name : u"");
    for (ULONG i = 0; i < data.Count; ++i)
        line += " " + dotted(data.Routes[i].Addr) + ":" + dotted(data.Routes[i].Mask);
    CoTaskMemFree(data.Name);
    CoTaskMemFree(data.Routes);
    std::printf("%s\n", line.c_str());
}

// The node count of the first node's subnet and that node.
com_ptr<IIpNode> first_node(IManagedSubnet* subnet) {
    com_ptr<IEnumUnknown> nodes;
    check("EnumNodes", subnet->EnumNodes(nodes.put()));
    com_ptr<IUnknown> first;
    ULONG fetched = 0;
    check("Next", nodes->Next(1, first.put(), &fetched));
    com_ptr<IIpNode> node;
    check("QueryInterface IIpNode", first->QueryInterface(IID_IIpNode, node.put_void()));
    return node;
}

void set_alarm(DWORD count) {
    HKEY key = nullptr;
    check("RegCreateKeyExW", HRESULT_FROM_WIN32(RegCreateKeyExW(
                                 HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\SubnetTestHardware", 0,
                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)));
    const LONG set =
        RegSetValueExW(key, u"Alarm0", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
    RegCloseKey(key);
    check("RegSetValueExW", HRESULT_FROM_WIN32(set));
}

// The service's property records of the log, through the host's renderers.
void render_records(IServiceProvider& services) {
    com_ptr<IEventLogService2> log;
    check("QueryService log",
          services.QueryService(CLSID_EventLogService, IID_IEventLogService2, log.put_void()));
    com_ptr<IEventLogView> view;
    check("CreateView", log->CreateView(view.put()));
    com_ptr<IEnumEvent> all;
    check("EnumEvents", view->EnumEvents(all.put()));
    for (;;) {
        _EVENT event{};
        ULONG fetched = 0;
        check("Next", all->Next(1, &event, &fetched));
        if (fetched == 0)
            break;
        if (IsEqualGUID(event.Kind, EVENT_SubnetPropertiesChanged)) {
            WCHAR label[64] = {}, text[1024] = {}, xml[2048] = {};
            COLORREF colour = 0;
            check("QueryEventLabel", QueryEventLabel(event.Kind, label, 64));
            check("RenderEventAsColoredText",
                  RenderEventAsColoredText(event.Kind, event.Size, event.Data, text, 1024, &colour));
            check("RenderEventAsXml", RenderEventAsXml(event.Kind, event.Size, event.Data, xml, 2048));
            std::printf("record %s: %06X %s\n", printable(label).c_str(), static_cast<unsigned>(colour),
                        printable(text).c_str());
            std::printf("xml %s\n", printable(xml).c_str());
        }
        CoTaskMemFree(event.Data);
        CoTaskMemFree(event.Source);
        CoTaskMemFree(event.Sid);
        if (event.Moniker)
            event.Moniker->Release();
    }
}

void console(IServiceProvider& services, krx::ui::testing::fake_backend& ui) {
    com_ptr<ISubnetManager> manager;
    check("QueryService", services.QueryService(CLSID_SubnetManager, IID_ISubnetManager, manager.put_void()));
    std::printf("name %s\n", name_of(manager.get()).c_str());
    run(manager.get(), "Populate Subnets");

    // Declared through "New Subnet", then once more: the service refuses the duplicate.
    ui.on_modal = [&](HWND dialog) {
        std::printf("dialog %s %s %s\n", printable(ui.text(dialog)).c_str(),
                    printable(ui.text(dialog, IDC_ADDRESS)).c_str(),
                    printable(ui.text(dialog, IDC_MASK)).c_str());
        ui.type(dialog, IDC_ADDRESS, u"10.7.0.0");
        ui.type(dialog, IDC_MASK, u"255.255.0.0");
        ui.click(dialog, IDOK);
    };
    run(manager.get(), "Declare Subnet");
    run(manager.get(), "Declare Subnet", MENU_KIND_OBJECT, nullptr, false);
    for (const auto& box : ui.boxes)
        std::printf("box %s: %s\n", printable(box.caption).c_str(), printable(box.text).c_str());
    ui.boxes.clear();
    com_ptr<IManagedSubnet> declared;
    check("FindSubnet declared",
          manager->FindSubnet(parse("10.7.0.0"), parse("255.255.0.0"), declared.put()));
    std::printf("name %s\n", name_of(declared.get()).c_str());

    // The populated subnet: its name and status, its page.
    com_ptr<IManagedSubnet> subnet;
    check("FindSubnet", manager->FindSubnet(parse("10.1.2.0"), parse("255.255.255.0"), subnet.put()));
    std::printf("name %s\n", name_of(subnet.get()).c_str());
    print_status(subnet.get());
    edit_page(subnet.get(), ui);
    print_data(subnet.get());
    com_ptr<ui::IUIObject> refresh;
    check("QueryInstanceUI IUIObject", QueryInstanceUI(subnet.get(), ui::IID_IUIObject, refresh.put_void()));
    check("Refresh", refresh->Refresh());
    std::printf("name %s\n", name_of(subnet.get()).c_str());

    // A node's alarm reaches the console's status sink on this thread.
    CComObject<status_sink>* sink = nullptr;
    check("CreateInstance", CComObject<status_sink>::CreateInstance(&sink));
    com_ptr<IUnknown> hold(static_cast<ui::IItemStatusEvents*>(sink));
    DWORD cookie = 0;
    check("AdviseUI", AdviseUI(subnet.get(), hold.get(), ui::IID_IItemStatusEvents, &cookie));
    set_alarm(2);
    if (!krx::ui::testing::pump_until(
            [&] { return !sink->statuses.empty() && sink->statuses.back() == 2; })) {
        std::string seen;
        for (LONG s : sink->statuses)
            seen += " " + std::to_string(s);
        throw krx::testing::step_failure{"no status change to 2:" + seen, E_FAIL};
    }
    std::printf("changed %ld\n", static_cast<long>(sink->statuses.back()));
    print_status(subnet.get());
    check("UnadviseUI", UnadviseUI(subnet.get(), ui::IID_IItemStatusEvents, cookie));
    // Alarm events that came in before the sinks left have their work items queued: run them, up to one
    // of ours posted behind them.
    bool drained = false;
    check("PostUserWorkItem", PostUserWorkItem(
                                  [](void* flag) -> HRESULT {
                                      *static_cast<bool*>(flag) = true;
                                      return S_OK;
                                  },
                                  &drained));
    if (!krx::ui::testing::pump_until([&] { return drained; }))
        throw krx::testing::step_failure{"work items not run", E_FAIL};

    // Remove of the first node from the subnet's menu of it, asked first (one entry a command).
    const ULONG before = node_count(subnet.get());
    com_ptr<IIpNode> node = first_node(subnet.get());
    run(subnet.get(), "Remove", MENU_KIND_CONTEXT, node.get());
    for (int again = 0; again < 8 && node_count(subnet.get()) == before; ++again)
        run(subnet.get(), "Remove", MENU_KIND_CONTEXT, node.get(), false);
    std::printf("box %s: %s\n", printable(ui.boxes.at(0).caption).c_str(),
                printable(ui.boxes.at(0).text).c_str());
    std::printf("nodes %lu of %lu\n", static_cast<unsigned long>(node_count(subnet.get())),
                static_cast<unsigned long>(before));
    ui.boxes.clear();
    // Once gone, the service's refusal shows under the command's caption.
    run(subnet.get(), "Remove", MENU_KIND_CONTEXT, node.get(), false);
    std::printf("box %s: %s\n", printable(ui.boxes.back().caption).c_str(),
                printable(ui.boxes.back().text).c_str());

    render_records(services);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[2]) == "console")
        return krx::testing::run_steps([&] {
            panekit::testing::start_console_thread();
            krx::ui::testing::fake_backend ui;
            check("InitPanekit", InitPanekit());
            com_ptr<IServiceProvider> services = services_of(argv[1]);
            console(*services, ui);
        });
    if (argc != 5 || std::string(argv[2]) != "remove")
        return 2;
    return krx::testing::run_steps([&] {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        check("Activate", service->Activate(FALSE));
        wait_for_announced_nodes();
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        com_ptr<ISubnetManager> manager;
        check("QueryService",
              services->QueryService(CLSID_SubnetManager, IID_ISubnetManager, manager.put_void()));
        check("Populate", manager->Populate());
        com_ptr<IManagedSubnet> subnet;
        check("FindSubnet", manager->FindSubnet(parse(argv[3]), parse(argv[4]), subnet.put()));
        std::printf("nodes %lu\n", static_cast<unsigned long>(node_count(subnet.get())));
        com_ptr<IEnumUnknown> nodes;
        check("EnumNodes", subnet->EnumNodes(nodes.put()));
        com_ptr<IUnknown> first;
        ULONG fetched = 0;
        check("Next", nodes->Next(1, first.put(), &fetched));
        com_ptr<IIpNode> node;
        check("QueryInterface IIpNode", first->QueryInterface(IID_IIpNode, node.put_void()));
        // A node may hold more than one entry while the hardware's announcements and the population
        // overlap: each call takes one, until the node has left the subnet.
        ULONG left = 0;
        for (int call = 0; call < 8; ++call) {
            check("RemoveNode", subnet->RemoveNode(node.get()));
            left = node_count(subnet.get());
            if (left == 2)
                break;
        }
        std::printf("nodes %lu\n", static_cast<unsigned long>(left));
        // Once it has no entry left the service refuses, and its text crosses too.
        const HRESULT refused = subnet->RemoveNode(node.get());
        com_ptr<IErrorInfo> info;
        BSTR text = nullptr;
        if (FAILED(refused) && GetErrorInfo(0, info.put()) == S_OK && info)
            info->GetDescription(&text);
        if (text)
            std::printf("refused %s\n", krx::platform::to_utf8(std::u16string(text)).c_str());
        else
            std::printf("refused 0x%08X -\n", static_cast<unsigned>(refused));
        SysFreeString(text);
    });
}
