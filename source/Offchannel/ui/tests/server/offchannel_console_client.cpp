// A program with no display and no toolkit that uses Offchannel.ui as a console does: InitPanekit loads it
// from the module list, the objects' UIs are reached through panekit's exports, and the fake backend plays
// the user of sheets, boxes and dialogs.
//
//   offchannel_console_client render      renders a switch event of each kind through the host's exports:
//                                         "text HR COLOUR TEXT" and "xml HR TEXT" (line feeds as "\n")
//   offchannel_console_client NAME page   opens the first antenna's sheet and on its "Out of band" page
//                                         prints "row NAME|CONFIG" for each row, enables the first row's
//                                         modulator with 64Kbps and -10dBm (first refused: "512 Kbps",
//                                         printing "refused TEXT"), applies, then prints "read N ENABLED
//                                         RATE POWER" for each configuration the manager gives back
//   offchannel_console_client NAME logged renders each record of the manager in the server's event log
//                                         through the host's exports: "logged LABEL", then "text ..." and
//                                         "xml ..." as above
//   offchannel_console_client NAME manager
//                                         prints the out-of-band manager's name and views: "name TEXT",
//                                         "views N"
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/console_client.h>

#include <Bandwidth/bandwidth.h>
#include <Offchannel/offchannel.h>
#include <bandwidth_console/testing/payload.h>
#include <naming/bandwidth_moniker.h>
#include <client/ryn_client.h>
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
#include <string>
#include <vector>

namespace {

using bandwidth_console::testing::payload;
using krx::com::com_ptr;
using krx::testing::check;

constexpr int config_list = 201;
constexpr int enable_button = 203;
constexpr int bit_rate_field = 206;
constexpr int power_field = 207;

using panekit::testing::printable;

void print_rendered(const GUID& id, const payload& p) {
    WCHAR text[2048] = {};
    COLORREF colour = 0;
    HRESULT hr =
        RenderEventAsColoredText(id, static_cast<ULONG>(p.bytes.size()), p.bytes.data(), text, 2048, &colour);
    std::printf("text %08X %06X %s\n", static_cast<unsigned>(hr), static_cast<unsigned>(colour),
                printable(text).c_str());
    WCHAR xml[2048] = {};
    hr = RenderEventAsXml(id, static_cast<ULONG>(p.bytes.size()), p.bytes.data(), xml, 2048);
    std::printf("xml %08X %s\n", static_cast<unsigned>(hr), printable(xml).c_str());
}

void render() {
    payload legacy;
    legacy.u32(0).u8(1).text(u"Remote 1").u16(0).u32(1).i64(70140000).u32(512000).i16(-1050).u32(0);
    legacy.u32(2).i64(0).u32(0).i16(0).u32(0);
    print_rendered(krx::guid("95AF7FC0-18CD-4294-828B-25964CFAC4A2"), legacy);
    print_rendered(EVENT_OffchannelSwitch, payload{}.u32(0).u8(2));
    print_rendered(EVENT_OffchannelRemoteSwitch,
                   payload{}.u32(0x80041001).text(u"No slot & no <room>").u8(1));
}

// The manager's records in the server's event log, each under its kind's label, rendered as the console's
// event view renders them.
void logged(IServiceProvider& services) {
    int failed = ryn_client::for_each_event(services, [](const _EVENT& event) {
        if (!event.Source || std::u16string(event.Source) != u"Out of Band Manager")
            return;
        WCHAR label[260] = {};
        if (FAILED(QueryEventLabel(event.Kind, label, 260)))
            label[0] = 0;
        std::printf("logged %s\n", printable(label).c_str());
        print_rendered(event.Kind, payload{std::vector<BYTE>(event.Data, event.Data + event.Size)});
    });
    if (failed)
        throw krx::testing::step_failure{"the event log", E_FAIL};
}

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

template <class I>
com_ptr<I> first_of(IEnumUnknown* items, REFIID iid, const char* what) {
    com_ptr<IUnknown> item;
    if (!items || items->Next(1, item.put(), nullptr) != S_OK || !item)
        throw krx::testing::step_failure{what, E_FAIL};
    com_ptr<I> result;
    check(what, item->QueryInterface(iid, result.put_void()));
    return result;
}

com_ptr<IAntenna> first_antenna(IServiceProvider& services) {
    com_ptr<IBandwidthManager> bandwidth;
    check("QueryService bandwidth",
          services.QueryService(CLSID_bandwidthManager, IID_IBandwidthManager, bandwidth.put_void()));
    com_ptr<IEnumUnknown> satellites;
    check("EnumSatellites", bandwidth->EnumSatellites(satellites.put()));
    auto satellite = first_of<ISatellite>(satellites.get(), IID_ISatellite, "satellite");
    com_ptr<IEnumUnknown> antennas;
    check("EnumAntennas", satellite->EnumAntennas(antennas.put()));
    return first_of<IAntenna>(antennas.get(), IID_IAntenna, "antenna");
}

void release(IUnknown* object) {
    if (object)
        object->Release();
}

// Everything an antenna's state record of depth 2 holds.
void free_state(ANTENNASTATE& state) {
    release(state.Object);
    CoTaskMemFree(state.Data.Name);
    CoTaskMemFree(state.Data.Operator);
    CoTaskMemFree(state.Data.Contact);
    CoTaskMemFree(state.Data.Visibility.Items);
    CoTaskMemFree(state.Data.BwRestriction.Items);
    for (UINT i = 0; state.UpConverters.Items && i < state.UpConverters.Count; ++i) {
        UPCONVERTERSTATE& up = state.UpConverters.Items[i];
        release(up.Object);
        CoTaskMemFree(up.Data.Name);
        for (UINT m = 0; up.Modulators.Items && m < up.Modulators.Count; ++m)
            release(up.Modulators.Items[m]);
        CoTaskMemFree(up.Modulators.Items);
    }
    CoTaskMemFree(state.UpConverters.Items);
    for (UINT i = 0; state.DownConverters.Items && i < state.DownConverters.Count; ++i) {
        DOWNCONVERTERSTATE& down = state.DownConverters.Items[i];
        release(down.Object);
        CoTaskMemFree(down.Data.Name);
        for (UINT d = 0; down.Demodulators.Items && d < down.Demodulators.Count; ++d)
            release(down.Demodulators.Items[d]);
        CoTaskMemFree(down.Demodulators.Items);
    }
    CoTaskMemFree(state.DownConverters.Items);
    state = ANTENNASTATE{};
}

void page(IServiceProvider& services, krx::ui::testing::fake_backend& ui) {
    com_ptr<IAntenna> antenna = first_antenna(services);
    std::string failure;
    ui.on_sheet = [&](HWND sheet) {
        // The page whose list is the out-of-band one, among the pages of every plug-in (a page's dialog
        // is made when it is first shown).
        HWND found = nullptr;
        for (int i = 0, count = krx::ui::page_count(sheet); !found && i < count; ++i) {
            if (!krx::ui::select_page(sheet, i))
                continue;
            HWND candidate = krx::ui::sheet_page(sheet, i);
            if (ui.columns(candidate, config_list) == std::vector<std::u16string>{u"Name", u"Config"})
                found = candidate;
        }
        if (!found) {
            failure = "no Out of band page";
            return;
        }
        for (const auto& row : ui.rows(found, config_list))
            std::printf("row %s|%s\n", printable(row.at(0)).c_str(), printable(row.at(1)).c_str());
        ui.choose(found, config_list, 0);
        ui.on_modal = [&](HWND dialog) {
            ui.type(dialog, bit_rate_field, u"512 Kbps");
            ui.type(dialog, power_field, u"-10dBm");
            ui.click(dialog, IDOK);
            if (!ui.help.empty())
                std::printf("refused %s\n", printable(ui.help.back().text).c_str());
            ui.type(dialog, bit_rate_field, u"64Kbps");
            ui.click(dialog, IDOK);
        };
        ui.click(found, enable_button);
        for (const auto& row : ui.rows(found, config_list))
            std::printf("row %s|%s\n", printable(row.at(0)).c_str(), printable(row.at(1)).c_str());
        if (!krx::ui::press_button(sheet, PSBTN_OK))
            failure = "OK refused";
    };
    CComObject<owner_window>* owner = nullptr;
    check("owner", CComObject<owner_window>::CreateInstance(&owner));
    com_ptr<ui::IWindow> hold(owner);
    check("ObjectPropertySheet", ObjectPropertySheet(owner, antenna.get()));
    if (!failure.empty())
        throw krx::testing::step_failure{failure, E_FAIL};
    for (const auto& box : ui.boxes)
        std::printf("box %s: %s\n", printable(box.caption).c_str(), printable(box.text).c_str());

    // What the manager keeps now, read by this client of its own.
    ANTENNASTATE state{};
    check("ReadState", antenna->ReadState(2, &state));
    std::vector<IKwsModulator*> modulators;
    for (UINT i = 0; i < state.UpConverters.Count; ++i)
        for (UINT m = 0; m < state.UpConverters.Items[i].Modulators.Count; ++m)
            modulators.push_back(state.UpConverters.Items[i].Modulators.Items[m]);
    com_ptr<IOffchannelManager> manager;
    check("QueryService manager",
          services.QueryService(CLSID_OffchannelManager, IID_IOffchannelManager, manager.put_void()));
    KWS_MODULATOR_ARRAY request{static_cast<UINT>(modulators.size()), modulators.data()};
    OBS_CHANNEL_CONFIG_ARRAY configs{};
    check("GetModulatorConfigs", manager->GetModulatorConfigs(&request, &configs));
    for (ULONG i = 0; i < configs.Count; ++i) {
        const OBS_CHANNEL_CONFIG& c = configs.Items[i];
        std::printf("read %lu %ld %ld %d\n", static_cast<unsigned long>(i), static_cast<long>(c.Enabled),
                    static_cast<long>(c.BitRate), static_cast<int>(c.Power));
        if (c.Modulator)
            c.Modulator->Release();
        CoTaskMemFree(c.Extra.Data);
    }
    CoTaskMemFree(configs.Items);
    free_state(state);
}

void manager_ui(IServiceProvider& services) {
    com_ptr<IOffchannelManager> manager;
    check("QueryService manager",
          services.QueryService(CLSID_OffchannelManager, IID_IOffchannelManager, manager.put_void()));
    WCHAR name[260] = {};
    check("QueryName", QueryName(manager.get(), FALSE, name, 260));
    std::printf("name %s\n", printable(name).c_str());
    com_ptr<ui::IViewable> viewable;
    check("QueryInstanceUI IViewable",
          QueryInstanceUI(manager.get(), ui::IID_IViewable, viewable.put_void()));
    ULONG count = 0;
    check("GetViewCount", viewable->GetViewCount(&count));
    std::printf("views %lu\n", static_cast<unsigned long>(count));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        if (std::string(argv[1]) == "render") {
            render();
            return;
        }
        if (argc != 3)
            throw krx::testing::step_failure{"bad arguments", E_INVALIDARG};
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        const std::string command = argv[2];
        if (command == "page")
            page(*services, ui);
        else if (command == "manager")
            manager_ui(*services);
        else if (command == "logged")
            logged(*services);
        else
            throw krx::testing::step_failure{"bad command", E_INVALIDARG};
    });
}
