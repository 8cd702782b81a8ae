// A program with no display and no toolkit that uses bandwidth-console as a console does: InitPanekit loads
// it from the module list, and the objects' UIs are reached through panekit's exports, the fake backend
// playing the user of boxes and sheets.
//
//   bandwidth_console_client render      renders one event of each kind written here: "text KIND HR COLOUR
//                                        TEXT" and "xml KIND HR TEXT" (line feeds as "\n")
//   bandwidth_console_client NAME build  through the UIs: "Create Satellite" named "a<b&c", a transponder
//                                        (made by the server interface), its "Create Pool" at the preset,
//                                        an Apply on the pool after the client destroyed it, the
//                                        transponder's "Delete"; one line a step (see the test)
//   bandwidth_console_client NAME old    writes two records of the deprecated kind to the event log
//   bandwidth_console_client NAME events renders every bandwidth database event of the log: "text KIND
//                                        LINE" and "xml KIND FRAGMENT", KIND "current" or "deprecated"
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <Bandwidth/bandwidth.h>
#include <bandwidth_console/testing/payload.h>
#include <naming/bandwidth_moniker.h>
#include <system/event_log.h>
#include <system/object_service.h>
#include <Bandwidth/bandwidth_naming.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/prsht.h>
#include <win/servprov.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

constexpr GUID current_kind = EVENT_BandwidthDatabase;
constexpr GUID deprecated_kind = EVENT_BandwidthDatabaseDeprecated;

using panekit::testing::printable;

using bandwidth_console::testing::payload;

// The deprecated kind's records: an up-converter created, an antenna's location changed.
std::vector<payload> deprecated_samples() {
    return {
        payload{}.u32(11).u32(3).text(u"old").u32(1).i64(70000000).i64(14000000000).i64(36000000).i16(-100),
        payload{}.u32(10).u8(4).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8).u8(9).u8(10).u8(11).u8(12).u8(
            0),
    };
}

void print_rendered(const char* name, const GUID& kind, const payload& p) {
    WCHAR text[2048] = {};
    COLORREF colour = 0;
    HRESULT hr = RenderEventAsColoredText(kind, static_cast<ULONG>(p.bytes.size()), p.bytes.data(), text,
                                          2048, &colour);
    std::printf("text %s %08X %06X %s\n", name, static_cast<unsigned>(hr), static_cast<unsigned>(colour),
                printable(text).c_str());
    WCHAR xml[2048] = {};
    hr = RenderEventAsXml(kind, static_cast<ULONG>(p.bytes.size()), p.bytes.data(), xml, 2048);
    std::printf("xml %s %08X %s\n", name, static_cast<unsigned>(hr), printable(xml).c_str());
}

void render() {
    print_rendered("current", current_kind, payload{}.u32(5).text(u"bw:none"));
    print_rendered("deprecated", deprecated_kind, deprecated_samples()[0]);
}

std::string name_of(IUnknown* object) {
    WCHAR text[512] = {};
    check("QueryName", QueryName(object, FALSE, text, 512));
    return printable(text);
}

template <class I>
com_ptr<I> first_of(IEnumUnknown* items, const IID& iid, const char* step) {
    com_ptr<IUnknown> item;
    ULONG got = 0;
    if (!items || items->Next(1, item.put(), &got) != S_OK || got != 1)
        throw krx::testing::step_failure{step, E_FAIL};
    com_ptr<I> object;
    check(step, item->QueryInterface(iid, object.put_void()));
    return object;
}

// The caption of the sheet shown last.
std::string caption(const krx::ui::testing::fake_backend& ui) {
    return ui.sheets.empty() ? "-" : printable(ui.sheets.back().caption.c_str());
}

std::string menu_of(ui::IMenu2* menu) {
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 0, nullptr};
    check("QueryMenu", menu->QueryMenu(&context, popup, &position, 100, 200));
    std::string items;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        WCHAR item[64] = {};
        GetMenuStringW(popup, static_cast<UINT>(i), item, 64, MF_BYPOSITION);
        items += (i ? "," : "") + (GetMenuItemID(popup, i) == 0 ? std::string("-") : printable(item));
    }
    DestroyMenu(popup);
    return items;
}

HRESULT run_command(IUnknown* object, UINT offset) {
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI IMenu2", QueryInstanceUI(object, ui::IID_IMenu2, menu.put_void()));
    MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 0, nullptr};
    return menu->ExecuteCommand(&context, offset);
}

void build(IServiceProvider& services, krx::ui::testing::fake_backend& ui) {
    com_ptr<IUnknown> module;
    check("QueryService", services.QueryService(CLSID_bandwidthManager, IID_IUnknown, module.put_void()));
    com_ptr<IBandwidthManager> manager;
    check("QueryInterface manager", module->QueryInterface(IID_IBandwidthManager, manager.put_void()));
    std::printf("manager %s\n", name_of(manager.get()).c_str());
    com_ptr<ui::IMenu2> manager_menu;
    check("QueryInstanceUI manager", QueryInstanceUI(manager.get(), ui::IID_IMenu2, manager_menu.put_void()));
    std::printf("menu %s\n", menu_of(manager_menu.get()).c_str());

    // "Create Satellite": cancelled first, then confirmed with a name that needs escaping in XML.
    ui.on_sheet = [&](HWND sheet) { krx::ui::press_button(sheet, PSBTN_CANCEL); };
    check("Create Satellite cancelled", run_command(manager.get(), 0));
    ui.on_sheet = [&](HWND sheet) {
        HWND page = krx::ui::sheet_page(sheet, 0);
        std::printf("sheet %s center %s location %s,%s\n", caption(ui).c_str(),
                    printable(ui.text(page, 206).c_str()).c_str(),
                    printable(ui.text(page, 204).c_str()).c_str(),
                    printable(ui.text(page, 205).c_str()).c_str());
        ui.type(page, 201, u"a<b&c");
        krx::ui::press_button(sheet, PSBTN_OK);
    };
    check("Create Satellite", run_command(manager.get(), 0));
    com_ptr<IEnumUnknown> satellites;
    check("EnumSatellites", manager->EnumSatellites(satellites.put()));
    int count = 0;
    com_ptr<ISatellite> satellite;
    for (;;) {
        com_ptr<IUnknown> item;
        ULONG got = 0;
        if (satellites->Next(1, item.put(), &got) != S_OK || got != 1)
            break;
        ++count;
        check("QueryInterface satellite", item->QueryInterface(IID_ISatellite, satellite.put_void()));
    }
    std::printf("satellites %d %s\n", count, satellite ? name_of(satellite.get()).c_str() : "-");
    if (!satellite)
        throw krx::testing::step_failure{"no satellite", E_FAIL};

    // A transponder by the server interface (the satellite's commands are its own UI's); its name, columns
    // and menu through the plug-in.
    std::u16string transponder_name = u"T1";
    TRANSPONDERDATA transponder_data{transponder_name.data(), {14000000000, 14036000000}, 0, -350};
    com_ptr<ITransponder> transponder;
    check("CreateTransponder", satellite->CreateTransponder(&transponder_data, transponder.put()));
    com_ptr<ui::IItemStatus> status;
    check("QueryInstanceUI IItemStatus",
          QueryInstanceUI(transponder.get(), ui::IID_IItemStatus, status.put_void()));
    WCHAR centre[64] = {};
    WCHAR width[64] = {};
    check("GetColumnText 0", status->GetColumnText(0, centre, 64));
    check("GetColumnText 1", status->GetColumnText(1, width, 64));
    com_ptr<ui::IMenu2> transponder_menu;
    check("QueryInstanceUI transponder",
          QueryInstanceUI(transponder.get(), ui::IID_IMenu2, transponder_menu.put_void()));
    std::printf("transponder %s %s %s menu %s\n", name_of(transponder.get()).c_str(),
                printable(centre).c_str(), printable(width).c_str(), menu_of(transponder_menu.get()).c_str());

    // The satellite's sheet read from the server: its transponder listed on its second page.
    com_ptr<ui::ICreateObjectProperties> creator;
    check("QueryInstanceUI satellite sheet",
          QueryInstanceUI(satellite.get(), ui::IID_ICreateObjectProperties, creator.put_void()));
    com_ptr<ui::IObjectProperties> sheet;
    check("CreateObjectProperties satellite", creator->CreateObjectProperties(nullptr, nullptr, sheet.put()));
    check("Revert satellite", sheet->Revert());
    HPROPSHEETPAGE sheet_pages[4] = {};
    UINT sheet_count = 4;
    check("GetPages satellite", sheet->GetPages(&sheet_count, sheet_pages));
    for (UINT i = 0; i < sheet_count; ++i)
        DestroyPropertySheetPage(sheet_pages[i]);
    std::printf("satellite sheet %u pages\n", sheet_count);

    // "Create Pool" at its preset.
    ui.on_sheet = [&](HWND sheet) {
        HWND page = krx::ui::sheet_page(sheet, 0);
        std::printf("sheet %s center %s bandwidth %s\n", caption(ui).c_str(),
                    printable(ui.text(page, 206).c_str()).c_str(),
                    printable(ui.text(page, 210).c_str()).c_str());
        krx::ui::press_button(sheet, PSBTN_OK);
    };
    check("Create Pool", run_command(transponder.get(), 0));
    com_ptr<IEnumUnknown> pools;
    check("EnumPools", transponder->EnumPools(pools.put()));
    com_ptr<IPool> pool = first_of<IPool>(pools.get(), IID_IPool, "first pool");
    std::printf("pool %s\n", name_of(pool.get()).c_str());

    // The pool's sheet opened, the pool destroyed by the client meanwhile: Apply shows the server's text.
    com_ptr<ui::ICreateObjectProperties> create;
    check("QueryInstanceUI ICreateObjectProperties",
          QueryInstanceUI(pool.get(), ui::IID_ICreateObjectProperties, create.put_void()));
    com_ptr<ui::IObjectProperties> properties;
    check("CreateObjectProperties", create->CreateObjectProperties(nullptr, nullptr, properties.put()));
    check("Revert", properties->Revert());
    HPROPSHEETPAGE pages[4] = {};
    UINT page_count = 4;
    check("GetPages", properties->GetPages(&page_count, pages));
    check("Destroy pool", pool->Destroy());
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.pszCaption = u"Pool";
    header.nPages = page_count;
    header.phpage = pages;
    ui.on_sheet = [&](HWND sheet) {
        std::printf("reads back %s\n",
                    printable(ui.text(krx::ui::sheet_page(sheet, 0), 206).c_str()).c_str());
        ui.type(krx::ui::sheet_page(sheet, 0), 206, u"14.01GHz");
        krx::ui::press_button(sheet, PSBTN_OK);
    };
    PropertySheetW(&header);
    const HRESULT applied = properties->IsDirty() == S_OK ? properties->Apply() : S_FALSE;
    std::printf("apply %08X %s\n", static_cast<unsigned>(applied), krx::testing::error_description().c_str());

    // "Delete" of the transponder after its question.
    ui.boxes.clear();
    ui.box_answers.push_back(IDYES);
    check("Delete", run_command(transponder.get(), 1));
    com_ptr<IEnumUnknown> transponders;
    check("EnumTransponders", satellite->EnumTransponders(transponders.put()));
    int left = 0;
    for (;;) {
        com_ptr<IUnknown> item;
        ULONG got = 0;
        if (transponders->Next(1, item.put(), &got) != S_OK || got != 1)
            break;
        ++left;
    }
    std::printf("deleted %s transponders %d\n",
                ui.boxes.empty() ? "-" : printable(ui.boxes[0].caption.c_str()).c_str(), left);
}

com_ptr<IEventLogService2> event_log(IServiceProvider& services) {
    com_ptr<IEventLogService2> log;
    check("QueryService log",
          services.QueryService(CLSID_EventLogService, IID_IEventLogService2, log.put_void()));
    return log;
}

void write_old(IServiceProvider& services) {
    com_ptr<IEventLogService2> log = event_log(services);
    for (payload& p : deprecated_samples())
        check("LogEvent", log->LogEvent(deprecated_kind, static_cast<ULONG>(p.bytes.size()), p.bytes.data(),
                                        nullptr, nullptr, nullptr));
    std::printf("ok\n");
}

void events(IServiceProvider& services) {
    com_ptr<IEventLogView> view;
    check("CreateView", event_log(services)->CreateView(view.put()));
    com_ptr<IEnumEvent> all;
    check("EnumEvents", view->EnumEvents(all.put()));
    for (;;) {
        _EVENT event{};
        ULONG fetched = 0;
        check("Next", all->Next(1, &event, &fetched));
        if (fetched == 0)
            break;
        const bool current = IsEqualGUID(event.Kind, current_kind);
        if (current || IsEqualGUID(event.Kind, deprecated_kind)) {
            payload p;
            p.bytes.assign(event.Data, event.Data + event.Size);
            print_rendered(current ? "current" : "deprecated", event.Kind, p);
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
    if (argc < 2)
        return 2;
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        const std::string mode = argc > 2 ? argv[2] : argv[1];
        if (mode == "render") {
            render();
            return;
        }
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        if (mode == "build")
            build(*services, ui);
        else if (mode == "old")
            write_old(*services);
        else if (mode == "events")
            events(*services);
        else
            throw krx::testing::step_failure{"bad arguments", E_INVALIDARG};
    });
}
