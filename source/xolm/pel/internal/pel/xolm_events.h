// What a node object does with its node's model events: the connection points of its three event
// interfaces, the device slots kept in step with the node's devices, the alarm count, the event-log records
// of status and alarm-state changes and of configuration changes, the status text, and the home-state
// change of a remote unit handed to the in-band subnet of its modulator.
//
// The node object derives from the three connection-point classes and from xolm_node_sink, which turns the
// model's node events into its COM events and records.
#pragma once

#include "queued_connection_point.h"

#include <xolm/core/node_sink.h>

#include <Bandwidth/bandwidth_shared.h>
#include <Network/network_shared.h>
#include <xolm/xolm.h>

#include <foundation/error.h>
#include <system/event_filter.h>
#include <krx/com/ptr.h>
#include <win/ocidl.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

// IAlarmStatusEvents: queued, each sink getting its events in order.
template <class T>
class IAlarmStatusEventsCP : public queued_connection_point<T, &IID_IAlarmStatusEvents> {
public:
    // AlarmCountChanged(the object, count).
    void fire_AlarmCountChanged(LONG count) {
        this->template post<IAlarmStatusEvents>(
            [source = krx::com::com_ptr<IUnknown>(static_cast<T*>(this)->GetUnknown()),
             count](IAlarmStatusEvents* sink) { return sink->AlarmCountChanged(source.get(), count); });
    }
};

// IXolmPropertyEvents and IXolmActivityEvents: queued like the alarm events, each sink getting its events
// in the order fired; a sink that is slow to answer holds up no firing thread (the model's events run on
// pool threads) and no other sink.
template <class T>
class CXolmPropertyEventsCP : public queued_connection_point<T, &IID_IXolmPropertyEvents> {
public:
    void fire_NameChanged(const std::u16string& name) {
        this->template post<IXolmPropertyEvents>([name](IXolmPropertyEvents* sink) {
            std::u16string copy = name;
            return sink->NameChanged(copy.data());
        });
    }
    void fire_DeviceCreated(IUnknown* device) {
        this->template post<IXolmPropertyEvents>(
            [device = krx::com::com_ptr<IUnknown>(device)](IXolmPropertyEvents* sink) {
                return sink->DeviceCreated(device.get());
            });
    }
    void fire_DeviceRemoved(IUnknown* device) {
        this->template post<IXolmPropertyEvents>(
            [device = krx::com::com_ptr<IUnknown>(device)](IXolmPropertyEvents* sink) {
                return sink->DeviceRemoved(device.get());
            });
    }
};

template <class T>
class CXolmActivityEventsCP : public queued_connection_point<T, &IID_IXolmActivityEvents> {
public:
    void fire_Polled(LONG succeeded) {
        this->template post<IXolmActivityEvents>(
            [succeeded](IXolmActivityEvents* sink) { return sink->Polled(succeeded); });
    }
    void fire_Connected() {
        this->template post<IXolmActivityEvents>([](IXolmActivityEvents* sink) { return sink->Connected(); });
    }
    void fire_Disconnected() {
        this->template post<IXolmActivityEvents>(
            [](IXolmActivityEvents* sink) { return sink->Disconnected(); });
    }
    void fire_AlarmStateChanged(BYTE state) {
        this->template post<IXolmActivityEvents>(
            [state](IXolmActivityEvents* sink) { return sink->AlarmStateChanged(state); });
    }
};

// Event kinds of the node's records.
inline constexpr GUID status_change_kind = KIND_StatusChanged;
inline constexpr GUID alarm_state_kind = KIND_AlarmStateChanged;
inline constexpr GUID status_text_kind = EVENTID_status_text;

// The node object's flags, read and written under its object lock with its alarm count (-1 out of contact,
// 0 no alarm, else the number of active alarms).
namespace node_flags {
inline constexpr std::uint8_t first_reset_upstream_pending = 0x01;
inline constexpr std::uint8_t first_status_report_pending = 0x02;
inline constexpr std::uint8_t polling_enabled = 0x04;
inline constexpr std::uint8_t initial = first_reset_upstream_pending | first_status_report_pending;
} // namespace node_flags

struct status_step {
    std::int32_t old_count;
    bool post_record;
};
// Stores the new count; the record is due when either count is negative, except for the zero counts that
// arrive before the first report that matters.
status_step apply_status(std::uint8_t& flags, std::int32_t& alarm_count, std::int32_t count) noexcept;

// Whether a reset-upstream request goes on to the in-band subnets; clears the first-pending flag.
bool take_reset_upstream(std::uint8_t& flags, std::uint8_t confirm) noexcept;

// Records of the node, posted to the event log with the node's moniker and name as source.
// Old and new alarm count, 32 bits each; no client SID.
void post_status_change(IUnknown* node, const WCHAR* name, std::int32_t old_count, std::int32_t new_count);
// Node type, old and new state, block length n, the old and the new block (n bytes each); no client SID.
// Throws io::overflow, posting nothing, when the record passes 1024 bytes.
void post_alarm_state(IUnknown* node, const WCHAR* name, std::uint8_t node_type, std::uint32_t old_state,
                      std::uint32_t new_state, const std::uint8_t* old_block, const std::uint8_t* new_block,
                      std::uint32_t block_length);
// The configuration-change record as the model built it, with the calling client's SID when there is one.
void post_configuration_change(IUnknown* node, const WCHAR* name, const std::uint8_t* record,
                               std::size_t size);

// A line of status text of a node, posted when the object goes: the 32-bit value 1, then the text in
// UTF-16 without terminator; no client SID. Holds 1020 characters; the rest is cut.
class status_text {
public:
    static constexpr std::size_t capacity = 1020;

    // node and name must outlive the object.
    status_text(IUnknown* node, const WCHAR* name) noexcept : m_node(node), m_name(name) {}
    ~status_text();
    status_text(const status_text&) = delete;
    status_text& operator=(const status_text&) = delete;

    status_text& operator<<(std::u16string_view text) noexcept;
    const std::u16string& text() const noexcept { return m_text; }

private:
    IUnknown* m_node;
    const WCHAR* m_name;
    std::u16string m_text;
};

// A copy of one device slot of a node object: the device object and its device type.
struct device_slot {
    krx::com::com_ptr<IUnknown> object;
    std::uint8_t device_type = 0;
};
inline constexpr std::size_t device_slot_count = 22;
using device_slots = std::array<device_slot, device_slot_count>;

bool is_legacy_modulator(std::uint8_t device_type) noexcept;
bool is_legacy_demodulator(std::uint8_t device_type) noexcept;

// The home-state change: the record the remote sent, the request its modulator's in-band subnet gets.
struct home_state {
    static constexpr std::size_t size = 33;

    std::uint32_t bit_rate;
    std::uint32_t intermediate_frequency;
    std::uint16_t power;
    bool enable;
    std::array<std::uint8_t, 3> extra;
    std::uint32_t hub_demodulator_address;
    std::uint32_t hub_modulator_address;

    // From the 33 bytes, big-endian.
    static home_state parse(const std::uint8_t* bytes) noexcept;
};

struct switch_request {
    std::int64_t frequency;
    std::uint32_t bit_rate;
    std::int16_t power;
    bool enable;
    // Device type of the remote modulator, then record bytes 11 to 13.
    std::array<std::uint8_t, 4> extra;
    krx::com::com_ptr<IUnknown> hub_demodulator;
    krx::com::com_ptr<IUnknown> hub_modulator;
};

// The sites of a remote modulator: its modem site and its in-band subnet.
class modulator_sites {
public:
    virtual ~modulator_sites() = default;
    // IfToTxRf of the modem site.
    virtual HRESULT if_to_tx_rf(std::int64_t intermediate, std::int64_t* tx_rf) = 0;
    // RequestSwitch on the in-band subnet.
    virtual HRESULT request_switch(IUnknown* remote_modulator, const switch_request& request) = 0;
    // RequestHome on the in-band subnet.
    virtual HRESULT request_home(IUnknown* modulator, std::uint8_t confirm) = 0;
};

// What the home-state change reaches of the node, the model and the device layer.
class home_state_context {
public:
    virtual ~home_state_context() = default;
    // The node's device slots as they are now (copied under the object lock).
    virtual device_slots own_devices() = 0;
    // The device slots of the node object of the node at that address; throws node_not_found_text when
    // the model has no such node.
    virtual device_slots devices_at(std::uint32_t address) = 0;
    // The sites of the modulator, or null when it has no modem site or sits in no in-band subnet.
    virtual std::unique_ptr<modulator_sites> sites_of(IUnknown* modulator) = 0;
    // The node's home-state step is done.
    virtual void finished() = 0;
};

namespace home_state_texts {
inline constexpr const WCHAR* failed = u"homestate change failed: ";
inline constexpr const WCHAR* no_remote_modulator = u"modulator not found on remote unit";
inline constexpr const WCHAR* no_hub_modulator = u"no hub modulator associated with unit";
inline constexpr const WCHAR* no_hub_demodulator = u"no hub demodulator associated with unit";
inline constexpr const WCHAR* node_not_found = u"A node with the specified ip address does not exist!";
inline constexpr const WCHAR* no_outbound_modulator = u"modulator not found on hub outbound unit";
inline constexpr const WCHAR* no_inbound_demodulator = u"demodulator not found on hub inbound unit";
} // namespace home_state_texts

// Asks the in-band subnet of every legacy modulator of the slots to bring it home. No lock may be held.
void request_home(const device_slots& slots, home_state_context& context, std::uint8_t confirm);

// Carries out the change; an error is written as a status text line of the node and leaves the step
// unfinished. No lock may be held.
void change_home_state(const std::uint8_t* record, home_state_context& context, IUnknown* node,
                       const WCHAR* name) noexcept;

// The node's sink as the model holds it: the model's references (and those of queued events) keep this
// link, not the node object, so the object still goes with its clients' last reference. Each event reaches
// the object, with a reference for the call, while the object lives.
class node_sink_link final : public tarnwick::node::event_sink {
public:
    // One reference, the owner's. target is the owner's sink, owner its identity.
    node_sink_link(tarnwick::node::event_sink& target, IUnknown* owner) noexcept
        : m_target(&target), m_owner(owner) {}

    void add_ref() noexcept override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept override {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // Runs the owner's count decrement under the link's lock; a count of 0 cuts the link, so that no event
    // takes a reference on an object that is going.
    template <class Release>
    ULONG release_owner(Release&& decrement) {
        std::lock_guard hold(m_lock);
        const ULONG count = decrement();
        if (count == 0)
            m_target = nullptr;
        return count;
    }

    void poll_completed(std::uint8_t value) override {
        forward([&](event_sink& s) { s.poll_completed(value); });
    }
    void poll_terminated() override {
        forward([](event_sink& s) { s.poll_terminated(); });
    }
    void device_added(std::uint8_t type, std::uint32_t number) override {
        forward([&](event_sink& s) { s.device_added(type, number); });
    }
    void device_removed(std::uint8_t type, std::uint32_t number) override {
        forward([&](event_sink& s) { s.device_removed(type, number); });
    }
    void reset_upstream(std::uint8_t value) override {
        forward([&](event_sink& s) { s.reset_upstream(value); });
    }
    void home_state_received(const std::uint8_t* record) override {
        forward([&](event_sink& s) { s.home_state_received(record); });
    }
    void status_changed(std::int32_t status) override {
        forward([&](event_sink& s) { s.status_changed(status); });
    }
    void alarm_state_changed(std::uint32_t before, std::uint32_t after, const std::uint8_t* mask_before,
                             const std::uint8_t* mask_after, std::uint32_t mask_bytes) override {
        forward([&](event_sink& s) {
            s.alarm_state_changed(before, after, mask_before, mask_after, mask_bytes);
        });
    }
    void unit_status_changed(const std::uint8_t* record, std::size_t length) override {
        forward([&](event_sink& s) { s.unit_status_changed(record, length); });
    }

private:
    ~node_sink_link() = default;

    template <class Call>
    void forward(Call&& call) {
        event_sink* target;
        {
            std::lock_guard hold(m_lock);
            if (!m_target)
                return;
            m_owner->AddRef();
            target = m_target;
        }
        const krx::com::com_ptr<IUnknown> owner = krx::com::com_ptr<IUnknown>::attach(m_owner);
        call(*target);
    }

    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    event_sink* m_target;
    IUnknown* m_owner;
};

// The node event sink of a node object T, its handlers run on thread-pool threads (unit_status_changed on
// the caller's, under its model lock). T is a CComObjectRootGlobalCS object with the three connection
// points above and these members:
//     std::uint8_t& event_flags();                 std::int32_t& event_alarm_count();
//     com_ptr<IUnknown> device(std::uint8_t address);       std::uint8_t device_type_at(std::uint8_t
//     address); void create_device(std::uint8_t address, std::uint8_t device_type);   (makes the slot's
//     object) com_ptr<IUnknown> take_device(std::uint8_t address);  (detaches, clears and gives the slot's
//     object)
//         all under T's object lock;
//     home_state_context& home_state_site();
//     std::u16string node_name();   std::uint8_t node_type();   (the node's, no lock held)
// The model's errors end a handler; the home-state change reports its own as status text.
template <class T>
class xolm_node_sink : public tarnwick::node::event_sink {
public:
    void poll_completed(std::uint8_t succeeded) override { self().fire_Polled(succeeded); }

    void poll_terminated() override {
        {
            typename T::ObjectLock lock(&self());
            self().event_flags() &= static_cast<std::uint8_t>(~node_flags::polling_enabled);
        }
        self().fire_Disconnected();
    }

    // A slot that holds a device of that type is left alone; else its object goes and a new one comes.
    void device_added(std::uint8_t device_type, std::uint32_t address) override {
        if (address >= device_slot_count)
            return;
        const auto slot = static_cast<std::uint8_t>(address);
        krx::com::com_ptr<IUnknown> removed;
        krx::com::com_ptr<IUnknown> created;
        try {
            typename T::ObjectLock lock(&self());
            if (self().device(slot) && self().device_type_at(slot) == device_type)
                return;
            removed = self().take_device(slot);
            self().create_device(slot, device_type);
            created = self().device(slot);
        } catch (...) {
            if (removed)
                self().fire_DeviceRemoved(removed.get());
            throw;
        }
        if (removed)
            self().fire_DeviceRemoved(removed.get());
        if (created)
            self().fire_DeviceCreated(created.get());
    }

    void device_removed(std::uint8_t device_type, std::uint32_t address) override {
        if (address >= device_slot_count)
            return;
        const auto slot = static_cast<std::uint8_t>(address);
        krx::com::com_ptr<IUnknown> removed;
        {
            typename T::ObjectLock lock(&self());
            if (!self().device(slot) || self().device_type_at(slot) != device_type)
                return;
            removed = self().take_device(slot);
        }
        if (removed)
            self().fire_DeviceRemoved(removed.get());
    }

    void reset_upstream(std::uint8_t confirm) override {
        device_slots slots;
        {
            typename T::ObjectLock lock(&self());
            if (!take_reset_upstream(self().event_flags(), confirm))
                return;
            for (std::uint8_t i = 0; i < device_slot_count; ++i)
                slots[i] = {self().device(i), self().device_type_at(i)};
        }
        request_home(slots, self().home_state_site(), confirm);
    }

    void home_state_received(const std::uint8_t* record) override {
        const std::u16string name = self().node_name();
        change_home_state(record, self().home_state_site(), self().GetUnknown(), name.c_str());
    }

    void status_changed(std::int32_t count) override {
        status_step step{};
        {
            typename T::ObjectLock lock(&self());
            step = apply_status(self().event_flags(), self().event_alarm_count(), count);
        }
        if (step.post_record) {
            const std::u16string name = self().node_name();
            post_status_change(self().GetUnknown(), name.c_str(), step.old_count, count);
        }
        self().fire_AlarmCountChanged(count);
    }

    void alarm_state_changed(std::uint32_t old_state, std::uint32_t new_state, const std::uint8_t* old_block,
                             const std::uint8_t* new_block, std::uint32_t block_length) override {
        self().fire_AlarmStateChanged(static_cast<BYTE>(new_state));
        const std::u16string name = self().node_name();
        post_alarm_state(self().GetUnknown(), name.c_str(), self().node_type(), old_state, new_state,
                         old_block, new_block, block_length);
    }

    void unit_status_changed(const std::uint8_t* record, std::size_t size) override {
        const std::u16string name = self().node_name();
        post_configuration_change(self().GetUnknown(), name.c_str(), record, size);
    }

private:
    T& self() noexcept { return static_cast<T&>(*this); }
};

} // namespace pel
