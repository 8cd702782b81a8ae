// A program with no display and no toolkit that uses pelc as a console does: InitPanekit loads it from
// the module list, and everything goes through panekit's exports.
//
//   pelc_client render            renders payloads of all 26 event kinds written here, printing
//                                 "text N HR COLOUR TEXT" and "xml N HR TEXT" (line feeds as "\n")
//   pelc_client changes           the same for one configuration-change record of each QX410L and QX410I
//                                 kind (N counts them from 1)
//   pelc_client NAME manager      binds the equipment manager of the server NAME and prints "name TEXT"
//                                 and "menu ITEMS" from its instance UI
//   pelc_client NAME settings TOS opens the manager's sheet, types TOS into "TOS Value" on "General" and
//                                 presses OK: "applied HR" when the sheet closed and was applied, else
//                                 "refused POPUP" with the pop-up's text
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <system/ryn.h>
#include <xolm/pel_naming.h>
#include <xolm/xolm.h>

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

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

std::string printable(std::u16string_view text) {
    return panekit::testing::printable(text, true);
}

struct payload {
    std::vector<BYTE> bytes;
    payload& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    payload& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    payload& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    payload& text(std::u16string_view s) {
        u16(static_cast<std::uint16_t>(s.size()));
        for (char16_t c : s)
            u16(c);
        return *this;
    }
    payload& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(v >> 32); }
    payload& zeros(std::size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    payload& node() { return u8('4').u32(0x0A030201); }
};

// The kinds in the plug-in's order, each with a payload of its form.
std::vector<std::pair<GUID, payload>> samples() {
    const char* kinds[] = {
        "074642C4-C9AD-4304-8261-598D4C2A00F9", "69D511F1-FA5E-4CBE-A7CE-B568A245ACB2",
        "F835CF20-07DA-47C6-A6F2-A05F09A50727", "074642CD-0303-4304-8261-598D4C2A00F9",
        "020AE2B4-EA5B-4888-9B2A-260E7C48FF38", "36128035-BD8D-4511-8270-D9BB9E71B402",
        "AE106691-48BD-4C47-9D79-6B4DEFA68E96", "2B1F337E-A155-44B1-8E81-353A9D5AA586",
        "88268FE2-8741-43CB-B521-EC2FB6BA202E", "D115012C-6627-4006-95A6-2E10C12B2945",
        "074642C0-C9AD-4304-8261-598D4C2A00F9", "074642C1-C9AD-4304-8261-598D4C2A00F9",
        "074642C2-C9AD-4304-8261-598D4C2A00F9", "074642C3-C9AD-4304-8261-598D4C2A00F9",
        "074642C5-C9AD-4304-8261-598D4C2A00F9", "074642C6-C9AD-4304-8261-598D4C2A00F9",
        "074642C7-C9AD-4304-8261-598D4C2A00F9", "074642C8-C9AD-4304-8261-598D4C2A00F9",
        "074642C9-C9AD-4304-8261-598D4C2A00F9", "074642CB-C9AD-4304-8261-598D4C2A00F9",
        "074642CA-C9AD-4304-8261-598D4C2A00F9", "074642CC-C9AD-4304-8261-598D4C2A00F9",
        "074642CD-C9AD-4304-8261-598D4C2A00F9", "074642CE-C9AD-4304-8261-598D4C2A00F9",
        "074642CF-C9AD-4304-8261-598D4C2A00F9", "074642D0-C9AD-4304-8261-598D4C2A00F9",
    };
    const payload forms[] = {
        payload{}.node().text(u""),
        payload{}.node(),
        payload{}.node(),
        payload{}.u32(1).u32(0).u32(1).u32(0).text(u""),
        payload{}.u8('4').u32(0).u32(3).u32(1).u8(0).u8(1),
        // An RT3180 modulator's change record: Tx Alarm Status OK in the old record, Alarmed in the new.
        payload{}.u8(1).u8(':').u8(1).u8(1).u8(0).u32(0).u8(1).u8(1).u32(0),
        payload{}.u8(12),
        payload{}.u8(0),
        payload{}.u32(0).u32(3),
        payload{}.text(u"port 7"),
        payload{}.u32(1).u32(0).u32(0),
        payload{}.u8(0).u32(0x0A000000).u32(0xFFFF0000).u32(0),
        payload{}.u32(0).text(u""),
        payload{}.text(u""),
        payload{}.u8(3).node(),
        payload{}.node().text(u""),
        payload{}.u8(0).node(),
        payload{}.u8(4).text(u""),
        payload{}.u8(4).text(u""),
        payload{}.text(u""),
        payload{}.text(u""),
        payload{}.u32(1).text(u""),
        payload{}.u32(0x0A000001).u32(1).u32(0).text(u""),
        payload{}.text(u"Mod A").u32(0x15).text(u""),
        payload{}.u32(4).u32(1).text(u""),
        payload{},
    };
    std::vector<std::pair<GUID, payload>> all;
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        GUID kind{};
        CLSIDFromString(krx::platform::to_utf16(std::string("{") + kinds[i] + "}").c_str(), &kind);
        all.emplace_back(kind, forms[i]);
    }
    return all;
}

// One change record of each QX410 kind: the header, the old record, the new record.
std::vector<std::pair<GUID, payload>> qx410_changes() {
    const GUID kind = KIND_ConfigurationChanged;
    const payload records[] = {
        // QX410L unit: Unit Alarm Status, OK to Alarmed.
        payload{}.u8(0).u8('4').u8(0x40).zeros(2).u8(0).zeros(11).u8(0x40).zeros(2).u8(1).zeros(11),
        // QX410I unit: Zenda Address in the new record only.
        payload{}.u8(0).u8('5').zeros(14).zeros(5).u8(0x08).u16(0x1234).zeros(8),
        // QX410L modulator: Tx Frequency.
        payload{}
            .u8(1)
            .u8('4')
            .u8(202)
            .zeros(4)
            .u8(0x02)
            .u8(0)
            .u64(950000000)
            .zeros(3)
            .zeros(4)
            .u8(0x02)
            .u8(0)
            .u64(1950000000)
            .zeros(3),
        // QX410L demodulator: status bits 6 and 7 in the old record only.
        payload{}.u8(1).u8('4').u8(203).u8(0xC0).u8(0xC4).u8(1).zeros(7).zeros(8),
        // QX410I modulator: Tx Power Level.
        payload{}
            .u8(1)
            .u8('5')
            .u8(200)
            .zeros(4)
            .u8(0x08)
            .u8(0)
            .u16(static_cast<std::uint16_t>(-255))
            .zeros(1)
            .zeros(4)
            .u8(0x08)
            .u8(0)
            .u16(0)
            .zeros(1),
        // QX410I demodulator: Rx Buffer Size.
        payload{}.u8(1).u8('5').u8(201).zeros(5).u8(0x40).u8(0).u8(16).zeros(5).u8(0x40).u8(0).u8(10),
    };
    std::vector<std::pair<GUID, payload>> all;
    for (const payload& p : records)
        all.emplace_back(kind, p);
    return all;
}

void render(const std::vector<std::pair<GUID, payload>>& payloads) {
    int n = 0;
    for (const auto& [kind, p] : payloads) {
        ++n;
        WCHAR text[1024] = {};
        COLORREF colour = 0;
        HRESULT hr = RenderEventAsColoredText(kind, static_cast<ULONG>(p.bytes.size()), p.bytes.data(), text,
                                              1024, &colour);
        std::printf("text %d %08X %06X %s\n", n, static_cast<unsigned>(hr), static_cast<unsigned>(colour),
                    printable(text).c_str());
        WCHAR xml[1024] = {};
        hr = RenderEventAsXml(kind, static_cast<ULONG>(p.bytes.size()), p.bytes.data(), xml, 1024);
        std::printf("xml %d %08X %s\n", n, static_cast<unsigned>(hr), printable(xml).c_str());
    }
}

com_ptr<IManagerX> bind_manager(const char* server) {
    com_ptr<IObjectService> service = panekit::testing::bind_service(server);
    com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
    com_ptr<IManagerX> manager;
    check("QueryService", services->QueryService(CLSID_PelManager, IID_IManagerX, manager.put_void()));
    return manager;
}

void show_manager(IManagerX* manager) {
    WCHAR text[256] = {};
    check("QueryName", QueryName(manager, FALSE, text, 256));
    std::printf("name %s\n", printable(text).c_str());
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI IMenu2", QueryInstanceUI(manager, ui::IID_IMenu2, menu.put_void()));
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
    std::printf("menu %s\n", items.c_str());
}

void settings(IManagerX* manager, krx::ui::testing::fake_backend& ui, const char* tos) {
    com_ptr<ui::ICreateObjectProperties> create;
    check("QueryInstanceUI ICreateObjectProperties",
          QueryInstanceUI(manager, ui::IID_ICreateObjectProperties, create.put_void()));
    com_ptr<ui::IObjectProperties> properties;
    check("CreateObjectProperties", create->CreateObjectProperties(nullptr, nullptr, properties.put()));
    check("Revert", properties->Revert());
    bool ok = false;
    ui.on_sheet = [&](HWND sheet) {
        krx::ui::select_page(sheet, 0);
        ui.type(krx::ui::sheet_page(sheet, 0), 1912, krx::platform::to_utf16(tos));
        ok = krx::ui::press_button(sheet, PSBTN_OK);
    };
    panekit::testing::show_pages(*properties, u"Tarnwick Manager");
    if (!ok) {
        std::printf("refused %s\n", ui.help.empty() ? "" : printable(ui.help.back().text.c_str()).c_str());
        return;
    }
    HRESULT hr = properties->IsDirty() == S_OK ? properties->Apply() : S_FALSE;
    std::printf("applied %08X\n", static_cast<unsigned>(hr));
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
        if (mode == "render" || mode == "changes") {
            render(mode == "render" ? samples() : qx410_changes());
            return;
        }
        com_ptr<IManagerX> manager = bind_manager(argv[1]);
        show_manager(manager.get());
        if (mode == "settings" && argc > 3)
            settings(manager.get(), ui, argv[3]);
    });
}
