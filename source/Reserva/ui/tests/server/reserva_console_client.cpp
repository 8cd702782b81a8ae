// A program with no display and no toolkit that uses Reserva.ui as a console does: InitPanekit loads it from
// the module list, a satellite's and an antenna's UIs are reached through panekit's exports, and the fake
// backend plays the user of boxes and sheets.
//
//   reserva_console_client NAME drive   makes a satellite with a transponder, pools [14, 14.1) and
//                                       [14.2, 14.5) GHz and an antenna, then through their UIs: CIR enabled,
//                                       the "CIR" page (a priority refused under its field, 30MHz applied,
//                                       401MHz refused by the planner, 250MHz applied), "CIR Update" refused
//                                       by the planner once the wide pool is gone (No first), and CIR
//                                       disabled (No first); one line a step (see the test)
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <Bandwidth/bandwidth.h>
#include <Reserva/reserva.h>
#include <naming/bandwidth_moniker.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/htmlhelp.h>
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

constexpr long long MHz = 1000000;
constexpr GUID cir_property = CLSID_ReservaProperty;
constexpr int guaranteed_field = 201;
constexpr int normal_field = 202;
constexpr int priority_field = 203;
constexpr UINT first_id = 100;

using panekit::testing::printable;

// The console frame's window that owns the sheet: none here.
class owner_window : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(owner_window)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()

    HRESULT GetWindow(HWND* window) override {
        if (!window)
            return E_POINTER;
        *window = nullptr;
        return S_OK;
    }
};

using item = panekit::testing::menu_item;

com_ptr<ui::IMenu2> menu_of(IUnknown* object) {
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI IMenu2", QueryInstanceUI(object, ui::IID_IMenu2, menu.put_void()));
    return menu;
}

// The items of the merged menu, a checked one with "*" after its text; the ids hold for the next
// ExecuteCommand.
std::vector<item> menu_items(IUnknown* object, ui::IMenu2* menu) {
    MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, &object};
    return panekit::testing::menu_items(*menu, context, first_id, true);
}

// "WHAT item,item..." ("WHAT" alone for an empty menu).
void print_menu(const char* what, IUnknown* object) {
    std::string line = what;
    const std::size_t bare = line.size();
    for (const item& i : menu_items(object, menu_of(object).get()))
        line += (line.size() > bare ? "," : " ") + i.text;
    std::printf("%s\n", line.c_str());
}

// Runs the menu item of that text (checked or not) through the merged menu.
void run(IUnknown* object, const std::string& text) {
    const com_ptr<ui::IMenu2> menu = menu_of(object);
    for (const item& i : menu_items(object, menu.get())) {
        if (i.text != text && i.text != text + "*")
            continue;
        MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, &object};
        check("ExecuteCommand " + text, menu->ExecuteCommand(&context, i.id - first_id));
        return;
    }
    throw krx::testing::step_failure{"no menu item " + text, E_FAIL};
}

// The boxes shown since the last call: "box CAPTION: TEXT".
void print_boxes(krx::ui::testing::fake_backend& ui, std::size_t& shown) {
    for (; shown < ui.boxes.size(); ++shown)
        std::printf("box %s: %s\n", printable(ui.boxes[shown].caption).c_str(),
                    printable(ui.boxes[shown].text).c_str());
}

// The object's sheet as the console opens it ("sheet HR" when it has none, "no CIR page" when it has
// other pages only); play gets the "CIR" page after its fields were printed ("page GUARANTEED NORMAL
// PRIORITY") and leaves it open or closes it.
void sheet(krx::ui::testing::fake_backend& ui, IUnknown* object,
           const std::function<void(HWND sheet, HWND page)>& play) {
    std::string failure;
    ui.on_sheet = [&](HWND shown) {
        std::string titles = "pages";
        for (int i = 0; i < krx::ui::page_count(shown); ++i)
            titles += " " + printable(krx::ui::page_title(shown, i));
        std::printf("%s\n", titles.c_str());
        for (int i = 0; i < krx::ui::page_count(shown); ++i) {
            if (krx::ui::page_title(shown, i) != u"CIR")
                continue;
            if (!krx::ui::select_page(shown, i)) {
                failure = "CIR page not shown";
                return;
            }
            HWND page = krx::ui::sheet_page(shown, i);
            std::printf("page %s %s %s\n", printable(ui.text(page, guaranteed_field)).c_str(),
                        printable(ui.text(page, normal_field)).c_str(),
                        printable(ui.text(page, priority_field)).c_str());
            play(shown, page);
            return;
        }
        std::printf("no CIR page\n");
    };
    CComObject<owner_window>* owner = nullptr;
    check("owner", CComObject<owner_window>::CreateInstance(&owner));
    com_ptr<ui::IWindow> hold(owner);
    const HRESULT hr = ObjectPropertySheet(owner, object);
    ui.on_sheet = nullptr;
    if (FAILED(hr)) {
        std::printf("sheet %08X\n", static_cast<unsigned>(hr));
        return;
    }
    if (!failure.empty())
        throw krx::testing::step_failure{failure, E_FAIL};
}

// Types a priority into the page and presses a button: "refused TEXT" for each pop-up under a field.
void enter(krx::ui::testing::fake_backend& ui, HWND shown, HWND page, const char16_t* priority, int button) {
    const std::size_t before = ui.help.size();
    ui.type(page, priority_field, priority);
    const bool pressed = krx::ui::press_button(shown, button);
    for (std::size_t i = before; i < ui.help.size(); ++i)
        std::printf("refused %s\n", printable(ui.help[i].text).c_str());
    std::printf("pressed %s %d\n", printable(priority).c_str(), pressed ? 1 : 0);
}

// What the server's property holds now, read past the UI: "values FAIRNESS PRI CIR LOW", or "no property".
void print_values(IProperties* satellite) {
    if (satellite->IsObjectProperty(cir_property) != S_OK) {
        std::printf("no property\n");
        return;
    }
    com_ptr<IReservaProperty> property;
    check("GetObject", satellite->GetObject(cir_property, IID_IReservaProperty, property.put_void()));
    RESERVA_VALUE_PAIR parameters{}, results{};
    check("GetValues", property->GetValues(&parameters, &results));
    std::printf("values %ld %ld %ld %ld\n", static_cast<long>(parameters.First),
                static_cast<long>(parameters.Second), static_cast<long>(results.First),
                static_cast<long>(results.Second));
}

void drive(IServiceProvider& services, krx::ui::testing::fake_backend& ui) {
    com_ptr<IBandwidthManager> manager;
    check("QueryService bandwidth",
          services.QueryService(CLSID_bandwidthManager, IID_IBandwidthManager, manager.put_void()));
    std::u16string name = u"CIR bird";
    std::u16string nobody = u"not specified";
    SATELLITEDATA satellite_data{};
    satellite_data.Name = name.data();
    satellite_data.Operator = nobody.data();
    satellite_data.Contact = nobody.data();
    satellite_data.TxRfCenter = 14250000000;
    satellite_data.Translation = 2300000000;
    com_ptr<ISatellite> satellite;
    check("CreateSatellite", manager->CreateSatellite(&satellite_data, satellite.put()));
    std::u16string transponder_name = u"Ku 1";
    TRANSPONDERDATA transponder_data{transponder_name.data(), RANGE{14000 * MHz, 14500 * MHz}, 0, -350};
    com_ptr<ITransponder> transponder;
    check("CreateTransponder", satellite->CreateTransponder(&transponder_data, transponder.put()));
    com_ptr<IPool> narrow, wide;
    POOLDATA narrow_data{RANGE{14000 * MHz, 14100 * MHz}};
    check("CreatePool", transponder->CreatePool(&narrow_data, narrow.put()));
    POOLDATA wide_data{RANGE{14200 * MHz, 14500 * MHz}};
    check("CreatePool", transponder->CreatePool(&wide_data, wide.put()));
    std::u16string antenna_name = u"Remote";
    ANTENNADATA antenna_data{antenna_name.data(),    nobody.data(),         nobody.data(), 0,
                             RANGEARRAY{0, nullptr}, RANGEARRAY{0, nullptr}};
    com_ptr<IAntenna> antenna;
    check("CreateAntenna", satellite->CreateAntenna(&antenna_data, antenna.put()));
    com_ptr<IProperties> bag;
    check("QueryInterface IProperties", satellite->QueryInterface(IID_IProperties, bag.put_void()));
    IUnknown* object = satellite.get();
    std::size_t shown = 0;

    // CIR off: the entry unchecked, no update and no page.
    print_menu("menu", object);
    sheet(ui, object, [](HWND, HWND) {});
    run(object, "CIR Enabled");
    print_boxes(ui, shown);
    print_menu("menu", object);
    print_values(bag.get());
    // The antenna is in no in-band subnet: its mode is 0 and it shows no CIR entries.
    print_menu("antenna", antenna.get());

    sheet(ui, object, [&](HWND s, HWND page) {
        enter(ui, s, page, u"512", PSBTN_APPLYNOW);
        enter(ui, s, page, u"30MHz", PSBTN_APPLYNOW);
        print_boxes(ui, shown);
        print_values(bag.get());
        enter(ui, s, page, u"401MHz", PSBTN_OK);
        print_boxes(ui, shown);
    });
    print_values(bag.get());
    sheet(ui, object, [&](HWND s, HWND page) { enter(ui, s, page, u"250MHz", PSBTN_OK); });
    print_boxes(ui, shown);
    print_values(bag.get());
    sheet(ui, object, [&](HWND s, HWND) { krx::ui::press_button(s, PSBTN_CANCEL); });

    // Without the wide pool the priority region no longer fits: only Yes recalculates, and the planner's
    // refusal shows under the command's caption.
    check("Destroy pool", wide->Destroy());
    ui.box_answers.push_back(IDNO);
    run(object, "CIR Update");
    print_boxes(ui, shown);
    ui.box_answers.push_back(IDYES);
    run(object, "CIR Update");
    print_boxes(ui, shown);
    print_values(bag.get());

    ui.box_answers.push_back(IDNO);
    run(object, "CIR Enabled");
    print_boxes(ui, shown);
    print_menu("menu", object);
    ui.box_answers.push_back(IDYES);
    run(object, "CIR Enabled");
    print_boxes(ui, shown);
    print_menu("menu", object);
    print_values(bag.get());
    sheet(ui, object, [](HWND, HWND) {});
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        if (std::string(argv[2]) != "drive")
            throw krx::testing::step_failure{"bad arguments", E_INVALIDARG};
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        drive(*services, ui);
    });
}
