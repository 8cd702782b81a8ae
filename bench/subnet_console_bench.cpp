// The subnet console plug-in beside its raw anchor in the same program run, from the real server over the
// Unix socket: the names and status of 5,000 subnets as the console reads them (each subnet's UI
// refreshed, its name and merged status asked through panekit), beside the bare ReadData calls of the same
// subnets on the same connection.
#include "bench_server.h"

#include <panekit/panekit.h>
#include <panekit/ui.h>

#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/servprov.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

constexpr int subnet_count = 5000;

const std::string program = "subnet_console_bench";

std::vector<com_ptr<IManagedSubnet>> g_subnets;

// 5,000 subnets 10.a.b.0/24, every second one named.
bool make_subnets() {
    if (!bench_support::set_up_thread(program))
        return false;
    if (FAILED(InitPanekit()))
        return bench_support::report_failure(program, "InitPanekit");
    com_ptr<IServiceProvider> services;
    if (!bench_support::bind_services(program, services))
        return false;
    com_ptr<IObjectService> service;
    if (FAILED(services->QueryInterface(IID_IObjectService, service.put_void())) ||
        FAILED(service->Activate(FALSE)))
        return bench_support::report_failure(program, "Activate");
    com_ptr<ISubnetManager> manager;
    if (!bench_support::wait_for_service(program, *services, CLSID_SubnetManager, manager, "subnet manager"))
        return false;
    for (int i = 0; i < subnet_count; ++i) {
        SUBNETINIT init{};
        init.Address = {0x0A000000u | static_cast<ULONG>(i) << 8, 0xFFFFFF00u};
        com_ptr<IManagedSubnet> subnet;
        if (HRESULT hr = manager->CreateSubnet(&init, subnet.put()); FAILED(hr) || !subnet) {
            std::fprintf(stderr, "subnet_console_bench: CreateSubnet %d failed 0x%08X\n", i,
                         static_cast<unsigned>(hr));
            g_subnets.clear();
            return false;
        }
        if (i % 2 == 0) {
            std::u16string name = u"Subnet ";
            for (char c : std::to_string(i))
                name += static_cast<char16_t>(c);
            SUBNETDATA data{name.data(), 0, nullptr};
            subnet->WriteData(&data);
        }
        g_subnets.push_back(std::move(subnet));
    }
    return true;
}

void BM_names_and_status_of_5000_subnets_through_the_plugin(benchmark::State& state) {
    if (g_subnets.empty()) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        for (const auto& subnet : g_subnets) {
            com_ptr<ui::IUIObject> ui_object;
            com_ptr<ui::IItemStatus> status;
            WCHAR name[260] = {};
            LONG value = 0;
            if (FAILED(QueryInstanceUI(subnet.get(), ui::IID_IUIObject, ui_object.put_void())) ||
                FAILED(ui_object->Refresh()) || FAILED(QueryName(subnet.get(), FALSE, name, 260)) ||
                FAILED(QueryInstanceUI(subnet.get(), ui::IID_IItemStatus, status.put_void())) ||
                FAILED(status->GetStatus(&value))) {
                state.SkipWithError("a subnet's UI failed");
                return;
            }
            benchmark::DoNotOptimize(name[0]);
            benchmark::DoNotOptimize(value);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * subnet_count);
}
BENCHMARK(BM_names_and_status_of_5000_subnets_through_the_plugin)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_anchor_read_data_of_5000_subnets(benchmark::State& state) {
    if (g_subnets.empty()) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        for (const auto& subnet : g_subnets) {
            SUBNETDATA data{};
            if (FAILED(subnet->ReadData(&data))) {
                state.SkipWithError("ReadData");
                return;
            }
            benchmark::DoNotOptimize(data.Name);
            CoTaskMemFree(data.Name);
            CoTaskMemFree(data.Routes);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * subnet_count);
}
BENCHMARK(BM_anchor_read_data_of_5000_subnets)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        bench_support::server server(program);
        const auto begun = std::chrono::steady_clock::now();
        if (server.register_server({"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so"}) &&
            server.register_services({"Tallog", "Subnet"}) && server.list_plugins({"subnet-console.so"}) &&
            server.start_server() && make_subnets())
            std::fprintf(stderr, "subnet_console_bench: %d subnets made in %.1f s\n", subnet_count,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        benchmark::RunSpecifiedBenchmarks();
        g_subnets.clear();
        krx::remoting::unbind_thread();
        server.stop();
    }
    benchmark::Shutdown();
    return 0;
}
