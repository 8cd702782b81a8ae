// A program with no display that shows an RT3180 unit through pelc's unit UI, as the console does:
// InitPanekit loads pelc from the module list, the unit is bound by its moniker, and everything goes
// through panekit's exports.
//
//   pelc_rt3180_client NAME ADDRESS show        prints "name", "alternative", "columns" (the captions),
//                                               "texts", "menu" (TEXT=NUMBER, '-' a separator), "icon" and
//                                               the parameter view's "view HR"
//   pelc_rt3180_client NAME ADDRESS NUMBER      runs the menu command NUMBER on the unit, answering any
//                                               question No, then prints "box CAPTION: TEXT" per box
//                                               shown and "done"
//   pelc_rt3180_client NAME ADDRESS DEVICE show     the unit's modulator or demodulator (DEVICE): "name",
//                                               "alternative", "texts" and "menu" (checked items with a '*')
//   pelc_rt3180_client NAME ADDRESS DEVICE NUMBER   runs the device's menu command NUMBER, prints the
//                                               boxes and "done", then "data allocatable N available N" as
//                                               the server reads them
//   pelc_rt3180_client NAME ADDRESS DEVICE set ROW TEXT [ROW TEXT...]   types each TEXT into its row ROW
//                                               ("@OPTION" chooses the row's option of that text)
//                                               of the parameter block of DEVICE, or of the unit for
//                                               "unit" (the configuration the view edits, over its
//                                               IDeviceParameterAccess) and applies them at once:
//                                               "applied HR", then "error TEXT" when refused; a value
//                                               the row's check refuses prints "invalid TEXT" and
//                                               nothing is applied, as the view lists it
//
// The unit is NAME\pel:rt3180-ADDRESS. A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <Bandwidth/bandwidth_shared.h>
#include <xolm/xolm.h>

#include "rt3180_blocks.h"
#include "typed_rows.h"

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

std::string utf8(const WCHAR* text) {
    return krx::platform::to_utf8(text ? text : u"");
}

void show(IUnknown* unit) {
    // Held while it is shown, as the console's tree holds it: the UI's cache lives with it.
    com_ptr<ui::IInformation> information;
    check("QueryInstanceUI IInformation",
          QueryInstanceUI(unit, ui::IID_IInformation, information.put_void()));
    WCHAR text[256] = {};
    check("QueryName", information->QueryName(0, text, 256));
    std::printf("name %s\n", utf8(text).c_str());
    check("QueryName alternative", information->QueryName(0x80000000u, text, 256));
    std::printf("alternative %s\n", utf8(text).c_str());
    com_ptr<ui::IItemStatus> status;
    check("QueryInstanceUI IItemStatus", QueryInstanceUI(unit, ui::IID_IItemStatus, status.put_void()));
    ULONG count = 0;
    check("GetColumnCount", status->GetColumnCount(&count));
    std::string names, texts;
    for (ULONG i = 0; i < count; ++i) {
        check("GetColumnName", status->GetColumnName(i, text, 256));
        names += (i ? "|" : "") + utf8(text);
        const HRESULT hr = status->GetColumnText(i, text, 256);
        texts += (i ? "|" : "") + (FAILED(hr) ? "failed " : std::string()) + utf8(text);
    }
    std::printf("columns %s\ntexts %s\n", names.c_str(), texts.c_str());
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI IMenu2", QueryInstanceUI(unit, ui::IID_IMenu2, menu.put_void()));
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, &unit};
    check("QueryMenu", menu->QueryMenu(&context, popup, &position, 100, 200));
    std::string items;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        WCHAR item[64] = {};
        GetMenuStringW(popup, static_cast<UINT>(i), item, 64, MF_BYPOSITION);
        const UINT id = GetMenuItemID(popup, i);
        items += (i ? "," : "") +
                 (id == 0 && !item[0] ? std::string("-") : utf8(item) + "=" + std::to_string(id - 100));
    }
    DestroyMenu(popup);
    std::printf("menu %s\n", items.c_str());
    HICON icon = nullptr;
    std::printf("icon %s\n", SUCCEEDED(QueryIcon(unit, 16, &icon)) && icon ? "yes" : "none");
    com_ptr<ui::IViewable> viewable;
    check("QueryInstanceUI IViewable", QueryInstanceUI(unit, ui::IID_IViewable, viewable.put_void()));
    com_ptr<IUnknown> view;
    std::printf("view %08X\n", static_cast<unsigned>(viewable->CreateView(0, IID_IUnknown, view.put_void())));
}

// The menu of the one object as "TEXT=NUMBER" items, '*' after a checked one, '-' a separator;
// "none" when the object's UI has no menu.
std::string menu_of(IUnknown* object) {
    com_ptr<ui::IMenu2> menu;
    if (QueryInstanceUI(object, ui::IID_IMenu2, menu.put_void()) == E_NOINTERFACE)
        return "none";
    check("QueryInstanceUI IMenu2", menu ? S_OK : E_POINTER);
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, &object};
    check("QueryMenu", menu->QueryMenu(&context, popup, &position, 100, 200));
    std::string items;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        WCHAR item[64] = {};
        GetMenuStringW(popup, static_cast<UINT>(i), item, 64, MF_BYPOSITION);
        const UINT id = GetMenuItemID(popup, i);
        const bool checked = (GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0;
        items += (i ? "," : "") + (id == 0 && !item[0]
                                       ? std::string("-")
                                       : utf8(item) + "=" + std::to_string(id - 100) + (checked ? "*" : ""));
    }
    DestroyMenu(popup);
    return items;
}

// The unit's first modulator or demodulator.
com_ptr<IUnknown> device_of(IUnknown* unit, const std::string& kind) {
    com_ptr<IKwsUnit> kws;
    check("QueryInterface IKwsUnit", unit->QueryInterface(IID_IKwsUnit, kws.put_void()));
    com_ptr<IEnumUnknown> devices;
    check("Enum" + kind + "s",
          kind == "modulator" ? kws->EnumModulators(devices.put()) : kws->EnumDemodulators(devices.put()));
    com_ptr<IUnknown> device;
    ULONG fetched = 0;
    check("Next", devices->Next(1, device.put(), &fetched));
    if (fetched != 1 || !device)
        throw krx::testing::step_failure{"no " + kind, E_FAIL};
    return device;
}

void show_device(IUnknown* device) {
    com_ptr<ui::IInformation> information;
    check("QueryInstanceUI IInformation",
          QueryInstanceUI(device, ui::IID_IInformation, information.put_void()));
    WCHAR text[256] = {};
    check("QueryName", information->QueryName(0, text, 256));
    std::printf("name %s\n", utf8(text).c_str());
    check("QueryName alternative", information->QueryName(0x80000000u, text, 256));
    std::printf("alternative %s\n", utf8(text).c_str());
    com_ptr<ui::IItemStatus> status;
    check("QueryInstanceUI IItemStatus", QueryInstanceUI(device, ui::IID_IItemStatus, status.put_void()));
    ULONG count = 0;
    check("GetColumnCount", status->GetColumnCount(&count));
    std::string texts;
    for (ULONG i = 0; i < count; ++i) {
        const HRESULT hr = status->GetColumnText(i, text, 256);
        texts += (i ? "|" : "") + (FAILED(hr) ? "failed " : std::string()) + utf8(text);
    }
    std::printf("texts %s\nmenu %s\n", texts.c_str(), menu_of(device).c_str());
}

void device_command(IUnknown* device, UINT number, krx::ui::testing::fake_backend& ui) {
    // Held while the command runs, as the console's tree holds it.
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI IMenu2", QueryInstanceUI(device, ui::IID_IMenu2, menu.put_void()));
    MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, &device};
    check("ExecuteCommand", menu->ExecuteCommand(&context, number));
    for (const auto& box : ui.boxes)
        std::printf("box %s: %s\n", utf8(box.caption.c_str()).c_str(), utf8(box.text.c_str()).c_str());
    std::printf("done\n");
    com_ptr<IRT3180Demodulator> demodulator;
    check("QueryInterface IRT3180Demodulator",
          device->QueryInterface(IID_IRT3180Demodulator, demodulator.put_void()));
    RT3180_DEMOD_DATA data{};
    RT3180_DEMOD_STATUS status{};
    check("ReadDataAndStatus", demodulator->ReadDataAndStatus(&data, &status));
    std::printf("data allocatable %d available %d\n", static_cast<int>(data.Allocatable),
                static_cast<int>(status.Available));
    CoTaskMemFree(data.Name);
    CoTaskMemFree(status.UnitName);
    if (status.Allocator)
        status.Allocator->Release();
}

void command(IUnknown* unit, UINT number, krx::ui::testing::fake_backend& ui) {
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI IMenu2", QueryInstanceUI(unit, ui::IID_IMenu2, menu.put_void()));
    MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, &unit};
    ui.box_answers.push_back(IDNO);
    check("ExecuteCommand", menu->ExecuteCommand(&context, number));
    for (const auto& box : ui.boxes)
        std::printf("box %s: %s\n", utf8(box.caption.c_str()).c_str(), utf8(box.text.c_str()).c_str());
    std::printf("done\n");
}

} // namespace

int main(int argc, char** argv) {
    const bool setting = argc >= 7 && argc % 2 == 1 && std::string(argv[4]) == "set";
    if (argc != 4 && argc != 5 && !setting) {
        std::fprintf(stderr,
                     "usage: pelc_rt3180_client NAME ADDRESS [modulator|demodulator] show|NUMBER\n"
                     "       pelc_rt3180_client NAME ADDRESS unit|modulator|demodulator set ROW TEXT...\n");
        return 2;
    }
    const std::string device = argc >= 5 ? argv[3] : "";
    const std::string what = setting ? "set" : argv[argc - 1];
    if (!device.empty() && device != "modulator" && device != "demodulator" &&
        !(setting && device == "unit")) {
        std::fprintf(stderr, "unknown device %s\n", device.c_str());
        return 2;
    }
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        const std::u16string name =
            krx::platform::to_utf16(argv[1]) + u"\\pel:rt3180-" + krx::platform::to_utf16(argv[2]);
        com_ptr<IUnknown> unit;
        std::string step;
        if (HRESULT hr = krx::testing::bind_name(name, unit, &step); FAILED(hr))
            throw krx::testing::step_failure{step, hr};
        if (setting) {
            const com_ptr<IUnknown> object = device == "unit" ? unit : device_of(unit.get(), device);
            com_ptr<IDeviceParameterAccess> access;
            check("QueryInterface IDeviceParameterAccess",
                  object->QueryInterface(IID_IDeviceParameterAccess, access.put_void()));
            const auto kind = device == "unit"        ? pelc::rt3180::block_kind::unit
                              : device == "modulator" ? pelc::rt3180::block_kind::modulator
                                                      : pelc::rt3180::block_kind::demodulator;
            pelc_test::set_rows(pelc::rt3180::make_configuration(kind, access.get()).get(),
                                pelc_test::typed_from(argc, argv, 5));
        } else if (!device.empty()) {
            const com_ptr<IUnknown> chosen = device_of(unit.get(), device);
            if (what == "show")
                show_device(chosen.get());
            else
                device_command(chosen.get(), static_cast<UINT>(std::atoi(what.c_str())), ui);
        } else if (what == "show")
            show(unit.get());
        else
            command(unit.get(), static_cast<UINT>(std::atoi(what.c_str())), ui);
    });
}
