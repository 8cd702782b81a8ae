// A program with no display and no toolkit that uses network-console as a console does: InitPanekit loads
// it from the module list, the network service's objects get their UIs through panekit's exports, and the
// fake backend plays the user of boxes, dialogs and the site's sheet.
//
//   network_console_client NAME drive   creates a network, a site after a click point, renames the site on
//                                       its page, creates a group and deletes both, through the menus; one
//                                       line a step (see the test)
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <Bandwidth/bandwidth_shared.h>
#include <Network/network.h>
#include <Network/network_naming.h>
#include <Network/network_ui.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/prsht.h>
#include <win/servprov.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

constexpr UINT first_id = 100;
constexpr int IDC_NAME = 201, IDC_SITE_NAME = 201, IDC_SITE_LATITUDE = 202;
constexpr GUID position_property = PROPERTY_SitePosition;

using panekit::testing::printable;

using item = panekit::testing::menu_item;

// The merged menu of object's UI of that kind with the selection; the ids hold for its next command.
std::vector<item> menu_items(IUnknown* object, DWORD kind, IUnknown* selected, ui::IMenu2* menu) {
    IUnknown* objects[] = {selected ? selected : object};
    MENUCONTEXT context{kind, nullptr, 1, objects};
    return panekit::testing::menu_items(*menu, context, first_id);
}

// Prints the menu, then runs its item of that text.
void run(IUnknown* object, const std::string& text, DWORD kind = MENU_KIND_OBJECT,
         IUnknown* selected = nullptr) {
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI IMenu2", QueryInstanceUI(object, ui::IID_IMenu2, menu.put_void()));
    const std::vector<item> items = menu_items(object, kind, selected, menu.get());
    std::string line = "menu";
    for (const item& i : items)
        line += (line.size() > 4 ? "," : " ") + i.text;
    std::printf("%s\n", line.c_str());
    for (const item& i : items) {
        if (i.text != text)
            continue;
        IUnknown* objects[] = {selected ? selected : object};
        MENUCONTEXT context{kind, nullptr, 1, objects};
        check("ExecuteCommand " + text, menu->ExecuteCommand(&context, i.id - first_id));
        return;
    }
    throw krx::testing::step_failure{"no menu item " + text, E_FAIL};
}

std::string name_of(IUnknown* object) {
    WCHAR text[260] = {};
    check("QueryName", QueryName(object, FALSE, text, 260));
    return printable(text);
}

// The first object of an enumeration.
template <class I>
com_ptr<I> first_of(IEnumUnknown* all) {
    com_ptr<IUnknown> one;
    ULONG fetched = 0;
    check("Next", all->Next(1, one.put(), &fetched));
    com_ptr<I> face;
    check("QueryInterface", one->QueryInterface(krx::com::uuid_of<I>(), face.put_void()));
    return face;
}

ULONG count_of(IEnumUnknown* all) {
    ULONG n = 0;
    for (;;) {
        com_ptr<IUnknown> one;
        ULONG fetched = 0;
        if (all->Next(1, one.put(), &fetched) != S_OK)
            return n;
        ++n;
    }
}

void print_position(ISite* site) {
    com_ptr<IProperties> properties;
    check("QueryInterface IProperties", site->QueryInterface(IID_IProperties, properties.put_void()));
    LONG values[3] = {};
    check("GetValue",
          properties->GetValue(position_property, sizeof values, reinterpret_cast<BYTE*>(values)));
    std::printf("position %ld %ld %ld\n", static_cast<long>(values[0]), static_cast<long>(values[1]),
                static_cast<long>(values[2]));
}

void drive(IServiceProvider& services, krx::ui::testing::fake_backend& ui) {
    com_ptr<INetworkManager> manager;
    check("QueryService",
          services.QueryService(CLSID_NetworkManager, IID_INetworkManager, manager.put_void()));
    std::u16string typed;
    ui.on_modal = [&](HWND dialog) {
        std::printf("dialog %s %s\n", printable(ui.text(dialog)).c_str(),
                    printable(ui.text(dialog, IDC_NAME)).c_str());
        ui.type(dialog, IDC_NAME, typed);
        ui.click(dialog, IDOK);
    };
    std::printf("name %s\n", name_of(manager.get()).c_str());
    typed = u"west";
    run(manager.get(), "Create Network");
    com_ptr<IEnumUnknown> networks;
    check("EnumNetworks", manager->EnumNetworks(networks.put()));
    com_ptr<INetwork> network = first_of<INetwork>(networks.get());
    std::printf("name %s\n", name_of(network.get()).c_str());

    // The globe's click point, then a site from the network's menu.
    com_ptr<ISetClickCoordinates> click;
    check("QueryInstanceUI ISetClickCoordinates",
          QueryInstanceUI(network.get(), IID_ISetClickCoordinates, click.put_void()));
    check("SetClickCoordinates", click->SetClickCoordinates(51'234'567, -1'234'567));
    typed = u"clicked";
    run(network.get(), "Create Site");
    com_ptr<IEnumUnknown> sites;
    check("EnumSites", network->EnumSites(sites.put()));
    com_ptr<ISite> site = first_of<ISite>(sites.get());
    std::printf("name %s\n", name_of(site.get()).c_str());
    print_position(site.get());

    // Renamed on its page: the position stays exact.
    com_ptr<ui::ICreateObjectProperties> create;
    check("QueryInstanceUI ICreateObjectProperties",
          QueryInstanceUI(site.get(), ui::IID_ICreateObjectProperties, create.put_void()));
    com_ptr<ui::IObjectProperties> properties;
    check("CreateObjectProperties", create->CreateObjectProperties(nullptr, nullptr, properties.put()));
    check("Revert", properties->Revert());
    ui.on_sheet = [&](HWND sheet) {
        krx::ui::select_page(sheet, 0);
        HWND page = krx::ui::sheet_page(sheet, 0);
        std::printf("page %s %s\n", printable(ui.text(page, IDC_SITE_NAME)).c_str(),
                    printable(ui.text(page, IDC_SITE_LATITUDE)).c_str());
        ui.type(page, IDC_SITE_NAME, u"renamed");
        krx::ui::press_button(sheet, PSBTN_OK);
    };
    panekit::testing::show_pages(*properties);
    if (properties->IsDirty() == S_OK)
        check("Apply", properties->Apply());
    com_ptr<ui::IUIObject> refresh;
    check("QueryInstanceUI IUIObject", QueryInstanceUI(site.get(), ui::IID_IUIObject, refresh.put_void()));
    check("Refresh", refresh->Refresh());
    std::printf("name %s\n", name_of(site.get()).c_str());
    print_position(site.get());

    // A group, then both deleted from the network's menu of the selected object.
    typed = u"north";
    run(network.get(), "Create Group");
    com_ptr<IEnumUnknown> groups;
    check("EnumGroups", network->EnumGroups(groups.put()));
    com_ptr<IGroup> group = first_of<IGroup>(groups.get());
    std::printf("name %s\n", name_of(group.get()).c_str());
    run(network.get(), "Delete", MENU_KIND_CONTEXT, group.get());
    run(network.get(), "Delete", MENU_KIND_CONTEXT, site.get());
    for (const auto& box : ui.boxes)
        std::printf("box %s: %s\n", printable(box.caption).c_str(), printable(box.text).c_str());
    sites.reset();
    groups.reset();
    check("EnumSites", network->EnumSites(sites.put()));
    check("EnumGroups", network->EnumGroups(groups.put()));
    std::printf("left %lu sites %lu groups\n", static_cast<unsigned long>(count_of(sites.get())),
                static_cast<unsigned long>(count_of(groups.get())));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[2]) != "drive")
        return 2;
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        drive(*services, ui);
    });
}
