// The out-of-band switching service: ExecuteSwitch of one and of eight channels (a switch and its revert
// per iteration, each persisting its channels) with a stand-in satellite and a driver double that answers
// at once, beside the raw work it cannot avoid (a slot taken and freed, the driver called, one registry
// value written per channel); and switch requests over UDP on loopback from 1,000 remotes, request to final
// answer, beside a plain UDP echo.
#include "bench_support.h"

#include <channel_store.h>
#include <manager.h>
#include <offchannel_fakes.h>
#include <inband/pelp.h>
#include <pelp_listener.h>

#include <krx/com/ptr.h>
#include <modulekit/log.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <subnet/subnet.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/winsock2.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::fake_object_service;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
using namespace offchannel_test;

constexpr LONGLONG GHz = 1000000000;

class manager_world {
public:
    explicit manager_world(unsigned channels) {
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        system.delete_key(u"Offchannel", false);
        site->update_answer = S_OK;
        site->object_service = static_cast<IServiceProvider*>(provider.get());
        world.satellite->visible = {{14 * GHz, 14 * GHz + 500000000}};
        manager = make_object<offchannel::COffchannelManager>();
        manager->Initialize(site.get());
        for (unsigned i = 0; i < channels; ++i) {
            modulators.push_back(world.modulator(i + 1));
            OBS_CHANNEL_CONFIG config{1, modulators.back().get(), 64000, -1000, {}};
            manager->SetModulatorConfig(&config);
        }
    }
    ~manager_world() {
        manager->Unload();
        manager->Terminate();
        offchannel::channel_store::instance().clear();
    }

    HRESULT run(LONG flags) {
        std::vector<OBS_CHANNEL> items(modulators.size());
        for (std::size_t i = 0; i < modulators.size(); ++i) {
            items[i].Type = 1;
            items[i].Flags = flags;
            items[i].Settings.BitRate = 256000;
            items[i].Modulator = modulators[i].get();
        }
        OBS_CHANNEL_ARRAY request{static_cast<ULONG>(items.size()), items.data()};
        return manager->ExecuteSwitch(&request);
    }

    fakes world;
    com_ptr<fake_site> site = make_object<fake_site>();
    com_ptr<fake_object_service> provider = make_object<fake_object_service>();
    com_ptr<offchannel::COffchannelManager> manager;
    std::vector<com_ptr<fake_modulator>> modulators;
};

void BM_execute_switch(benchmark::State& state) {
    manager_world w(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        if (FAILED(w.run(3)) || FAILED(w.run(0)))
            state.SkipWithError("switch failed");
        w.site->updates.clear();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_execute_switch)->Arg(1)->Arg(8)->UseRealTime();

// The anchor: per channel a slot taken and freed and one registry value written, one driver call.
void BM_raw_slot_driver_registry(benchmark::State& state) {
    const unsigned channels = static_cast<unsigned>(state.range(0));
    fakes world;
    world.satellite->visible = {{14 * GHz, 14 * GHz + 500000000}};
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\OffchannelAnchor");
    std::vector<OBS_SWITCH_RECORD> records(channels);
    std::vector<OBS_SWITCH_RESULT> results(channels);
    KWS_FREQ_RANGE range{14 * GHz, 14 * GHz + 500000000};
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<com_ptr<IKwsSlot>> slots(channels);
            for (unsigned i = 0; i < channels; ++i) {
                KWS_SLOT_REQUEST request{512000, 512000, nullptr, {1, &range}};
                world.satellite->AllocateSlot(&request, nullptr, slots[i].put());
                results[i] = OBS_SWITCH_RESULT{E_UNEXPECTED, 0, nullptr};
            }
            OBS_SWITCH_RECORD_ARRAY list{channels, records.data()};
            OBS_SWITCH_RESULT_ARRAY outcome{channels, results.data()};
            world.driver->ApplyChannels(&list, &outcome);
            for (unsigned i = 0; i < channels; ++i) {
                key.set_string(u"State", pass ? u"false" : u"true");
                slots[i]->Free(nullptr);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_raw_slot_driver_registry)->Arg(1)->Arg(8)->UseRealTime();

// A peer socket on 127.0.0.1 with a receive time-out.
SOCKET peer_socket() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
    return s;
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    return to;
}

// Requests of one record each from 1,000 remotes, switched at once by a stand-in, each final answer
// acknowledged by any datagram.
void BM_pelp_request_to_final_answer(benchmark::State& state) {
    WSADATA data{};
    WSAStartup(0x0202, &data);
    offchannel::pelp::options settings;
    settings.port = 0;
    offchannel::pelp::listener listener(
        [](const offchannel::pelp::requestor_ptr& requestor) {
            requestor->settle([](const offchannel::pelp::request_item&) { return true; });
        },
        settings);
    listener.start();
    const sockaddr_in server = loopback(listener.bound_port());
    SOCKET peer = peer_socket();
    std::uint16_t id = 0;
    std::uint8_t reply[2048];
    for (auto _ : state) {
        inband::pelp::request request;
        request.request_id = ++id;
        inband::pelp::request_record record;
        record.flags = 1;
        record.maximum = 256000;
        record.remote_address = 0x0A000000u + (id % 1000);
        record.session_id = id;
        request.records.push_back(record);
        const std::vector<std::uint8_t> datagram = inband::pelp::write_request(request);
        sendto(peer, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
               reinterpret_cast<const sockaddr*>(&server), sizeof server);
        for (;;) {
            sockaddr_in from{};
            int size = sizeof from;
            const int got = recvfrom(peer, reinterpret_cast<char*>(reply), sizeof reply, 0,
                                     reinterpret_cast<sockaddr*>(&from), &size);
            if (got > 8 || (got == 8 && reply[6] != 0)) {
                const char ack = 0;
                sendto(peer, &ack, 1, 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
                break;
            }
            if (got < 0) {
                state.SkipWithError("no answer");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
    listener.stop();
    closesocket(peer);
    WSACleanup();
}
BENCHMARK(BM_pelp_request_to_final_answer)->UseRealTime();

// The anchor: a datagram of the same size to an echo thread and back.
void BM_udp_echo(benchmark::State& state) {
    WSADATA data{};
    WSAStartup(0x0202, &data);
    SOCKET echo = peer_socket();
    sockaddr_in bound{};
    int bound_size = sizeof bound;
    getsockname(echo, reinterpret_cast<sockaddr*>(&bound), &bound_size);
    std::atomic<bool> stop{false};
    std::thread echoer([&] {
        char buffer[2048];
        while (!stop) {
            sockaddr_in from{};
            int size = sizeof from;
            const int got =
                recvfrom(echo, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (got > 0)
                sendto(echo, buffer, got, 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        }
    });
    SOCKET peer = peer_socket();
    char datagram[26] = {0, static_cast<char>(0x80), 0, 2};
    char back[2048];
    for (auto _ : state) {
        sendto(peer, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&bound), sizeof bound);
        sockaddr_in from{};
        int size = sizeof from;
        recvfrom(peer, back, sizeof back, 0, reinterpret_cast<sockaddr*>(&from), &size);
    }
    state.SetItemsProcessed(state.iterations());
    stop = true;
    sendto(peer, datagram, 1, 0, reinterpret_cast<const sockaddr*>(&bound), sizeof bound);
    echoer.join();
    closesocket(peer);
    closesocket(echo);
    WSACleanup();
}
BENCHMARK(BM_udp_echo)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return bench_support::run_on_scratch_store(argc, argv, "offchannel");
}
