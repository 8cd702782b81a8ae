// What the unit object of every model shares (CModelUnit): the modulator and demodulator it owns, its cached
// record and alarm count, its subnet, the poll timer and its arming, and the COM faces that do not depend on
// the model: IPersist, IAlarmStatus, IMonikerSource, IIpNode, IIpInterface, IKwsObUnit, IKwsSerialInterface,
// Refresh, Destroy, EnablePolling, ReadVariables and WriteVariables, with the COM map of every unit and the
// connection-point map of a unit whose children never change. FinalRelease, shutdown and the persistent
// forms are those of a unit whose only children are its two modems; a family with more declares its own.
//
// The full and status polls with poll_failed, and IContainer over the two modems, are those of a unit whose
// children are its two modems and whose status poll is one GET of the three status walks; a family that
// polls or contains otherwise declares its own full_poll, status_poll and IContainer methods. alarm_scope is
// the alarm scope of a family that gives its state and the payload of its record. On CModelUnit,
// CTaskTextUnit has the props and info whose texts are task memory strings.
//
// Every object locks the one module lock (CComObjectRootGlobalCS); the SNMP exchange runs with no lock held.
// T is the final unit class, which keeps everything its family does its own way: evaluate_alarms() and its
// alarm_snapshot scope, props and info, and the maps it adds to.
#pragma once

#include "alarm_scopes.h"
#include "driver_hooks.h"
#include "event_records.h"
#include "model_modem.h"
#include "poll_coroutine.h"
#include "snmp_object.h"
#include "snmp_unit.h"

#include <MibDevice/mib_device.h>
#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <krx/com/ptr.h>
#include <krx/timer.h>
// The walkers' overloads for records with address fields, as in model_modem.h.
#include <mibdevice/qx410_records.h>
#include <mibdevice/record_walkers.h>
#include <modulekit/log.h>
#include <modulekit/registry_key.h>
#include <modulekit/service_contract.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <system/ip_model.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/ocidl.h>
#include <win/text.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mibdevice {

// An enumerator of the items, each with a reference.
inline HRESULT enumerate(const std::vector<IUnknown*>& items, IEnumUnknown** ppenum) {
    return krx::com::create_enumerator(items, ppenum);
}

// Narrow texts in the backup stream: a 16-bit length, then the bytes.
inline void write_narrow(com::record_writer& out, const std::string& text) {
    out.write_u16(static_cast<std::uint16_t>(text.size()));
    if (!text.empty())
        out.write_exact(text.data(), static_cast<ULONG>(text.size()));
}

inline std::string read_narrow(com::stream_reader& in) {
    std::string text(in.read_u16(), '\0');
    if (!text.empty())
        in.read_exact(text.data(), static_cast<ULONG>(text.size()));
    return text;
}

// Flags in the backup stream: 0x00 set, 0xFF clear.
inline void write_flag(com::record_writer& out, bool flag) {
    out.write_u8(flag ? 0x00 : 0xFF);
}

inline bool read_flag(com::stream_reader& in) {
    return in.read_u8() == 0x00;
}

// A registry value of the unit's key; empty or false when it is missing.
inline std::u16string read_text(const krx::registry::_key& key, const WCHAR* name) {
    std::u16string text;
    key.query_value(name, text);
    return text;
}

inline bool read_dword_flag(const krx::registry::_key& key, const WCHAR* name) {
    DWORD value = 0;
    key.query_value(name, value);
    return value != 0;
}

template <class T, class M, class Modulator, class Demodulator>
class CModelUnit : public CComObjectRootGlobalCS,
                   public CUnitBase,
                   public IKrxTimerCallback,
                   public IPersist,
                   public IAlarmStatus,
                   public IMonikerSource,
                   public IIpNode,
                   public IIpInterface,
                   public IContainer,
                   public IKwsObUnit,
                   public IKwsSerialInterface,
                   public IConnectionPointContainerImpl<T>,
                   public ISnmpUnitEventsPoint<T>,
                   public IAlarmStatusEventsPoint<T>,
                   public M::unit_interface {
    using ModelInterface = typename M::unit_interface;

public:
    using IAlarmStatusEventsPoint<T>::fire_alarm_count_changed;
    using ISnmpUnitEventsPoint<T>::fire_unit_refreshed;
    using ISnmpUnitEventsPoint<T>::fire_polling_enabled;

    static constexpr const CLSID& class_id = *M::unit_class;
    static constexpr UNIT_TYPE type = M::type;

    BEGIN_COM_MAP(CModelUnit)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(cppISnmpUnit)
    COM_INTERFACE_ENTRY_IID(IID_IKrxTimerCallback, IKrxTimerCallback)
    COM_INTERFACE_ENTRY(IIpNode)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IKwsSerialInterface)
    COM_INTERFACE_ENTRY(IKwsObUnit)
    COM_INTERFACE_ENTRY2(IKwsUnit, IKwsObUnit)
    COM_INTERFACE_ENTRY(ModelInterface)
    COM_INTERFACE_ENTRY2(ISnmpUnit, ModelInterface)
    END_COM_MAP()

    // A unit whose children never change: no container events.
    BEGIN_CONNECTION_POINT_MAP(T)
    CONNECTION_POINT_ENTRY(IID_ISnmpUnitEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    CModelUnit() : CUnitBase(0) {}
    // The modulator and the demodulator, linked to the unit; FinalRelease unlinks them.
    HRESULT FinalConstruct();
    void FinalRelease();

    // The factory the manager calls for the model.
    static krx::com::com_ptr<cppISnmpUnit> create(std::uint32_t address);

    // cppISnmpUnit. load, save, backup, restore and shutdown for a unit whose children are its modulator
    // and demodulator; a family with more (the QX520L's converters) has its own.
    void load(const krx::registry::_key& key) override;
    void save(krx::registry::_key& key) override;
    void saved_names(krx::registry::key_tree& names) override;
    void backup_fields(bool system, com::record_writer& out) override;
    void restore(bool system, IStream* stream) override;
    void shutdown() override;
    UNIT_TYPE unit_type() override { return type; }
    bool get_object(LONG kind, REFIID iid, void** object) override;
    bool is_address(std::uint32_t sender) override { return sender == m_address; }

    IKrxTimerCallback* timer_callback() noexcept override { return this; }
    // IKrxTimerCallback: entry 0 the full poll, entry 1 the status poll. Begins the poll and returns; the
    // poll goes on with its replies and holds a place in the scheduler's count in flight until its end.
    HRESULT OnTimer(ULONG id) override;

    // IPersist, IAlarmStatus, IMonikerSource
    HRESULT GetClassID(CLSID* pClassID) override;
    HRESULT GetAlarmCount(LONG* pCount) override;
    HRESULT GetAlarm(LONG, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetMoniker(IMoniker** ppmk) override;

    // IIpNode
    HRESULT GetInterface(ULONG nIndex, IIpInterface** ppInterface) override;
    HRESULT GetInterfaceCount(ULONG* pCount) override;
    HRESULT EnumInterfaces(IEnumUnknown** ppenum) override;
    // IIpInterface
    HRESULT GetAddress(FULL_IP_ADDRESS* pAddress) override;
    HRESULT GetNode(IIpNode** ppNode) override;
    HRESULT SetSubnet(IIpSubnet* pSubnet) override;
    HRESULT GetSubnet(IIpSubnet** ppSubnet) override;
    // IContainer: the modulator and the demodulator; nothing can be inserted.
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
    HRESULT Insert(IUnknown*) override { return E_UNEXPECTED; }
    // IKwsObUnit (and IKwsUnit): the unit has one serial interface, itself.
    HRESULT GetKwsModule(IKwsModule** ppModule) override;
    HRESULT EnumModulators(IEnumUnknown** ppenum) override;
    HRESULT EnumDemodulators(IEnumUnknown** ppenum) override;
    HRESULT GetSerialInterface(LONG index, IKwsSerialInterface** ppInterface) override;
    HRESULT EnumSerialInterfaces(IEnumUnknown** ppenum) override;
    // IKwsSerialInterface: the unit and its modems; "Child not found!" for a modem the unit no longer holds.
    HRESULT GetKwsObUnit(IKwsObUnit** ppUnit) override;
    HRESULT GetModulator(IKwsModulator** ppModulator) override;
    HRESULT GetDemodulator(IKwsDemodulator** ppDemodulator) override;

    // ISnmpUnit and the model interface
    HRESULT Refresh() override;
    HRESULT Destroy() override;
    HRESULT EnablePolling(LONG Enable) override;
    HRESULT ReadVariables(typename M::unit_variables* Variables) override;
    HRESULT WriteVariables(typename M::unit_variables* Variables) override;

    // An alarm scope over State, the counts of the unit, the modulator and the demodulator (counts) and the
    // family's alarm fields, as T::alarm_state() gives them under the module lock: it records the state
    // and sets being polled; at its end, against the state the scopes open in T's m_scopes give as before,
    // writes the alarm record of T::alarm_payload(payload, before, now) when that is not empty, clears
    // being polled and fires AlarmCountChanged for each changed count. Takes the module lock only inside;
    // its end never throws.
    template <class State, std::size_t PayloadMax>
    class alarm_scope {
    public:
        using state = State;

        explicit alarm_scope(T& unit);
        ~alarm_scope();
        alarm_scope(const alarm_scope&) = delete;
        alarm_scope& operator=(const alarm_scope&) = delete;

    private:
        T& m_unit;
        State m_opening;
        unsigned m_mark;
    };

    // The full and status polls, inside T's alarm_snapshot; SNMP failures make every count -1.
    poll_step full_poll();
    poll_step status_poll();

    // The unit's own record: the request under the module lock, and the decode of its reply with the
    // evaluation and OnRefreshed.
    void refresh_request(krx::snmp::target& to, std::vector<krx::snmp::binding>& request);
    void refresh_decode(const std::vector<krx::snmp::binding>& reply);

    krx::com::com_ptr<CComObject<Modulator>> m_modulator;
    krx::com::com_ptr<CComObject<Demodulator>> m_demodulator;
    typename M::unit_variables m_variables{};
    LONG m_alarm_count = -1;
    krx::com::com_ptr<IIpSubnet> m_subnet;
    // Set by shutdown: a firing queued before it neither polls nor arms again.
    bool m_shut_down = false;

protected:
    T& self() { return static_cast<T&>(*this); }
    // The unit's own GET and decode, evaluation and OnRefreshed.
    void refresh_record();
    void arm(LONG entry, LONG milliseconds);
    void cancel(LONG entry);
    // Every count unknown, each change announced at once; takes the module lock.
    void poll_failed();
    // The poll of a firing, to its end and its next arming.
    poll_task run_poll(ULONG id, poll_guard guard);
    // The one GET of the three status walks, built under the module lock.
    void status_request(krx::snmp::target& to, std::vector<krx::snmp::binding>& request);
    // Under the module lock, for WriteProps once the new props are in: the driver saved, then the IP node
    // event of a mask that is no longer old_mask; the save's result.
    HRESULT save_and_announce(std::uint32_t old_mask);
    // Under the module lock, for T's alarm_snapshot: the counts of the unit, the modulator and the
    // demodulator; at the scope's closing, AlarmCountChanged for each that is no longer as before, the
    // modulator first, then the demodulator, then the unit.
    void take_counts(LONG (&counts)[3]) const;
    void fire_changed_counts(const LONG (&before)[3]);
};

// The names of CModelUnit (Base) that a family's unit template uses unqualified.
#define KRX_MODEL_UNIT_MEMBERS(Base)                                                                         \
    using Base::m_address;                                                                                   \
    using Base::m_alarm_count;                                                                               \
    using Base::m_demodulator;                                                                               \
    using Base::m_mask;                                                                                      \
    using Base::m_modulator;                                                                                 \
    using Base::m_name;                                                                                      \
    using Base::m_poll_countdown;                                                                            \
    using Base::m_read_community;                                                                            \
    using Base::m_variables;                                                                                 \
    using Base::m_write_community;                                                                           \
    using typename Base::ObjectLock

// The props and info of a unit whose texts are task memory strings (the RT3180's and the QX520's): the
// name, mask and communities, in the info also the alarm count, address and polling state, then under the
// module lock T's own fields (read_fields; none here). WriteProps takes the fields (take_props) and saves;
// a family with more to write declares its own over take_props.
template <class T, class M, class Modulator, class Demodulator>
class CTaskTextUnit : public CModelUnit<T, M, Modulator, Demodulator> {
public:
    HRESULT ReadProps(typename M::unit_props* Props) override;
    HRESULT WriteProps(typename M::unit_props* Props) override;
    HRESULT ReadInfo(typename M::unit_info* Info) override;

    void read_fields(typename M::unit_props&) const {}
    void read_fields(typename M::unit_info&) const {}

protected:
    // Under the module lock: the name, mask and communities of the props.
    void take_props(const typename M::unit_props& props);
};

// Sets the factory of the model of a unit class (Unit::type) to its create.
template <class Unit>
void register_model() noexcept {
    register_unit_factory(Unit::type, &Unit::create);
}

#define KRX_MODEL_UNIT template <class T, class M, class Modulator, class Demodulator>
#define KRX_MODEL_UNIT_CLASS CModelUnit<T, M, Modulator, Demodulator>

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::FinalConstruct() {
    return com::guarded([&] {
        CComObject<Modulator>* modulator = nullptr;
        com::check(CComObject<Modulator>::CreateInstance(&modulator));
        m_modulator = krx::com::com_ptr<CComObject<Modulator>>(modulator);
        CComObject<Demodulator>* demodulator = nullptr;
        com::check(CComObject<Demodulator>::CreateInstance(&demodulator));
        m_demodulator = krx::com::com_ptr<CComObject<Demodulator>>(demodulator);
        m_modulator->m_unit = &self();
        m_demodulator->m_unit = &self();
    });
}

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::FinalRelease() {
    ObjectLock lock(this);
    if (m_modulator)
        m_modulator->m_unit = nullptr;
    if (m_demodulator)
        m_demodulator->m_unit = nullptr;
}

KRX_MODEL_UNIT krx::com::com_ptr<cppISnmpUnit> KRX_MODEL_UNIT_CLASS::create(std::uint32_t address) {
    CComObject<T>* unit = nullptr;
    com::check(CComObject<T>::CreateInstance(&unit));
    krx::com::com_ptr<cppISnmpUnit> held(static_cast<cppISnmpUnit*>(unit));
    unit->m_address = address;
    return held;
}

KRX_MODEL_UNIT bool KRX_MODEL_UNIT_CLASS::get_object(LONG kind, REFIID iid, void** object) {
    *object = nullptr;
    switch (kind) {
    case kind_unit:
        return SUCCEEDED(self().QueryInterface(iid, object));
    case kind_modulator:
        com::check(m_modulator->QueryInterface(iid, object));
        return true;
    case kind_demodulator:
        com::check(m_demodulator->QueryInterface(iid, object));
        return true;
    default:
        return false;
    }
}

// Persistence.

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::load(const krx::registry::_key& key) {
    m_name = read_text(key, u"Name");
    DWORD mask = 0;
    key.query_value(u"Mask", mask);
    m_mask = mask;
    m_read_community = krx::platform::to_ansi(read_text(key, u"ReadCommunity"));
    m_write_community = krx::platform::to_ansi(read_text(key, u"WriteCommunity"));
    krx::registry::_key modulator;
    modulator.open(key, u"Modulator", GENERIC_ALL);
    m_modulator->m_name = read_text(modulator, u"Name");
    krx::registry::_key demodulator;
    demodulator.open(key, u"Demodulator", GENERIC_ALL);
    m_demodulator->m_name = read_text(demodulator, u"Name");
    m_demodulator->m_mask_unlock_alarm = read_dword_flag(demodulator, u"MaskUnlockAlarm");
}

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::save(krx::registry::_key& key) {
    key.set_string(u"Name", m_name);
    key.set_value(u"Mask", static_cast<DWORD>(m_mask));
    key.set_value(u"Mask", static_cast<DWORD>(m_mask));
    key.set_string(u"ReadCommunity", krx::platform::from_ansi(m_read_community));
    key.set_string(u"WriteCommunity", krx::platform::from_ansi(m_write_community));
    krx::registry::_key modulator;
    modulator.create(key, u"Modulator");
    modulator.set_string(u"Name", m_modulator->m_name);
    krx::registry::_key demodulator;
    demodulator.create(key, u"Demodulator");
    demodulator.set_string(u"Name", m_demodulator->m_name);
    demodulator.set_value(u"MaskUnlockAlarm", static_cast<DWORD>(m_demodulator->m_mask_unlock_alarm ? 1 : 0));
}

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::saved_names(krx::registry::key_tree& names) {
    add_value_names(names, {u"Name", u"Mask", u"ReadCommunity", u"WriteCommunity"});
    add_key_names(names, u"Modulator", {u"Name"});
    add_key_names(names, u"Demodulator", {u"Name", u"MaskUnlockAlarm"});
}

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::backup_fields(bool, com::record_writer& out) {
    out.write_string(m_name);
    out.write_u32(m_mask);
    out.write_u32(m_mask);
    write_narrow(out, m_read_community);
    write_narrow(out, m_write_community);
    out.write_string(m_modulator->m_name);
    out.write_string(m_demodulator->m_name);
    write_flag(out, m_demodulator->m_mask_unlock_alarm);
}

// Everything is read before anything changes.
KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::restore(bool, IStream* stream) {
    com::stream_reader in(stream);
    WCHAR text[260];
    in.read_string(text);
    std::u16string name = text;
    const std::uint32_t mask = in.read_u32();
    in.read_u32();
    std::string read_community = read_narrow(in);
    std::string write_community = read_narrow(in);
    in.read_string(text);
    std::u16string modulator_name = text;
    in.read_string(text);
    std::u16string demodulator_name = text;
    const bool mask_unlock = read_flag(in);
    m_name = std::move(name);
    m_mask = mask;
    m_read_community = std::move(read_community);
    m_write_community = std::move(write_community);
    m_modulator->m_name = std::move(modulator_name);
    m_demodulator->m_name = std::move(demodulator_name);
    m_demodulator->m_mask_unlock_alarm = mask_unlock;
}

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::shutdown() {
    {
        ObjectLock lock(this);
        m_shut_down = true;
    }
    CUnitBase::shutdown();
    cancel(full_poll_entry);
    cancel(status_poll_entry);
    ObjectLock lock(this);
    m_modulator->m_unit = nullptr;
    m_demodulator->m_unit = nullptr;
}

// Polls.

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::refresh_record() {
    krx::snmp::target to;
    std::vector<krx::snmp::binding> request;
    refresh_request(to, request);
    refresh_decode(snmp_get(to, request));
}

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::refresh_request(krx::snmp::target& to,
                                                          std::vector<krx::snmp::binding>& request) {
    ObjectLock lock(this);
    to = unit_target(*this);
    append_requests<typename M::unit_variables>(full_walk, request);
}

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::refresh_decode(const std::vector<krx::snmp::binding>& reply) {
    ObjectLock lock(this);
    std::size_t index = 0;
    decode(full_walk, m_variables, reply, index);
    self().evaluate_alarms();
    fire_unit_refreshed(static_cast<ModelInterface*>(this));
}

// Every count becomes unknown, the modulator's, the demodulator's, then the unit's; each object whose
// count that changed announces it at once (the scope's closing announces the change again).
KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::poll_failed() {
    ObjectLock lock(this);
    if (m_modulator->m_alarm_count != -1) {
        m_modulator->m_alarm_count = -1;
        m_modulator->fire_alarm_count_changed(static_cast<IPersist*>(m_modulator.get()), -1);
    }
    if (m_demodulator->m_alarm_count != -1) {
        m_demodulator->m_alarm_count = -1;
        m_demodulator->fire_alarm_count_changed(static_cast<IPersist*>(m_demodulator.get()), -1);
    }
    if (m_alarm_count != -1) {
        m_alarm_count = -1;
        fire_alarm_count_changed(static_cast<IPersist*>(this), -1);
    }
}

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::take_counts(LONG (&counts)[3]) const {
    counts[0] = m_alarm_count;
    counts[1] = m_modulator->m_alarm_count;
    counts[2] = m_demodulator->m_alarm_count;
}

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::fire_changed_counts(const LONG (&before)[3]) {
    if (m_modulator->m_alarm_count != before[1])
        m_modulator->fire_alarm_count_changed(static_cast<IPersist*>(m_modulator.get()),
                                              m_modulator->m_alarm_count);
    if (m_demodulator->m_alarm_count != before[2])
        m_demodulator->fire_alarm_count_changed(static_cast<IPersist*>(m_demodulator.get()),
                                                m_demodulator->m_alarm_count);
    if (m_alarm_count != before[0])
        fire_alarm_count_changed(static_cast<IPersist*>(this), m_alarm_count);
}

KRX_MODEL_UNIT template <class State, std::size_t PayloadMax>
KRX_MODEL_UNIT_CLASS::alarm_scope<State, PayloadMax>::alarm_scope(T& unit) : m_unit(unit) {
    ObjectLock lock(&m_unit);
    m_opening = m_unit.alarm_state();
    m_mark = m_unit.m_scopes.open();
    m_unit.m_being_polled = true;
}

KRX_MODEL_UNIT template <class State, std::size_t PayloadMax>
KRX_MODEL_UNIT_CLASS::alarm_scope<State, PayloadMax>::~alarm_scope() {
    ObjectLock lock(&m_unit);
    const State before = m_unit.m_scopes.base(m_mark, m_opening);
    const State now = m_unit.alarm_state();
    m_unit.m_being_polled = m_unit.m_scopes.close(now);
    com::ignore_errors([&] {
        std::uint8_t payload[PayloadMax];
        const std::size_t size = m_unit.alarm_payload(payload, before, now);
        if (size != 0) {
            // Never throws; a unit whose moniker cannot be made is recorded without it.
            const std::u16string text = event_source_text(m_unit.m_name);
            krx::log::post_event(alarm_status_changed_event, payload, size, false,
                                 static_cast<IPersist*>(&m_unit), text.c_str(), sizeof payload);
        }
        m_unit.fire_changed_counts(before.counts);
    });
}

KRX_MODEL_UNIT poll_step KRX_MODEL_UNIT_CLASS::full_poll() {
    typename T::alarm_snapshot snapshot(self());
    try {
        co_await refresh_step(*this);
        co_await refresh_step(*m_modulator);
        co_await refresh_step(*m_demodulator);
    } catch (const snmp_error&) {
        poll_failed();
    } catch (const error&) {
    }
}

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::status_request(krx::snmp::target& to,
                                                         std::vector<krx::snmp::binding>& request) {
    ObjectLock lock(this);
    to = unit_target(*this);
    // Room for the three walks at once: the request is allocated once.
    request.reserve(request.size() + request_count<typename M::unit_variables>(status_walk) +
                    request_count<typename M::modulator_variables>(status_walk) +
                    request_count<typename M::demodulator_variables>(status_walk));
    append_requests<typename M::unit_variables>(status_walk, request);
    append_requests<typename M::modulator_variables>(status_walk, request);
    append_requests<typename M::demodulator_variables>(status_walk, request);
}

// One GET of the three status walks with one running index: the unit's record and OnRefreshed, each modem's
// inside its state watch, then the counts from all three records.
KRX_MODEL_UNIT poll_step KRX_MODEL_UNIT_CLASS::status_poll() {
    typename T::alarm_snapshot snapshot(self());
    try {
        krx::snmp::target to;
        std::vector<krx::snmp::binding> request;
        status_request(to, request);
        const auto reply = co_await snmp_reply(std::move(to), std::move(request));
        ObjectLock lock(this);
        std::size_t index = 0;
        decode(status_walk, m_variables, reply, index);
        fire_unit_refreshed(static_cast<ModelInterface*>(this));
        m_modulator->watch([&] { decode(status_walk, m_modulator->m_variables, reply, index); });
        m_demodulator->watch([&] { decode(status_walk, m_demodulator->m_variables, reply, index); });
        self().evaluate_alarms();
    } catch (const snmp_error&) {
        poll_failed();
    } catch (const error&) {
    }
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::save_and_announce(std::uint32_t old_mask) {
    CManager* manager = CManager::instance();
    const HRESULT saved = manager ? manager->save_unit(this) : S_OK;
    if (manager && old_mask != m_mask) {
        if (old_mask == 0)
            manager->fire_ip_node_created(static_cast<IIpNode*>(this));
        else if (m_mask == 0)
            manager->fire_ip_node_destroyed(static_cast<IIpNode*>(this));
        else
            manager->fire_ip_interface_changed(static_cast<IIpInterface*>(this));
    }
    return saved;
}

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::arm(LONG entry, LONG milliseconds) {
    {
        ObjectLock lock(this);
        if (m_shut_down)
            return;
    }
    scheduler().schedule(entry, static_cast<IKrxTimerCallback*>(this), milliseconds, false, false);
}

KRX_MODEL_UNIT void KRX_MODEL_UNIT_CLASS::cancel(LONG entry) {
    scheduler().cancel(entry, static_cast<IKrxTimerCallback*>(this));
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::OnTimer(ULONG id) {
    run_poll(id, poll_guard{scheduler().hold(), krx::com::com_ptr<IUnknown>(static_cast<IPersist*>(this))});
    return S_OK;
}

KRX_MODEL_UNIT poll_task KRX_MODEL_UNIT_CLASS::run_poll(ULONG id, [[maybe_unused]] poll_guard guard) {
    co_await poll_lane();
    CManager* manager = CManager::instance();
    const manager_settings settings = manager ? manager->settings() : manager_settings{};
    {
        ObjectLock lock(this);
        if (m_shut_down)
            co_return;
    }
    if (id == full_poll_entry) {
        co_await self().full_poll();
        bool again = false;
        {
            ObjectLock lock(this);
            if (m_poll_countdown > 0)
                --m_poll_countdown;
            again = m_poll_countdown > 0;
        }
        if (again)
            arm(full_poll_entry, settings.full_poll_interval * 1000);
        else
            arm(status_poll_entry, settings.status_poll_interval * 1000);
    } else if (id == status_poll_entry) {
        co_await self().status_poll();
        bool again = false;
        {
            ObjectLock lock(this);
            again = m_poll_countdown == 0;
        }
        if (again)
            arm(status_poll_entry, settings.status_poll_interval * 1000);
    }
    poll_ran();
}

// COM faces.

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = class_id;
    return S_OK;
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetAlarmCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    ObjectLock lock(this);
    *pCount = m_alarm_count;
    return S_OK;
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    return device_moniker(kind_unit, m_address, ppmk);
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetInterface(ULONG nIndex, IIpInterface** ppInterface) {
    if (!ppInterface)
        return E_POINTER;
    *ppInterface = nullptr;
    if (nIndex != 0)
        return E_INVALIDARG;
    *ppInterface = static_cast<IIpInterface*>(this);
    self().AddRef();
    return S_OK;
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetInterfaceCount(ULONG* pCount) {
    if (!pCount)
        return E_POINTER;
    *pCount = 1;
    return S_OK;
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::EnumInterfaces(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] { return enumerate({static_cast<IIpInterface*>(this)}, ppenum); });
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetAddress(FULL_IP_ADDRESS* pAddress) {
    if (!pAddress)
        return E_POINTER;
    ObjectLock lock(this);
    pAddress->Address = m_address;
    pAddress->Mask = m_mask;
    return S_OK;
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetNode(IIpNode** ppNode) {
    if (!ppNode)
        return E_POINTER;
    *ppNode = static_cast<IIpNode*>(this);
    self().AddRef();
    return S_OK;
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::SetSubnet(IIpSubnet* pSubnet) {
    ObjectLock lock(this);
    if (!m_subnet && pSubnet) {
        m_subnet = krx::com::com_ptr<IIpSubnet>(pSubnet);
        return S_OK;
    }
    if (m_subnet && !pSubnet) {
        m_subnet.reset();
        return S_OK;
    }
    return E_POINTER;
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetSubnet(IIpSubnet** ppSubnet) {
    if (!ppSubnet)
        return E_POINTER;
    ObjectLock lock(this);
    *ppSubnet = m_subnet.get();
    if (*ppSubnet)
        (*ppSubnet)->AddRef();
    return S_OK;
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        std::vector<IUnknown*> children{static_cast<IPersist*>(m_modulator.get()),
                                        static_cast<IPersist*>(m_demodulator.get())};
        return enumerate(children, ppenum);
    });
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    ObjectLock lock(this);
    *pCount = 2;
    return S_OK;
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetKwsModule(IKwsModule** ppModule) {
    return manager_module(ppModule);
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::EnumModulators(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] { return enumerate({static_cast<IKwsModulator*>(m_modulator.get())}, ppenum); });
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::EnumDemodulators(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded(
        [&] { return enumerate({static_cast<IKwsDemodulator*>(m_demodulator.get())}, ppenum); });
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetSerialInterface(LONG index,
                                                                IKwsSerialInterface** ppInterface) {
    if (!ppInterface)
        return E_POINTER;
    *ppInterface = nullptr;
    if (index != 0)
        return E_INVALIDARG;
    *ppInterface = static_cast<IKwsSerialInterface*>(this);
    (*ppInterface)->AddRef();
    return S_OK;
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::EnumSerialInterfaces(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] { return enumerate({static_cast<IKwsSerialInterface*>(this)}, ppenum); });
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetKwsObUnit(IKwsObUnit** ppUnit) {
    if (!ppUnit)
        return E_POINTER;
    *ppUnit = static_cast<IKwsObUnit*>(this);
    (*ppUnit)->AddRef();
    return S_OK;
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetModulator(IKwsModulator** ppModulator) {
    if (!ppModulator)
        return E_POINTER;
    *ppModulator = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        if (!m_modulator)
            throw generic_error(u"Child not found!");
        *ppModulator = static_cast<IKwsModulator*>(m_modulator.get());
        (*ppModulator)->AddRef();
    });
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::GetDemodulator(IKwsDemodulator** ppDemodulator) {
    if (!ppDemodulator)
        return E_POINTER;
    *ppDemodulator = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        if (!m_demodulator)
            throw generic_error(u"Child not found!");
        *ppDemodulator = static_cast<IKwsDemodulator*>(m_demodulator.get());
        (*ppDemodulator)->AddRef();
    });
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::Refresh() {
    return com::guarded([&] {
        typename T::alarm_snapshot snapshot(self());
        refresh_record();
    });
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::Destroy() {
    return com::guarded([&] {
        ObjectLock lock(this);
        if (m_subnet)
            throw generic_error(u"Cannot remove a unit when it is contained by a subnet.");
        CManager* manager = CManager::instance();
        if (!manager)
            throw not_expected();
        manager->delete_unit(this);
    });
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::EnablePolling(LONG Enable) {
    return com::guarded([&] {
        CManager* manager = CManager::instance();
        const manager_settings settings = manager ? manager->settings() : manager_settings{};
        ObjectLock lock(this);
        if (Enable && m_poll_countdown == 0) {
            m_poll_countdown = settings.poll_timeout;
            cancel(status_poll_entry);
            arm(full_poll_entry, 0);
            fire_polling_enabled(static_cast<ModelInterface*>(this), 1);
        } else if (!Enable && m_poll_countdown != 0) {
            m_poll_countdown = 0;
            cancel(full_poll_entry);
            arm(status_poll_entry, 0);
            fire_polling_enabled(static_cast<ModelInterface*>(this), 0);
        }
    });
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::ReadVariables(typename M::unit_variables* Variables) {
    if (!Variables)
        return E_POINTER;
    ObjectLock lock(this);
    *Variables = m_variables;
    return S_OK;
}

KRX_MODEL_UNIT HRESULT KRX_MODEL_UNIT_CLASS::WriteVariables(typename M::unit_variables* Variables) {
    if (!Variables)
        return E_POINTER;
    return com::guarded([&] {
        const typename M::unit_variables wanted = *Variables;
        krx::snmp::target to;
        std::vector<krx::snmp::binding> set;
        {
            ObjectLock lock(this);
            to = unit_target(*this);
            compare_and_set(m_variables, wanted, set);
        }
        snmp_set(to, set);
        ObjectLock lock(this);
        write_parameters_changed(static_cast<IPersist*>(this), 0, type,
                                 entries_of(change_entries(m_variables, wanted)), event_source_text(m_name));
        m_variables = wanted;
        fire_unit_refreshed(static_cast<ModelInterface*>(this));
    });
}

KRX_MODEL_UNIT HRESULT CTaskTextUnit<T, M, Modulator, Demodulator>::ReadProps(typename M::unit_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        typename T::ObjectLock lock(this);
        Props->Name = task_string(this->m_name);
        Props->Mask = this->m_mask;
        Props->ReadCommunity = task_string(krx::platform::from_ansi(this->m_read_community));
        Props->WriteCommunity = task_string(krx::platform::from_ansi(this->m_write_community));
        this->self().read_fields(*Props);
    });
}

KRX_MODEL_UNIT void
CTaskTextUnit<T, M, Modulator, Demodulator>::take_props(const typename M::unit_props& props) {
    this->m_name = props.Name ? std::u16string(props.Name) : std::u16string();
    this->m_mask = props.Mask;
    this->m_read_community =
        krx::platform::to_ansi(props.ReadCommunity ? std::u16string_view(props.ReadCommunity) : u"");
    this->m_write_community =
        krx::platform::to_ansi(props.WriteCommunity ? std::u16string_view(props.WriteCommunity) : u"");
}

KRX_MODEL_UNIT HRESULT
CTaskTextUnit<T, M, Modulator, Demodulator>::WriteProps(typename M::unit_props* Props) {
    if (!Props)
        return E_POINTER;
    typename T::ObjectLock lock(this);
    const std::uint32_t old_mask = this->m_mask;
    take_props(*Props);
    return this->save_and_announce(old_mask);
}

KRX_MODEL_UNIT HRESULT CTaskTextUnit<T, M, Modulator, Demodulator>::ReadInfo(typename M::unit_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        typename T::ObjectLock lock(this);
        Info->Name = task_string(this->m_name);
        Info->AlarmCount = this->m_alarm_count;
        Info->Mask = this->m_mask;
        Info->Address = this->m_address;
        Info->ReadCommunity = task_string(krx::platform::from_ansi(this->m_read_community));
        Info->WriteCommunity = task_string(krx::platform::from_ansi(this->m_write_community));
        Info->PollingEnabled = this->m_poll_countdown > 0 ? 1 : 0;
        this->self().read_fields(*Info);
    });
}

#undef KRX_MODEL_UNIT
#undef KRX_MODEL_UNIT_CLASS

} // namespace mibdevice

// The specializations a model's unit, modulator and demodulator are made of: Unit, Mod and Demod are the
// family's templates over the model M and Modem its modem base (CModelModem with the frequency limits), all
// of namespace mibdevice. The family's header declares them with KRX_MODEL_INSTANCES(extern template, ...)
// after its namespace, and its unit source defines them with KRX_MODEL_INSTANCES(template, ...), so that
// they are compiled once there and every other user (the module's other sources, the tests, the
// benchmarks) links them. A family whose modems have the task-text layers adds KRX_TASK_TEXT_INSTANCES.
#define KRX_MODEL_MODEM_INSTANCES(how, M, Unit, Modem, Final, side, Side)                                    \
    how class mibdevice::Modem<mibdevice::Final<mibdevice::M>, mibdevice::M, mibdevice::M::side##_variables, \
                               mibdevice::M::side##_interface, IKws##Side##Site>;                            \
    how class mibdevice::CModelModem<mibdevice::Final<mibdevice::M>, mibdevice::M,                           \
                                     mibdevice::M::side##_variables, mibdevice::M::side##_interface,         \
                                     IKws##Side##Site, mibdevice::Unit<mibdevice::M>>;                       \
    how class mibdevice::CModelModemFaces<                                                                   \
        mibdevice::Modem<mibdevice::Final<mibdevice::M>, mibdevice::M, mibdevice::M::side##_variables,       \
                         mibdevice::M::side##_interface, IKws##Side##Site>,                                  \
        IKws##Side, mibdevice::cppISnmpOb##Side>;                                                            \
    how class mibdevice::CModel##Side<mibdevice::Final<mibdevice::M>, mibdevice::M, mibdevice::Modem>;       \
    how class mibdevice::Final<mibdevice::M>;                                                                \
    how class CComObject<mibdevice::Final<mibdevice::M>>;                                                    \
    how class IConnectionPointContainerImpl<mibdevice::Final<mibdevice::M>>;                                 \
    how class IConnectionPointImpl<mibdevice::Final<mibdevice::M>, &IID_ISnmpDeviceEvents>;                  \
    how class IConnectionPointImpl<mibdevice::Final<mibdevice::M>, &IID_IAlarmStatusEvents>;                 \
    how class IConnectionPointImpl<mibdevice::Final<mibdevice::M>, &IID_IKws##Side##Events>;                 \
    how class mibdevice::ISnmpDeviceEventsPoint<mibdevice::Final<mibdevice::M>>;                             \
    how class mibdevice::IAlarmStatusEventsPoint<mibdevice::Final<mibdevice::M>>;                            \
    how class mibdevice::IKws##Side##EventsPoint<mibdevice::Final<mibdevice::M>>

#define KRX_MODEL_INSTANCES(how, M, Unit, Mod, Demod, Modem)                                                 \
    KRX_MODEL_MODEM_INSTANCES(how, M, Unit, Modem, Mod, modulator, Modulator);                               \
    KRX_MODEL_MODEM_INSTANCES(how, M, Unit, Modem, Demod, demodulator, Demodulator);                         \
    how class mibdevice::CModelUnit<mibdevice::Unit<mibdevice::M>, mibdevice::M,                             \
                                    mibdevice::Mod<mibdevice::M>, mibdevice::Demod<mibdevice::M>>;           \
    how class mibdevice::Unit<mibdevice::M>;                                                                 \
    how class CComObject<mibdevice::Unit<mibdevice::M>>;                                                     \
    how class IConnectionPointContainerImpl<mibdevice::Unit<mibdevice::M>>;                                  \
    how class IConnectionPointImpl<mibdevice::Unit<mibdevice::M>, &IID_ISnmpUnitEvents>;                     \
    how class IConnectionPointImpl<mibdevice::Unit<mibdevice::M>, &IID_IAlarmStatusEvents>;                  \
    how class mibdevice::ISnmpUnitEventsPoint<mibdevice::Unit<mibdevice::M>>;                                \
    how class mibdevice::IAlarmStatusEventsPoint<mibdevice::Unit<mibdevice::M>>

#define KRX_TASK_TEXT_INSTANCES(how, M, Unit, Mod, Demod, Modem)                                             \
    how class mibdevice::CTaskTextUnit<mibdevice::Unit<mibdevice::M>, mibdevice::M,                          \
                                       mibdevice::Mod<mibdevice::M>, mibdevice::Demod<mibdevice::M>>;        \
    how class mibdevice::CTaskTextModulator<mibdevice::Mod<mibdevice::M>, mibdevice::M, mibdevice::Modem>;   \
    how class mibdevice::CTaskTextDemodulator<mibdevice::Demod<mibdevice::M>, mibdevice::M, mibdevice::Modem>
