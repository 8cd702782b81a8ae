// tarnwick::node::object: one modem unit of the network as the equipment server knows it. It holds what
// is stored about the unit (name, subnet mask, routes, QoS rules, flow id, version record, option flags),
// what the unit reports at run time (online state, alarm counts and state, heartbeat state, its unit
// status record) and its devices. Every member is used under the model lock. A change of stored data arms
// the save timer (1000 ms, re-armed by each change, so a burst saves once); the report time-out takes the
// node offline; the home-state time-out asks the sinks to reset the unit's upstream.
#pragma once

#include <xolm/core/component_slot.h>
#include <xolm/core/device_host.h>
#include <xolm/core/device_list.h>
#include <xolm/core/global_list.h>
#include <xolm/core/heartbeat.h>
#include <xolm/core/node_key.h>
#include <xolm/core/node_sink.h>
#include <xolm/core/qos_rule.h>
#include <xolm/core/referenced.h>
#include <xolm/core/route.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>
#include <xolm/core/unit_records.h>

#include <modulekit/key_tree.h>
#include <win/objidl.h>
#include <win/registry.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::node {

// The identity and version data of the unit, stored and backed up as it is.
struct version_record {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::array<std::uint8_t, 16> text{};

    friend bool operator==(const version_record&, const version_record&) = default;
};
static_assert(sizeof(version_record) == 24);

// The node's timers.
namespace timer_id {
inline constexpr std::uint32_t save = 0;
inline constexpr std::uint32_t report_timeout = 1;
inline constexpr std::uint32_t heartbeat_timeout = 2;
inline constexpr std::uint32_t home_state = 3;
} // namespace timer_id

inline constexpr std::uint32_t save_delay_ms = 1000;
inline constexpr std::uint32_t report_timeout_ms = 180000;
inline constexpr std::uint32_t start_report_timeout_ms = 70000;
// The longest name the registry store gives back.
inline constexpr std::size_t max_name_length = 259;

class object final : public referenced_impl<timer::callback>,
                     public global_list<object, traits>,
                     public member,
                     public device_host,
                     public component_slot {
public:
    // A new node with its devices, registered and attached to the transponder of the network id, with one
    // reference for the caller; global_node_added is queued. already_exists_error when a node has the key;
    // _error::bad_nk_type for a unit type without a node class; the transponder list's
    // not_found_error when no transponder has the id. Nothing is registered or announced on a failure.
    static object* create(node_key key, std::uint8_t network_id);

    // Ends the node's life in the model: stops its timers, detaches its devices, leaves its transponder,
    // deletes its registry key, queues global_node_removed and releases the caller's reference.
    void remove() override;
    // As remove, but the registry key stays: a node that did not load is withdrawn from the model.
    void discard();

    void on_timer(std::uint32_t id) override;
    node_key key() const noexcept override { return global_list::key(); }

    // device_host
    char unit_type() const override { return static_cast<char>(key().type); }
    std::uint32_t address() const override { return key().address; }
    bool online() const override { return m_online; }
    device_list& devices() override { return m_devices; }
    void device_added(std::uint8_t device_type, std::uint32_t device_number) override;

    node_sinks& sinks() noexcept { return m_sinks; }

    // Stored data: each setter stores a value that differs and arms the save timer.
    const std::u16string& name() const noexcept { return m_name; }
    // io::overflow for a name longer than the store gives back; nothing is changed then.
    void set_name(std::u16string_view name);
    std::uint32_t subnet_mask() const noexcept { return m_subnet_mask; }
    // Also queues global_node_subnet_changed.
    void set_subnet_mask(std::uint32_t mask);
    void set_flow_id(std::uint32_t flow_id);
    // Keeps a non-zero flow id of a QX-family node on a transponder of mode 1 (the "M&C" mode), else
    // takes the smallest that no node of the transponder holds; any other node gets 0.
    void assign_flow_id();
    const version_record& version() const noexcept { return m_version; }
    void set_version(const version_record& version);
    // At most 16 characters; the last byte is always 0.
    void set_version_text(std::string_view text);
    bool unlock_alarm_mask() const noexcept { return m_unlock_alarm_mask; }
    void set_unlock_alarm_mask(bool value);
    bool front_panel_lockout() const noexcept { return m_front_panel_lockout; }
    void set_front_panel_lockout(bool value);
    std::uint32_t auto_home_state_timeout() const noexcept { return m_auto_home_state_timeout; }
    void set_auto_home_state_timeout(std::uint32_t seconds);
    bool qos_management() const noexcept { return m_qos_management; }
    // When it becomes set on an online node, the unit gets every enabled rule in place of its own.
    void set_qos_management(bool value);
    bool heartbeat_enabled() const noexcept { return m_heartbeat.HeartbeatEnabled; }
    void set_heartbeat_enabled(bool value);
    const std::vector<route>& routes() const noexcept { return m_routes; }
    const std::vector<qos_rule>& qos_rules() const noexcept { return m_qos_rules; }
    // The route and QoS rule lists. Every change arms the save; an online unit is sent the difference on
    // a work item of its own, best effort. While QoS management is on, the rules follow the enabled routes
    // after every route change (a rule is enabled while its destination range overlaps one), and the unit
    // is sent the rules that flipped.
    //
    // Replaces the routes; sends the removed and the new or changed ones. Building errors are dropped.
    void set_routes(std::vector<route> routes);
    // Re-enables the stored route of each given network and mask (keeping its other fields) or appends a
    // given enabled route; sends what it re-enabled or appended when send is set.
    void add_routes(std::span<const route> routes, bool send);
    // Disables the enabled stored route of each given network and mask; sends the given routes that
    // matched when send is set. For both: the model change stays and is saved when the command cannot be
    // built, and the error (mcm::buffer_overflow when it does not fit) goes to the caller.
    void remove_routes(std::span<const route> routes, bool send);
    // Copies each given route onto the stored route of its network and mask; sends and saves nothing.
    void update_route_flags(std::span<const route> routes);
    // Replaces the rules, their Enabled set from the routes first; sends the removed and the new or
    // changed ones when QoS management is on.
    void set_qos_rules(std::vector<qos_rule> rules);
    // The lists as a restore gives them back: stored as they are, no rule's Enabled changed, nothing sent;
    // the save is armed.
    void restore_routes(std::vector<route> routes);
    void restore_qos_rules(std::vector<qos_rule> rules);

    // The unit answered an exchange: online until the report time-out says otherwise. Queues nothing; a
    // status_snapshot taken before tells the sinks.
    void mark_online() noexcept { m_online = true; }
    // Out of contact until the unit answers again; as mark_online, a status_snapshot tells the sinks.
    void mark_offline() noexcept { m_online = false; }
    // The unit refused the auto-home-state time-out: 0 in memory, the store keeps its value until the next
    // save.
    void clear_auto_home_state_timeout() noexcept { m_auto_home_state_timeout = 0; }

    // Run-time state.
    std::int32_t unit_alarm_count() const noexcept { return m_unit_alarm_count; }
    std::uint8_t alarm_state() const noexcept { return m_alarm_state; }
    bool polled() const noexcept { return m_polled; }
    const heartbeat_state& heartbeat() const noexcept { return m_heartbeat; }
    // 0 without supervision, 1 when not alive or faulted, else 2.
    std::int32_t heartbeat_summary() const noexcept;
    // -1 while offline, else the unit's alarm count plus every device's.
    std::int32_t status() const noexcept;
    std::int32_t total_alarm_count() const noexcept;
    // The unit status record as it stands.
    std::span<const std::uint8_t> unit_record() const noexcept {
        return {parameters::record_bytes(*m_unit_record), m_unit_record_size};
    }

    // Sets polled, clears the last poll's failure and queues poll_completed with 1.
    void fire_poll_completed();
    // The last poll failed: marks it and queues poll_completed with 0.
    void fire_poll_failed();
    bool last_poll_failed() const noexcept { return m_poll_failed; }
    void clear_poll_failed() noexcept { m_poll_failed = false; }
    // The poll subscription ran out: queues poll_terminated.
    void fire_poll_terminated();
    // A unit status report ('?'), from the byte after the letter. A report that does not fit its datagram is
    // dropped whole and changes nothing.
    void apply_report(std::span<const std::uint8_t> report);
    // A heartbeat report ('G'), from the byte after the letter: re-arms the heartbeat time-out, judges the
    // report and queues the global heartbeat events of what changed. A malformed report changes nothing.
    void handle_heartbeat(std::span<const std::uint8_t> report);
    // The items of an identity datagram ('I'): the address item (address, then subnet mask, big-endian),
    // the network item (16-bit big-endian network id, its low byte used) and the home-state item (33 bytes),
    // empty when the datagram had none. Sets the subnet mask and the network, assigns the flow id and asks
    // the manager for a configuration read; with a home state and a sink, a held read whose start queues
    // home_state_received. The answer is the manager's (or the queueing's). Items too short for what is
    // read change nothing and answer false.
    struct identity_items {
        std::span<const std::uint8_t> address;
        std::span<const std::uint8_t> network;
        std::span<const std::uint8_t> home_state;
    };
    bool apply_identity(const identity_items& items);
    // An announcement ('E') from the byte after the letter: subnet mask from bytes 4-7, network from byte
    // 9, then as an identity without home state. Only a datagram of 11 + 2 x byte 10 bytes is taken.
    bool apply_announcement(std::span<const std::uint8_t> announcement);
    // Copies the present fields of the unit status record into the caller's record of that size.
    void read_unit_status(void* record, std::size_t size);

    // Arms the report time-out as the manager's start does.
    void start_report_timeout();
    // The manager's start: arms the report time-out. Its stop: stops the heartbeat time-out of a node
    // with heartbeat supervision, then the report time-out.
    void start_timers();
    void stop_timers();
    // The timers stop_timers stops, in its order, into the room given; their count.
    std::size_t stop_timer_names(std::span<timer::timer_name, 2> names) noexcept;

    // A unit status record received from the unit: merges it into the node's and, when a compared field
    // changed, calls the sinks' unit_status_changed with the change record before it returns. The change
    // record's errors (unknown unit type, wrong size) pass out and leave the record unchanged.
    void apply_unit_status(const void* record, std::size_t size);

    // The registry store: Nodes\<node key> under the module key.
    void save();
    // Drops the save that a change scheduled: the node's state has just been stored by the caller.
    void drop_scheduled_save() noexcept;
    // Reads the node's values from its open key (the node exists already); true when the key holds
    // exactly what save writes. The form in its key is unknown after it. Otherwise the values of the key
    // and of its device keys that save does not write, and its sub-keys that are no part of the node (but
    // a device's key spelled otherwise), are set aside, each traced once: save writes them back.
    bool load(HKEY node_key);
    void delete_key();

    // Every value save writes, in one text: the node needs no save while it equals stored_form_in_key.
    std::u16string stored_form() const;
    // The form its key holds as last loaded or saved (empty when not known); set by the model's save
    // once its transaction has committed.
    const std::u16string& stored_form_in_key() const noexcept { return m_stored_form; }
    void set_stored_form_in_key(std::u16string form) noexcept { m_stored_form = std::move(form); }

private:
    friend class status_snapshot;
    struct deferred_release;

    object(node_key key, std::uint8_t network_id);
    ~object() override;

    // The destructor leaves the node list and the transponder: the last reference goes under the model
    // lock, and from the timer thread, which never takes it, on the thread pool.
    void last_release() noexcept override;
    void withdraw(bool delete_registry_key);
    void set_aside_unknown_parts(HKEY node) const;

    void schedule_save();
    // The QoS rules that flipped when they follow the routes; none while QoS management is off.
    std::vector<qos_rule*> follow_routes();
    void choose_flow_id() override;
    void save_later() override { schedule_save(); }
    void on_report_timeout();
    void on_heartbeat_timeout();
    void queue_heartbeat_event(heartbeat_event event);

    // What a change of online state or alarms is measured against.
    struct snapshot {
        bool online;
        std::int32_t total;
        std::array<std::int32_t, 8> device_counts;
        std::size_t devices;
        std::uint8_t alarm_state;
        alarm_state_changed::mask alarm_mask;
    };
    snapshot take_snapshot();
    void compare(const snapshot& before);
    alarm_state_changed::mask alarm_mask(std::uint32_t& bytes);

    node_sinks m_sinks;
    std::u16string m_name;
    std::uint32_t m_subnet_mask = 0;
    std::vector<route> m_routes;
    version_record m_version;
    device_list m_devices;
    bool m_unlock_alarm_mask = false;
    bool m_front_panel_lockout = false;
    std::uint32_t m_auto_home_state_timeout = 0;
    std::vector<qos_rule> m_qos_rules;
    bool m_qos_management = false;
    bool m_online = false;
    std::int32_t m_unit_alarm_count = 0;
    std::uint8_t m_alarm_state = 0;
    bool m_polled = false;
    bool m_poll_failed = false;
    heartbeat_state m_heartbeat;
    std::unique_ptr<parameters::unit_record> m_unit_record;
    std::size_t m_unit_record_size = 0;
    // Set by remove and discard: a timer tick already queued then does nothing.
    bool m_withdrawn = false;
    std::u16string m_stored_form;
};

// A node's online state, alarm counts, alarm state and alarm bits at one moment, with a reference on the
// node; compare queues the events of what changed since (status and alarm state to the node's sinks,
// status to each device's), as a report or a report time-out does. For the exchanges with the unit that
// change the node without a report.
class status_snapshot {
public:
    // Of a node the caller holds, under the model lock.
    explicit status_snapshot(object& node);
    // Of the node of the key, taking the model lock; the node list's not_found_error when there is none.
    explicit status_snapshot(node_key key);
    ~status_snapshot();
    status_snapshot(const status_snapshot&) = delete;
    status_snapshot& operator=(const status_snapshot&) = delete;

    // Takes the model lock.
    void compare();

private:
    object* m_node;
    object::snapshot m_before;
};

// Over every node in registry order, under the caller's model lock: the manager's start and stop steps,
// as start_timers and stop_timers of each node, in one batch of the timers (the report time-outs armed in
// that order at one time).
void start_all_timers();
void stop_all_timers();
// Under the model lock: true from a stop_all_timers to the next start_all_timers. A report handled in
// that while (one its thread took in before the stop ended it) re-arms no time-out, so that none fires
// on a stopped model.
bool timers_held() noexcept;

// Inside the caller's registry transaction, under the model lock: deletes every key under Nodes but those
// of nodes whose key holds them as they stand, then saves every other node. Gives the nodes written
// with their forms, for set_stored_form_in_key once the transaction has committed.
std::vector<std::pair<object*, std::u16string>> save_changed();

// Deletes every node key under Nodes, the kept ones too; Nodes itself stays.
void delete_all_keys();

// The keys under Nodes that did not load (a name that is no node key, a node that could not be made or
// did not load), each with its values and sub-keys as stored; under the model lock. load_all sets them
// aside, each traced once; save_changed writes them back and deletes none of them, but one whose name a
// node's key takes (a node made since at its key) goes. The model's backup carries them.
const krx::registry::named_key_trees& kept_keys() noexcept;
// Whether a node of the model is saved under the key name.
bool taken_by_node(const std::u16string& name);
// Adds keys that a restore read, before those kept already of their names; those a node's key takes are
// dropped.
void keep_restored_keys(krx::registry::named_key_trees keys);

// The parts of loaded node keys that their nodes do not write (object::load), under the model lock:
// whether a node of the model has any, and their part of the PEL manager's marked backup section (the
// form of kept_items: owner the node's key name, path the node key or its device key below it), read back
// after a restore's nodes: the stream's first, then those held that it names none of, each while its node
// is in the model.
bool keeps_unknown_parts();
void append_unknown_parts(std::vector<std::uint8_t>& bytes);
void restore_unknown_parts(ISequentialStream* stream);

// Creates and loads the node of every sub-key of Nodes, in key order, and gives them with their creation
// references. A sub-key that does not open ends the load with its error (the nodes made so far are given
// back through the error's way out: discarded). A key whose name is no node key, whose Transponder value is
// missing, whose node cannot be created or does not load is skipped, the node discarded, and the key set
// aside as stored (kept_keys).
std::vector<object*> load_all();

} // namespace tarnwick::node
