// A program with no display that shows a device of a legacy node through pelc's device UI, as the
// console does: InitPanekit loads pelc from the module list, the device is bound by its node's moniker,
// and everything goes through panekit's exports.
//
//   pelc_device_client NAME TYPE ADDRESS NUMBER show     prints "name", "alternative", "columns" (the
//                                                        captions), "texts", "menu" (checked items with a
//                                                        '*'), "icon" and the parameter view's "view HR"
//   pelc_device_client NAME TYPE ADDRESS NUMBER COMMAND  runs the menu command "available" or
//                                                        "allocatable", then prints as show does, after
//                                                        a forced refresh; a refusal prints "box TEXT"
//   pelc_device_client NAME TYPE ADDRESS NUMBER pages    Revert, then prints "general NAME|TYPE|ADDRESS"
//                                                        and "modem FLAGS" as the pages show them
//   pelc_device_client NAME TYPE ADDRESS NUMBER rename TEXT   types the name on "General", clicks "TIDAL"
//                                                        on "Modem", presses OK: "applied HR"
//   pelc_device_client NAME TYPE ADDRESS NUMBER extra ROW TEXT ...   the extra block through
//                                                        QueryInstanceUI(IKwsExtraUI), as the in-band
//                                                        plug-in reaches it: "size N", "default HEX" and
//                                                        its "text", the editor's rows typed and applied
//                                                        (typed_rows.h) with "edited HEX" and its "text";
//                                                        a block one byte short: "short default|editor
//                                                        HR" and "short text HR ERROR"; a text buffer of
//                                                        4: "cut HR" and what stands past it ("####")
//
// The device is NAME\pel:TYPE-ADDRESS's device NUMBER. A failed step prints "failed <step> <hr>" on
// standard error, status 1.
#include "typed_rows.h"

#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <xolm/xolm.h>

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
    return krx::platform::to_utf8(text ? text : u"");
}

com_ptr<IUnknown> bind_device(const char* server, const char* type, const char* address, const char* number) {
    const std::u16string name = krx::platform::to_utf16(server) + u"\\pel:" + krx::platform::to_utf16(type) +
                                u"-" + krx::platform::to_utf16(address);
    com_ptr<IXolmX> node;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, node, &step); FAILED(hr))
        throw krx::testing::step_failure{step, hr};
    com_ptr<IUnknown> device;
    check("GetDevice", node->GetDevice(static_cast<BYTE>(std::atoi(number)), device.put()));
    return device;
}

void show(IUnknown* device) {
    WCHAR text[256] = {};
    check("QueryName", QueryName(device, FALSE, text, 256));
    std::printf("name %s\n", utf8(text).c_str());
    check("QueryName alternative", QueryName(device, TRUE, text, 256));
    std::printf("alternative %s\n", utf8(text).c_str());
    com_ptr<ui::IItemStatus> status;
    check("QueryInstanceUI IItemStatus", QueryInstanceUI(device, ui::IID_IItemStatus, status.put_void()));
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
    check("QueryInstanceUI IMenu2", QueryInstanceUI(device, ui::IID_IMenu2, menu.put_void()));
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, &device};
    check("QueryMenu", menu->QueryMenu(&context, popup, &position, 100, 200));
    std::string items;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        WCHAR item[64] = {};
        GetMenuStringW(popup, static_cast<UINT>(i), item, 64, MF_BYPOSITION);
        const bool checked = (GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0;
        items += (i ? "," : "") + utf8(item) + (checked ? "*" : "") + "=" +
                 std::to_string(GetMenuItemID(popup, i) - 100);
    }
    DestroyMenu(popup);
    std::printf("menu %s\n", items.c_str());
    HICON icon = nullptr;
    std::printf("icon %s\n", SUCCEEDED(QueryIcon(device, 16, &icon)) && icon ? "yes" : "none");
    com_ptr<ui::IViewable> viewable;
    check("QueryInstanceUI IViewable", QueryInstanceUI(device, ui::IID_IViewable, viewable.put_void()));
    com_ptr<IUnknown> view;
    std::printf("view %08X\n", static_cast<unsigned>(viewable->CreateView(0, IID_IUnknown, view.put_void())));
}

void command(IUnknown* device, const std::string& which, krx::ui::testing::fake_backend& ui) {
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI IMenu2", QueryInstanceUI(device, ui::IID_IMenu2, menu.put_void()));
    MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, &device};
    check("ExecuteCommand", menu->ExecuteCommand(&context, which == "available" ? 1 : 2));
    for (const auto& box : ui.boxes)
        std::printf("box %s: %s\n", utf8(box.caption.c_str()).c_str(), utf8(box.text.c_str()).c_str());
    com_ptr<ui::IUIObject> object;
    check("QueryInstanceUI IUIObject", QueryInstanceUI(device, ui::IID_IUIObject, object.put_void()));
    check("Refresh", object->Refresh());
    show(device);
}

void pages(IUnknown* device, krx::ui::testing::fake_backend& ui, const std::u16string* rename) {
    com_ptr<ui::ICreateObjectProperties> create;
    check("QueryInstanceUI ICreateObjectProperties",
          QueryInstanceUI(device, ui::IID_ICreateObjectProperties, create.put_void()));
    com_ptr<ui::IObjectProperties> properties;
    check("CreateObjectProperties", create->CreateObjectProperties(nullptr, nullptr, properties.put()));
    check("Revert", properties->Revert());
    bool ok = false;
    ui.on_sheet = [&](HWND sheet) {
        for (int i = 0; i < krx::ui::page_count(sheet); ++i) {
            krx::ui::select_page(sheet, i);
            HWND page = krx::ui::sheet_page(sheet, i);
            if (i == 0) {
                std::printf("general %s|%s|%s\n", utf8(ui.text(page, 1424).c_str()).c_str(),
                            utf8(ui.text(page, 1407).c_str()).c_str(),
                            utf8(ui.text(page, 1408).c_str()).c_str());
                if (rename)
                    ui.type(page, 1424, *rename);
                continue;
            }
            std::string shown;
            for (int id : {1943, 1850, 1873, 1872, 1880})
                shown += IsDlgButtonChecked(page, id) == BST_CHECKED ? "1" : "0";
            std::printf("modem %s\n", shown.c_str());
            if (rename)
                ui.click(page, 1880);
        }
        ok = krx::ui::press_button(sheet, rename ? PSBTN_OK : PSBTN_CANCEL);
    };
    panekit::testing::show_pages(*properties, u"Device");
    if (rename)
        std::printf(
            "applied %08X\n",
            static_cast<unsigned>(ok && properties->IsDirty() == S_OK ? properties->Apply() : E_FAIL));
}

std::string hex(const BYTE* block, ULONG size) {
    std::string out;
    for (ULONG i = 0; i < size; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", block[i]);
        out += pair;
    }
    return out;
}

void extra(IUnknown* device, const pelc_test::typed_rows& typed) {
    com_ptr<ui::IKwsExtraUI> extra_ui;
    check("QueryInstanceUI IKwsExtraUI", QueryInstanceUI(device, ui::IID_IKwsExtraUI, extra_ui.put_void()));
    ULONG size = 0;
    check("GetExtraSize", extra_ui->GetExtraSize(&size));
    std::printf("size %lu\n", static_cast<unsigned long>(size));
    if (size == 0 || size > 64)
        return;
    BYTE block[64] = {};
    WCHAR text[128] = {};
    check("GetDefaultExtra", extra_ui->GetDefaultExtra(block, size));
    std::printf("default %s\n", hex(block, size).c_str());
    check("FormatExtra", extra_ui->FormatExtra(block, size, text, 128));
    std::printf("text %s\n", utf8(text).c_str());
    com_ptr<IUnknown> editor;
    check("CreateExtraEditor", extra_ui->CreateExtraEditor(block, size, editor.put()));
    com_ptr<ui::config::IConfiguration> configuration;
    check("QueryInterface IConfiguration",
          editor->QueryInterface(ui::config::IID_IConfiguration, configuration.put_void()));
    pelc_test::set_rows(configuration.get(), typed);
    std::printf("edited %s\n", hex(block, size).c_str());
    check("FormatExtra", extra_ui->FormatExtra(block, size, text, 128));
    std::printf("text %s\n", utf8(text).c_str());
    BYTE other[64] = {};
    com_ptr<IUnknown> refused;
    std::printf("short default %08X\n", static_cast<unsigned>(extra_ui->GetDefaultExtra(other, size - 1)));
    std::printf("short editor %08X\n",
                static_cast<unsigned>(extra_ui->CreateExtraEditor(other, size - 1, refused.put())));
    const HRESULT short_text = extra_ui->FormatExtra(block, size - 1, text, 128);
    std::printf("short text %08X %s\n", static_cast<unsigned>(short_text), pelc_test::error_text().c_str());
    WCHAR short_buffer[9] = u"########";
    const HRESULT cut = extra_ui->FormatExtra(block, size, short_buffer, 4);
    std::printf("cut %08X %s\n", static_cast<unsigned>(cut), utf8(short_buffer + 4).c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: pelc_device_client NAME TYPE ADDRESS NUMBER show|available|allocatable|"
                             "pages|rename TEXT|extra [ROW TEXT]...\n");
        return 2;
    }
    const std::string what = argv[5];
    if (what != "show" && what != "available" && what != "allocatable" && what != "pages" &&
        !(what == "rename" && argc == 7) && what != "extra")
        return 2;
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        com_ptr<IUnknown> device = bind_device(argv[1], argv[2], argv[3], argv[4]);
        if (what == "show") {
            show(device.get());
        } else if (what == "available" || what == "allocatable") {
            command(device.get(), what, ui);
        } else if (what == "pages") {
            pages(device.get(), ui, nullptr);
        } else if (what == "extra") {
            extra(device.get(), pelc_test::typed_from(argc, argv, 6));
        } else {
            const std::u16string name = krx::platform::to_utf16(argv[6]);
            pages(device.get(), ui, &name);
        }
    });
}
