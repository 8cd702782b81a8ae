// The redundancy console plug-in's outlet list beside its raw anchor in the same program run, from the real
// server over the Unix socket, in a network namespace of the program's own: strips of 24 outlets played by
// one snmpd with the strip agent, every outlet bound to an RT3180 unit played by unitsim and heard by the
// server. The outlet list filled for every strip as the console fills it (GetOutlets, each bound device
// bound and its status and name asked through panekit and pelc's unit UI), beside the bare GetOutlets calls
// of the same strips and beside bare reads of the same records (the devices bound, their status and record
// read), on the same connection. Strips: --strips=N (default 100). At the end it prints the datagrams the
// server dropped and how long the server took to end after SIGTERM.
#include "bench_server.h"
#include "own_network.h"
#include "unitsim_process.h"

#include "outlet_view_window.h"
#include "uis.h"

#include <panekit/panekit.h>
#include <panekit/ui.h>

#include <Sparehold/sparehold.h>
#include <modulekit/bind_context.h>
#include <system/object_service.h>
#include <xolm/xolm.h>

#include <krx-ctrls/testing/fake_ui.h>
#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/servprov.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using namespace sparehold_console;

constexpr int outlets_per_strip = 24;
int strip_count = 100;

const std::string program = "sparehold_console_bench";
const std::u16string pel_key = u"Software\\Tarnwick\\KRX\\3.0\\PEL";

com_ptr<IRedundancyManager> g_manager;
std::vector<com_ptr<IRedundancyStrip>> g_strips;
int g_rows = 0; // rows of the last fill, all strips

// The unit bound to outlet n (0-based over all strips): 127.0.<1 + n / 100>.<1 + n % 100>.
std::string unit_address(int n) {
    return "127.0." + std::to_string(1 + n / 100) + "." + std::to_string(1 + n % 100);
}
// The strip s listens on 127.1.<s / 250>.<1 + s % 250>, port 161.
std::string strip_address(int s) {
    return "127.1." + std::to_string(s / 250) + "." + std::to_string(1 + s % 250);
}
ULONG strip_address_value(int s) {
    return 0x7F010000u | static_cast<ULONG>(s / 250) << 8 | static_cast<ULONG>(1 + s % 250);
}
std::u16string wide(const std::string& text) {
    return {text.begin(), text.end()};
}

void free_list(REDUNDANCY_OUTLET_LIST& list) {
    for (ULONG i = 0; list.Items && i < list.Count; ++i) {
        if (list.Items[i].Outlet)
            list.Items[i].Outlet->Release();
        if (list.Items[i].Info.Settings.Group)
            list.Items[i].Info.Settings.Group->Release();
        if (list.Items[i].Info.Settings.Device)
            list.Items[i].Info.Settings.Device->Release();
    }
    CoTaskMemFree(list.Items);
    list = {};
}

// The units' rows in the store before the server starts: each with a name and heartbeats on.
void store_units(int units) {
    ryn_test::set_text(pel_key, u"BasePort", std::string("49152"));
    ryn_test::set_text(pel_key, u"LocalAddress", std::string("127.0.0.1"));
    for (int n = 0; n < units; ++n) {
        const std::u16string unit = pel_key + u"\\rt3180\\" + wide(unit_address(n));
        ryn_test::set_text(unit, u"Name", "unit " + std::to_string(n));
        ryn_test::set_text(unit, u"HeartBeatEnabled", std::string("true"));
        ryn_test::set_text(unit + u"\\modulator", u"Name", std::string("Mod"));
        ryn_test::set_text(unit + u"\\demodulator", u"Name", std::string("Demod"));
    }
}

bool failed(const std::string& step) {
    return bench_support::report_failure(program, step);
}

// A unit by its name, bound through the server's services on the connection already made.
bool bind_unit(IServiceProvider& services, const std::string& address, com_ptr<IRedundantDevice>& device) {
    com_ptr<IBindCtx> context;
    com_ptr<IMoniker> moniker;
    ULONG eaten = 0;
    const std::u16string name = u"pel:rt3180-" + wide(address);
    HRESULT hr = CreateKrxBindCtx(&services, context.put());
    if (SUCCEEDED(hr))
        hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put());
    if (SUCCEEDED(hr))
        hr = moniker->BindToObject(context.get(), nullptr, IID_IRedundantDevice, device.put_void());
    if (FAILED(hr) || !device) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        return failed("unit " + address + " " + code);
    }
    return true;
}

// The strips made in one container, each outlet bound to its unit.
bool make_strips(xolm_test::unitsim_process& units) {
    const int unit_count = strip_count * outlets_per_strip;
    // Each unit reports at the heartbeat period the server sets at its registration (2.5 s), as units do.
    for (int n = 0; n < unit_count; ++n) {
        char mac[16];
        std::snprintf(mac, sizeof mac, "00112233%04x", n);
        const std::string address = unit_address(n);
        if (!units.command("mac " + address + " " + mac) ||
            !units.command("name " + address + " unit " + std::to_string(n)) ||
            !units.command("every " + address + " 2500 4"))
            return failed("unitsim commands");
    }
    if (!bench_support::set_up_thread(program))
        return false;
    if (FAILED(InitPanekit()))
        return failed("InitPanekit");
    com_ptr<IServiceProvider> services;
    if (!bench_support::bind_services(program, services))
        return false;
    com_ptr<IObjectService> service;
    if (FAILED(services->QueryInterface(IID_IObjectService, service.put_void())) ||
        FAILED(service->Activate(FALSE)))
        return failed("Activate");
    com_ptr<IRedundancyManager> manager;
    if (!bench_support::wait_for_service(program, *services, CLSID_CManager, manager, "redundancy manager"))
        return false;
    REDUNDANCY_CONTAINER_SETTINGS hub{const_cast<LPWSTR>(u"Hub")};
    com_ptr<IRedundancyContainer> container;
    g_manager = manager;
    if (FAILED(manager->CreateContainer(&hub, container.put())))
        return failed("CreateContainer");
    for (int s = 0; s < strip_count; ++s) {
        std::u16string name = u"rack " + wide(std::to_string(s));
        REDUNDANCY_STRIP_DATA data{POWER_STRIP_TYPE_SENTRY3, name.data(), const_cast<LPWSTR>(u"public"),
                                   const_cast<LPWSTR>(u"private"), strip_address_value(s)};
        com_ptr<IRedundancyStrip> strip;
        if (FAILED(container->CreateStrip(&data, strip.put())))
            return failed("CreateStrip " + std::to_string(s));
        com_ptr<IRedundancyOutletContainer> holder;
        if (FAILED(strip->QueryInterface(IID_IRedundancyOutletContainer, holder.put_void())))
            return failed("outlet container");
        std::vector<com_ptr<IRedundancyOutlet>> outlets;
        if (!ryn_test::wait_until(
                [&] {
                    outlets.clear();
                    REDUNDANCY_OUTLET_LIST list{};
                    if (FAILED(holder->GetOutlets(&list)))
                        return false;
                    for (ULONG i = 0; i < list.Count; ++i)
                        outlets.emplace_back(list.Items[i].Outlet);
                    free_list(list);
                    return outlets.size() == outlets_per_strip;
                },
                std::chrono::seconds(120)))
            return failed("the outlets of strip " + std::to_string(s));
        // Each unit bound by its name, heard (binding refuses a unit whose MAC address the server has not
        // heard), bound to its outlet.
        for (int o = 0; o < outlets_per_strip; ++o) {
            const std::string address = unit_address(s * outlets_per_strip + o);
            com_ptr<IRedundantDevice> device;
            if (!bind_unit(*services, address, device))
                return false;
            ULONG status = 0;
            if (!ryn_test::wait_until([&] { return SUCCEEDED(device->GetStatus(&status)) && status == 2; },
                                      std::chrono::seconds(120)))
                return failed("unit " + address + " heard");
            // Its MAC address comes with a later report than its status.
            if (!ryn_test::wait_until([&] { return SUCCEEDED(outlets[o]->SetDevice(device.get())); },
                                      std::chrono::seconds(120)))
                return failed("SetDevice " + address + ": " + krx::testing::error_description());
        }
        g_strips.push_back(std::move(strip));
    }
    return true;
}

// The toolkit's list stands in: the view fills its rows without a display.
class rows_only final : public outlet_view_window {
public:
    void move(const RECT&) override {}
    void focus() override {}
};
outlet_rows* g_shown = nullptr;
std::unique_ptr<outlet_view_window> make_rows_only(const outlet_view_request& request) {
    g_shown = request.rows;
    return std::make_unique<rows_only>();
}

void BM_outlet_lists_of_the_strips_through_the_plugin(benchmark::State& state) {
    if (g_strips.empty()) {
        state.SkipWithError("no server");
        return;
    }
    auto site = krx_ctrls_testing::fake_site::make();
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        int rows = 0;
        for (const auto& strip : g_strips) {
            com_ptr<ui::IView> view;
            RECT rect{0, 0, 400, 200};
            HWND window = nullptr;
            g_shown = nullptr;
            if (FAILED(create_outlet_view(strip.get(), ui::IID_IView, view.put_void())) ||
                FAILED(view->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window)) ||
                !g_shown) {
                state.SkipWithError("a strip's outlet list failed");
                return;
            }
            for (int i = 0; i < g_shown->size(); ++i)
                if (g_shown->row(i).cells[status_column] != u"Ok") {
                    state.SkipWithError("a row without its device's status");
                    return;
                }
            rows += g_shown->size();
            view->Destroy();
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        g_rows = rows;
    }
    state.counters["rows"] = g_rows;
    state.SetItemsProcessed(state.iterations() * g_rows);
}
BENCHMARK(BM_outlet_lists_of_the_strips_through_the_plugin)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_anchor_get_outlets_of_the_strips(benchmark::State& state) {
    if (g_strips.empty()) {
        state.SkipWithError("no server");
        return;
    }
    std::vector<com_ptr<IRedundancyOutletContainer>> holders;
    for (const auto& strip : g_strips) {
        holders.emplace_back();
        strip->QueryInterface(IID_IRedundancyOutletContainer, holders.back().put_void());
    }
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        for (const auto& holder : holders) {
            REDUNDANCY_OUTLET_LIST list{};
            if (!holder || FAILED(holder->GetOutlets(&list))) {
                state.SkipWithError("GetOutlets");
                return;
            }
            benchmark::DoNotOptimize(list.Count);
            free_list(list);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(holders.size()) * outlets_per_strip);
}
BENCHMARK(BM_anchor_get_outlets_of_the_strips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same records read bare on the same connection: GetOutlets, then each bound device bound through the
// server as the list binds it, its status and its record (the name the unit's UI shows) read.
void BM_anchor_bare_reads_of_the_same_records(benchmark::State& state) {
    if (g_strips.empty()) {
        state.SkipWithError("no server");
        return;
    }
    long long devices = 0;
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        devices = 0;
        for (const auto& strip : g_strips) {
            com_ptr<IRedundancyOutletContainer> holder;
            REDUNDANCY_OUTLET_LIST list{};
            if (FAILED(strip->QueryInterface(IID_IRedundancyOutletContainer, holder.put_void())) ||
                FAILED(holder->GetOutlets(&list))) {
                state.SkipWithError("GetOutlets");
                return;
            }
            for (ULONG i = 0; i < list.Count; ++i) {
                IMoniker* moniker = list.Items[i].Info.Settings.Device;
                if (!moniker)
                    continue;
                com_ptr<IBindCtx> context;
                com_ptr<IRT3180Unit> unit;
                com_ptr<IRedundantDevice> device;
                ULONG status = 0;
                RT3180_DATA data{};
                RT3180_STATUS alarms{};
                if (FAILED(CreateKrxBindCtx(g_manager.get(), context.put())) ||
                    FAILED(moniker->BindToObject(context.get(), nullptr, IID_IRedundantDevice,
                                                 device.put_void())) ||
                    FAILED(device->GetStatus(&status)) ||
                    FAILED(device->QueryInterface(IID_IRT3180Unit, unit.put_void())) ||
                    FAILED(unit->ReadDataAndStatus(&data, &alarms))) {
                    free_list(list);
                    state.SkipWithError("a device's reads");
                    return;
                }
                benchmark::DoNotOptimize(status);
                CoTaskMemFree(data.Name);
                ++devices;
            }
            free_list(list);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.counters["devices"] = static_cast<double>(devices);
    state.SetItemsProcessed(state.iterations() * devices);
}
BENCHMARK(BM_anchor_bare_reads_of_the_same_records)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--strips=", 9) == 0) {
            strip_count = std::atoi(argv[i] + 9);
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (strip_count < 1 || strip_count * outlets_per_strip > 250 * 250) {
        std::fprintf(stderr, "%s: --strips must be 1 to 2604\n", program.c_str());
        return 1;
    }
    if (::access("/usr/sbin/snmpd", X_OK) != 0 || !xolm_test::enter_own_network()) {
        std::fprintf(stderr, "%s: needs snmpd and a network namespace of its own\n", program.c_str());
        return 1;
    }
    krx::ui::testing::fake_backend ui;
    set_outlet_view_window_maker(&make_rows_only);
    {
        bench_support::server server(program);
        const auto begun = std::chrono::steady_clock::now();
        const int unit_count = strip_count * outlets_per_strip;
        std::unique_ptr<ryn_test::child_process> agent;
        std::optional<xolm_test::unitsim_process> units;
        bool ready = server.register_server({"KRX.ps.so", "RYN.ps.so", "PELPS.so", "sparehold-proxy.so"}) &&
                     server.register_services({"Tallog", "PEL", "Sparehold"}) &&
                     server.list_plugins({"pelc.so"});
        if (ready) {
            store_units(unit_count);
            ready = server.start_server();
        }
        if (ready) {
            // One snmpd answers for every strip's address, each a Sentry strip of 24 ports, all on.
            const std::string folder = server.folder() + "/strip";
            std::filesystem::create_directories(folder);
            std::string states = "1";
            for (int o = 1; o < outlets_per_strip; ++o)
                states += ", 1";
            std::ofstream(folder + "/state.json")
                << R"({"sentry": {"states": [)" << states << R"(]}, "apc": null})";
            std::string addresses;
            for (int s = 0; s < strip_count; ++s)
                addresses += (s ? ",udp:" : "udp:") + strip_address(s) + ":161";
            std::ofstream(folder + "/snmpd.conf")
                << "agentaddress " << addresses << "\nrocommunity public\nrwcommunity private\n"
                << "pass_persist .1.3.6.1.4.1.1718 " << KRX_SPAREHOLD_STRIP_AGENT << " " << folder << "\n";
            agent = std::make_unique<ryn_test::child_process>(
                "/usr/sbin/snmpd",
                std::vector<std::string>{"-f", "-C", "-c", folder + "/snmpd.conf", "-Ln", "-I",
                                         "-smux,mteTrigger,mteTriggerConf"},
                server.environment({{"SNMP_PERSISTENT_DIR", folder + "/persist"}, {"MIBS", ""}}),
                server.folder() + "/snmpd");
            std::vector<std::string> args{"--base-port", "49152"};
            for (int n = 0; n < unit_count; ++n) {
                args.push_back("--rt3180");
                args.push_back(unit_address(n));
            }
            units.emplace(args);
            ready = ryn_test::wait_until([&] { return units->printed("ready"); }) || failed("unitsim ready");
        }
        if (ready && make_strips(*units))
            std::fprintf(stderr, "%s: %d strips of %d outlets bound to %d units made in %.1f s\n",
                         program.c_str(), strip_count, outlets_per_strip, unit_count,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        benchmark::RunSpecifiedBenchmarks();
        g_strips.clear();
        g_manager.reset();
        krx::remoting::unbind_thread();
        int dropped = 0;
        const std::string said = server.err();
        for (auto at = said.find("Unsolicited datagram dropped"); at != std::string::npos;
             at = said.find("Unsolicited datagram dropped", at + 1))
            ++dropped;
        const auto stopping = std::chrono::steady_clock::now();
        server.stop();
        std::fprintf(stderr, "%s: the server dropped %d datagrams; it ended %.1f s after SIGTERM\n",
                     program.c_str(), dropped,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count());
        units.reset();
        agent.reset();
    }
    set_outlet_view_window_maker(nullptr);
    benchmark::Shutdown();
    return 0;
}
