// The subnet console plug-in beside its raw anchor in the same program run, from the real server over the
// Unix socket: the names and status of 5,000 subnets as the console reads them (each subnet's UI
// refreshed, its name and merged status asked through panekit), beside the bare ReadData calls of the same
// subnets on the same connection.
#include "server_process.h"

#include <panekit/panekit.h>
#include <panekit/ui.h>

#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/text.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

constexpr int subnet_count = 5000;

class bench_server : public ryn_test::server_fixture {
public:
    bench_server() { SetUp(); }
    ~bench_server() override {
        stop();
        TearDown();
    }
    bool start() {
        set_install_path();
        register_libraries({"KRX.ps.so", "RYN.ps.so", "subnet-proxy.so"});
        if (::testing::Test::HasFailure())
            return failed("registration");
        if (run_ryn({"-Service"}).exit_code != 0)
            return failed("ryn -Service");
        register_modules(ryn_test::build_module_rows({"Tallog", "Subnet"}));
        if (::testing::Test::HasFailure())
            return failed("module registration");
        // The console's module list: subnet-console.
        const std::filesystem::path folder =
            std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
        const std::u16string name = u"subnet-console.so";
        const std::u16string path = krx::platform::to_utf16((folder / "subnet-console.so").string());
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return failed("module list");
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
        m_server = start_ryn();
        if (!ryn_test::wait_until([&] {
                return m_server->err().find(ryn_test::start_up_complete) != std::string::npos ||
                       !m_server->running();
            }) ||
            !m_server->running())
            return failed("start-up");
        return true;
    }
    std::string err() const { return m_server ? m_server->err() : std::string(); }
    void stop() {
        if (!m_server)
            return;
        m_server->signal(SIGTERM);
        m_server->wait_exit();
        m_server.reset();
    }

private:
    void TestBody() override {}
    bool failed(const char* step) {
        std::fprintf(stderr, "subnet_console_bench: %s failed\n%s\n", step,
                     m_server ? m_server->err().c_str() : "");
        return false;
    }
    std::unique_ptr<ryn_test::child_process> m_server;
};

std::vector<com_ptr<IManagedSubnet>> g_subnets;

// 5,000 subnets 10.a.b.0/24, every second one named.
bool make_subnets() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) || FAILED(krx::remoting::bind_thread()) ||
        FAILED(InitPanekit())) {
        std::fprintf(stderr, "subnet_console_bench: the UI thread was not set up\n");
        return false;
    }
    com_ptr<IObjectService> service;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(u"ryn:\\\\localhost", service, &step); FAILED(hr)) {
        std::fprintf(stderr, "subnet_console_bench: %s failed 0x%08X\n", step.c_str(),
                     static_cast<unsigned>(hr));
        return false;
    }
    com_ptr<IServiceProvider> services;
    com_ptr<ISubnetManager> manager;
    if (FAILED(service->Activate(FALSE)) ||
        FAILED(service->QueryInterface(IID_IServiceProvider, services.put_void())) ||
        !ryn_test::wait_until([&] {
            return SUCCEEDED(
                services->QueryService(CLSID_SubnetManager, IID_ISubnetManager, manager.put_void()));
        })) {
        std::fprintf(stderr, "subnet_console_bench: no subnet manager\n");
        return false;
    }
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
        bench_server server;
        const auto begun = std::chrono::steady_clock::now();
        if (!server.start() || !make_subnets()) {
            const std::string err = server.err();
            std::fprintf(stderr, "%s\n", err.substr(err.size() > 3000 ? err.size() - 3000 : 0).c_str());
        } else {
            std::fprintf(stderr, "subnet_console_bench: %d subnets made in %.1f s\n", subnet_count,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        }
        benchmark::RunSpecifiedBenchmarks();
        g_subnets.clear();
        krx::remoting::unbind_thread();
        server.stop();
    }
    benchmark::Shutdown();
    return 0;
}
