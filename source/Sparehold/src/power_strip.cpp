// The Sentry3 and PowerNet drivers over the module's one SNMP session.
#include "power_strip.h"

#include <krx/snmp/session.h>
#include <krx/snmp/status.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <vector>

namespace sparehold {

void snmp_error::write_message(io::text::write_range& out) const noexcept {
    out.write(krx::snmp::status_text(status));
}

namespace {

std::atomic<std::uint16_t> agent_port{161};

// More outlets than a strip of either family has.
constexpr std::int32_t max_strip_ports = 256;

// Never destroyed: a heartbeat or an outlet command on a pool thread may still be asking a strip while the
// process exits, after the static objects are gone.
krx::snmp::session& module_session() {
    static auto* session = new krx::snmp::session;
    return *session;
}

using krx::snmp::binding;
using krx::snmp::oid;

// Names are constant arrays, not vectors: a pool thread may still read them while the process exits.
template <std::size_t N>
oid name_of(const std::uint32_t (&arcs)[N]) {
    return oid(std::begin(arcs), std::end(arcs));
}

template <std::size_t N>
oid join(const std::uint32_t (&base)[N], std::initializer_list<std::uint32_t> arcs) {
    oid name = name_of(base);
    name.insert(name.end(), arcs);
    return name;
}

// A value of the response as a 32-bit integer; a binding without one reads as unknown.
bool integer_of(const binding& b, std::int32_t& value) {
    switch (b.type) {
    case krx::snmp::syntax::integer:
    case krx::snmp::syntax::counter32:
    case krx::snmp::syntax::gauge32:
    case krx::snmp::syntax::timeticks:
        value = static_cast<std::int32_t>(b.number);
        return true;
    default:
        return false;
    }
}

// What both drivers share: the port states, the target and the three requests. Calls take turns.
template <class D>
class power_strip_impl : public power_strip {
public:
    explicit power_strip_impl(const strip_target& to) {
        m_target.address = to.address;
        m_target.port = to.port;
        m_target.read_community = to.read_community;
        m_target.write_community = to.write_community;
        m_target.version = D::version;
        m_target.timeout = std::chrono::milliseconds(1000);
        m_target.retries = 1;
    }

    std::int32_t refresh() override {
        std::lock_guard lock(m_mutex);
        return static_cast<D*>(this)->do_refresh();
    }
    std::int32_t read_port(std::int32_t port) override {
        std::lock_guard lock(m_mutex);
        check(port);
        std::int32_t state = D::decode(get_integer(static_cast<D*>(this)->state_oid(port)));
        m_states[static_cast<std::size_t>(port)] = state;
        return state;
    }
    std::int32_t port_count() override {
        std::lock_guard lock(m_mutex);
        return static_cast<std::int32_t>(m_states.size());
    }
    std::int32_t port_state(std::int32_t port) override {
        std::lock_guard lock(m_mutex);
        check(port);
        return m_states[static_cast<std::size_t>(port)];
    }
    void set_port(std::int32_t port, bool on) override {
        std::lock_guard lock(m_mutex);
        check(port);
        krx::snmp::response reply = module_session().set(
            m_target, {binding::integer_value(static_cast<D*>(this)->switch_oid(port), on ? 1 : 2)});
        if (reply.status != krx::snmp::status::success)
            throw snmp_error(reply.status);
    }
    void set_communities(const std::string& read, const std::string& write) override {
        std::lock_guard lock(m_mutex);
        m_target.read_community = read;
        m_target.write_community = write;
    }

protected:
    void check(std::int32_t port) const {
        if (port < 0 || static_cast<std::size_t>(port) >= m_states.size())
            throw generic_error(u"Port out of range");
    }

    // The integer of a GET; unknown (a value no table decodes) when the response holds none.
    std::int32_t get_integer(const oid& name) {
        krx::snmp::response reply = module_session().get(m_target, {binding::null_value(name)});
        if (reply.status != krx::snmp::status::success)
            throw snmp_error(reply.status);
        std::int32_t value = -1;
        if (reply.bindings.empty() || !integer_of(reply.bindings.front(), value))
            return -1;
        return value;
    }

    // A count above any strip of the two families is refused: the strip is taken as failed, and no outlet
    // is made for it.
    void resize(std::int32_t count) {
        if (count > max_strip_ports)
            throw generic_error(u"The power strip reports more ports than a strip can have.");
        m_states.resize(count > 0 ? static_cast<std::size_t>(count) : 0, 0);
    }

    krx::snmp::target m_target;
    std::vector<std::int32_t> m_states;
    std::mutex m_mutex;
};

constexpr std::uint32_t sentry_count[] = {1, 3, 6, 1, 4, 1, 1718, 3, 2, 2, 1, 9, 1, 1};
constexpr std::uint32_t sentry_state[] = {1, 3, 6, 1, 4, 1, 1718, 3, 2, 3, 1, 10};
constexpr std::uint32_t sentry_control[] = {1, 3, 6, 1, 4, 1, 1718, 3, 2, 3, 1, 11};
constexpr std::uint32_t powernet_count[] = {1, 3, 6, 1, 4, 1, 318, 1, 1, 4, 4, 1, 0};
constexpr std::uint32_t powernet_state[] = {1, 3, 6, 1, 4, 1, 318, 1, 1, 4, 4, 2, 1, 3};

class sentry3_driver final : public power_strip_impl<sentry3_driver> {
public:
    static constexpr auto version = krx::snmp::target::snmp_version::v2c;
    using power_strip_impl::power_strip_impl;

    static std::int32_t decode(std::int32_t value) {
        switch (value) {
        case 0:
        case 2:
        case 4:
        case 6:
        case 11:
            return 0;
        case 1:
        case 3:
        case 5:
        case 7:
        case 10:
            return 1;
        default:
            return -1;
        }
    }
    oid state_oid(std::int32_t port) const {
        return join(sentry_state, {1, 1, static_cast<std::uint32_t>(port) + 1});
    }
    oid switch_oid(std::int32_t port) const {
        return join(sentry_control, {1, 1, static_cast<std::uint32_t>(port) + 1});
    }

    std::int32_t do_refresh() {
        resize(get_integer(name_of(sentry_count)));
        if (m_states.empty())
            return 0;
        krx::snmp::response reply = module_session().get_bulk(m_target, 0, static_cast<int>(m_states.size()),
                                                              {binding::null_value(name_of(sentry_state))});
        if (reply.status != krx::snmp::status::success)
            throw snmp_error(reply.status);
        for (std::size_t i = 0; i < reply.bindings.size() && i < m_states.size(); ++i) {
            std::int32_t value = -1;
            m_states[i] = integer_of(reply.bindings[i], value) ? decode(value) : -1;
        }
        return static_cast<std::int32_t>(m_states.size());
    }
};

class powernet_driver final : public power_strip_impl<powernet_driver> {
public:
    static constexpr auto version = krx::snmp::target::snmp_version::v1;
    using power_strip_impl::power_strip_impl;

    static std::int32_t decode(std::int32_t value) {
        switch (value) {
        case 1:
        case 5:
            return 1;
        case 2:
        case 6:
            return 0;
        default:
            return -1;
        }
    }
    oid state_oid(std::int32_t port) const {
        return join(powernet_state, {static_cast<std::uint32_t>(port) + 1});
    }
    oid switch_oid(std::int32_t port) const { return state_oid(port); }

    std::int32_t do_refresh() {
        resize(get_integer(name_of(powernet_count)));
        for (std::size_t i = 0; i < m_states.size(); ++i)
            m_states[i] = decode(get_integer(state_oid(static_cast<std::int32_t>(i))));
        return static_cast<std::int32_t>(m_states.size());
    }
};

} // namespace

std::shared_ptr<power_strip> make_power_strip(std::int32_t type, const strip_target& target) {
    strip_target to = target;
    to.port = agent_port.load();
    switch (type) {
    case 1:
        return std::make_shared<sentry3_driver>(to);
    case 2:
        return std::make_shared<powernet_driver>(to);
    default:
        return nullptr;
    }
}

void set_strip_agent_port(std::uint16_t port) {
    agent_port.store(port);
}

} // namespace sparehold
