// A program with no display and no toolkit that uses Sparehold.ui as a console does: InitPanekit loads it
// from the module list, the redundancy service's objects get their UIs through panekit's exports, and the
// fake backend plays the user of boxes, dialogs and the strip's sheet.
//
//   sparehold_console_client NAME drive   switches the service on, creates a container, a strip and a
//                                         group, edits the strip on its page, renames the group, deletes
//                                         all three and switches the service off, through the menus; one
//                                         line a step (see the test)
//   sparehold_console_client NAME render  the redundancy manager's records of the server's event log as
//                                         the host's exports render them: "label", "text", "xml" lines
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <Sparehold/sparehold.h>
#include <modulekit/event_log_interface.h>
#include <system/object_service.h>
#include <system/krx.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/prsht.h>
#include <win/servprov.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

constexpr UINT first_id = 100;
constexpr int IDC_NAME = 201, IDC_READ_COMMUNITY = 202, IDC_ADDRESS = 203, IDC_WRITE_COMMUNITY = 204,
              IDC_TYPE = 205;

using panekit::testing::printable;

using item = panekit::testing::menu_item;

// The merged menu of object's UI of that kind with the selection, a checked item marked "*".
std::vector<item> menu_items(IUnknown* object, DWORD kind, IUnknown* selected, ui::IMenu2* menu) {
    IUnknown* objects[] = {selected ? selected : object};
    MENUCONTEXT context{kind, nullptr, 1, objects};
    return panekit::testing::menu_items(*menu, context, first_id, true);
}

// Prints the menu, then runs its item of that text (a checked one without its mark).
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
        if (i.text != text && i.text != text + "*")
            continue;
        IUnknown* objects[] = {selected ? selected : object};
        MENUCONTEXT context{kind, nullptr, 1, objects};
        check("ExecuteCommand " + text, menu->ExecuteCommand(&context, i.id - first_id));
        return;
    }
    throw krx::testing::step_failure{"no menu item " + text, E_FAIL};
}

void refresh(IUnknown* object) {
    com_ptr<ui::IUIObject> ui_object;
    check("QueryInstanceUI IUIObject", QueryInstanceUI(object, ui::IID_IUIObject, ui_object.put_void()));
    check("Refresh", ui_object->Refresh());
}

std::string name_of(IUnknown* object) {
    WCHAR text[260] = {};
    check("QueryName", QueryName(object, FALSE, text, 260));
    return printable(text);
}

// The objects a tree object holds.
std::vector<com_ptr<IUnknown>> contained(IUnknown* object) {
    com_ptr<IContainer> container;
    check("QueryInterface IContainer", object->QueryInterface(IID_IContainer, container.put_void()));
    com_ptr<IEnumUnknown> all;
    check("EnumContained", container->EnumContained(all.put()));
    std::vector<com_ptr<IUnknown>> found;
    for (;;) {
        com_ptr<IUnknown> one;
        ULONG fetched = 0;
        if (all->Next(1, one.put(), &fetched) != S_OK)
            return found;
        found.push_back(std::move(one));
    }
}

template <class I>
com_ptr<I> first_with(IUnknown* parent) {
    for (const auto& one : contained(parent)) {
        com_ptr<I> face;
        if (SUCCEEDED(one->QueryInterface(krx::com::uuid_of<I>(), face.put_void())) && face)
            return face;
    }
    throw krx::testing::step_failure{"nothing of that kind", E_NOINTERFACE};
}

void print_enabled(IRedundancyManager* manager) {
    BOOL enabled = FALSE;
    check("GetEnabled", manager->GetEnabled(&enabled));
    std::printf("enabled %d\n", enabled ? 1 : 0);
}

void print_columns(IUnknown* object) {
    com_ptr<ui::IItemStatus> status;
    check("QueryInstanceUI IItemStatus", QueryInstanceUI(object, ui::IID_IItemStatus, status.put_void()));
    // The columns show what the item read last: read it now.
    com_ptr<ui::IUIObject> item;
    check("QueryInterface IUIObject", status->QueryInterface(ui::IID_IUIObject, item.put_void()));
    check("Refresh", item->Refresh());
    std::string line = "columns";
    ULONG count = 0;
    check("GetColumnCount", status->GetColumnCount(&count));
    for (ULONG i = 0; i < count; ++i) {
        WCHAR name[64] = {}, text[64] = {};
        check("GetColumnName", status->GetColumnName(i, name, 64));
        check("GetColumnText", status->GetColumnText(i, text, 64));
        line += " " + printable(name) + "=" + printable(text);
    }
    std::printf("%s\n", line.c_str());
}

// The strip's sheet with the user's part played by play, applied as the host does after OK.
void edit_strip(IUnknown* strip, krx::ui::testing::fake_backend& ui, const std::function<void(HWND)>& play) {
    com_ptr<ui::ICreateObjectProperties> create;
    check("QueryInstanceUI ICreateObjectProperties",
          QueryInstanceUI(strip, ui::IID_ICreateObjectProperties, create.put_void()));
    com_ptr<ui::IObjectProperties> properties;
    check("CreateObjectProperties", create->CreateObjectProperties(nullptr, nullptr, properties.put()));
    check("Revert", properties->Revert());
    ui.on_sheet = [&](HWND sheet) {
        krx::ui::select_page(sheet, 0);
        play(krx::ui::sheet_page(sheet, 0));
        krx::ui::press_button(sheet, PSBTN_OK);
    };
    panekit::testing::show_pages(*properties);
    if (properties->IsDirty() == S_OK)
        check("Apply", properties->Apply());
}

void drive(IServiceProvider& services, krx::ui::testing::fake_backend& ui) {
    com_ptr<IRedundancyManager> manager;
    check("QueryService", services.QueryService(CLSID_CManager, IID_IRedundancyManager, manager.put_void()));
    std::u16string typed;
    auto name_dialog = [&](HWND dialog) {
        std::printf("dialog %s '%s'\n", printable(ui.text(dialog)).c_str(),
                    printable(ui.text(dialog, IDC_NAME)).c_str());
        ui.type(dialog, IDC_NAME, typed);
        ui.click(dialog, IDOK);
    };
    ui.on_modal = name_dialog;

    std::printf("name %s\n", name_of(manager.get()).c_str());
    run(manager.get(), "Enabled");
    print_enabled(manager.get());
    typed = u"Hub";
    run(manager.get(), "Create Container");
    com_ptr<IRedundancyContainer> hub = first_with<IRedundancyContainer>(manager.get());
    std::printf("name %s\n", name_of(hub.get()).c_str());

    // A strip from the dialog, its columns, its page.
    ui.on_modal = [&](HWND dialog) {
        std::printf(
            "dialog %s '%s' %s %s\n", printable(ui.text(dialog)).c_str(),
            printable(ui.text(dialog, IDC_NAME)).c_str(), printable(ui.text(dialog, IDC_ADDRESS)).c_str(),
            printable(ui.items(dialog, IDC_TYPE).at(static_cast<std::size_t>(ui.selection(dialog, IDC_TYPE))))
                .c_str());
        ui.type(dialog, IDC_NAME, u"rack");
        ui.type(dialog, IDC_ADDRESS, u"10.1.2.3");
        ui.type(dialog, IDC_READ_COMMUNITY, u"public");
        ui.type(dialog, IDC_WRITE_COMMUNITY, u"private");
        ui.click(dialog, IDOK);
    };
    run(hub.get(), "Create Strip");
    ui.on_modal = name_dialog;
    typed = u"modems";
    run(hub.get(), "Create Group");
    com_ptr<IRedundancyStrip> strip = first_with<IRedundancyStrip>(hub.get());
    com_ptr<IRedundancyGroup> group = first_with<IRedundancyGroup>(hub.get());
    std::printf("name %s\n", name_of(strip.get()).c_str());
    print_columns(strip.get());
    edit_strip(strip.get(), ui, [&](HWND page) {
        std::printf(
            "page %s %s %s\n", printable(ui.text(page, IDC_NAME)).c_str(),
            printable(ui.items(page, IDC_TYPE).at(static_cast<std::size_t>(ui.selection(page, IDC_TYPE))))
                .c_str(),
            printable(ui.text(page, IDC_READ_COMMUNITY)).c_str());
        ui.type(page, IDC_NAME, u"rack 2");
        ui.type(page, IDC_READ_COMMUNITY, u"watch");
    });
    refresh(strip.get());
    std::printf("name %s\n", name_of(strip.get()).c_str());
    print_columns(strip.get());

    // The group renamed, then the three deleted after their questions.
    std::printf("name %s\n", name_of(group.get()).c_str());
    typed = u"pairs";
    run(group.get(), "Rename");
    refresh(group.get());
    std::printf("name %s\n", name_of(group.get()).c_str());
    run(hub.get(), "Delete", MENU_KIND_CONTEXT, group.get());
    run(hub.get(), "Delete", MENU_KIND_CONTEXT, strip.get());
    std::printf("left %zu in the container\n", contained(hub.get()).size());
    run(manager.get(), "Delete", MENU_KIND_CONTEXT, hub.get());
    std::printf("left %zu containers\n", contained(manager.get()).size());
    run(manager.get(), "Enabled");
    print_enabled(manager.get());
    for (const auto& box : ui.boxes)
        std::printf("box %s: %s\n", printable(box.caption).c_str(), printable(box.text).c_str());
}

// Each record of the redundancy manager rendered through the host's exports.
void render(IServiceProvider& services) {
    com_ptr<IEventLogService> log;
    check("QueryService log",
          services.QueryService(CLSID_EventLogService, IID_IEventLogService, log.put_void()));
    com_ptr<IEnumEvent> each;
    _ENUMEVENT all{};
    all.Start = SYSTEMTIME{2000, 1, 0, 1, 0, 0, 0, 0};
    all.End = SYSTEMTIME{2999, 12, 0, 31, 23, 59, 59, 999};
    check("EnumerateEvents", log->EnumerateEvents(&all, each.put()));
    for (;;) {
        _EVENT event{};
        ULONG fetched = 0;
        if (each->Next(1, &event, &fetched) != S_OK || fetched == 0)
            break;
        const std::u16string source = event.Source ? event.Source : u"";
        if (source.find(u"Redundancy Manager") != std::u16string::npos) {
            WCHAR label[128] = {}, text[1100] = {}, xml[1400] = {};
            COLORREF colour = 0;
            check("QueryEventLabel", QueryEventLabel(event.Kind, label, 128));
            check("RenderEventAsColoredText",
                  RenderEventAsColoredText(event.Kind, event.Size, event.Data, text, 1100, &colour));
            check("RenderEventAsXml", RenderEventAsXml(event.Kind, event.Size, event.Data, xml, 1400));
            std::printf("label %s\ntext %s %06lX\nxml %s\n", printable(label).c_str(),
                        printable(text).c_str(), static_cast<unsigned long>(colour), printable(xml).c_str());
        }
        CoTaskMemFree(event.Data);
        CoTaskMemFree(event.Source);
        CoTaskMemFree(event.Sid);
        if (event.Moniker)
            event.Moniker->Release();
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc == 3 ? argv[2] : "";
    if (command != "drive" && command != "render") {
        std::fprintf(stderr, "usage: sparehold_console_client NAME drive|render\n");
        return 2;
    }
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        if (command == "drive")
            drive(*services, ui);
        else
            render(*services);
    });
}
