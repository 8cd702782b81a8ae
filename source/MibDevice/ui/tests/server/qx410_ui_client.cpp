// A program with no display that uses QX520L.ui's QX410L and QX410I UIs as the console does, against the
// real server: InitPanekit loads the plug-in from the module list, the host's compound UIs come through
// panekit's exports, the configurations are the ones the views get.
//
//   qx410_ui_client MODEL NAME ADDRESS      (MODEL qx410l or qx410i)
//       a modem of MODEL declared at ADDRESS through the manager of the server NAME;
//       "unit columns TEXT...", "unit menu ITEM" (the unit's menu items); Connect (command 0, "box ..." for
//       a failure); a status listener on the unit (AdviseUI), the driver's Refresh, "unit events columns
//       announced" once the unit's two columns were;
//       for the modulator and the demodulator, read from the modem and their UIs refreshed: "KIND name
//       NAME", "KIND columns TEXT...";
//       the unit's configuration: "unit groups N", "Circuit ID" typed "SAT-9", "unit apply HR";
//       the modulator's configuration opened, then txModulation set to 4 through the driver (as a change
//       on the modem, behind the view), then "Modulator Type" chosen as "8PSK" (3): "modulator apply HR",
//       and the driver's record read again: "modulator txModType N txModulation N";
//       the demodulator's configuration: "demodulator row LABEL: TEXT" for a few rows; Disconnect.
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include "qx410/qx410_ui.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_qx.h>
#include <system/krx.h>
#include <MibDevice/mib_device_naming.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

constexpr CLSID manager_class = CLSID_MibDeviceManager;

std::string utf8(std::u16string_view text) {
    return krx::platform::to_utf8(text);
}

void print_boxes(krx::ui::testing::fake_backend& ui) {
    for (const auto& b : ui.boxes)
        std::printf("box %s: %s\n", utf8(b.caption).c_str(), utf8(b.text).c_str());
    ui.boxes.clear();
}

std::string columns_of(IUnknown* object) {
    com_ptr<ui::IItemStatus> status;
    check("QueryInstanceUI", QueryInstanceUI(object, ui::IID_IItemStatus, status.put_void()));
    ULONG count = 0;
    check("GetColumnCount", status->GetColumnCount(&count));
    std::string texts;
    for (ULONG i = 0; i < count; ++i) {
        WCHAR text[64] = {};
        check("GetColumnText", status->GetColumnText(i, text, 64));
        texts += " " + utf8(text);
    }
    return texts;
}

com_ptr<ui::config::IParameter> find_row(ui::config::IConfiguration* config, const char16_t* label,
                                         std::size_t* groups = nullptr) {
    com_ptr<ui::config::IEnumGroup> list;
    check("EnumGroups", config->EnumGroups(list.put()));
    com_ptr<ui::config::IParameter> found;
    std::size_t count = 0;
    for (;;) {
        com_ptr<ui::config::IGroup> group;
        if (list->Next(1, group.put(), nullptr) != S_OK)
            break;
        ++count;
        com_ptr<ui::config::IEnumParameter> rows;
        check("EnumParameters", group->EnumParameters(rows.put()));
        for (;;) {
            com_ptr<ui::config::IParameter> p;
            if (rows->Next(1, p.put(), nullptr) != S_OK)
                break;
            WCHAR name[128] = {};
            check("GetName", p->GetName(name, 128));
            if (!found && std::u16string(name) == label)
                found = p;
        }
    }
    if (groups)
        *groups = count;
    if (!found)
        throw krx::testing::step_failure{"row", E_INVALIDARG};
    return found;
}

std::u16string text_of(ui::config::IParameter* p) {
    com_ptr<ui::config::IStringFormat> format;
    check("QueryInterface IStringFormat",
          p->QueryInterface(ui::config::IID_IStringFormat, format.put_void()));
    WCHAR text[260] = {};
    check("Format", format->Format(text, 260));
    return text;
}

// A listener of a compound UI's status events, counting the columns announced.
class status_listener : public CComObjectRootEx<CComSingleThreadModel>, public ui::IItemStatusEvents {
public:
    BEGIN_COM_MAP(status_listener)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    END_COM_MAP()
    HRESULT StatusChanged(IUnknown*, LONG) override { return S_OK; }
    HRESULT ColumnChanged(IUnknown*, ULONG column) override {
        columns.push_back(column);
        return S_OK;
    }
    std::vector<ULONG> columns;
};

template <class Unit, class Modulator, class Demodulator, class ModulatorRecord>
void run(LONG type, const char* server, const char* address, krx::ui::testing::fake_backend& ui) {
    com_ptr<IServiceProvider> services = krx::testing::services_of(krx::platform::to_utf16(server));
    com_ptr<ISnmpManager> manager;
    check("QueryService", services->QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(address, "%u.%u.%u.%u", &a, &b, &c, &d);
    com_ptr<ISnmpUnit> declared;
    check("DeclareModem",
          manager->DeclareModem(type, (a << 24) | (b << 16) | (c << 8) | d, 0, declared.put()));

    // The unit: columns, menu, Connect, its events.
    std::printf("unit columns%s\n", columns_of(declared.get()).c_str());
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI", QueryInstanceUI(declared.get(), ui::IID_IMenu2, menu.put_void()));
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    MENUCONTEXT object{0, nullptr, 1, nullptr};
    check("QueryMenu", menu->QueryMenu(&object, popup, &position, 100, 200));
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        WCHAR text[64] = {};
        GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        std::printf("unit menu %s %u\n", utf8(text).c_str(), GetMenuItemID(popup, i) - 100);
    }
    DestroyMenu(popup);
    check("ExecuteCommand connect", menu->ExecuteCommand(&object, 0));
    print_boxes(ui);

    CComObject<status_listener>* made = nullptr;
    check("CreateInstance", CComObject<status_listener>::CreateInstance(&made));
    com_ptr<ui::IItemStatusEvents> listener(made);
    DWORD cookie = 0;
    check("AdviseUI", AdviseUI(declared.get(), listener.get(), ui::IID_IItemStatusEvents, &cookie));
    check("Refresh", declared->Refresh());
    const bool heard = krx::ui::testing::pump_until([&] { return made->columns.size() >= 2; });
    std::printf("unit events%s\n", heard ? " columns announced" : " none");
    check("UnadviseUI", UnadviseUI(declared.get(), ui::IID_IItemStatusEvents, cookie));

    // The modulator and the demodulator in the unit.
    com_ptr<IContainer> container;
    check("QueryInterface IContainer", declared->QueryInterface(IID_IContainer, container.put_void()));
    com_ptr<IEnumUnknown> items;
    check("EnumContained", container->EnumContained(items.put()));
    com_ptr<Modulator> modulator;
    com_ptr<Demodulator> demodulator;
    for (;;) {
        com_ptr<IUnknown> item;
        if (items->Next(1, item.put(), nullptr) != S_OK)
            break;
        com_ptr<Modulator> as_modulator;
        const bool is_modulator =
            SUCCEEDED(item->QueryInterface(krx::com::uuid_of<Modulator>(), as_modulator.put_void()));
        if (is_modulator)
            modulator = as_modulator;
        else
            check("QueryInterface demodulator",
                  item->QueryInterface(krx::com::uuid_of<Demodulator>(), demodulator.put_void()));
        // The driver reads the object from the modem, then its UI reads the driver's record again.
        com_ptr<ISnmpDevice> device;
        check("QueryInterface ISnmpDevice", item->QueryInterface(IID_ISnmpDevice, device.put_void()));
        check("Refresh device", device->Refresh());
        com_ptr<ui::IUIObject> shown;
        check("QueryInstanceUI", QueryInstanceUI(item.get(), ui::IID_IUIObject, shown.put_void()));
        check("IUIObject Refresh", shown->Refresh());
        const char* kind = is_modulator ? "modulator" : "demodulator";
        WCHAR name[128] = {};
        check("QueryName", QueryName(item.get(), FALSE, name, 128));
        std::printf("%s name %s\n", kind, utf8(name).c_str());
        std::printf("%s columns%s\n", kind, columns_of(item.get()).c_str());
    }
    if (!modulator || !demodulator)
        throw krx::testing::step_failure{"devices", E_UNEXPECTED};

    // The unit's view: one edit, applied.
    com_ptr<Unit> unit;
    check("QueryInterface unit", declared->QueryInterface(krx::com::uuid_of<Unit>(), unit.put_void()));
    com_ptr<ui::config::IConfiguration> config;
    check("create_configuration unit", qx520l_ui::qx410::create_configuration(unit.get(), config.put()));
    std::size_t groups = 0;
    auto circuit = find_row(config.get(), u"Circuit ID", &groups);
    std::printf("unit groups %zu\n", groups);
    com_ptr<ui::config::IStringFormat> format;
    check("QueryInterface IStringFormat",
          circuit->QueryInterface(ui::config::IID_IStringFormat, format.put_void()));
    const WCHAR* typed = u"SAT-9";
    check("Parse", format->Parse(&typed));
    std::printf("unit apply %08X\n", static_cast<unsigned>(config->Apply()));

    // The modulator's view opened; the modem's txModulation changes behind it; the operator's change of
    // "Modulator Type" is what the modem ends with.
    com_ptr<ui::config::IConfiguration> view;
    check("create_configuration modulator",
          qx520l_ui::qx410::create_configuration(modulator.get(), view.put()));
    auto mod_type = find_row(view.get(), u"Modulator Type");
    ModulatorRecord record{};
    check("ReadVariables", modulator->ReadVariables(&record));
    record.txModulation = 4;
    check("WriteVariables", modulator->WriteVariables(&record));
    com_ptr<ui::config::IOptionFormat> options;
    check("QueryInterface IOptionFormat",
          mod_type->QueryInterface(ui::config::IID_IOptionFormat, options.put_void()));
    check("SetSelection", options->SetSelection(3));
    std::printf("modulator apply %08X\n", static_cast<unsigned>(view->Apply()));
    check("Refresh modulator", modulator->Refresh());
    check("ReadVariables", modulator->ReadVariables(&record));
    std::printf("modulator txModType %d txModulation %d\n", static_cast<int>(record.txModType),
                static_cast<int>(record.txModulation));

    // The demodulator's view.
    com_ptr<ui::config::IConfiguration> demod_view;
    check("create_configuration demodulator",
          qx520l_ui::qx410::create_configuration(demodulator.get(), demod_view.put()));
    for (const char16_t* label : {u"Frequency", u"Eb/No", u"Receive Alarm"})
        std::printf("demodulator row %s: %s\n", utf8(label).c_str(),
                    utf8(text_of(find_row(demod_view.get(), label).get())).c_str());

    check("ExecuteCommand disconnect", menu->ExecuteCommand(&object, 1));
    print_boxes(ui);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        const std::string model = argv[1];
        if (model == "qx410l")
            run<IQx410LUnit, IQx410LModulator, IQx410LDemodulator, QX410L_modulator_variables>(6, argv[2],
                                                                                               argv[3], ui);
        else if (model == "qx410i")
            run<IQx410IUnit, IQx410IModulator, IQx410IDemodulator, QX410I_modulator_variables>(7, argv[2],
                                                                                               argv[3], ui);
        else
            throw krx::testing::step_failure{"model", E_INVALIDARG};
    });
}
