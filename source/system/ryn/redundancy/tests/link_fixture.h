// Links on 127.0.0.n with a port of this test process, a host that records what the link asks of the
// object service, and waits with generous limits for a loaded machine.
#pragma once

#include "fake_peer.h"

#include <redundancy/redundancy_link.h>

#include <krx/testing/scratch.h>
#include <win/synch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ryn_test {

// Waits until `done` holds; false when it still does not after the time.
inline bool eventually(const std::function<bool()>& done, int timeout_ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Stands in for the object service: applies updates into a list, writes S and a body as the
// synchronisation stream, and restores the way the object service does.
class recording_host final : public ryn::module_host {
public:
    struct applied_update {
        CLSID module;
        bytes data;
    };
    struct failure {
        ryn::sync_direction direction;
        std::u16string address;
        std::u16string error;
    };

    recording_host() : m_activation_mutex(CreateMutexW(nullptr, FALSE, nullptr)) {}
    ~recording_host() { CloseHandle(m_activation_mutex); }

    void apply_redundant_update(const CLSID& module, std::span<const std::byte> data) noexcept override {
        if (gate)
            WaitForSingleObject(gate, INFINITE);
        std::lock_guard guard(m_lock);
        m_applied.push_back({module, bytes(data.begin(), data.end())});
    }

    void write_synchronisation(IStream* stream, const std::function<void(std::uint64_t)>& written) override {
        if (during_write)
            during_write();
        const std::uint64_t sequence = link->sequence();
        bytes content;
        append_le(content, sequence, 8);
        content.insert(content.end(), body.begin(), body.end());
        ULONG done = 0;
        if (FAILED(stream->Write(content.data(), static_cast<ULONG>(content.size()), &done)))
            throw not_expected{};
        written(sequence);
    }

    void restore_synchronisation(IStream* stream) override {
        if (!link->wait_for_restore(m_activation_mutex))
            throw not_expected{};
        bytes content;
        std::byte piece[4096];
        ULONG got = 0;
        while (SUCCEEDED(stream->Read(piece, sizeof piece, &got)) && got > 0)
            content.insert(content.end(), piece, piece + got);
        const std::uint64_t sequence = read_le(content, 0, 8);
        if (!link->is_stale_synchronisation(sequence)) {
            {
                std::lock_guard guard(m_lock);
                m_restored.push_back(content);
            }
            link->realign_after_restore(sequence);
        }
        ReleaseMutex(m_activation_mutex);
    }

    void synchronisation_failed(ryn::sync_direction direction, const std::u16string& address,
                                const std::u16string& error) noexcept override {
        std::lock_guard guard(m_lock);
        m_failures.push_back({direction, address, error});
    }

    std::vector<applied_update> applied() const {
        std::lock_guard guard(m_lock);
        return m_applied;
    }
    std::vector<bytes> restored() const {
        std::lock_guard guard(m_lock);
        return m_restored;
    }
    std::vector<failure> failures() const {
        std::lock_guard guard(m_lock);
        return m_failures;
    }

    ryn::redundancy_link* link = nullptr;
    bytes body = bytes(100000, std::byte{0x5A}); // a few chunks and a short last one
    HANDLE gate = nullptr;                       // when set, each apply waits for it
    std::function<void()> during_write;

private:
    mutable std::mutex m_lock;
    HANDLE m_activation_mutex;
    std::vector<applied_update> m_applied;
    std::vector<bytes> m_restored;
    std::vector<failure> m_failures;
};

// One link on 127.0.0.n whose activation and deactivation requests are carried out at once.
struct test_link {
    // The link's threads use the rest; it goes first.
    ~test_link() { link.reset(); }

    std::unique_ptr<ryn::redundancy_link> link;
    recording_host host;
    std::mutex lock;
    std::vector<SERVICE_DEACTIVATE_REASON> activations;
    std::vector<SERVICE_DEACTIVATE_REASON> deactivations;

    std::vector<SERVICE_DEACTIVATE_REASON> activation_requests() {
        std::lock_guard guard(lock);
        return activations;
    }
    std::vector<SERVICE_DEACTIVATE_REASON> deactivation_requests() {
        std::lock_guard guard(lock);
        return deactivations;
    }
    ryn::update_counters counters() const { return link->counters(); }
};

class link_fixture : public ::testing::Test {
protected:
    // A peer counts as lost after retry_count × 2 × retry_delay of silence: 2 s by default, so that a
    // loaded machine loses nobody; tests of losing a peer shorten it.
    std::uint32_t m_retry_delay = 100;
    std::uint32_t m_retry_count = 10;

    ryn::link_options options_for(std::uint32_t n) const {
        ryn::link_options options;
        options.bind_address = loopback(n);
        options.ping_port = m_port;
        options.sync_port = m_port;
        options.temp_folder = temp_folder();
        options.sync_timeout = 20000;
        return options;
    }

    std::filesystem::path temp_folder() const { return std::filesystem::path(m_dir.path()) / "tmp"; }

    // A started link on 127.0.0.n with these peers (numbers n too); Enabled when `enabled`.
    std::unique_ptr<test_link> make_link(std::uint32_t n, std::vector<std::uint32_t> peers,
                                         bool enabled = true, ryn::link_options options = {}) {
        if (options.ping_port == 49167)
            options = options_for(n);
        std::filesystem::create_directories(temp_folder());
        auto made = std::make_unique<test_link>();
        test_link& t = *made;
        t.link = std::make_unique<ryn::redundancy_link>(options);
        t.host.link = t.link.get();
        t.link->map_state_file(std::filesystem::path(m_dir.path()) / ("state" + std::to_string(n)));
        t.link->set_host(&t.host);
        t.link->on_activate_request = [&t](SERVICE_DEACTIVATE_REASON reason) {
            {
                std::lock_guard guard(t.lock);
                t.activations.push_back(reason);
            }
            t.link->set_local_state(ryn::server_state::active, true);
        };
        t.link->on_deactivate_request = [&t](SERVICE_DEACTIVATE_REASON reason) {
            {
                std::lock_guard guard(t.lock);
                t.deactivations.push_back(reason);
            }
            t.link->set_local_state(reason == SERVICE_DEACTIVATE_AUTOMATIC_SWITCH
                                        ? ryn::server_state::contention
                                        : ryn::server_state::standby,
                                    false);
        };
        t.link->start();
        ryn::redundancy_settings settings;
        settings.enabled = enabled;
        settings.retry_delay = m_retry_delay;
        settings.retry_count = m_retry_count;
        for (std::uint32_t peer : peers)
            settings.addresses.push_back(loopback(peer));
        t.link->write_settings(settings);
        return made;
    }

    static bool connected_to(test_link& t, std::uint32_t n) {
        for (const ryn::peer_status& peer : t.link->peers())
            if (peer.address == loopback(n))
                return peer.connected;
        return false;
    }

    krx::testing::scratch_dir m_dir{"ryn-ping"};
    std::uint16_t m_port = pick_port();
};

} // namespace ryn_test
