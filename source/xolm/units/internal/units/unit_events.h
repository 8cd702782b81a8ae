// The queued connection points of the unit and device objects: one class per outgoing interface, each
// firing operation packing one copy of its record that every delivery of the firing reads at the same
// address (strings copied, an allocator held with a reference), with the owner held until the last
// delivery. The alarm-status point is alarm_status_events: the snapshot and compare around a change.
#pragma once

#include <pel/queued_connection_point.h>
#include <pel/xolm_events.h>

#include <Bandwidth/bandwidth_shared.h>
#include <Network/network_shared.h>
#include <xolm/xolm.h>

#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <win/combaseapi.h>

#include <cstdint>
#include <memory>
#include <string>

namespace pel {

namespace event_payload {

// A record and the strings its pointers name, built once on the heap and never moved.
struct moka_data {
    explicit moka_data(const MOKA_DATA& from)
        : name(from.Name ? from.Name : u""), record{nullptr, from.NetworkId, from.IpAddress,
                                                    from.SubnetMask} {
        record.Name = name.data();
    }
    std::u16string name;
    MOKA_DATA record;
};

struct rt3180_data {
    explicit rt3180_data(const RT3180_DATA& from) : name(from.Name ? from.Name : u""), record(from) {
        record.Name = name.data();
    }
    std::u16string name;
    RT3180_DATA record;
};

struct modulator_data {
    explicit modulator_data(const RT3180_MOD_DATA& from) : name(from.Name ? from.Name : u""), record(from) {
        record.Name = name.data();
    }
    std::u16string name;
    RT3180_MOD_DATA record;
};

struct demodulator_data {
    explicit demodulator_data(const RT3180_DEMOD_DATA& from)
        : name(from.Name ? from.Name : u""), record(from) {
        record.Name = name.data();
    }
    std::u16string name;
    RT3180_DEMOD_DATA record;
};

// The modulator's and the demodulator's status records share their layout.
template <class Status>
struct modem_status {
    explicit modem_status(const Status& from)
        : unit_name(from.UnitName ? from.UnitName : u""), allocator(from.Allocator), record(from) {
        record.UnitName = unit_name.data();
        record.Allocator = allocator.get();
    }
    std::u16string unit_name;
    krx::com::com_ptr<IKrxAllocator> allocator;
    Status record;
};

} // namespace event_payload

// The owner as T's source interface I, held through its identity for the deliveries.
template <class I>
struct event_source {
    template <class T>
    explicit event_source(T* owner) : held(owner->GetUnknown()), face(static_cast<I*>(owner)) {}
    krx::com::com_ptr<IUnknown> held;
    I* face;
};

// IMokaEvents of a MOKA unit; the source is its IMoka.
template <class T>
class IMokaEventsCP : public queued_connection_point<T, &IID_IMokaEvents> {
public:
    void fire_OnDataChanged(const MOKA_DATA& data) {
        this->template post<IMokaEvents>(
            [source = event_source<IMoka>(static_cast<T*>(this)),
             payload = std::make_shared<event_payload::moka_data>(data)](IMokaEvents* sink) {
                return sink->OnDataChanged(source.face, &payload->record);
            });
    }
    void fire_OnStatusChanged(const MOKA_STATUS& status) {
        this->template post<IMokaEvents>(
            [source = event_source<IMoka>(static_cast<T*>(this)),
             payload = std::make_shared<MOKA_STATUS>(status)](IMokaEvents* sink) {
                return sink->OnStatusChanged(source.face, payload.get());
            });
    }
};

// IGpsEvents of a position source; the source is the MOKA unit's IMoka.
template <class T>
class IGpsEventsCP : public queued_connection_point<T, &IID_IGpsEvents> {
public:
    void fire_OnGpsData(const GPS_DATA& position) {
        this->template post<IGpsEvents>([source = event_source<IMoka>(static_cast<T*>(this)),
                                         payload = std::make_shared<GPS_DATA>(position)](IGpsEvents* sink) {
            return sink->OnGpsData(source.face, payload.get());
        });
    }
};

// IRT3180UnitEvents; the source is the unit's IRT3180Unit.
template <class T>
class IRT3180UnitEventsCP : public queued_connection_point<T, &IID_IRT3180UnitEvents> {
public:
    void fire_OnDataChanged(const RT3180_DATA& data) {
        this->template post<IRT3180UnitEvents>(
            [source = event_source<IRT3180Unit>(static_cast<T*>(this)),
             payload = std::make_shared<event_payload::rt3180_data>(data)](IRT3180UnitEvents* sink) {
                return sink->OnDataChanged(source.face, &payload->record);
            });
    }
    void fire_OnStatusChanged(const RT3180_STATUS& status) {
        this->template post<IRT3180UnitEvents>(
            [source = event_source<IRT3180Unit>(static_cast<T*>(this)),
             payload = std::make_shared<RT3180_STATUS>(status)](IRT3180UnitEvents* sink) {
                return sink->OnStatusChanged(source.face, payload.get());
            });
    }
};

// IRT3180ModulatorEvents; the source is the modulator's IRT3180Modulator.
template <class T>
class IRT3180ModulatorEventsCP : public queued_connection_point<T, &IID_IRT3180ModulatorEvents> {
public:
    void fire_OnDataChanged(const RT3180_MOD_DATA& data) {
        this->template post<IRT3180ModulatorEvents>(
            [source = event_source<IRT3180Modulator>(static_cast<T*>(this)),
             payload = std::make_shared<event_payload::modulator_data>(data)](IRT3180ModulatorEvents* sink) {
                return sink->OnDataChanged(source.face, &payload->record);
            });
    }
    void fire_OnStatusChanged(const RT3180_MOD_STATUS& status) {
        this->template post<IRT3180ModulatorEvents>(
            [source = event_source<IRT3180Modulator>(static_cast<T*>(this)),
             payload = std::make_shared<event_payload::modem_status<RT3180_MOD_STATUS>>(status)](
                IRT3180ModulatorEvents* sink) {
                return sink->OnStatusChanged(source.face, &payload->record);
            });
    }
};

// IRT3180DemodulatorEvents; the source is the demodulator's IRT3180Demodulator.
template <class T>
class IRT3180DemodulatorEventsCP : public queued_connection_point<T, &IID_IRT3180DemodulatorEvents> {
public:
    void fire_OnDataChanged(const RT3180_DEMOD_DATA& data) {
        this->template post<IRT3180DemodulatorEvents>(
            [source = event_source<IRT3180Demodulator>(static_cast<T*>(this)),
             payload =
                 std::make_shared<event_payload::demodulator_data>(data)](IRT3180DemodulatorEvents* sink) {
                return sink->OnDataChanged(source.face, &payload->record);
            });
    }
    void fire_OnStatusChanged(const RT3180_DEMOD_STATUS& status) {
        this->template post<IRT3180DemodulatorEvents>(
            [source = event_source<IRT3180Demodulator>(static_cast<T*>(this)),
             payload = std::make_shared<event_payload::modem_status<RT3180_DEMOD_STATUS>>(status)](
                IRT3180DemodulatorEvents* sink) {
                return sink->OnStatusChanged(source.face, &payload->record);
            });
    }
};

namespace event_payload {

// A modem state as the firing object's GetKwsModState or GetKwsDemodState gives it, zero-filled first; the
// event owns its Extra data.
template <class State>
struct kws_state {
    kws_state() = default;
    kws_state(const kws_state&) = delete;
    kws_state& operator=(const kws_state&) = delete;
    ~kws_state() { CoTaskMemFree(record.Extra.Data); }
    State record{};
};

} // namespace event_payload

// IKwsModulatorEvents of a modulator T, whose GetKwsModState fills the state in the event.
template <class T>
class IKwsModulatorEventsCP : public queued_connection_point<T, &IID_IKwsModulatorEvents> {
public:
    void fire_OnKwsModStateChanged() {
        auto payload = std::make_shared<event_payload::kws_state<KWS_MOD_STATE>>();
        com::check(static_cast<T*>(this)->GetKwsModState(&payload->record));
        this->template post<IKwsModulatorEvents>(
            [source = krx::com::com_ptr<IUnknown>(static_cast<T*>(this)->GetUnknown()),
             payload](IKwsModulatorEvents* sink) { return sink->OnKwsModStateChanged(&payload->record); });
    }
    void fire_OnKwsModDestroyed() {
        this->template post<IKwsModulatorEvents>(
            [source = krx::com::com_ptr<IUnknown>(static_cast<T*>(this)->GetUnknown())](
                IKwsModulatorEvents* sink) { return sink->OnKwsModDestroyed(); });
    }
};

// IKwsDemodulatorEvents of a demodulator T, whose GetKwsDemodState fills the state in the event.
template <class T>
class IKwsDemodulatorEventsCP : public queued_connection_point<T, &IID_IKwsDemodulatorEvents> {
public:
    void fire_OnKwsDemodStateChanged() {
        auto payload = std::make_shared<event_payload::kws_state<KWS_DEMOD_STATE>>();
        com::check(static_cast<T*>(this)->GetKwsDemodState(&payload->record));
        this->template post<IKwsDemodulatorEvents>(
            [source = krx::com::com_ptr<IUnknown>(static_cast<T*>(this)->GetUnknown()), payload](
                IKwsDemodulatorEvents* sink) { return sink->OnKwsDemodStateChanged(&payload->record); });
    }
    void fire_OnKwsDemodDestroyed() {
        this->template post<IKwsDemodulatorEvents>(
            [source = krx::com::com_ptr<IUnknown>(static_cast<T*>(this)->GetUnknown())](
                IKwsDemodulatorEvents* sink) { return sink->OnKwsDemodDestroyed(); });
    }
};

// The alarm-status point of a unit or device object T, which answers alarm_value() (what GetAlarmCount
// reports) under its lock. A snapshot taken before a change fires AlarmCountChanged when the value after
// it differs.
template <class T>
class alarm_status_events : public IAlarmStatusEventsCP<T> {
public:
    class snapshot {
    public:
        explicit snapshot(T& owner) noexcept : m_owner(owner), m_before(owner.alarm_value()) {}
        // Fires when the value moved; the next compare measures from the new value.
        void compare() {
            const std::int32_t after = m_owner.alarm_value();
            if (after == m_before)
                return;
            m_before = after;
            m_owner.fire_AlarmCountChanged(after);
        }

    private:
        T& m_owner;
        std::int32_t m_before;
    };
};

} // namespace pel
