// A program with no display that shows the server node as a console does: InitPanekit loads RYN.ui from
// the module list, and the name, columns and menu come through the server's instance UI.
//
//   ryn_ui_client NAME          prints "name TEXT", "column NAME=TEXT" for each column and "menu ITEMS"
//   ryn_ui_client NAME OFFSET [FILE]
//                               then runs the command of that offset (the fake backend answering boxes
//                               with their first button and file choosers with FILE) and prints
//                               "box CAPTION: TEXT" for each box shown and "painted N", the times a window
//                               was painted
//   ryn_ui_client NAME properties PRIORITY
//                               then opens the server's sheet, types the priority on its Redundancy page,
//                               closes it with OK, applies, and prints "priority N" as ReadData gives it
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <system/ryn.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/prsht.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

std::string utf8(const WCHAR* text) {
    return krx::platform::to_utf8(text);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);

        WCHAR text[256] = {};
        check("QueryName", QueryName(service.get(), FALSE, text, 256));
        std::printf("name %s\n", utf8(text).c_str());
        com_ptr<ui::IItemStatus> status;
        check("QueryInstanceUI IItemStatus",
              QueryInstanceUI(service.get(), ui::IID_IItemStatus, status.put_void()));
        ULONG columns = 0;
        check("GetColumnCount", status->GetColumnCount(&columns));
        for (ULONG c = 0; c < columns; ++c) {
            WCHAR name[64] = {}, value[64] = {};
            check("GetColumnName", status->GetColumnName(c, name, 64));
            check("GetColumnText", status->GetColumnText(c, value, 64));
            std::printf("column %s=%s\n", utf8(name).c_str(), utf8(value).c_str());
        }

        com_ptr<ui::IMenu2> menu;
        check("QueryInstanceUI IMenu2", QueryInstanceUI(service.get(), ui::IID_IMenu2, menu.put_void()));
        HMENU popup = CreatePopupMenu();
        UINT position = 0;
        IUnknown* selected = service.get();
        MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, &selected};
        check("QueryMenu", menu->QueryMenu(&context, popup, &position, 1, 100));
        std::string items;
        for (int i = 0; i < GetMenuItemCount(popup); ++i) {
            WCHAR item[64] = {};
            GetMenuStringW(popup, static_cast<UINT>(i), item, 64, MF_BYPOSITION);
            items += (i ? "," : "") + (GetMenuItemID(popup, i) == 0 ? std::string("-") : utf8(item));
        }
        DestroyMenu(popup);
        std::printf("menu %s\n", items.c_str());

        if (argc > 3 && std::string(argv[2]) == "properties") {
            com_ptr<ui::ICreateObjectProperties> create;
            check("QueryInstanceUI ICreateObjectProperties",
                  QueryInstanceUI(service.get(), ui::IID_ICreateObjectProperties, create.put_void()));
            com_ptr<ui::IObjectProperties> properties;
            check("CreateObjectProperties",
                  create->CreateObjectProperties(nullptr, nullptr, properties.put()));
            check("Revert", properties->Revert());
            const std::u16string priority = krx::platform::to_utf16(argv[3]);
            ui.on_sheet = [&](HWND sheet) {
                krx::ui::select_page(sheet, 1);
                ui.type(krx::ui::sheet_page(sheet, 1), 205, priority);
                krx::ui::press_button(sheet, PSBTN_OK);
            };
            panekit::testing::show_pages(*properties);
            check("IsDirty", properties->IsDirty() == S_OK ? S_OK : E_UNEXPECTED);
            check("Apply", properties->Apply());
            RYN_DATA data{};
            check("ReadData", service->ReadData(&data));
            std::printf("priority %lu\n", static_cast<unsigned long>(data.Redundancy.Priority));
            for (ULONG i = 0; i < data.SnmpTrap.Count; ++i)
                CoTaskMemFree(data.SnmpTrap.Items[i].Community);
            CoTaskMemFree(data.SnmpTrap.Items);
            CoTaskMemFree(data.Redundancy.Addresses.Items);
        } else if (argc > 2) {
            if (argc > 3)
                ui.file_answers.push_back(krx::platform::to_utf16(argv[3]));
            ui.painted.clear();
            check("ExecuteCommand", menu->ExecuteCommand(&context, static_cast<UINT>(std::atoi(argv[2]))));
            for (const auto& box : ui.boxes)
                std::printf("box %s: %s\n", krx::platform::to_utf8(box.caption).c_str(),
                            krx::platform::to_utf8(box.text).c_str());
            std::printf("painted %zu\n", ui.painted.size());
        }
        std::fflush(stdout);
    });
}
