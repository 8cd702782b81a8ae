#include <xolm/core/dispatcher.h>

#include <xolm/core/echo_to_sender.h>
#include <xolm/core/event.h>
#include <xolm/core/global_event.h>
#include <xolm/core/identity.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/transponder.h>
#include <xolm/core/unit_report.h>

#include <foundation/error.h>
#include <foundation/win32/error.h>
#include <win/debug.h>
#include <win/winsock2.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <span>

namespace tarnwick {

namespace {

constexpr std::size_t header_size = 2;
// Payload sizes that each letter reads from.
// A switch request is 16 bytes behind the header; its bytes 2 to 5 name the remote that sends it.
constexpr std::size_t switch_request_size = 16;
constexpr std::size_t announcement_size = 11;
constexpr std::size_t identity_word_size = 2;
// Unit types whose identity goes to the global receivers as it is.
constexpr std::uint16_t rt3180_type = 58;
constexpr std::uint16_t moka_type = 128;

std::atomic<std::uint64_t> dropped_count{0};

// Never destroyed: the receiver's work item may still dispatch on a pool thread while the process's
// exit handlers run.
std::map<std::uint32_t, unsolicited_sink*>& handlers() noexcept {
    static auto* table = new std::map<std::uint32_t, unsolicited_sink*>;
    return *table;
}

void drop(const char16_t* why) noexcept {
    dropped_count.fetch_add(1, std::memory_order_relaxed);
    OutputDebugStringW(why);
}

std::uint32_t big_endian_32(const std::uint8_t* at) noexcept {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// Lets go of the dispatcher's reference on the way out.
class buffer_reference {
public:
    explicit buffer_reference(datagram_buffer& held) noexcept : m_buffer(held) {}
    ~buffer_reference() { m_buffer.release(); }
    buffer_reference(const buffer_reference&) = delete;
    buffer_reference& operator=(const buffer_reference&) = delete;

private:
    datagram_buffer& m_buffer;
};

// A datagram for a registered handler, delivered on the thread pool.
class handler_item final : public event {
public:
    handler_item(unsolicited_sink& sink, std::uint32_t address, std::uint16_t port, datagram_buffer& datagram)
        : m_sink(sink), m_address(address), m_port(port), m_datagram(datagram) {
        m_sink.add_ref();
        m_datagram.add_ref();
    }
    ~handler_item() override {
        m_sink.release();
        m_datagram.release();
    }
    void run() override { m_sink.receive(m_address, m_port, m_datagram); }

private:
    unsolicited_sink& m_sink;
    std::uint32_t m_address;
    std::uint16_t m_port;
    datagram_buffer& m_datagram;
};

node::object* find_or_declare(node_key key, std::uint8_t network_id) {
    if (node::object* found = node::object::find(key))
        return found;
    return declare_reporting_node(key, network_id);
}

// A report whose unit item holds the word 0xFFFF is not valid.
bool report_is_valid(const node::unit_report& report) noexcept {
    const auto item = report.unit_item();
    if (!item)
        return true;
    for (std::size_t at = 0; at + 1 < item->data.size(); at += 2) {
        if (item->data[at] == 0xFF && item->data[at + 1] == 0xFF)
            return false;
    }
    return true;
}

void on_status_report(std::span<const std::uint8_t> payload) {
    const std::optional<node::unit_report> report = node::unit_report::read(payload);
    if (!report) {
        drop(u"Datagram '?' dropped: malformed report\n");
        return;
    }
    if (!report_is_valid(*report))
        return;
    if (node::object* found = find_or_declare({report->unit_type(), report->address()}, report->network_id()))
        found->apply_report(payload);
}

void on_switch_request(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> datagram) {
    const std::span<const std::uint8_t> payload = datagram.subspan(header_size);
    if (payload.size() != switch_request_size) {
        drop(u"Datagram 'B' dropped: not 18 bytes long\n");
        return;
    }
    // Only the remote itself asks for its switch: nothing is echoed to, or relayed for, another host.
    if (big_endian_32(payload.data() + 2) != address) {
        drop(u"Datagram 'B' dropped: its sender is not the remote it names\n");
        return;
    }
    const node::object* requester = node::object::find_by_address(big_endian_32(payload.data() + 2));
    if (!requester || !requester->online())
        return;
    if (manager* installed = current_manager())
        installed->relay_switch_request(payload, address, port);
    mcm::echo_to_sender(address, port, datagram);
}

void on_announcement(std::span<const std::uint8_t> payload) {
    if (payload.size() < announcement_size ||
        payload.size() != announcement_size + 2 * std::size_t{payload[10]}) {
        drop(u"Datagram 'E' dropped: its length does not match its count\n");
        return;
    }
    if (node::object* found = find_or_declare({payload[8], big_endian_32(payload.data())}, payload[9]))
        found->apply_announcement(payload);
}

void on_heartbeat(std::uint32_t address, std::span<const std::uint8_t> payload) {
    if (node::object* found = node::object::find_by_address(address))
        found->handle_heartbeat(payload);
}

void on_identity(std::uint32_t address, std::uint16_t port, datagram_buffer& datagram,
                 std::span<const std::uint8_t> payload) {
    if (payload.size() < identity_word_size) {
        drop(u"Datagram 'I' dropped: shorter than its unit type\n");
        return;
    }
    const std::uint16_t word = static_cast<std::uint16_t>(payload[0] << 8 | payload[1]);
    if (word == rt3180_type || word == moka_type) {
        fire<global_unsolicited_receive>(datagram, address, port);
        return;
    }
    const std::optional<node::identity> unit = node::identity::read(payload);
    if (!unit) {
        drop(u"Datagram 'I' dropped: malformed identity\n");
        return;
    }
    if (node::object* found = find_or_declare({unit->unit_type, unit->address}, unit->network_id))
        found->apply_identity({unit->address_item, unit->network_item, unit->home_state});
}

} // namespace

namespace handler_table {

void add(std::uint32_t address, unsolicited_sink* sink) {
    model_guard lock;
    auto [at, added] = handlers().try_emplace(address, sink);
    if (!added)
        throw generic_error(u"handler already exists!");
    sink->add_ref();
}

void remove(std::uint32_t address) {
    model_guard lock;
    auto at = handlers().find(address);
    if (at == handlers().end())
        throw generic_error(u"handler does not exist!");
    unsolicited_sink* sink = at->second;
    handlers().erase(at);
    sink->release();
}

} // namespace handler_table

node::object* declare_reporting_node(node_key key, std::uint8_t network_id) {
    if (network_id == 0)
        return nullptr;
    model_guard lock;
    const std::vector<network_entry>& networks = transponder::configured_networks();
    if (std::none_of(networks.begin(), networks.end(),
                     [&](const network_entry& entry) { return entry.id == network_id; }))
        return nullptr;
    node::object* created = node::object::create(key, network_id);
    created->assign_flow_id();
    return created;
}

void dispatch_unsolicited(std::uint32_t address, std::uint16_t port, datagram_buffer& datagram) {
    const buffer_reference consumed(datagram);
    const std::span<const std::uint8_t> whole(datagram.data(), datagram.size());
    if (whole.size() < header_size) {
        drop(u"Datagram dropped: shorter than its header\n");
        return;
    }
    model_guard lock;
    auto handler = handlers().find(address);
    if (handler != handlers().end()) {
        queue(std::make_unique<handler_item>(*handler->second, address, port, datagram));
        return;
    }
    const std::span<const std::uint8_t> payload = whole.subspan(header_size);
    switch (whole[1]) {
    case '?':
        on_status_report(payload);
        break;
    case 'B':
        on_switch_request(address, port, whole);
        break;
    case 'E':
        on_announcement(payload);
        break;
    case 'G':
        on_heartbeat(address, payload);
        break;
    case 'I':
        on_identity(address, port, datagram, payload);
        break;
    default:
        break;
    }
}

std::uint64_t dropped_datagrams() noexcept {
    return dropped_count.load(std::memory_order_relaxed);
}

} // namespace tarnwick
