// The globe selecting a network of 3,000 sites in 30 groups with 3,000 links in the real server over the
// Unix socket, through its own network service (every site's name, position and alarm count, every group
// followed, every link's end points, the sinks advised), until the scene holds an entity per site and a link
// visual per link (built on an unrestored registry: the GL upload is globe_bench's). Beside its anchor over
// the same connection: the bare enumerations of the same objects (the network's sites, its groups and each
// group's sites, its links, 32 at a time, nothing asked of them). The links join the test module's ring of
// 3,000 end points, one on each site. The round trips per selection and the ratio are printed at the end.
#include "bench_server.h"

#include <Network/network.h>
#include <Network/network_naming.h>
#include <Network/network_shared.h>
#include <tarnglobe/network_service.h>
#include <panekit/panekit.h>
#include <tarn3d/entities.h>
#include <tarn3d/geometry.h>
#include <tarn3d/layers.h>
#include <tarn3d/scene.h>
#include <tarnglobe/user_layer.h>

#include <krx/remoting/bound_thread.h>
#include <krx/testing/scratch.h>
#include <krx/remoting/remoting.h>
#include <system/krx.h>
#include <win/combaseapi.h>
#include <win/objidl.h>
#include <win/ocidl.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

constexpr const char* program = "globe_network_bench";
constexpr std::size_t site_total = 3000;

// What the earth view makes of the content: an entity per site, a link visual per link, in the main layer.
class scene_listener : public tarnglobe::content_listener {
public:
    explicit scene_listener(const std::string& data) : registry_(data) {}

    void site_added(tarnglobe::identity id, const tarnglobe::shown_site& site) override {
        auto entity = std::make_unique<tarn3d::surface_entity>(registry_);
        entity->key = const_cast<void*>(id);
        entity->latitude = site.position.latitude;
        entity->longitude = site.position.longitude;
        entity->set_ring_colour({site.ring.r, site.ring.g, site.ring.b, site.ring.a});
        layer_.add(entity.get());
        sites_[id] = std::move(entity);
    }
    void site_removed(tarnglobe::identity id) override {
        if (auto it = sites_.find(id); it != sites_.end()) {
            layer_.remove(it->second.get());
            sites_.erase(it);
        }
    }
    void link_added(tarnglobe::identity id, const tarnglobe::shown_link& ends) override {
        auto a = sites_.find(ends.first), b = sites_.find(ends.second);
        if (a == sites_.end() || b == sites_.end())
            return;
        auto visual = registry_.find_or_create<tarn3d::link_visual>(tarn3d::link_key(
            a->second->longitude, a->second->latitude, b->second->longitude, b->second->latitude));
        layer_.add(visual.get());
        links_[id] = visual;
    }
    void link_removed(tarnglobe::identity id) override {
        if (auto it = links_.find(id); it != links_.end()) {
            layer_.remove(it->second.get());
            links_.erase(it);
        }
    }

    std::size_t sites() const { return sites_.size(); }
    std::size_t links() const { return links_.size(); }

private:
    tarn3d::resource_registry registry_;
    tarn3d::main_layer layer_;
    std::map<tarnglobe::identity, std::unique_ptr<tarn3d::surface_entity>> sites_;
    std::map<tarnglobe::identity, hlmr::ref_ptr<tarn3d::link_visual>> links_;
};

struct the_globe {
    tarnglobe::user_layer users;
    std::unique_ptr<scene_listener> scene;
    std::unique_ptr<tarnglobe::network_service> service;
};

com_ptr<IServiceProvider> g_services;
com_ptr<INetwork> g_network;
the_globe* g_globe = nullptr; // left to the end of the process: its sinks outlive the connection

struct tally {
    double seconds = 0;
    long long runs = 0, waits = 0;
    double mean() const { return runs ? seconds / double(runs) : 0; }
    double waits_per_run() const { return runs ? double(waits) / double(runs) : 0; }
};
tally g_select, g_anchor;

template <class Part>
void timed(benchmark::State& state, tally& into, Part&& part) {
    bench_support::wait_counter waits;
    const auto begun = std::chrono::steady_clock::now();
    part();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    state.SetIterationTime(seconds);
    into.seconds += seconds;
    into.waits += waits.waits();
    ++into.runs;
}

bool check(HRESULT hr, const std::string& step) {
    return SUCCEEDED(hr) || bench_support::report_failure(program, step);
}

// The network "ring", built by network_client from another process: 30 groups of 100 sites, each site at a
// place of its own holding the ring's end point, the ring on the network linking each site to the next.
bool build_network(bench_support::server& server) {
    com_ptr<INetworkManager> manager;
    if (!bench_support::wait_for_service(program, *g_services, CLSID_NetworkManager, manager,
                                         "network manager"))
        return false;
    const auto built =
        krx::testing::run_program("network_client", {"ryn:\\\\localhost", "ring", std::to_string(site_total)},
                                  {}, server.environment());
    if (built.exit_code != 0 || built.out != "links 3000\n")
        return bench_support::report_failure(program, "network_client ring: " + built.out + built.err);
    com_ptr<IEnumUnknown> networks;
    com_ptr<IUnknown> first;
    if (!check(manager->EnumNetworks(networks.put()), "EnumNetworks") ||
        networks->Next(1, first.put(), nullptr) != S_OK ||
        !check(first->QueryInterface(IID_INetwork, g_network.put_void()), "the network"))
        return false;
    return true;
}

std::string data_folder() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "data" /
            "TarnGlobe")
        .string();
}

// The globe connected: its buttons list the one network, "bench".
bool connect_globe() {
    g_globe = new the_globe;
    g_globe->scene = std::make_unique<scene_listener>(data_folder());
    g_globe->service = std::make_unique<tarnglobe::network_service>(
        *g_globe->scene, g_globe->users.add_menu(),
        [](const std::u16string&) { bench_support::report_failure(program, "selecting the network"); });
    try {
        g_globe->service->connect(g_services.get());
    } catch (...) {
        return bench_support::report_failure(program, "the globe's connection");
    }
    return true;
}

void BM_select_network_until_the_scene_holds_it(benchmark::State& state) {
    if (!g_globe) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        try {
            g_globe->service->select_network(-1);
            timed(state, g_select, [] { g_globe->service->select_network(0); });
        } catch (...) {
            state.SkipWithError("selecting the network failed");
            return;
        }
        if (g_globe->scene->sites() != site_total || g_globe->scene->links() != site_total) {
            state.SkipWithError("the scene does not hold the whole network");
            return;
        }
    }
    state.counters["sites"] = double(g_globe->scene->sites());
    state.counters["links"] = double(g_globe->scene->links());
}
BENCHMARK(BM_select_network_until_the_scene_holds_it)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Every item of the enumeration read 32 at a time and released; the count.
std::size_t drain(IEnumUnknown* items) {
    std::size_t count = 0;
    for (;;) {
        IUnknown* batch[32] = {};
        ULONG fetched = 0;
        const HRESULT hr = items->Next(32, batch, &fetched);
        for (ULONG i = 0; i < fetched; ++i)
            batch[i]->Release();
        count += fetched;
        if (hr != S_OK || fetched < 32)
            return count;
    }
}

void BM_anchor_bare_enumerations(benchmark::State& state) {
    if (!g_globe) {
        state.SkipWithError("no server");
        return;
    }
    std::size_t sites = 0, links = 0;
    for (auto _ : state) {
        sites = links = 0;
        timed(state, g_anchor, [&] {
            com_ptr<IEnumUnknown> items;
            g_network->EnumSites(items.put());
            sites += drain(items.get());
            g_network->EnumGroups(items.put());
            for (;;) {
                IUnknown* batch[32] = {};
                ULONG fetched = 0;
                const HRESULT hr = items->Next(32, batch, &fetched);
                for (ULONG i = 0; i < fetched; ++i) {
                    com_ptr<IUnknown> held = com_ptr<IUnknown>::attach(batch[i]);
                    com_ptr<IGroup> group;
                    com_ptr<IEnumUnknown> group_sites;
                    if (SUCCEEDED(held->QueryInterface(IID_IGroup, group.put_void())) &&
                        SUCCEEDED(group->EnumSites(group_sites.put())))
                        sites += drain(group_sites.get());
                }
                if (hr != S_OK || fetched < 32)
                    break;
            }
            g_network->EnumLinks(items.put());
            links = drain(items.get());
        });
    }
    if (sites != site_total || links != site_total)
        state.SkipWithError("the enumerations missed objects");
    state.counters["sites"] = double(sites);
    state.counters["links"] = double(links);
}
BENCHMARK(BM_anchor_bare_enumerations)->Unit(benchmark::kMillisecond)->UseManualTime();

bool start_server(bench_support::server& server) {
    if (!server.register_server(
            {"KRX.ps.so", "RYN.ps.so", "network-proxy.so", "Network.so", "NetworkTestItems.so"}))
        return false;
    server.set_service(u"NetworkTestItems", u"{5B0E3A72-8C19-4D2F-A6B3-9E7D1C4F2A81}");
    server.set_service(u"Network", CLSID_NetworkManager_text);
    return server.list_plugins({"network-console.so"}) && server.start_server();
}

bool connect(bench_support::server& server) {
    if (!bench_support::set_up_thread(program))
        return false;
    if (FAILED(InitPanekit()))
        return bench_support::report_failure(program, "InitPanekit");
    return bench_support::bind_services(program, g_services) && build_network(server);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        bench_support::server server{program};
        if (!start_server(server) || !connect(server) || !connect_globe()) {
            delete g_globe;
            g_globe = nullptr;
        }
        benchmark::RunSpecifiedBenchmarks();
        if (g_select.runs && g_anchor.runs)
            std::printf("selecting 3,000 sites in 30 groups with 3,000 links: %.1f ms (%.0f round trips); "
                        "the bare enumerations %.1f ms (%.0f round trips); ratio %.1f\n",
                        g_select.mean() * 1e3, g_select.waits_per_run(), g_anchor.mean() * 1e3,
                        g_anchor.waits_per_run(), g_select.mean() / g_anchor.mean());
        if (g_globe)
            g_globe->service->select_network(-1);
        g_network.reset();
        g_services.reset();
        krx::remoting::unbind_thread();
        server.stop();
    }
    benchmark::Shutdown();
    return 0;
}
