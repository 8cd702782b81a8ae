// The in-band switch engine from the switch-request listener: the server's time from a request datagram to
// its final reply (each request switches its subnet), and requests per second with one request for each of
// 1,000 subnets, 64 in flight; beside a raw anchor, a UDP round trip through an echo thread on 127.0.0.1.
// The subnet service and the in-band subnets are real, the equipment is fast doubles. Runs on a scratch
// KRX_ROOT under $TMPDIR (or /tmp), removed at the end.
#include <manager.h>
#include <onchannel_subnet.h>
#include <pelp_server.h>
#include <subnet_manager.h>
#include <switch_doubles.h>
#include <switch_engine.h>

#include <krx/com/ptr.h>
#include <modulekit/registry_key.h>
#include <modulekit/socket_holder.h>
#include <naming/moniker_support.h>
#include <naming/subnet_moniker.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/servprov.h>
#include <win/synch.h>
#include <win/winsock2.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using krx::com::com_ptr;
using onchannel_test::make_double;

constexpr ULONG ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

constexpr unsigned subnet_count = 1000;

// "bench:N", the display name of an equipment double.
class bench_moniker : public CComObjectRootEx<CComMultiThreadModel>,
                      public naming::moniker_defaults<naming::IPersistStreamImpl<bench_moniker, IMoniker>> {
public:
    BEGIN_COM_MAP(bench_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()

    static CLSID class_id() { return GUID_NULL; }
    static constexpr ULONGLONG size_max = 4;
    void load(com::stream_reader& in) { number = in.read_u32(); }
    void save(com::stream_writer& out) const { out.write_u32(number); }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT IsEqual(IMoniker* other) override { return other == this ? S_OK : S_FALSE; }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        return naming::make_display_name(name, 24, [&](io::text::output_stream<WCHAR>& out) {
            out << "bench:" << integer<unsigned>(number) << WCHAR(0);
            return S_OK;
        });
    }

    unsigned number = 0;
};

com_ptr<IMoniker> name(unsigned number) {
    auto made = make_double<bench_moniker>();
    made->number = number;
    return com_ptr<IMoniker>(static_cast<IMoniker*>(made.get()));
}

// The server's side: its object service hands out the subnet manager; updates are taken.
class bench_server : public CComObjectRootEx<CComMultiThreadModel>,
                     public IServiceSite,
                     public IServiceProvider {
public:
    BEGIN_COM_MAP(bench_server)
    COM_INTERFACE_ENTRY(IServiceSite)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    HRESULT GetMoniker(IMoniker**) override { return E_NOTIMPL; }
    HRESULT GetObjectService(REFIID iid, void** object) override { return QueryInterface(iid, object); }
    HRESULT SendRedundantUpdate(ULONG, BYTE*) override { return S_OK; }
    HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
        *object = nullptr;
        if (IsEqualGUID(service, CLSID_SubnetManager) && subnets)
            return subnets->QueryInterface(iid, object);
        return E_NOINTERFACE;
    }

    com_ptr<ISubnetManager> subnets;
};

void register_classes() {
    static const bool done = [] {
        DWORD cookie = 0;
        com_ptr<IClassFactory> factory;
        krx::com::class_object_of<onchannel::COnchannelSubnet>(IID_IClassFactory, factory.put_void());
        CoRegisterClassObject(onchannel::CLSID_OnchannelSubnet, factory.get(), CLSCTX_INPROC_SERVER,
                              REGCLS_MULTIPLEUSE, &cookie);
        com_ptr<IUnknown> monikers;
        krx::com::class_object_of<CSubnetMoniker>(IID_IUnknown, monikers.put_void());
        CoRegisterClassObject(CLSID_SubnetMoniker, monikers.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                              &cookie);
        return true;
    }();
    (void)done;
}

// The subnet service with a hub subnet and 1,000 remote subnets 10.<1 + i / 256>.<i % 256>.0/24, each
// with its in-band extension at Home and its own modulator; the in-band manager and its listener.
struct bench_system {
    bench_system() {
        register_classes();
        {
            krx::registry::_key product;
            product.create(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0");
            product.delete_key(u"Subnet", false);
            product.delete_key(u"Onchannel", false);
        }
        CComObject<subnet::CSubnetManager>* raw = nullptr;
        CComObject<subnet::CSubnetManager>::CreateInstance(&raw);
        subnets_object = com_ptr<subnet::CSubnetManager>(raw);
        server->subnets = com_ptr<ISubnetManager>(static_cast<ISubnetManager*>(raw));
        subnets_object->Initialize(server.get());
        subnets_object->Load();
        subnets_object->Bind(nullptr);
        subnets_object->Connect();

        inband = make_double<onchannel::COnchannelManager>();
        inband->Initialize(server.get());
        inband->Load();
        inband->Bind(nullptr);

        module = make_double<onchannel_test::test_module>();
        SUBNETINIT hub_init{};
        hub_init.Address = {ip(10, 250, 0, 0), ip(255, 255, 0, 0)};
        server->subnets->CreateSubnet(&hub_init, hub.put());
        home = make_double<onchannel_test::test_demodulator>();
        home->label = "home";
        home->module = module.get();
        home->subnet = com_ptr<IIpSubnet>(static_cast<IIpSubnet*>(hub.get()));
        home->name = name(100000);
        for (unsigned i = 0; i < 64; ++i) {
            auto d = make_double<onchannel_test::test_demodulator>();
            d->label = "d";
            d->module = module.get();
            d->subnet = home->subnet;
            d->name = name(200000 + i);
            pool.push_back(d);
        }

        IBS_APPLICATION_POLICY applications[1] = {{3, onchannel::policy::enabled, 64000, 512000}};
        for (unsigned i = 0; i < subnet_count; ++i) {
            SUBNETINIT init{};
            init.Address = {address_of(i) & ip(255, 255, 255, 0), ip(255, 255, 255, 0)};
            com_ptr<IManagedSubnet> managed;
            server->subnets->CreateSubnet(&init, managed.put());
            auto modulator = make_double<onchannel_test::test_modulator>();
            modulator->module = module.get();
            modulator->name = name(i);
            modulator->provider->capacity = 100000000;
            com_ptr<IOnchannelSubnet> made;
            managed->CreateExtension(onchannel::CLSID_OnchannelSubnet, IID_IOnchannelSubnet, made.put_void());
            IBS_SUBNET_DATA data{};
            data.Home.Power = -1000;
            data.Home.BitRate = 128000;
            data.Home.Frequency = 1200000000;
            data.Home.Modulator = modulator.get();
            data.Home.Demodulator = home.get();
            data.Modulator = modulator.get();
            data.Policy.EnablePelp = onchannel::policy::inherit;
            data.Policy.EnableLoad = onchannel::policy::inherit;
            data.Policy.EnableManual = onchannel::policy::inherit;
            data.Policy.EnableScheduled = onchannel::policy::inherit;
            data.Policy.ApplicationCount = 1;
            data.Policy.Applications = applications;
            made->SetPolicy(&data);
            onchannel::subnet_ref::of(made.get())->with_state([](onchannel::subnet_state& state) {
                state.type = onchannel::type_home;
                state.status = onchannel::status_idle;
                state.primary = state.home_demodulator;
            });
            managed_subnets.push_back(managed);
            extensions.push_back(made);
            modulators.push_back(modulator);
        }
        refill();

        onchannel::pelp::server_options options;
        options.port = 0;
        listener = std::make_unique<onchannel::pelp::server>(inband->switches(), options);
        listener->start();
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(listener->bound_port());
    }

    ~bench_system() {
        listener->stop();
        inband->switches().wait_idle();
        listener.reset();
        extensions.clear();
        inband->Unbind();
        inband->Terminate();
        managed_subnets.clear();
        subnets_object->Disconnect();
        subnets_object->Unbind();
        subnets_object->Unload();
        subnets_object->Terminate();
    }

    static std::uint32_t address_of(unsigned i) { return ip(10, 1 + i / 256, i % 256, 5); }

    // Free demodulators for the searches: the module hands them out and does not take them back.
    void refill() {
        module->free_pool.clear();
        for (unsigned k = 0; k < 4096; ++k)
            module->free_pool.push_back(pool[k % pool.size()]);
    }

    com_ptr<bench_server> server = make_double<bench_server>();
    com_ptr<subnet::CSubnetManager> subnets_object;
    com_ptr<onchannel::COnchannelManager> inband;
    com_ptr<onchannel_test::test_module> module;
    com_ptr<IManagedSubnet> hub;
    com_ptr<onchannel_test::test_demodulator> home;
    std::vector<com_ptr<onchannel_test::test_demodulator>> pool;
    std::vector<com_ptr<IManagedSubnet>> managed_subnets;
    std::vector<com_ptr<IOnchannelSubnet>> extensions;
    std::vector<com_ptr<onchannel_test::test_modulator>> modulators;
    std::unique_ptr<onchannel::pelp::server> listener;
    sockaddr_in to{};
};

std::vector<std::uint8_t> request_for(std::uint16_t id, std::uint32_t remote, std::uint32_t maximum) {
    std::vector<std::uint8_t> d = {
        0x00, 0x80, 0x00, 0x02, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 1};
    auto u32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            d.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    d.push_back(0x01);
    d.push_back(3);
    u32(1);
    u32(maximum);
    u32(remote);
    u32(1);
    d.push_back(0);
    return d;
}

// A UDP socket on 127.0.0.1 that waits for datagrams.
struct udp_socket {
    udp_socket() {
        socket_.open();
        socket_.reset(socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WSAEventSelect(socket_.get(), event, FD_READ);
    }
    ~udp_socket() { CloseHandle(event); }

    void send(const std::vector<std::uint8_t>& d, const sockaddr_in& to) {
        sendto(socket_.get(), reinterpret_cast<const char*>(d.data()), static_cast<int>(d.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // The next datagram, or an empty one after 10 s.
    std::vector<std::uint8_t> receive(sockaddr_in* from = nullptr) {
        std::vector<std::uint8_t> buffer(1500);
        for (;;) {
            sockaddr_in sender{};
            int size = sizeof sender;
            const int got =
                recvfrom(socket_.get(), reinterpret_cast<char*>(buffer.data()),
                         static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&sender), &size);
            if (got >= 0) {
                buffer.resize(static_cast<std::size_t>(got));
                if (from)
                    *from = sender;
                return buffer;
            }
            if (WaitForSingleObject(event, 10000) != WAIT_OBJECT_0)
                return {};
            WSANETWORKEVENTS happened{};
            WSAEnumNetworkEvents(socket_.get(), event, &happened);
        }
    }
    sockaddr_in address() const {
        sockaddr_in bound{};
        int size = sizeof bound;
        getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&bound), &size);
        return bound;
    }

    krx::socket_holder socket_;
    HANDLE event = nullptr;
};

// The final reply of the request (interim replies skipped), acknowledged so that it is not sent again.
bool final_reply(udp_socket& relay, std::uint16_t id) {
    for (;;) {
        sockaddr_in from{};
        std::vector<std::uint8_t> got = relay.receive(&from);
        if (got.empty())
            return false;
        if (got.size() > 8) {
            relay.send(
                {0x00, 0x82, 0x02, 0x00, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)},
                from);
            return true;
        }
    }
}

std::unique_ptr<bench_system>& shared_system() {
    static std::unique_ptr<bench_system> system;
    if (!system)
        system = std::make_unique<bench_system>();
    return system;
}

// Each iteration: one request that switches its subnet to a new size, to its final reply.
void request_to_final_reply(benchmark::State& state) {
    bench_system& system = *shared_system();
    udp_socket relay;
    std::uint16_t id = 1;
    unsigned n = 0;
    for (auto _ : state) {
        const unsigned index = n % subnet_count;
        // A new maximum on every pass over the subnets, so that every request switches.
        const std::uint32_t maximum = 100000 + 1000 * ((n / subnet_count) % 100);
        relay.send(request_for(id, bench_system::address_of(index), maximum), system.to);
        if (!final_reply(relay, id)) {
            state.SkipWithError("no final reply");
            break;
        }
        ++id;
        ++n;
        if (system.module->free_pool.size() < 64) {
            state.PauseTiming();
            system.inband->switches().wait_idle();
            system.refill();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Each iteration: one request for each of the 1,000 subnets, at most 64 in flight, to the last final reply.
void requests_over_subnets(benchmark::State& state) {
    bench_system& system = *shared_system();
    udp_socket relay;
    std::uint16_t id = 30000;
    unsigned pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        system.inband->switches().wait_idle();
        system.refill();
        const std::uint32_t maximum = 200000 + 1000 * (pass++ % 100);
        state.ResumeTiming();
        // At most 64 requests in flight, so that no burst overflows a socket's queue.
        unsigned sent = 0;
        for (; sent < 64; ++sent)
            relay.send(request_for(id++, bench_system::address_of(sent), maximum), system.to);
        unsigned answered = 0;
        while (answered < subnet_count) {
            sockaddr_in from{};
            std::vector<std::uint8_t> got = relay.receive(&from);
            if (got.empty())
                break;
            if (got.size() <= 8)
                continue;
            ++answered;
            relay.send({0x00, 0x82, 0x02, 0x00, got[5], got[4]}, from);
            if (sent < subnet_count)
                relay.send(request_for(id++, bench_system::address_of(sent++), maximum), system.to);
        }
        if (answered < subnet_count) {
            state.SkipWithError("replies missing");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * subnet_count);
}

// The anchor: a datagram of a request's size to an echo thread on 127.0.0.1 and back.
void udp_round_trip(benchmark::State& state) {
    udp_socket echo;
    std::atomic<bool> done{false};
    std::thread echoer([&] {
        while (!done) {
            sockaddr_in from{};
            std::vector<std::uint8_t> got = echo.receive(&from);
            if (!got.empty())
                echo.send(got, from);
        }
    });
    udp_socket client;
    const sockaddr_in to = echo.address();
    const std::vector<std::uint8_t> datagram = request_for(1, ip(10, 1, 0, 5), 100000);
    for (auto _ : state) {
        client.send(datagram, to);
        benchmark::DoNotOptimize(client.receive());
    }
    done = true;
    client.send(datagram, to);
    echoer.join();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(udp_round_trip)->UseRealTime();
BENCHMARK(request_to_final_reply)->UseRealTime();
BENCHMARK(requests_over_subnets)->UseRealTime()->Iterations(5);

} // namespace

// As bench_support::run_on_scratch_store, with the shared system let go before the store goes.
int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "onchannel-switch",
                                               {nullptr, [] { shared_system().reset(); }});
}
