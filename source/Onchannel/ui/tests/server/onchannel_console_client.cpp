// A program with no display and no toolkit that uses Onchannel.ui as a console does: InitPanekit loads it
// from the module list, a managed subnet's UI is reached through panekit's exports, and the fake backend
// plays the user of boxes and dialogs.
//
//   onchannel_console_client render        renders one event of each in-band kind: "text HR COLOUR TEXT"
//                                          and "xml HR TEXT" (line feeds as "\n")
//   onchannel_console_client NAME drive A M
//                                          makes the managed subnet A/M, then through its UI: the menu,
//                                          in-band management enabled, its columns, a revert, a resize and a
//                                          clear failure (each refused by the server), then disabled; one
//                                          line a step (see the test)
//   onchannel_console_client NAME manager  the in-band manager's UI: its name, then its sheet: a new
//                                          application of type 0 refused on Apply, then one of type 7
//                                          with a new minimum saved, and the policy read back
//   onchannel_console_client NAME policy A M
//                                          makes the managed subnet A/M with the extension, sets its
//                                          policy through its sheet, then reads it back in a new sheet
//   onchannel_console_client NAME filter   the switch filter an event log view of the server makes, named
//                                          through its UI: "filter NAME | DESCRIPTION | PROGID"
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <bandwidth_console/testing/payload.h>
#include <Onchannel/onchannel.h>
#include <inband/inband.h>
#include <inband/inband_subnet.h>
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <system/krx.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <krx/ui/backend.h>
#include <win/commctrl.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/prsht.h>
#include <win/servprov.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using bandwidth_console::testing::payload;
using krx::com::com_ptr;
using krx::testing::check;

constexpr int IDC_RESIZE_BITRATE = 210;
constexpr UINT first_id = 100;

using panekit::testing::printable;

void print_rendered(const GUID& id, const payload& p) {
    WCHAR text[2048] = {};
    COLORREF colour = 0;
    HRESULT hr =
        RenderEventAsColoredText(id, static_cast<ULONG>(p.bytes.size()), p.bytes.data(), text, 2048, &colour);
    std::printf("text %08X %06X %s\n", static_cast<unsigned>(hr), static_cast<unsigned>(colour),
                printable(text).c_str());
    WCHAR xml[2048] = {};
    hr = RenderEventAsXml(id, static_cast<ULONG>(p.bytes.size()), p.bytes.data(), xml, 2048);
    std::printf("xml %08X %s\n", static_cast<unsigned>(hr), printable(xml).c_str());
}

payload policy(payload p) {
    p.u32(0);
    for (int i = 0; i < 7; ++i)
        p.u32(static_cast<std::uint32_t>(i));
    return p.u32(0);
}

void render() {
    print_rendered(krx::guid("6367CB8C-16A4-4387-9F0C-EFF0766D2A2D"), payload{}.u32(0).u32(0));
    payload one = payload{}.u32(1).u32(1).u32(0x0A080400).u32(0xFFFFFF00);
    for (int state = 0; state < 2; ++state)
        one.u32(1 + state).u32(600000).i64(1250700000).u32(512000).i16(-1000);
    print_rendered(EVENT_OnchannelSwitch, one.u32(0x80004005).text(u"a <b> & c"));
    print_rendered(EVENT_OnchannelPolicyChanged, policy({}));
    print_rendered(
        EVENT_OnchannelSubnetData,
        policy(payload{}.u32(0x0A080400).u32(0xFFFFFF00).u32(0).i16(-1500).u32(256000).i64(0).text(u""))
            .text(u"(none)"));
    payload fixed = payload{}.u32(0x0A080400).u32(0xFFFFFF00);
    fixed.bytes.resize(80);
    print_rendered(krx::guid("670F18A2-1F4E-410F-9719-1A091D9180A0"), fixed);
}

using item = panekit::testing::menu_item;

com_ptr<ui::IMenu2> menu_of(IUnknown* object) {
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI IMenu2", QueryInstanceUI(object, ui::IID_IMenu2, menu.put_void()));
    return menu;
}

// The items of the merged menu; the ids it hands out hold for its next ExecuteCommand.
std::vector<item> menu_items(IUnknown* object, ui::IMenu2* menu) {
    MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, &object};
    return panekit::testing::menu_items(*menu, context, first_id);
}

void print_menu(IUnknown* object) {
    std::string line = "menu";
    for (const item& i : menu_items(object, menu_of(object).get()))
        line += (line.size() > 4 ? "," : " ") + i.text;
    std::printf("%s\n", line.c_str());
}

// Runs the menu item of that text (or the id after it, with next) through the merged menu.
void run(IUnknown* object, const std::string& text, UINT next = 0) {
    const com_ptr<ui::IMenu2> menu = menu_of(object);
    for (const item& i : menu_items(object, menu.get())) {
        if (i.text != text)
            continue;
        MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, &object};
        check("ExecuteCommand " + text, menu->ExecuteCommand(&context, i.id + next - first_id));
        return;
    }
    throw krx::testing::step_failure{"no menu item " + text, E_FAIL};
}

void print_columns(IUnknown* object) {
    com_ptr<ui::IItemStatus> status;
    check("QueryInstanceUI IItemStatus", QueryInstanceUI(object, ui::IID_IItemStatus, status.put_void()));
    ULONG count = 0;
    check("GetColumnCount", status->GetColumnCount(&count));
    std::string line = "columns";
    for (ULONG c = 0; c < count; ++c) {
        WCHAR name[64] = {}, text[260] = {};
        status->GetColumnName(c, name, 64);
        if (FAILED(status->GetColumnText(c, text, 260)))
            text[0] = 0;
        line += " " + printable(name) + "=" + printable(text);
    }
    std::printf("%s\n", line.c_str());
}

// The boxes shown since the last call: "box CAPTION: TEXT".
void print_boxes(krx::ui::testing::fake_backend& ui, std::size_t& shown) {
    for (; shown < ui.boxes.size(); ++shown)
        std::printf("box %s: %s\n", printable(ui.boxes[shown].caption).c_str(),
                    printable(ui.boxes[shown].text).c_str());
}

void drive(IServiceProvider& services, krx::ui::testing::fake_backend& ui, const char* address,
           const char* mask) {
    com_ptr<ISubnetManager> manager;
    check("QueryService", services.QueryService(CLSID_SubnetManager, IID_ISubnetManager, manager.put_void()));
    unsigned a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
    std::sscanf(address, "%u.%u.%u.%u", &a, &b, &c, &d);
    std::sscanf(mask, "%u.%u.%u.%u", &e, &f, &g, &h);
    SUBNETINIT init{};
    init.Address = {a << 24 | b << 16 | c << 8 | d, e << 24 | f << 16 | g << 8 | h};
    com_ptr<IManagedSubnet> subnet;
    check("CreateSubnet", manager->CreateSubnet(&init, subnet.put()));
    IUnknown* object = subnet.get();

    // Plays the user: the selection dialog shows its rows and is confirmed; the resize asks 1Mbps; the
    // progress dialog stays until its switch reports (a box: every switch here is refused).
    ui.on_modal = [&](HWND dialog) {
        const std::string caption = printable(ui.text(dialog));
        if (caption == "Select Modem...") {
            std::printf("dialog %s rows %zu\n", caption.c_str(), ui.rows(dialog, 212).size());
            ui.click(dialog, IDOK);
        } else if (caption == "Resize Uplink") {
            std::printf("dialog %s %s\n", caption.c_str(),
                        printable(ui.text(dialog, IDC_RESIZE_BITRATE)).c_str());
            ui.type(dialog, IDC_RESIZE_BITRATE, u"1Mbps");
            ui.click(dialog, IDOK);
        } else if (caption == "Executing Switch...") {
            std::printf("dialog %s\n", caption.c_str());
            const std::size_t before = ui.boxes.size();
            ui.click(dialog, IDCANCEL);
            if (!krx::ui::testing::pump_until([&] { return ui.boxes.size() > before; }))
                throw krx::testing::step_failure{"the switch never reported", E_FAIL};
        }
    };
    std::size_t shown = 0;
    print_menu(object);
    print_columns(object);
    run(object, "Onchannel Management");
    print_boxes(ui, shown);
    print_menu(object);
    print_columns(object);
    for (const char* command : {"Revert Uplink Carrier", "Resize Uplink Carrier", "Reset Uplink Carrier"}) {
        run(object, command);
        print_boxes(ui, shown);
    }
    // Not offered while the status is not Failed: run by its id, the one after the reset's, as a menu shown
    // before the status changed would.
    run(object, "Reset Uplink Carrier", 1);
    print_boxes(ui, shown);
    run(object, "Onchannel Management");
    print_boxes(ui, shown);
    print_menu(object);
    print_columns(object);
}

// ---- the sheets ----

constexpr int IDC_AUTOMATIC = 215, IDC_SCHEDULED = 216, IDC_APPLICATIONS = 219, IDC_LOAD = 223,
              IDC_EXCESS = 226, IDC_MINIMUM = 227, IDC_MAXIMUM = 229, IDC_APP_TYPE = 224;

std::string error_text() {
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return "";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string out = text ? printable(text) : "";
    SysFreeString(text);
    return out;
}

// The object's sheet as panekit's host runs it: Revert, the pages ("pages TITLE..."), the user's part on
// its "Policy" page, and Apply when it closed by OK with a change ("apply HR TEXT").
void sheet(krx::ui::testing::fake_backend& ui, IUnknown* object, const std::function<void(HWND page)>& play) {
    com_ptr<ui::ICreateObjectProperties> creator;
    check("QueryInstanceUI ICreateObjectProperties",
          QueryInstanceUI(object, ui::IID_ICreateObjectProperties, creator.put_void()));
    com_ptr<ui::IObjectProperties> properties;
    check("CreateObjectProperties", creator->CreateObjectProperties(nullptr, nullptr, properties.put()));
    check("Revert", properties->Revert());
    bool ok = false;
    ui.on_sheet = [&](HWND shown) {
        std::string titles = "pages";
        int policy = -1;
        for (int i = 0; i < krx::ui::page_count(shown); ++i) {
            const std::string title = printable(krx::ui::page_title(shown, i));
            titles += " " + title;
            if (title == "Policy" && policy < 0)
                policy = i;
        }
        std::printf("%s\n", titles.c_str());
        if (policy < 0 || !krx::ui::select_page(shown, policy))
            return;
        play(krx::ui::sheet_page(shown, policy));
        ok = krx::ui::press_button(shown, PSBTN_OK);
    };
    panekit::testing::show_pages(*properties);
    if (ok && properties->IsDirty() == S_OK) {
        const HRESULT hr = properties->Apply();
        std::printf("apply %08X %s\n", static_cast<unsigned>(hr), FAILED(hr) ? error_text().c_str() : "");
    }
}

// "policy MIN MAX EXCESS LOAD AUTOMATIC SCHEDULED" and "application TYPE MIN MAX IMAGE" for each row.
void print_policy_page(krx::ui::testing::fake_backend& ui, HWND page) {
    std::printf("policy %s %s %s %u %u %u\n", printable(ui.text(page, IDC_MINIMUM)).c_str(),
                printable(ui.text(page, IDC_MAXIMUM)).c_str(), printable(ui.text(page, IDC_EXCESS)).c_str(),
                ui.check(page, IDC_LOAD), ui.check(page, IDC_AUTOMATIC), ui.check(page, IDC_SCHEDULED));
    const auto rows = ui.rows(page, IDC_APPLICATIONS);
    for (std::size_t i = 0; i < rows.size(); ++i)
        std::printf("application %s %s %s %u\n", printable(rows[i].at(0)).c_str(),
                    printable(rows[i].at(1)).c_str(), printable(rows[i].at(2)).c_str(),
                    ui.state_image(page, IDC_APPLICATIONS, static_cast<int>(i)));
}

void insert_application(krx::ui::testing::fake_backend& ui, HWND page, const char16_t* type) {
    ui.on_modal = [&ui, type](HWND dialog) {
        ui.type(dialog, IDC_APP_TYPE, type);
        ui.click(dialog, IDOK);
    };
    ui.menu_answers.push_back(1);
    NMITEMACTIVATE click{};
    click.hdr = NMHDR{GetDlgItem(page, IDC_APPLICATIONS), IDC_APPLICATIONS, NM_RCLICK};
    click.iItem = -1;
    SendMessageW(page, WM_NOTIFY, IDC_APPLICATIONS, reinterpret_cast<LPARAM>(&click));
}

void manager(IServiceProvider& services, krx::ui::testing::fake_backend& ui) {
    com_ptr<IOnchannelManager> object;
    check("QueryService",
          services.QueryService(CLSID_OnchannelManager, IID_IOnchannelManager, object.put_void()));
    com_ptr<ui::IInformation> information;
    check("QueryInstanceUI IInformation",
          QueryInstanceUI(object.get(), ui::IID_IInformation, information.put_void()));
    WCHAR name[260] = {};
    check("QueryName", information->QueryName(0, name, 260));
    std::printf("name %s\n", printable(name).c_str());
    sheet(ui, object.get(), [&](HWND page) { insert_application(ui, page, u"0"); });
    sheet(ui, object.get(), [&](HWND page) {
        insert_application(ui, page, u"7");
        ui.type(page, IDC_MINIMUM, u"16Kbps");
    });
    sheet(ui, object.get(), [&](HWND page) { print_policy_page(ui, page); });
}

void subnet_policy(IServiceProvider& services, krx::ui::testing::fake_backend& ui, const char* address,
                   const char* mask) {
    com_ptr<ISubnetManager> subnets;
    check("QueryService", services.QueryService(CLSID_SubnetManager, IID_ISubnetManager, subnets.put_void()));
    unsigned a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
    std::sscanf(address, "%u.%u.%u.%u", &a, &b, &c, &d);
    std::sscanf(mask, "%u.%u.%u.%u", &e, &f, &g, &h);
    SUBNETINIT init{};
    init.Address = {a << 24 | b << 16 | c << 8 | d, e << 24 | f << 16 | g << 8 | h};
    com_ptr<IManagedSubnet> subnet;
    check("CreateSubnet", subnets->CreateSubnet(&init, subnet.put()));
    com_ptr<IOnchannelSubnet> extension;
    check("CreateExtension",
          subnet->CreateExtension(CLSID_OnchannelSubnet, IID_IOnchannelSubnet, extension.put_void()));
    sheet(ui, subnet.get(), [&](HWND page) {
        print_policy_page(ui, page);
        ui.type(page, IDC_MINIMUM, u"32Kbps");
        ui.type(page, IDC_MAXIMUM, u"1.5Mbps");
        ui.type(page, IDC_EXCESS, u"8Kbps");
        ui.click(page, IDC_LOAD);
        ui.click(page, IDC_SCHEDULED);
    });
    sheet(ui, subnet.get(), [&](HWND page) { print_policy_page(ui, page); });

    // The root below which S.A.S. chooses a frequency domain: the subnet's services answer the object
    // service itself under its second id.
    com_ptr<IServiceProvider> subnet_services;
    check("QueryInterface IServiceProvider of the subnet",
          subnet->QueryInterface(IID_IServiceProvider, subnet_services.put_void()));
    com_ptr<IUnknown> root;
    check("QueryService SID_ObjectService",
          subnet_services->QueryService(SID_ObjectService, IID_IUnknown, root.put_void()));
    com_ptr<IObjectService> root_service;
    std::printf("root %s\n",
                root && SUCCEEDED(root->QueryInterface(IID_IObjectService, root_service.put_void())) &&
                        root_service
                    ? "the object service"
                    : "another object");
}

} // namespace

// The server's event log among its services, a view of it and the switch filter the view makes in the
// server; the filter's names as its UI gives them.
void switch_filter(IObjectService& service) {
    com_ptr<IEnumUnknown> services;
    check("EnumServices", service.EnumServices(services.put()));
    com_ptr<IEventLogService2> log;
    for (com_ptr<IUnknown> next; !log && services->Next(1, next.put(), nullptr) == S_OK;)
        next->QueryInterface(IID_IEventLogService2, log.put_void());
    if (!log)
        throw krx::testing::step_failure{"no event log", E_NOINTERFACE};
    com_ptr<IEventLogView> view;
    check("CreateView", log->CreateView(view.put()));
    com_ptr<IUnknown> filter;
    check("CreateFilter", view->CreateFilter(CLSID_SwitchFilter, filter.put()));
    com_ptr<ui::IInformation> information;
    check("QueryInstanceUI", QueryInstanceUI(filter.get(), ui::IID_IInformation, information.put_void()));
    std::string line = "filter";
    for (DWORD kind = 0; kind < 3; ++kind) {
        WCHAR name[260] = {};
        check("QueryName", information->QueryName(kind, name, 260));
        line += (kind ? " | " : " ") + krx::platform::to_utf8(std::u16string(name));
    }
    std::printf("%s\n", line.c_str());
}

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        if (std::string(argv[1]) == "render") {
            render();
            return;
        }
        const std::string command = argc > 2 ? argv[2] : "";
        if (!(argc == 5 && (command == "drive" || command == "policy")) &&
            !(argc == 3 && (command == "manager" || command == "filter")))
            throw krx::testing::step_failure{"bad arguments", E_INVALIDARG};
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        if (command == "manager")
            manager(*services, ui);
        else if (command == "filter")
            switch_filter(*service);
        else if (command == "policy")
            subnet_policy(*services, ui, argv[3], argv[4]);
        else
            drive(*services, ui, argv[3], argv[4]);
    });
}
