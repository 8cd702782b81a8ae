#include <xolm/core/node.h>

#include <xolm/core/alarm_bits.h>
#include <xolm/core/enumerations.h>
#include <xolm/core/error.h>
#include <xolm/core/global_event.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/unit_records.h>
#include <xolm/core/unit_report.h>

#include <foundation/io/errors.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <variant>
#include <vector>

namespace tarnwick::node {

namespace {

// status_changed to the sinks of one device.
struct device_status_changed : sink_event<device_status_changed, device::event_sink> {
    device_status_changed(const device::object& device, std::int32_t device_status)
        : sink_event(device.device_sinks()), status(device_status) {}
    void deliver(device::event_sink& sink) { sink.status_changed(status); }
    std::int32_t status;
};

std::uint8_t* record_bytes(device::object& device) noexcept {
    device::status_record* record = device.record();
    if (!record)
        return nullptr;
    return std::visit([](auto& typed) -> std::uint8_t* { return typed.bytes; }, *record);
}

std::int32_t set_bits(std::uint16_t word) noexcept {
    return std::popcount(word);
}

std::uint16_t word_at(std::span<const std::uint8_t> data, std::size_t offset) noexcept {
    return static_cast<std::uint16_t>(data[offset] | data[offset + 1] << 8);
}

constexpr std::uint8_t alarm_state_with_extra_alarm = 1;

std::uint32_t big_endian32(const std::uint8_t* bytes) noexcept {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The settings' initial values, while no manager is installed.
struct default_manager : manager {};

// Fills the devices of a node by index from 1 for the alarm mapping.
std::size_t alarm_devices(device_list& devices, std::size_t words, std::array<alarm_device, 8>& out) {
    std::size_t count = 0;
    for (std::size_t index = 1; index < words && count < out.size(); ++index) {
        device::object* device = devices.find(static_cast<std::uint32_t>(index));
        auto* demodulator = dynamic_cast<device::modem::demodulator::object*>(device);
        out[count++] = {device ? device->device_type() : std::uint8_t{0},
                        device ? record_bytes(*device) : nullptr, demodulator && demodulator->mask_hold != 0};
    }
    return count;
}

} // namespace

object* object::create(node_key key, std::uint8_t network_id) {
    if (!parameters::unit_record_layout(static_cast<char>(key.type)))
        throw _error(_error::bad_nk_type);
    ensure_absent(key);
    object* node = new object(key, network_id);
    node->add_ref();
    return node;
}

object::object(node_key key, std::uint8_t network_id) : global_list(this, key), member(network_id) {
    m_unit_record = parameters::make_unit_record(static_cast<char>(key.type));
    m_unit_record_size = parameters::unit_record_layout(static_cast<char>(key.type))->size;
    // Joined before it is announced, so a node that fails here was never added.
    transponder::object::attach_node(transponder::object::get(network_id), this);
    device_list::create_devices(*this);
    // Without receivers the event would reach nobody; a module's load makes every node before any.
    if (!detail::receivers().empty())
        fire<global_node_added>(key, network_id);
}

object::~object() = default;

// The last reference of a node released on the timer thread, dropped on the pool under the model lock. A
// reference the pool refuses is kept: the node stays, which is safer than destroying it unlocked.
struct object::deferred_release final : event {
    explicit deferred_release(object* released) noexcept : node(released) {}
    void run() override {
        model_guard lock;
        node->drop_reference();
    }
    object* node;
};

void object::last_release() noexcept {
    if (timer::on_timer_thread()) {
        queue(std::make_unique<deferred_release>(this));
        return;
    }
    model_guard lock;
    drop_reference();
}

void object::withdraw(bool delete_registry_key) {
    m_withdrawn = true;
    for (std::uint32_t id :
         {timer_id::save, timer_id::report_timeout, timer_id::heartbeat_timeout, timer_id::home_state})
        timer::stop(id, this);
    m_devices.detach_all();
    std::uint8_t left = 0;
    if (transponder::object* held = held_transponder()) {
        left = network_id();
        transponder::object::detach_node(held, this);
    }
    if (delete_registry_key)
        delete_key();
    fire<global_node_removed>(key(), left);
    release();
}

void object::remove() {
    withdraw(true);
}

void object::discard() {
    withdraw(false);
}

void object::device_added(std::uint8_t device_type, std::uint32_t device_number) {
    // Without sinks the event would reach nobody; a node's load adds every device before any sink.
    if (m_sinks.sinks().empty())
        return;
    fire<node::device_added>(m_sinks, device_type, device_number);
}

void object::schedule_save() {
    timer::start(this, timer_id::save, false, save_delay_ms);
}

void object::drop_scheduled_save() noexcept {
    timer::stop(timer_id::save, this);
}

void object::set_name(std::u16string_view name) {
    if (name.size() > max_name_length)
        throw io::overflow(static_cast<std::uint32_t>(name.size()),
                           static_cast<std::uint32_t>(max_name_length));
    if (name == m_name)
        return;
    m_name = name;
    schedule_save();
}

void object::set_subnet_mask(std::uint32_t mask) {
    if (mask == m_subnet_mask)
        return;
    m_subnet_mask = mask;
    schedule_save();
    fire<global_node_subnet_changed>(key());
}

// The setters of plain stored values.
#define KRX_XOLM_NODE_SETTER(setter, type, member)                                                           \
    void object::setter(type value) {                                                                        \
        if (value == member)                                                                                 \
            return;                                                                                          \
        member = value;                                                                                      \
        schedule_save();                                                                                     \
    }
KRX_XOLM_NODE_SETTER(set_version, const version_record&, m_version)
KRX_XOLM_NODE_SETTER(set_unlock_alarm_mask, bool, m_unlock_alarm_mask)
KRX_XOLM_NODE_SETTER(set_front_panel_lockout, bool, m_front_panel_lockout)
KRX_XOLM_NODE_SETTER(set_auto_home_state_timeout, std::uint32_t, m_auto_home_state_timeout)
KRX_XOLM_NODE_SETTER(set_heartbeat_enabled, bool, m_heartbeat.HeartbeatEnabled)
#undef KRX_XOLM_NODE_SETTER

void object::set_flow_id(std::uint32_t flow_id) {
    if (flow_id == this->flow_id())
        return;
    member::set_flow_id(flow_id);
    schedule_save();
}

void object::choose_flow_id() {
    std::uint32_t chosen = 0;
    const transponder::object* t = held_transponder();
    if (is_qx_family(key().type) && t && t->mode() == 1) {
        chosen = flow_id();
        if (chosen == 0) {
            // The smallest id from 1 that no other member holds; one of 1..members+1 is free.
            std::vector<bool> taken(t->nodes().size() + 2, false);
            for (const member* other : t->nodes()) {
                if (other != this && other->flow_id() < taken.size())
                    taken[other->flow_id()] = true;
            }
            chosen = 1;
            while (taken[chosen])
                ++chosen;
        }
    }
    set_flow_id(chosen);
}

void object::assign_flow_id() {
    choose_flow_id();
}

void object::set_version_text(std::string_view text) {
    version_record version = m_version;
    version.text.fill(0);
    std::memcpy(version.text.data(), text.data(), std::min(text.size(), version.text.size() - 1));
    set_version(version);
}

std::int32_t object::heartbeat_summary() const noexcept {
    if (!m_heartbeat.HeartbeatEnabled)
        return 0;
    return !m_heartbeat.heartbeat_alive || m_heartbeat.heartbeat_faulted ? 1 : 2;
}

std::int32_t object::total_alarm_count() const noexcept {
    std::int32_t total = m_unit_alarm_count;
    for (const device::object* device : m_devices.items())
        total += device->alarm_count;
    return total;
}

std::int32_t object::status() const noexcept {
    return m_online ? total_alarm_count() : -1;
}

void object::fire_poll_completed() {
    m_polled = true;
    m_poll_failed = false;
    fire<poll_completed>(m_sinks, std::uint8_t{1});
}

void object::fire_poll_failed() {
    m_poll_failed = true;
    fire<poll_completed>(m_sinks, std::uint8_t{0});
}

void object::fire_poll_terminated() {
    fire<poll_terminated>(m_sinks);
}

void object::start_report_timeout() {
    timer::start(this, timer_id::report_timeout, false, start_report_timeout_ms);
}

void object::start_timers() {
    start_report_timeout();
}

void object::stop_timers() {
    timer::timer_name names[2];
    timer::stop_many(std::span(names, stop_timer_names(names)));
}

std::size_t object::stop_timer_names(std::span<timer::timer_name, 2> names) noexcept {
    std::size_t count = 0;
    if (m_heartbeat.HeartbeatEnabled)
        names[count++] = {this, timer_id::heartbeat_timeout};
    names[count++] = {this, timer_id::report_timeout};
    return count;
}

namespace {

// The timers of a pass over every node, kept from pass to pass under the model lock: a pass allocates
// nothing once the list has grown to the nodes' count, but for a list handed to the timer thread.
std::vector<timer::timer_name>& pass_names() noexcept {
    static std::vector<timer::timer_name>& names = *new std::vector<timer::timer_name>;
    names.clear();
    return names;
}

// Under the model lock.
bool g_timers_held = false;

} // namespace

bool timers_held() noexcept {
    return g_timers_held;
}

// A stop without the room for its batch goes node by node, as a stop never fails.
void start_all_timers() {
    g_timers_held = false;
    std::vector<timer::timer_name>& names = pass_names();
    names.reserve(object::count());
    object::for_each_in_place([&](object* node) { names.push_back({node, timer_id::report_timeout}); });
    timer::start_many(std::move(names), false, start_report_timeout_ms);
}

void stop_all_timers() {
    g_timers_held = true;
    std::vector<timer::timer_name>& names = pass_names();
    try {
        names.reserve(2 * object::count());
    } catch (const std::bad_alloc&) {
        object::for_each([](object* node) { node->stop_timers(); });
        return;
    }
    // Each node writes its names in place, at most two: room for all of them, cut to those written.
    names.resize(2 * object::count());
    std::size_t used = 0;
    object::for_each_in_place([&](object* node) {
        used += node->stop_timer_names(std::span<timer::timer_name, 2>(names.data() + used, 2));
    });
    names.resize(used);
    timer::stop_many(std::move(names));
}

void object::apply_unit_status(const void* record, std::size_t size) {
    model_guard lock;
    std::uint8_t change[change_record::buffer_size];
    const std::size_t length = change_record::apply_unit_status(
        unit_type(), parameters::record_bytes(*m_unit_record), record, size, change);
    // Delivered here, under the caller's lock, not queued: the sinks log the record with the node's name
    // and the calling client of this moment.
    if (length > 0)
        unit_status_changed(m_sinks, change, length).run();
}

void object::on_timer(std::uint32_t id) {
    model_guard lock;
    if (m_withdrawn)
        return;
    switch (id) {
    case timer_id::save:
        save();
        break;
    case timer_id::report_timeout:
        on_report_timeout();
        break;
    case timer_id::heartbeat_timeout:
        on_heartbeat_timeout();
        break;
    case timer_id::home_state:
        fire<reset_upstream>(m_sinks, std::uint8_t{1});
        break;
    default:
        break;
    }
}

void object::on_report_timeout() {
    const snapshot before = take_snapshot();
    m_online = false;
    compare(before);
}

void object::queue_heartbeat_event(heartbeat_event event) {
    switch (event) {
    case heartbeat_event::restored:
        fire<global_node_heartbeat_restored>(key());
        break;
    case heartbeat_event::lost:
        fire<global_node_heartbeat_lost>(key());
        break;
    case heartbeat_event::faulted:
        fire<global_node_heartbeat_faulted>(key());
        break;
    case heartbeat_event::ok:
        fire<global_node_heartbeat_ok>(key());
        break;
    }
}

void object::on_heartbeat_timeout() {
    m_heartbeat.on_timeout([this](heartbeat_event event) { queue_heartbeat_event(event); });
}

void object::handle_heartbeat(std::span<const std::uint8_t> report) {
    model_guard lock;
    const manager* installed = current_manager();
    const default_manager defaults;
    const manager& settings = installed ? *installed : defaults;
    if (m_heartbeat.on_report(report, settings.heartbeat_debounce(),
                              [this](heartbeat_event event) { queue_heartbeat_event(event); }) &&
        !timers_held())
        timer::start(this, timer_id::heartbeat_timeout, false, settings.heartbeat_timeout());
}

alarm_state_changed::mask object::alarm_mask(std::uint32_t& bytes) {
    alarm_state_changed::mask mask{};
    std::array<alarm_device, 8> devices;
    const std::size_t words = alarm_bytes_of(key().type) / 2;
    const std::size_t count = alarm_devices(m_devices, words, devices);
    const auto result = alarm_bits(key().type, parameters::record_bytes(*m_unit_record),
                                   std::span(devices.data(), count), nullptr, mask.data());
    bytes = result ? static_cast<std::uint32_t>(result->alarm_bytes) : 0;
    return mask;
}

object::snapshot object::take_snapshot() {
    snapshot s{};
    s.online = m_online;
    s.total = total_alarm_count();
    for (const device::object* device : m_devices.items()) {
        if (s.devices == s.device_counts.size())
            break;
        s.device_counts[s.devices++] = device->alarm_count;
    }
    s.alarm_state = m_alarm_state;
    std::uint32_t bytes = 0;
    s.alarm_mask = alarm_mask(bytes);
    return s;
}

void object::compare(const snapshot& before) {
    std::uint32_t bytes = 0;
    const alarm_state_changed::mask mask = alarm_mask(bytes);
    if (before.alarm_state != m_alarm_state ||
        !std::equal(mask.begin(), mask.begin() + bytes, before.alarm_mask.begin()))
        fire<alarm_state_changed>(m_sinks, before.alarm_state, m_alarm_state, before.alarm_mask, mask, bytes);

    const std::int32_t total = total_alarm_count();
    const auto& devices = m_devices.items();
    if (before.online != m_online) {
        if (m_online)
            timer::stop(timer_id::home_state, this);
        else if (m_auto_home_state_timeout != 0)
            timer::add(timer_id::home_state, this, m_auto_home_state_timeout * 1000, false);
        fire<status_changed>(m_sinks, m_online ? total : -1);
        for (const device::object* device : devices)
            fire<device_status_changed>(*device, m_online ? device->alarm_count : -1);
    } else if (m_online) {
        if (total != before.total)
            fire<status_changed>(m_sinks, total);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (i >= before.devices || devices[i]->alarm_count != before.device_counts[i])
                fire<device_status_changed>(*devices[i], devices[i]->alarm_count);
        }
    }
}

void object::apply_report(std::span<const std::uint8_t> payload) {
    model_guard lock;
    const std::optional<unit_report> report = unit_report::read(payload);
    if (!report)
        return;
    if (!timers_held())
        timer::start(this, timer_id::report_timeout, false, report_timeout_ms);
    set_network(report->network_id());
    const snapshot before = take_snapshot();
    const bool was_online = m_online;
    m_online = true;
    m_alarm_state = report->alarm_state();

    if (report->unit_item()) {
        const std::span<const std::uint8_t> alarms = report->alarm_data();
        std::array<alarm_device, 8> devices;
        const std::size_t count = alarm_devices(m_devices, alarms.size() / 2, devices);
        alarm_bits(key().type, parameters::record_bytes(*m_unit_record), std::span(devices.data(), count),
                   alarms.data(), nullptr);
        m_unit_alarm_count = set_bits(word_at(alarms, 0));
        for (std::size_t index = 1; index < alarms.size() / 2; ++index) {
            device::object* device = m_devices.find(static_cast<std::uint32_t>(index));
            if (!device)
                continue;
            device->alarm_count = set_bits(word_at(alarms, 2 * index));
            if (const auto item = report->first_item(static_cast<std::uint8_t>(index)))
                device->apply_summary(item->bytes.data(), item->bytes.size());
        }
    } else {
        m_unit_alarm_count = report->unit_alarm_count();
        report->for_each_item([&](const report_item& item) {
            if (item.kind == 0 || item.kind == 0xFF || item.index == 0 || item.index == 0xFF)
                return;
            device::object* device = m_devices.find(item.index);
            if (!device)
                return;
            device->alarm_count = item.value;
            device->apply_summary(item.bytes.data(), item.bytes.size());
        });
    }
    if (m_alarm_state == alarm_state_with_extra_alarm)
        ++m_unit_alarm_count;
    assign_flow_id();

    compare(before);
    if (m_online != was_online) {
        if (manager* installed = current_manager())
            installed->read_configuration(key(), false, true, false);
    }
}

status_snapshot::status_snapshot(object& node) : m_node(&node), m_before(node.take_snapshot()) {
    m_node->add_ref();
}

status_snapshot::status_snapshot(node_key key) : m_node(nullptr), m_before{} {
    model_guard lock;
    m_node = object::get(key);
    m_before = m_node->take_snapshot();
    m_node->add_ref();
}

status_snapshot::~status_snapshot() {
    model_guard lock;
    m_node->release();
}

void status_snapshot::compare() {
    model_guard lock;
    m_node->compare(m_before);
}

bool object::apply_identity(const identity_items& items) {
    model_guard lock;
    constexpr std::size_t address_item_size = 8;
    constexpr std::size_t network_item_size = 2;
    if (items.address.size() < address_item_size || items.network.size() < network_item_size ||
        (!items.home_state.empty() && items.home_state.size() < home_state_received::size))
        return false;
    set_subnet_mask(big_endian32(items.address.data() + 4));
    set_network(items.network[1]);
    assign_flow_id();
    manager* installed = current_manager();
    if (!installed)
        return false;
    if (!items.home_state.empty() && !m_sinks.sinks().empty()) {
        if (!installed->read_configuration(key(), true, true, true))
            return false;
        fire<home_state_received>(m_sinks, items.home_state.data());
        return true;
    }
    return installed->read_configuration(key(), true, true, false);
}

bool object::apply_announcement(std::span<const std::uint8_t> announcement) {
    model_guard lock;
    constexpr std::size_t fixed_size = 11;
    if (announcement.size() < fixed_size || announcement.size() != fixed_size + 2 * announcement[10])
        return false;
    set_subnet_mask(big_endian32(announcement.data() + 4));
    set_network(announcement[9]);
    assign_flow_id();
    manager* installed = current_manager();
    return installed && installed->read_configuration(key(), true, true, false);
}

void object::read_unit_status(void* record, std::size_t size) {
    const parameters::record_layout* layout = parameters::unit_record_layout(unit_type());
    if (!layout)
        throw _error(_error::bad_nk_type);
    parameters::transfer_by_path(*layout, u"", parameters::record_bytes(*m_unit_record), record, size, true);
}

} // namespace tarnwick::node
