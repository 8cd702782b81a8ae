// From the real server over the Unix socket, with the SNMP modem driver: 1,000 QX520L units listed as the
// console lists them (each unit's UI made by panekit with QX520L.ui's part, which reads the unit's
// information, then its name and every column's text), beside 1,000 bare ReadInfo calls on the units'
// proxies over the same connection. The server starts at the first of the two; without it both are
// skipped. The program's main is here: the server stops before it ends.
#include "bench_server.h"

#include <panekit/panekit.h>
#include <panekit/ui.h>

#include <MibDevice/mib_device.h>
#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/servprov.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

constexpr int unit_count = 1000;
constexpr CLSID manager_class = krx::guid("168117BE-6F58-462E-88BE-DE2F69398CAB");

constexpr const char* program = "device_ui_bench";

// The real server with the event log and the SNMP modem driver; QX520L.ui listed for the console side.
bool start_server(bench_support::server& server) {
    return server.register_server({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}) &&
           server.register_services({"Tallog", "QX520L"}) && server.list_plugins({"QX520L.ui.so"}) &&
           server.start_server();
}

struct fleet {
    bench_support::server server{program};
    std::vector<com_ptr<ISnmpUnit>> units;
    std::vector<com_ptr<IQx520LUnit>> models;
    bool bound = false;

    ~fleet() {
        units.clear();
        models.clear();
        if (bound)
            krx::remoting::unbind_thread();
    }
};
std::unique_ptr<fleet> g_fleet;

// 1,000 QX520L units at 10.1.a.b, declared through the manager on this (the UI) thread; empty when the
// server is not there.
bool declare_units(fleet& f) {
    if (!bench_support::set_up_thread(program))
        return false;
    f.bound = true;
    if (FAILED(InitPanekit()))
        return bench_support::report_failure(program, "InitPanekit");
    com_ptr<IServiceProvider> services;
    com_ptr<ISnmpManager> manager;
    if (!bench_support::bind_services(program, services) ||
        !bench_support::wait_for_service(program, *services, manager_class, manager, "modem manager"))
        return false;
    for (int i = 0; i < unit_count; ++i) {
        com_ptr<ISnmpUnit> unit;
        com_ptr<IQx520LUnit> model;
        if (HRESULT hr = manager->DeclareModem(2, 0x0A010000u + static_cast<ULONG>(i), 0, unit.put());
            FAILED(hr) || FAILED(hr = unit->QueryInterface(IID_IQx520LUnit, model.put_void()))) {
            std::fprintf(stderr, "%s: unit %d failed 0x%08X\n", program, i, static_cast<unsigned>(hr));
            return false;
        }
        f.units.push_back(std::move(unit));
        f.models.push_back(std::move(model));
    }
    return true;
}

// The fleet, made at the first call; null when the server or a unit failed.
fleet* units() {
    static const bool made = [] {
        g_fleet = std::make_unique<fleet>();
        if (start_server(g_fleet->server) && declare_units(*g_fleet))
            return true;
        g_fleet->units.clear();
        g_fleet->models.clear();
        return false;
    }();
    return made ? g_fleet.get() : nullptr;
}

void qx520l_units_listed_over_the_socket(benchmark::State& state) {
    fleet* f = units();
    if (!f) {
        state.SkipWithError("no server");
        return;
    }
    std::size_t texts = 0;
    for (auto _ : state) {
        texts = 0;
        const auto begun = std::chrono::steady_clock::now();
        for (const com_ptr<ISnmpUnit>& unit : f->units) {
            // The unit's UI is made anew (nothing else holds it); its part reads the unit's information.
            com_ptr<ui::IItemStatus> status;
            ULONG columns = 0;
            WCHAR name[128] = {};
            if (FAILED(QueryInstanceUI(unit.get(), ui::IID_IItemStatus, status.put_void())) ||
                FAILED(QueryName(unit.get(), FALSE, name, 128)) || FAILED(status->GetColumnCount(&columns)) ||
                columns < 2) {
                state.SkipWithError("a unit without its UI");
                return;
            }
            benchmark::DoNotOptimize(name);
            for (ULONG c = 0; c < columns; ++c) {
                WCHAR text[260] = {};
                if (FAILED(status->GetColumnText(c, text, 260))) {
                    state.SkipWithError("a column without its text");
                    return;
                }
                benchmark::DoNotOptimize(text);
            }
            texts += 1 + columns;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * unit_count);
    state.counters["texts"] = static_cast<double>(texts);
}
BENCHMARK(qx520l_units_listed_over_the_socket)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The anchor over the same connection: each unit's information read once and its strings freed.
void qx520l_unit_read_info_anchor_over_the_socket(benchmark::State& state) {
    fleet* f = units();
    if (!f) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        for (const com_ptr<IQx520LUnit>& model : f->models) {
            QX520L_unit_info info{};
            if (FAILED(model->ReadInfo(&info))) {
                state.SkipWithError("a unit without its information");
                return;
            }
            CoTaskMemFree(info.Name);
            CoTaskMemFree(info.ReadCommunity);
            CoTaskMemFree(info.WriteCommunity);
            benchmark::DoNotOptimize(info);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * unit_count);
}
BENCHMARK(qx520l_unit_read_info_anchor_over_the_socket)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_fleet.reset();
    benchmark::Shutdown();
    return 0;
}
