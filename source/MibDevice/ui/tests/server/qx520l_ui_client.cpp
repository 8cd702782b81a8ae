// A program with no display and no toolkit that uses QX520L.ui as the console does: InitPanekit loads it
// from the module list, and everything goes through panekit's exports and the plug-in's UIs, the fake
// backend playing the user of its dialogs and boxes.
//
//   qx520l_ui_client tables
//       the plug-in's event kinds and the status filter's class UI: "event LABEL" for each kind, "filter
//       NAME"; then one record of each kind rendered through panekit: "text COLOUR LINE" and "xml" with the
//       fragment's lines
//   qx520l_ui_client records NAME
//       every record of the plug-in's kinds in the event log of the server NAME, rendered the same way
//   qx520l_ui_client NAME A1 ... A7
//       against the manager of the server NAME: its name; "Declare Modem" of the seven models, in their
//       order, at the addresses A1 to A7; the first address once more; a Cancel; then every object of the
//       manager ("object DEPTH ANSWER", the answer of its class UI: 80004001 for a row without one,
//       80004002 for a class without a row); "Delete" answered No, then Yes for the first unit (again while
//       the driver refuses it because a poll is in flight), then once more for that gone unit; the unit
//       count after each step. Every box shown: "box CAPTION: TEXT".
//   qx520l_ui_client unit NAME ADDRESS
//       against the manager of the server NAME: a QX520L declared at ADDRESS, the columns of its compound
//       UI ("columns TEXT..."), Connect (command 0; "box ..." for a failure), then the parameter
//       view's configuration over the unit: "groups N", "row LABEL: TEXT" for a few rows, "Circuit ID"
//       typed "SAT-9" and applied ("apply HR"), the record read again ("after LABEL: TEXT"); Disconnect.
//   qx520l_ui_client device NAME TYPE ADDRESS LABEL TEXT
//       against the manager of the server NAME: a modem of model TYPE (1 QX520I, 2 QX520L, 3 RT3180)
//       declared at ADDRESS and connected, then each object in its unit, read from the modem: "device NAME:
//       COLUMN..." with its compound UI's columns; then the parameter view's configuration over its
//       demodulator: "groups N", LABEL typed TEXT and applied ("apply HR"), the record read again ("after
//       LABEL: TEXT").
//   qx520l_ui_client radio NAME ADDRESS
//       a QX520L declared at ADDRESS: its unit's sheet, "Enable Radio Devices" clicked and applied ("apply
//       HR"), and the unit's objects afterwards ("contains N").
//   qx520l_ui_client converters NAME ADDRESS
//       the unit at ADDRESS (declared before): each object in it by its name; for a converter "view NAME:
//       ROWS rows, EDITABLE editable" over its parameter view's configuration.
//   qx520l_ui_client changed NAME ADDRESS
//       a QX520L declared at ADDRESS and connected, the parameter view's configuration over the unit with
//       a listener of its events: "row LABEL: TEXT" of "Device Time" and "Circuit ID", "Circuit ID" typed
//       "SAT-9" and left pending, then "waiting" (the test changes values on the modem now); once the
//       driver's poll brought a new "Device Time": "heard", both rows again, then Apply ("apply HR").
//   qx520l_ui_client silent NAME ADDRESS
//       a QX520L declared at ADDRESS, where the modem answers nothing: Connect (command 0), its boxes, then
//       "polling N" as the unit's ReadInfo gives it.
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <client/ryn_client.h>
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include "devices/record_configuration.h"
#include "qx520i/qx520i_ui.h"
#include "qx520l/device_uis.h"
#include "qx520l/unit_ui.h"
#include "rt3180/rt3180_ui.h"

#include <MibDevice/mib_device.h>
#include <system/krx.h>
#include <MibDevice/mib_device_naming.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/testing/eventually.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/prsht.h>
#include <win/servprov.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

constexpr CLSID manager_class = CLSID_MibDeviceManager;
constexpr CLSID status_filter_class = CLSID_StatusEventFilter;
constexpr int IDC_UNIT_TYPE = 216, IDC_MODEM_ADDRESS = 201;

std::string utf8(std::u16string_view text) {
    return krx::platform::to_utf8(text);
}

// A record rendered through panekit as the console's views and the forwarder ask for it.
void render(const GUID& kind, std::span<const BYTE> payload) {
    WCHAR line[1024] = {};
    COLORREF colour = 0;
    check("RenderEventAsColoredText", RenderEventAsColoredText(kind, static_cast<ULONG>(payload.size()),
                                                               payload.data(), line, 1024, &colour));
    std::printf("text %06X %s\n", static_cast<unsigned>(colour), utf8(line).c_str());
    WCHAR xml[4096] = {};
    check("RenderEventAsXml",
          RenderEventAsXml(kind, static_cast<ULONG>(payload.size()), payload.data(), xml, 4096));
    std::printf("xml\n%s", utf8(xml).c_str());
}

void records(const char* server) {
    com_ptr<IServiceProvider> services = krx::testing::services_of(krx::platform::to_utf16(server));
    const GUID parameters = mibdevice::parameters_changed_event;
    const GUID alarm = mibdevice::alarm_status_changed_event;
    const int failed = ryn_client::for_each_event(*services, [&](const _EVENT& event) {
        if (IsEqualGUID(event.Kind, parameters) || IsEqualGUID(event.Kind, alarm))
            render(event.Kind, std::span<const BYTE>(event.Data, event.Size));
    });
    if (failed)
        throw krx::testing::step_failure{"events", E_FAIL};
}

void tables() {
    com_ptr<IEnumGUID> kinds;
    check("EnumEventGuids", EnumEventGuids(kinds.put()));
    const GUID ours[] = {mibdevice::parameters_changed_event, mibdevice::alarm_status_changed_event};
    // panekit keys the kinds: ours are printed in the plug-in's order, each when panekit has it.
    std::vector<GUID> listed;
    GUID kind{};
    while (kinds->Next(1, &kind, nullptr) == S_OK)
        listed.push_back(kind);
    for (const GUID& g : ours) {
        bool found = false;
        for (const GUID& k : listed)
            found = found || IsEqualGUID(k, g);
        if (!found)
            continue;
        WCHAR label[128] = {};
        check("QueryEventLabel", QueryEventLabel(g, label, 128));
        std::printf("event %s\n", utf8(label).c_str());
    }
    com_ptr<ui::IInformation> filter;
    check("QueryClassUI", QueryClassUI(status_filter_class, ui::IID_IInformation, filter.put_void()));
    WCHAR name[128] = {};
    check("QueryName", filter->QueryName(0, name, 128));
    std::printf("filter %s\n", utf8(name).c_str());

    // A QX530 unit whose circuit id changed, and a QX410L unit that raised an alarm.
    std::vector<BYTE> parameters = {0, 0, 0, 0, 4, 0, 0, 0, 1};
    for (const char* value : {"Link 1", "Link 2"}) {
        const std::string text(value);
        parameters.insert(parameters.end(), text.begin(), text.end());
        parameters.insert(parameters.end(), 24 - text.size(), 0);
    }
    parameters.insert(parameters.end(), 27, 0);
    const std::vector<BYTE> alarm = {0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0};
    render(ours[0], parameters);
    render(ours[1], alarm);
}

std::uint32_t address_of(const char* text) {
    unsigned a = 0, b = 0, cc = 0, d = 0;
    std::sscanf(text, "%u.%u.%u.%u", &a, &b, &cc, &d);
    return (a << 24) | (b << 16) | (cc << 8) | d;
}

class client {
public:
    client(const char* server, krx::ui::testing::fake_backend& ui) : m_ui(ui) {
        com_ptr<IServiceProvider> services = krx::testing::services_of(krx::platform::to_utf16(server));
        check("QueryService", services->QueryService(manager_class, IID_ISnmpManager, m_manager.put_void()));
        check("QueryInstanceUI", QueryInstanceUI(m_manager.get(), ui::IID_IMenu2, m_menu.put_void()));
    }

    void name() {
        WCHAR text[128] = {};
        check("QueryName", QueryName(m_manager.get(), FALSE, text, 128));
        std::printf("name %s\n", utf8(text).c_str());
    }

    // "Declare Modem" with the model at position index chosen and the address typed, or Cancel.
    void declare(int index, const std::string& address, bool ok = true) {
        m_ui.on_modal = [&](HWND dialog) {
            m_ui.choose(dialog, IDC_UNIT_TYPE, index);
            m_ui.type(dialog, IDC_MODEM_ADDRESS, krx::platform::to_utf16(address));
            m_ui.click(dialog, ok ? IDOK : IDCANCEL);
        };
        MENUCONTEXT context{0, nullptr, 1, nullptr};
        check("ExecuteCommand declare", m_menu->ExecuteCommand(&context, 0));
        print_boxes();
    }

    // "Delete" of unit with the answer given; the boxes it showed.
    std::vector<krx::ui::testing::fake_backend::box> remove(IUnknown* unit, int answer) {
        m_ui.boxes.clear();
        m_ui.box_answers.push_back(answer);
        IUnknown* selected[] = {unit};
        MENUCONTEXT context{1, nullptr, 1, selected};
        check("ExecuteCommand delete", m_menu->ExecuteCommand(&context, 0));
        auto shown = m_ui.boxes;
        m_ui.boxes.clear();
        return shown;
    }

    std::vector<com_ptr<IUnknown>> contained(IUnknown* object) {
        com_ptr<IContainer> container;
        check("QueryInterface IContainer", object->QueryInterface(IID_IContainer, container.put_void()));
        com_ptr<IEnumUnknown> items;
        check("EnumContained", container->EnumContained(items.put()));
        std::vector<com_ptr<IUnknown>> all;
        IUnknown* item = nullptr;
        while (items->Next(1, &item, nullptr) == S_OK)
            all.emplace_back(item);
        return all;
    }
    IUnknown* manager() { return m_manager.get(); }

    void objects(IUnknown* parent, int depth) {
        for (const auto& object : contained(parent)) {
            CLSID clsid{};
            check("QueryClassId", QueryClassId(object.get(), &clsid));
            com_ptr<IUnknown> class_ui;
            const HRESULT hr = QueryClassUI(clsid, IID_IUnknown, class_ui.put_void());
            std::printf("object %d %08X\n", depth, static_cast<unsigned>(hr));
            com_ptr<IContainer> inner;
            if (depth == 0 && SUCCEEDED(object->QueryInterface(IID_IContainer, inner.put_void())))
                objects(object.get(), depth + 1);
        }
    }

    void units() { std::printf("units %zu\n", contained(m_manager.get()).size()); }

    // A modem of the model type (DeclareModem's) declared at address.
    com_ptr<ISnmpUnit> declare_modem(LONG type, const char* address) {
        com_ptr<ISnmpUnit> declared;
        check("DeclareModem", m_manager->DeclareModem(type, address_of(address), 0, declared.put()));
        return declared;
    }
    // A unit's command as the host runs it (0 Connect, 1 Disconnect); the boxes it showed.
    void unit_command(IUnknown* unit, UINT id) {
        com_ptr<ui::IMenu2> menu;
        check("QueryInstanceUI", QueryInstanceUI(unit, ui::IID_IMenu2, menu.put_void()));
        MENUCONTEXT object{0, nullptr, 1, nullptr};
        check(id == 0 ? "ExecuteCommand connect" : "ExecuteCommand disconnect",
              menu->ExecuteCommand(&object, id));
        print_boxes();
    }

    void print_boxes() {
        for (const auto& b : m_ui.boxes)
            std::printf("box %s: %s\n", utf8(b.caption).c_str(), utf8(b.text).c_str());
        m_ui.boxes.clear();
    }
    static void print(const std::vector<krx::ui::testing::fake_backend::box>& boxes) {
        for (const auto& b : boxes)
            std::printf("box %s: %s\n", utf8(b.caption).c_str(), utf8(b.text).c_str());
    }

private:
    krx::ui::testing::fake_backend& m_ui;
    com_ptr<ISnmpManager> m_manager;
    com_ptr<ui::IMenu2> m_menu;
};

void run(const char* server, const std::vector<std::string>& addresses, krx::ui::testing::fake_backend& ui) {
    client c(server, ui);
    c.name();
    for (int i = 0; i < 7; ++i)
        c.declare(i, addresses[static_cast<std::size_t>(i)]);
    c.units();
    c.declare(1, addresses[0]);
    c.declare(2, "10.9.9.9", false);
    c.units();
    c.objects(c.manager(), 0);

    com_ptr<IUnknown> first = c.contained(c.manager()).front();
    client::print(c.remove(first.get(), IDNO));
    c.units();
    // The driver refuses while a poll of the unit is in flight: the operator tries again.
    std::vector<krx::ui::testing::fake_backend::box> shown;
    const bool deleted = krx::testing::eventually([&] {
        shown = c.remove(first.get(), IDYES);
        return shown.size() == 1;
    });
    std::printf("deleted %s\n", deleted ? "yes" : "no");
    client::print(shown);
    c.units();
    client::print(c.remove(first.get(), IDYES));
}

std::u16string row_text(ui::config::IConfiguration* config, const char16_t* label,
                        ui::config::IParameter** found = nullptr) {
    com_ptr<ui::config::IEnumGroup> groups;
    check("EnumGroups", config->EnumGroups(groups.put()));
    ui::config::IGroup* group = nullptr;
    while (groups->Next(1, &group, nullptr) == S_OK) {
        com_ptr<ui::config::IGroup> held(group);
        held->Release();
        com_ptr<ui::config::IEnumParameter> rows;
        check("EnumParameters", held->EnumParameters(rows.put()));
        ui::config::IParameter* row = nullptr;
        while (rows->Next(1, &row, nullptr) == S_OK) {
            com_ptr<ui::config::IParameter> p(row);
            p->Release();
            WCHAR name[128] = {};
            check("GetName", p->GetName(name, 128));
            if (std::u16string(name) != label)
                continue;
            com_ptr<ui::config::IStringFormat> format;
            check("QueryInterface IStringFormat",
                  p->QueryInterface(ui::config::IID_IStringFormat, format.put_void()));
            WCHAR text[260] = {};
            check("Format", format->Format(text, 260));
            if (found)
                *found = p.detach();
            return text;
        }
    }
    throw krx::testing::step_failure{"row", E_INVALIDARG};
}

// The row label's text typed (parsed), left pending.
void type_row(ui::config::IConfiguration* config, const char16_t* label, const WCHAR* text) {
    ui::config::IParameter* found = nullptr;
    row_text(config, label, &found);
    auto held = com_ptr<ui::config::IParameter>::attach(found);
    com_ptr<ui::config::IStringFormat> format;
    check("QueryInterface IStringFormat",
          held->QueryInterface(ui::config::IID_IStringFormat, format.put_void()));
    const WCHAR* typed = text;
    check("Parse", format->Parse(&typed));
}

void unit_step(const char* server, const char* address, krx::ui::testing::fake_backend& ui) {
    client c(server, ui);
    com_ptr<ISnmpUnit> declared = c.declare_modem(2, address);

    com_ptr<ui::IItemStatus> status;
    check("QueryInstanceUI", QueryInstanceUI(declared.get(), ui::IID_IItemStatus, status.put_void()));
    ULONG columns = 0;
    check("GetColumnCount", status->GetColumnCount(&columns));
    std::string texts;
    for (ULONG i = 0; i < columns; ++i) {
        WCHAR text[64] = {};
        check("GetColumnText", status->GetColumnText(i, text, 64));
        texts += " " + utf8(text);
    }
    std::printf("columns%s\n", texts.c_str());
    c.unit_command(declared.get(), 0);

    com_ptr<IQx520LUnit> model;
    check("QueryInterface IQx520LUnit", declared->QueryInterface(IID_IQx520LUnit, model.put_void()));
    com_ptr<ui::config::IConfiguration> config;
    check("create_unit_configuration",
          qx520l_ui::qx520l::create_unit_configuration(model.get(), config.put()));
    std::size_t groups = 0;
    {
        com_ptr<ui::config::IEnumGroup> list;
        check("EnumGroups", config->EnumGroups(list.put()));
        ui::config::IGroup* group = nullptr;
        while (list->Next(1, &group, nullptr) == S_OK) {
            group->Release();
            ++groups;
        }
    }
    std::printf("groups %zu\n", groups);
    for (const char16_t* label : {u"Equipment ID", u"Circuit ID", u"Drop Info", u"Test Mode"})
        std::printf("row %s: %s\n", utf8(label).c_str(), utf8(row_text(config.get(), label)).c_str());
    type_row(config.get(), u"Circuit ID", u"SAT-9");
    std::printf("apply %08X\n", static_cast<unsigned>(config->Apply()));
    check("Refresh", config->Refresh());
    check("Revert", config->Revert());
    std::printf("after Circuit ID: %s\n", utf8(row_text(config.get(), u"Circuit ID")).c_str());
    c.unit_command(declared.get(), 1);
}

// The configuration over a demodulator of Model: its group count, the row label typed text and applied,
// read back.
template <class Model, class Record>
void demodulator_edit(IUnknown* object, const IID& iid, std::span<const qx520l_ui::devices::record_row> rows,
                      const char16_t* label, const char16_t* text) {
    com_ptr<Model> model;
    check("QueryInterface demodulator", object->QueryInterface(iid, model.put_void()));
    auto made =
        qx520l_ui::devices::make_record_configuration<Model, Record, ISnmpDeviceEvents>(model.get(), rows);
    com_ptr<ui::config::IConfiguration> config(made.get());
    std::size_t groups = 0;
    {
        com_ptr<ui::config::IEnumGroup> list;
        check("EnumGroups", config->EnumGroups(list.put()));
        ui::config::IGroup* group = nullptr;
        while (list->Next(1, &group, nullptr) == S_OK) {
            group->Release();
            ++groups;
        }
    }
    std::printf("groups %zu\n", groups);
    ui::config::IParameter* found = nullptr;
    row_text(config.get(), label, &found);
    auto held = com_ptr<ui::config::IParameter>::attach(found);
    com_ptr<ui::config::IStringFormat> format;
    check("QueryInterface IStringFormat",
          held->QueryInterface(ui::config::IID_IStringFormat, format.put_void()));
    const WCHAR* typed = text;
    check("Parse", format->Parse(&typed));
    check("Compare", held->Compare());
    std::printf("apply %08X\n", static_cast<unsigned>(config->Apply()));
    check("Refresh", config->Refresh());
    check("Revert", config->Revert());
    std::printf("after %s: %s\n", utf8(label).c_str(), utf8(row_text(config.get(), label)).c_str());
}

void device_step(const char* server, int type, const char* address, const std::u16string& label,
                 const std::u16string& text, krx::ui::testing::fake_backend& ui) {
    client c(server, ui);
    com_ptr<IServiceProvider> services = krx::testing::services_of(krx::platform::to_utf16(server));
    com_ptr<ISnmpManager> manager;
    check("QueryService", services->QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
    unsigned a = 0, b = 0, cc = 0, d = 0;
    std::sscanf(address, "%u.%u.%u.%u", &a, &b, &cc, &d);
    com_ptr<ISnmpUnit> declared;
    check("DeclareModem",
          manager->DeclareModem(type, (a << 24) | (b << 16) | (cc << 8) | d, 0, declared.put()));
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI", QueryInstanceUI(declared.get(), ui::IID_IMenu2, menu.put_void()));
    MENUCONTEXT object{0, nullptr, 1, nullptr};
    check("ExecuteCommand connect", menu->ExecuteCommand(&object, 0));
    c.print_boxes();

    com_ptr<IUnknown> demodulator;
    for (const auto& device : c.contained(declared.get())) {
        // The device read from the modem, then its UI's record read again.
        com_ptr<ISnmpDevice> read;
        check("QueryInterface ISnmpDevice", device->QueryInterface(IID_ISnmpDevice, read.put_void()));
        check("Refresh", read->Refresh());
        com_ptr<ui::IUIObject> reload;
        check("QueryInstanceUI IUIObject",
              QueryInstanceUI(device.get(), ui::IID_IUIObject, reload.put_void()));
        check("IUIObject Refresh", reload->Refresh());
        WCHAR name[128] = {};
        check("QueryName", QueryName(device.get(), FALSE, name, 128));
        com_ptr<ui::IItemStatus> status;
        check("QueryInstanceUI", QueryInstanceUI(device.get(), ui::IID_IItemStatus, status.put_void()));
        ULONG columns = 0;
        check("GetColumnCount", status->GetColumnCount(&columns));
        std::string texts;
        for (ULONG i = 0; i < columns; ++i) {
            WCHAR column[64] = {};
            check("GetColumnText", status->GetColumnText(i, column, 64));
            texts += " " + utf8(column);
        }
        std::printf("device %s:%s\n", utf8(name).c_str(), texts.c_str());
        com_ptr<ISnmpDevice> probe;
        for (const IID* iid : {&IID_IQx520LDemodulator, &IID_IQx520IDemodulator, &IID_IRt3180Demodulator})
            if (SUCCEEDED(device->QueryInterface(*iid, probe.put_void())))
                demodulator = device;
    }
    if (!demodulator)
        throw krx::testing::step_failure{"no demodulator", E_NOINTERFACE};
    if (type == 1)
        demodulator_edit<IQx520IDemodulator, QX520I_demodulator_variables>(
            demodulator.get(), IID_IQx520IDemodulator, qx520l_ui::qx520i::demodulator_parameter_rows(),
            label.c_str(), text.c_str());
    else if (type == 2)
        demodulator_edit<IQx520LDemodulator, QX520L_demodulator_variables>(
            demodulator.get(), IID_IQx520LDemodulator, qx520l_ui::qx520l::demodulator_parameter_rows(),
            label.c_str(), text.c_str());
    else
        demodulator_edit<IRt3180Demodulator, RT3180_demodulator_variables>(
            demodulator.get(), IID_IRt3180Demodulator, qx520l_ui::rt3180_ui::demodulator_parameter_rows(),
            label.c_str(), text.c_str());
    check("ExecuteCommand disconnect", menu->ExecuteCommand(&object, 1));
    c.print_boxes();
}

void radio_step(const char* server, const char* address, krx::ui::testing::fake_backend& ui) {
    client c(server, ui);
    com_ptr<IServiceProvider> services = krx::testing::services_of(krx::platform::to_utf16(server));
    com_ptr<ISnmpManager> manager;
    check("QueryService", services->QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
    com_ptr<ISnmpUnit> declared;
    check("DeclareModem", manager->DeclareModem(2, address_of(address), 0, declared.put()));
    com_ptr<ui::ICreateObjectProperties> create;
    check("QueryInstanceUI",
          QueryInstanceUI(declared.get(), ui::IID_ICreateObjectProperties, create.put_void()));
    com_ptr<ui::IObjectProperties> p;
    check("CreateObjectProperties", create->CreateObjectProperties(nullptr, nullptr, p.put()));
    check("Revert", p->Revert());
    ui.on_sheet = [&](HWND sheet) {
        krx::ui::select_page(sheet, 0);
        ui.click(krx::ui::sheet_page(sheet, 0), 211);
        krx::ui::press_button(sheet, PSBTN_OK);
    };
    panekit::testing::show_pages(*p);
    std::printf("apply %08X\n", static_cast<unsigned>(p->Apply()));
    std::printf("contains %zu\n", c.contained(declared.get()).size());
}

void converters_step(const char* server, const char* address, krx::ui::testing::fake_backend& ui) {
    client c(server, ui);
    com_ptr<IUnknown> unit;
    for (const auto& item : c.contained(c.manager())) {
        com_ptr<IQx520LUnit> qx;
        if (FAILED(item->QueryInterface(IID_IQx520LUnit, qx.put_void())))
            continue;
        QX520L_unit_info info{};
        check("ReadInfo", qx->ReadInfo(&info));
        CoTaskMemFree(info.Name);
        CoTaskMemFree(info.ReadCommunity);
        CoTaskMemFree(info.WriteCommunity);
        if (info.Address == address_of(address))
            unit = item;
    }
    if (!unit)
        throw krx::testing::step_failure{"no unit", E_INVALIDARG};
    for (const auto& device : c.contained(unit.get())) {
        WCHAR name[128] = {};
        check("QueryName", QueryName(device.get(), FALSE, name, 128));
        std::printf("object %s\n", utf8(name).c_str());
        com_ptr<IUnknown> model;
        std::span<const qx520l_ui::devices::record_row> rows;
        com_ptr<ui::config::IConfiguration> config;
        if (SUCCEEDED(device->QueryInterface(IID_IQx520LUpConverter, model.put_void()))) {
            auto made = qx520l_ui::devices::make_record_configuration<IQx520LUpConverter,
                                                                      QX520L_up_converter_variables, void>(
                static_cast<IQx520LUpConverter*>(model.get()),
                qx520l_ui::qx520l::up_converter_parameter_rows());
            config = com_ptr<ui::config::IConfiguration>(made.get());
        } else if (SUCCEEDED(device->QueryInterface(IID_IQx520LDownConverter, model.put_void()))) {
            auto made = qx520l_ui::devices::make_record_configuration<IQx520LDownConverter,
                                                                      QX520L_down_converter_variables, void>(
                static_cast<IQx520LDownConverter*>(model.get()),
                qx520l_ui::qx520l::down_converter_parameter_rows());
            config = com_ptr<ui::config::IConfiguration>(made.get());
        } else {
            continue;
        }
        com_ptr<ui::IViewable> viewable;
        check("QueryInstanceUI IViewable",
              QueryInstanceUI(device.get(), ui::IID_IViewable, viewable.put_void()));
        std::size_t count = 0, editable = 0;
        com_ptr<ui::config::IEnumGroup> groups;
        check("EnumGroups", config->EnumGroups(groups.put()));
        ui::config::IGroup* group = nullptr;
        while (groups->Next(1, &group, nullptr) == S_OK) {
            com_ptr<ui::config::IGroup> held(group);
            held->Release();
            com_ptr<ui::config::IEnumParameter> items;
            check("EnumParameters", held->EnumParameters(items.put()));
            ui::config::IParameter* row = nullptr;
            while (items->Next(1, &row, nullptr) == S_OK) {
                LONG flags = 0;
                row->GetFlags(&flags);
                row->Release();
                ++count;
                if (flags & 0x04)
                    ++editable;
            }
        }
        std::printf("view %s: %zu rows, %zu editable\n", utf8(name).c_str(), count, editable);
    }
}

// A listener of a configuration's events, counting them.
class config_listener : public CComObjectRootEx<CComSingleThreadModel>,
                        public ui::config::IConfigurationEvents {
public:
    BEGIN_COM_MAP(config_listener)
    COM_INTERFACE_ENTRY(ui::config::IConfigurationEvents)
    END_COM_MAP()
    HRESULT Changed() override {
        ++changed;
        return S_OK;
    }
    int changed = 0;
};

void changed_step(const char* server, const char* address, krx::ui::testing::fake_backend& ui) {
    client c(server, ui);
    com_ptr<ISnmpUnit> declared = c.declare_modem(2, address);
    c.unit_command(declared.get(), 0);

    com_ptr<IQx520LUnit> model;
    check("QueryInterface IQx520LUnit", declared->QueryInterface(IID_IQx520LUnit, model.put_void()));
    com_ptr<ui::config::IConfiguration> config;
    check("create_unit_configuration",
          qx520l_ui::qx520l::create_unit_configuration(model.get(), config.put()));
    CComObject<config_listener>* made = nullptr;
    check("CreateInstance", CComObject<config_listener>::CreateInstance(&made));
    com_ptr<ui::config::IConfigurationEvents> listener(made);
    com_ptr<IConnectionPointContainer> points;
    check("QueryInterface IConnectionPointContainer",
          config->QueryInterface(IID_IConnectionPointContainer, points.put_void()));
    com_ptr<IConnectionPoint> point;
    check("FindConnectionPoint",
          points->FindConnectionPoint(ui::config::IID_IConfigurationEvents, point.put()));
    DWORD cookie = 0;
    check("Advise", point->Advise(listener.get(), &cookie));

    const std::u16string before = row_text(config.get(), u"Device Time");
    std::printf("row Device Time: %s\n", utf8(before).c_str());
    std::printf("row Circuit ID: %s\n", utf8(row_text(config.get(), u"Circuit ID")).c_str());
    type_row(config.get(), u"Circuit ID", u"SAT-9");
    std::printf("waiting\n");
    std::fflush(stdout);

    // The driver's poll reads the modem's new values and tells the unit's sinks; the configuration reads
    // its record again on this thread.
    const bool heard = krx::ui::testing::pump_until(
        [&] { return made->changed > 0 && row_text(config.get(), u"Device Time") != before; });
    std::printf("%s\n", heard ? "heard" : "not heard");
    std::printf("row Device Time: %s\n", utf8(row_text(config.get(), u"Device Time")).c_str());
    std::printf("row Circuit ID: %s\n", utf8(row_text(config.get(), u"Circuit ID")).c_str());
    std::printf("apply %08X\n", static_cast<unsigned>(config->Apply()));
    check("Unadvise", point->Unadvise(cookie));
    c.unit_command(declared.get(), 1);
    // What the sink posted while those calls waited runs before the configuration goes.
    while (krx::ui::testing::pump() > 0) {
    }
}

void silent_step(const char* server, const char* address, krx::ui::testing::fake_backend& ui) {
    client c(server, ui);
    com_ptr<ISnmpUnit> declared = c.declare_modem(2, address);
    c.unit_command(declared.get(), 0);
    com_ptr<IQx520LUnit> model;
    check("QueryInterface IQx520LUnit", declared->QueryInterface(IID_IQx520LUnit, model.put_void()));
    QX520L_unit_info info{};
    check("ReadInfo", model->ReadInfo(&info));
    std::printf("polling %d\n", static_cast<int>(info.PollingEnabled));
    CoTaskMemFree(info.Name);
    CoTaskMemFree(info.ReadCommunity);
    CoTaskMemFree(info.WriteCommunity);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        if (std::string(argv[1]) == "tables") {
            tables();
            return;
        }
        if (std::string(argv[1]) == "records" && argc == 3) {
            records(argv[2]);
            return;
        }
        if (std::string(argv[1]) == "changed" && argc == 4) {
            changed_step(argv[2], argv[3], ui);
            return;
        }
        if (std::string(argv[1]) == "silent" && argc == 4) {
            silent_step(argv[2], argv[3], ui);
            return;
        }
        if (std::string(argv[1]) == "device" && argc == 7) {
            device_step(argv[2], std::atoi(argv[3]), argv[4], krx::platform::to_utf16(argv[5]),
                        krx::platform::to_utf16(argv[6]), ui);
            return;
        }
        if (std::string(argv[1]) == "radio" && argc == 4) {
            radio_step(argv[2], argv[3], ui);
            return;
        }
        if (std::string(argv[1]) == "converters" && argc == 4) {
            converters_step(argv[2], argv[3], ui);
            return;
        }
        if (std::string(argv[1]) == "unit" && argc == 4) {
            unit_step(argv[2], argv[3], ui);
            return;
        }
        if (argc < 9)
            throw krx::testing::step_failure{"arguments", E_INVALIDARG};
        run(argv[1], std::vector<std::string>(argv + 2, argv + 9), ui);
    });
}
