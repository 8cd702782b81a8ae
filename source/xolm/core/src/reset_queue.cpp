#include <xolm/core/reset_queue.h>

#include "long_work_item.h"

#include <xolm/core/command_socket.h>
#include <xolm/core/config_blocks.h>
#include <xolm/core/enumerations.h>
#include <xolm/core/event.h>
#include <xolm/core/ignore_errors.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/settings.h>
#include <xolm/core/timer.h>
#include <xolm/unit/errors.h>

#include <foundation/error.h>
#include <foundation/win32/error.h>
#include <win/winsock2.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace tarnwick::node {

namespace {

struct entry {
    node_key key;
    bool read_16;
    bool notify;
    bool hold;
};

struct queue_state {
    std::mutex lock;
    std::deque<entry> queued;
    std::vector<node_key> in_progress;
    std::size_t workers = 0;
};

queue_state& state() noexcept {
    static queue_state* queue = new queue_state; // never destroyed: workers may outlive static clean-up
    return *queue;
}

// The settings' initial values, while no manager is installed.
struct default_manager : manager {};

const manager& settings_source() noexcept {
    static const default_manager defaults;
    const manager* installed = current_manager();
    return installed ? *installed : defaults;
}

// Serves queued entries until none that may be taken is left. Counted as a live event while it lives.
class reset_worker final : public event {
public:
    void run() override {
        queue_state& queue = state();
        for (;;) {
            entry taken;
            {
                std::lock_guard<std::mutex> hold(queue.lock);
                const auto found = std::find_if(queue.queued.begin(), queue.queued.end(),
                                                [](const entry& e) { return !e.hold; });
                if (found == queue.queued.end()) {
                    --queue.workers;
                    return;
                }
                taken = *found;
                queue.queued.erase(found);
                queue.in_progress.push_back(taken.key);
            }
            serve(taken);
        }
    }

private:
    static void serve(const entry& taken) {
        struct done {
            node_key key;
            ~done() {
                queue_state& queue = state();
                std::lock_guard<std::mutex> hold(queue.lock);
                queue.in_progress.erase(std::find(queue.in_progress.begin(), queue.in_progress.end(), key));
            }
        } leave{taken.key};
        ignore_errors([&] { reset_exchange(taken.key, taken.read_16); });
        if (taken.notify) {
            model_guard lock;
            if (object* node = object::find(taken.key))
                fire<reset_upstream>(node->sinks(), std::uint8_t{0});
        }
    }
};

// Starts a worker (the caller holds the queue's lock) while fewer than the bound are queued or in
// progress, and also when no worker is alive, so that a released entry never waits for nobody.
void start_worker(queue_state& queue) noexcept {
    if (queue.workers != 0 && queue.queued.size() + queue.in_progress.size() >= max_reset_workers)
        return;
    std::unique_ptr<reset_worker> worker;
    try {
        worker = std::make_unique<reset_worker>();
    } catch (const std::bad_alloc&) {
        return;
    }
    ++queue.workers;
    if (!queue_long_work_item(std::move(worker)))
        --queue.workers;
}

// Runs the identity query of an address on a pool thread.
class identity_item final : public event {
public:
    explicit identity_item(std::uint32_t address) noexcept : m_address(address) {}
    void run() override { identity_query(m_address); }

private:
    std::uint32_t m_address;
};

// Writes the reset request of the node and gives the layout that its reply follows.
reset_layout write_reset_request(mcm::datagram& request, const object& node, bool read_16) {
    const reset_layout layout{
        .read_16 = read_16,
        .flow = node.flow_id() != 0,
        .front_panel = is_qx_family(node.key().type),
        .routes = !node.routes().empty(),
        .qos = node.qos_management(),
    };
    mcm::datagram_writer out(request, mcm::unicast_request);
    if (layout.read_16)
        mcm::block_writer(out, command::read_16).close();
    write_u32_block(out, command::server_version, server_version);
    write_u32_block(out, command::server_address, settings::local_address());
    if (layout.flow)
        write_u32_block(out, command::flow_id, node.flow_id());
    if (layout.front_panel)
        write_front_panel_block(out, node.front_panel_lockout(), node.unlock_alarm_mask());
    if (layout.routes)
        write_route_blocks(out, node.routes());
    if (layout.qos)
        write_qos_block(out, node.qos_rules());
    write_u32_block(out, command::auto_home_state_timeout, node.auto_home_state_timeout());
    {
        mcm::block_writer block(out, command::heartbeat_interval);
        const std::uint32_t quarter_seconds = settings_source().heartbeat_interval() / 250;
        block.write_u8(node.heartbeat_enabled() ? static_cast<std::uint8_t>(std::min(quarter_seconds, 255u))
                                                : std::uint8_t{0});
    }
    for (std::uint8_t id : {command::read_ip_config, command::read_mac_address, command::read_site_info})
        mcm::block_writer(out, id).close();
    out.finish();
    return layout;
}

constexpr std::size_t ip_config_length = 8;
constexpr std::size_t mac_length = 6;
constexpr std::size_t site_info_length = 28;

} // namespace

namespace reset_queue {

bool enqueue(node_key key, bool read_16, bool notify, bool hold) {
    queue_state& queue = state();
    std::lock_guard<std::mutex> guard(queue.lock);
    const bool known =
        std::any_of(queue.queued.begin(), queue.queued.end(), [&](const entry& e) { return e.key == key; }) ||
        std::find(queue.in_progress.begin(), queue.in_progress.end(), key) != queue.in_progress.end();
    if (known)
        return false;
    queue.queued.push_back({key, read_16, notify, hold});
    if (!hold)
        start_worker(queue);
    return true;
}

bool release(node_key key) {
    queue_state& queue = state();
    std::lock_guard<std::mutex> guard(queue.lock);
    const auto found =
        std::find_if(queue.queued.begin(), queue.queued.end(), [&](const entry& e) { return e.key == key; });
    if (found == queue.queued.end())
        return false;
    found->hold = false;
    start_worker(queue);
    return true;
}

std::size_t queued() {
    queue_state& queue = state();
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.queued.size();
}

std::size_t in_progress() {
    queue_state& queue = state();
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.in_progress.size();
}

std::size_t workers() {
    queue_state& queue = state();
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.workers;
}

} // namespace reset_queue

void reset_exchange(node_key key, bool read_16) {
    status_snapshot snapshot(key);
    try {
        mcm::datagram request(mcm::buffer_pool::process().acquire());
        mcm::command_socket socket;
        socket.open(key.address);
        reset_layout layout;
        {
            model_guard lock;
            layout = write_reset_request(request, *object::get(key), read_16);
        }
        socket.exchange(request);
        model_guard lock;
        object& node = *object::get(key);
        node.mark_online();
        apply_reset_reply(node, layout, request.bytes());
    } catch (const error&) {
    }
    snapshot.compare();
}

void apply_reset_reply(object& node, const reset_layout& layout, std::span<const std::uint8_t> reply) {
    const auto byte_at = [&](std::size_t offset) {
        if (offset >= reply.size())
            throw mcm::buffer_overflow();
        return reply[offset];
    };
    if (byte_at(0) != 0)
        throw generic_error(u"unexpected reserved data");
    if (byte_at(1) != mcm::unicast_reply)
        throw generic_error(u"unexpected response type");
    const std::uint8_t count = layout.block_count();
    if (byte_at(2) != count)
        throw generic_error(u"unexpected response count");

    // Every answer is measured before any is applied.
    std::array<std::span<const std::uint8_t>, 13> answers;
    std::size_t at = 3;
    for (std::size_t i = 0; i < count; ++i) {
        if (reply.size() - at < 2)
            throw mcm::buffer_overflow();
        const std::size_t length = mcm::load_u16(reply.data() + at);
        at += 2;
        if (reply.size() - at < length)
            throw mcm::buffer_overflow();
        answers[i] = reply.subspan(at, length);
        at += length;
    }
    const std::span<const std::uint8_t>* tail = answers.data() + count - 5;
    const std::span<const std::uint8_t> home_state = tail[0], heartbeat = tail[1], ip_config = tail[2],
                                        mac = tail[3], site = tail[4];

    if (home_state.size() != 1)
        node.clear_auto_home_state_timeout();
    if (heartbeat.size() == 1 && heartbeat[0] == 0 && node.heartbeat_enabled() && !timers_held())
        timer::start(&node, timer_id::heartbeat_timeout, false, settings_source().heartbeat_timeout());
    if (ip_config.size() == ip_config_length)
        node.set_subnet_mask(mcm::load_u32(ip_config.data() + 4));
    if (mac.size() == mac_length) {
        if (manager* installed = current_manager()) {
            std::array<std::uint8_t, mac_length> reversed;
            std::reverse_copy(mac.begin(), mac.end(), reversed.begin());
            installed->bind_mac_address(reversed, node.key());
        }
    }
    if (site.size() == site_info_length) {
        node.set_name(site_info_name(site));
        version_record version = node.version();
        version.first = site[25];
        version.second = site[26];
        node.set_version(version);
        node.set_network(site[27]);
    }
}

bool read_configuration(node_key key, bool read_16, bool notify, bool hold) {
    model_guard lock;
    const object* node = object::get(key);
    const transponder::object* held = node->held_transponder();
    const std::uint8_t mode = held ? held->mode() : 0;
    if (mode == 1)
        return reset_queue::enqueue(key, read_16, notify, hold);
    if (mode == 0)
        queue_long_work_item(std::make_unique<identity_item>(key.address));
    return false;
}

void identity_query(std::uint32_t address) {
    try {
        mcm::datagram request(mcm::buffer_pool::process().acquire());
        mcm::command_socket socket;
        socket.open(address);
        {
            model_guard lock;
            write_identity_query(request);
        }
        socket.exchange(request);
        mcm::reply_reader reply(request.bytes());
        apply_identity_reply(reply);
    } catch (const error&) {
    }
}

void send_reset(std::uint32_t address) {
    mcm::command_socket socket;
    socket.open(address);
    std::array<std::uint8_t, 64> request{};
    const std::uint8_t reset[] = {0x00, mcm::unicast_request, 0x01, command::reset, 0x00, 0x00};
    std::copy(std::begin(reset), std::end(reset), request.begin());
    if (send(socket.handle(), reinterpret_cast<const char*>(request.data()), static_cast<int>(sizeof reset),
             0) < 0)
        win32::raise(static_cast<DWORD>(WSAGetLastError()));
}

} // namespace tarnwick::node
