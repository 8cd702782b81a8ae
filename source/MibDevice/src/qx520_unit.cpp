#include "qx520_unit.h"

#include "event_records.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <mibdevice/record_walkers.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/text.h>

#include <cstring>

namespace mibdevice {

namespace {

// Base-36 digit of a status character; -1 for any other character.
LONG status_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    return -1;
}

// The QX520I's records list these fields at the QX520L's places.
template <class M>
qx520_ob_names modulator_names() {
    const auto& ids = loaded_identifiers();
    using namespace qx520l_modulator;
    return {ids.of(M::modulator_record, txFrequency), ids.of(M::modulator_record, txDataRate),
            ids.of(M::modulator_record, txPowerLevel), ids.of(M::modulator_record, txCarrierState)};
}

template <class M>
qx520_ob_names demodulator_names() {
    const auto& ids = loaded_identifiers();
    using namespace qx520l_demodulator;
    return {ids.of(M::demodulator_record, rxFrequency), ids.of(M::demodulator_record, rxDataRate), {}, {}};
}

} // namespace

// The modems.

template <class T, class M, class Record, class I, class Site>
HRESULT CQx520Modem<T, M, Record, I, Site>::GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) {
    if (!Limits)
        return E_POINTER;
    Limits->Base = M::limits.base;
    Limits->Top = M::limits.top;
    Limits->Ref = M::limits.ref;
    return S_OK;
}

// Modulator.

template <class M>
KWS_MOD_STATE CQx520Modulator<M>::state() const {
    return modulator_state(modulator_fields(m_variables), manager_guardband());
}

template <class M>
void CQx520Modulator<M>::read_fields(typename M::modulator_info& info) const {
    info.txFrequency = m_variables.txFrequency;
    info.txDataRate = m_variables.txDataRate;
    info.txPowerLevel = m_variables.txPowerLevel;
    info.txCarrierState = m_variables.txCarrierState;
    info.txStatus = m_variables.txStatus;
}

template <class M>
std::int32_t CQx520Modulator<M>::bandwidth(std::int32_t bit_rate) const {
    return bandwidth_from_bitrate(bit_rate, m_variables.txModType, m_variables.txFECCodeRate,
                                  manager_guardband());
}

template <class M>
std::int32_t CQx520Modulator<M>::bit_rate(std::int32_t bandwidth) const {
    return bitrate_from_bandwidth(bandwidth, m_variables.txModType, m_variables.txFECCodeRate,
                                  manager_guardband());
}

template <class M>
void CQx520Modulator<M>::ob_bindings(const ob_settings& settings, std::int64_t intermediate,
                                     std::vector<krx::snmp::binding>& bindings) const {
    modulator_ob_bindings(modulator_names<M>(), settings, intermediate, bindings);
}

template <class M>
void CQx520Modulator<M>::clamp_power(std::int16_t& power) {
    mibdevice::clamp_power(power, M::limits);
}

// Demodulator.

template <class M>
KWS_DEMOD_STATE CQx520Demodulator<M>::state() const {
    return demodulator_state(demodulator_fields(m_variables), M::limits, manager_guardband());
}

template <class M>
void CQx520Demodulator<M>::read_fields(typename M::demodulator_info& info) const {
    info.rxFrequency = m_variables.rxFrequency;
    info.rxDataRate = m_variables.rxDataRate;
    info.rxEbno = m_variables.rxEbno;
    info.rxStatus = m_variables.rxStatus;
}

template <class M>
void CQx520Demodulator<M>::ob_bindings(const ob_settings& settings, std::int64_t intermediate,
                                       std::vector<krx::snmp::binding>& bindings) const {
    demodulator_ob_bindings(demodulator_names<M>(), settings, intermediate, M::limits, bindings);
}

// Converters.

#define KRX_CONVERTER template <class T, class Record, class M, const CLSID* ClassId, DWORD Kind>
#define KRX_CONVERTER_CLASS CQx520LConverter<T, Record, M, ClassId, Kind>

KRX_CONVERTER HRESULT KRX_CONVERTER_CLASS::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = *ClassId;
    return S_OK;
}

KRX_CONVERTER HRESULT KRX_CONVERTER_CLASS::GetAlarmCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    ObjectLock lock(this);
    *pCount = m_alarm_count;
    return S_OK;
}

KRX_CONVERTER HRESULT KRX_CONVERTER_CLASS::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    std::uint32_t address = 0;
    {
        ObjectLock lock(this);
        if (!m_unit)
            return E_UNEXPECTED;
        address = m_unit->m_address;
    }
    return device_moniker(Kind, address, ppmk);
}

KRX_CONVERTER void KRX_CONVERTER_CLASS::refresh_record() {
    krx::snmp::target to;
    std::vector<krx::snmp::binding> request;
    refresh_request(to, request);
    refresh_decode(snmp_get(to, request));
}

KRX_CONVERTER void KRX_CONVERTER_CLASS::refresh_request(krx::snmp::target& to,
                                                        std::vector<krx::snmp::binding>& request) {
    ObjectLock lock(this);
    if (!m_unit)
        throw not_expected();
    to = unit_target(*m_unit);
    append_requests<Record>(full_walk, request);
}

KRX_CONVERTER void KRX_CONVERTER_CLASS::refresh_decode(const std::vector<krx::snmp::binding>& reply) {
    ObjectLock lock(this);
    std::size_t index = 0;
    decode(full_walk, m_variables, reply, index);
    if (m_unit)
        m_unit->evaluate_alarms();
}

KRX_CONVERTER HRESULT KRX_CONVERTER_CLASS::Refresh() {
    return com::guarded([&] {
        krx::com::com_ptr<IUnknown> unit_held;
        CQx520LUnit* unit = nullptr;
        {
            ObjectLock lock(this);
            if (!m_unit)
                throw not_expected();
            unit = m_unit;
            unit_held = krx::com::com_ptr<IUnknown>(static_cast<IQx520LUnit*>(unit));
        }
        CQx520LUnit::alarm_snapshot snapshot(*unit);
        refresh_record();
    });
}

KRX_CONVERTER HRESULT KRX_CONVERTER_CLASS::GetUnit(IQx520LUnit** ppUnit) {
    if (!ppUnit)
        return E_POINTER;
    *ppUnit = nullptr;
    ObjectLock lock(this);
    if (!m_unit)
        return E_UNEXPECTED;
    *ppUnit = static_cast<IQx520LUnit*>(m_unit);
    (*ppUnit)->AddRef();
    return S_OK;
}

KRX_CONVERTER HRESULT KRX_CONVERTER_CLASS::ReadProps(QX520L_converter_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Props->Name = task_string(m_name);
    });
}

KRX_CONVERTER HRESULT KRX_CONVERTER_CLASS::WriteProps(QX520L_converter_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    m_name = Props->Name ? std::u16string(Props->Name) : std::u16string();
    if (CManager* manager = CManager::instance())
        manager->backup_unit_changed(m_unit);
    return S_OK;
}

KRX_CONVERTER HRESULT KRX_CONVERTER_CLASS::ReadInfo(QX520L_converter_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Info->Name = task_string(m_name);
        Info->AlarmCount = m_alarm_count;
    });
}

KRX_CONVERTER HRESULT KRX_CONVERTER_CLASS::ReadVariables(Record* Variables) {
    if (!Variables)
        return E_POINTER;
    ObjectLock lock(this);
    *Variables = m_variables;
    return S_OK;
}

KRX_CONVERTER HRESULT KRX_CONVERTER_CLASS::WriteVariables(Record* Variables) {
    if (!Variables)
        return E_POINTER;
    return com::guarded([&] {
        const Record wanted = *Variables;
        krx::snmp::target to;
        std::vector<krx::snmp::binding> set;
        {
            ObjectLock lock(this);
            if (!m_unit)
                throw not_expected();
            to = unit_target(*m_unit);
            compare_and_set(m_variables, wanted, set);
        }
        snmp_set(to, set);
        ObjectLock lock(this);
        if (!m_unit)
            throw not_expected();
        const std::u16string_view unit_name = m_unit->m_name;
        write_parameters_changed(static_cast<IPersist*>(this), Kind, unit_qx520l,
                                 entries_of(change_entries(m_variables, wanted)),
                                 event_source_text(m_name, &unit_name));
        m_variables = wanted;
    });
}

#undef KRX_CONVERTER
#undef KRX_CONVERTER_CLASS

// The unit.

template <class M>
void CQx520Unit<M>::FinalRelease() {
    ObjectLock lock(this);
    if (m_modulator)
        m_modulator->m_unit = nullptr;
    if (m_demodulator)
        m_demodulator->m_unit = nullptr;
    release_converters();
}

template <class M>
void CQx520Unit<M>::create_converters() {
    if constexpr (M::radio) {
        if (!m_up_converter) {
            CComObject<CQx520LUpConverter>* up = nullptr;
            com::check(CComObject<CQx520LUpConverter>::CreateInstance(&up));
            m_up_converter = krx::com::com_ptr<CComObject<CQx520LUpConverter>>(up);
            m_up_converter->m_unit = this;
        }
        if (!m_down_converter) {
            CComObject<CQx520LDownConverter>* down = nullptr;
            com::check(CComObject<CQx520LDownConverter>::CreateInstance(&down));
            m_down_converter = krx::com::com_ptr<CComObject<CQx520LDownConverter>>(down);
            m_down_converter->m_unit = this;
        }
    }
}

template <class M>
void CQx520Unit<M>::release_converters() {
    if (m_up_converter)
        m_up_converter->m_unit = nullptr;
    if (m_down_converter)
        m_down_converter->m_unit = nullptr;
    m_up_converter.reset();
    m_down_converter.reset();
}

// Persistence.

template <class M>
void CQx520Unit<M>::load(const krx::registry::_key& key) {
    m_name = read_text(key, u"Name");
    DWORD mask = 0;
    key.query_value(u"Mask", mask);
    m_mask = mask;
    m_read_community = krx::platform::to_ansi(read_text(key, u"ReadCommunity"));
    m_write_community = krx::platform::to_ansi(read_text(key, u"WriteCommunity"));
    if constexpr (M::radio) {
        m_enable_radio = read_dword_flag(key, u"EnableRadio");
        if (m_enable_radio)
            create_converters();
        else
            release_converters();
    }
    krx::registry::_key modulator;
    modulator.open(key, u"Modulator", GENERIC_ALL);
    m_modulator->m_name = read_text(modulator, u"Name");
    krx::registry::_key demodulator;
    demodulator.open(key, u"Demodulator", GENERIC_ALL);
    m_demodulator->m_name = read_text(demodulator, u"Name");
    m_demodulator->m_mask_unlock_alarm = read_dword_flag(demodulator, u"MaskUnlockAlarm");
    if (m_up_converter) {
        krx::registry::_key up;
        up.open(key, u"UpConverter", GENERIC_ALL);
        m_up_converter->m_name = read_text(up, u"Name");
        krx::registry::_key down;
        down.open(key, u"DownConverter", GENERIC_ALL);
        m_down_converter->m_name = read_text(down, u"Name");
    }
}

template <class M>
void CQx520Unit<M>::save(krx::registry::_key& key) {
    key.set_string(u"Name", m_name);
    key.set_value(u"Mask", static_cast<DWORD>(m_mask));
    key.set_value(u"Mask", static_cast<DWORD>(m_mask));
    key.set_string(u"ReadCommunity", krx::platform::from_ansi(m_read_community));
    key.set_string(u"WriteCommunity", krx::platform::from_ansi(m_write_community));
    if constexpr (M::radio)
        key.set_value(u"EnableRadio", static_cast<DWORD>(m_enable_radio ? 1 : 0));
    krx::registry::_key modulator;
    modulator.create(key, u"Modulator");
    modulator.set_string(u"Name", m_modulator->m_name);
    krx::registry::_key demodulator;
    demodulator.create(key, u"Demodulator");
    demodulator.set_string(u"Name", m_demodulator->m_name);
    demodulator.set_value(u"MaskUnlockAlarm", static_cast<DWORD>(m_demodulator->m_mask_unlock_alarm ? 1 : 0));
    if (m_up_converter) {
        krx::registry::_key up;
        up.create(key, u"UpConverter");
        up.set_string(u"Name", m_up_converter->m_name);
    }
    if (m_down_converter) {
        krx::registry::_key down;
        down.create(key, u"DownConverter");
        down.set_string(u"Name", m_down_converter->m_name);
    }
}

template <class M>
void CQx520Unit<M>::saved_names(krx::registry::key_tree& names) {
    add_value_names(names, {u"Name", u"Mask", u"ReadCommunity", u"WriteCommunity"});
    if constexpr (M::radio)
        add_value_names(names, {u"EnableRadio"});
    add_key_names(names, u"Modulator", {u"Name"});
    add_key_names(names, u"Demodulator", {u"Name", u"MaskUnlockAlarm"});
    if (m_up_converter)
        add_key_names(names, u"UpConverter", {u"Name"});
    if (m_down_converter)
        add_key_names(names, u"DownConverter", {u"Name"});
}

template <class M>
void CQx520Unit<M>::backup_fields(bool, com::record_writer& out) {
    out.write_string(m_name);
    out.write_u32(m_mask);
    out.write_u32(m_mask);
    write_narrow(out, m_read_community);
    write_narrow(out, m_write_community);
    if constexpr (M::radio)
        write_flag(out, m_enable_radio);
    out.write_string(m_modulator->m_name);
    out.write_string(m_demodulator->m_name);
    write_flag(out, m_demodulator->m_mask_unlock_alarm);
    if (m_up_converter)
        out.write_string(m_up_converter->m_name);
    if (m_down_converter)
        out.write_string(m_down_converter->m_name);
}

template <class M>
void CQx520Unit<M>::prefetch_backup(int stage) const noexcept {
    if (stage == 0) {
        __builtin_prefetch(m_name.data());
        __builtin_prefetch(m_read_community.data());
        __builtin_prefetch(m_write_community.data());
        if (m_modulator)
            __builtin_prefetch(&m_modulator->m_name);
        if (m_demodulator) {
            __builtin_prefetch(&m_demodulator->m_name);
            __builtin_prefetch(&m_demodulator->m_mask_unlock_alarm);
        }
        return;
    }
    if (m_modulator)
        __builtin_prefetch(m_modulator->m_name.data());
    if (m_demodulator)
        __builtin_prefetch(m_demodulator->m_name.data());
}

template <class M>
void CQx520Unit<M>::restore(bool, IStream* stream) {
    com::stream_reader in(stream);
    WCHAR text[260];
    in.read_string(text);
    std::u16string name = text;
    const std::uint32_t mask = in.read_u32();
    in.read_u32();
    std::string read_community = read_narrow(in);
    std::string write_community = read_narrow(in);
    bool enable_radio = false;
    if constexpr (M::radio)
        enable_radio = read_flag(in);
    in.read_string(text);
    std::u16string modulator_name = text;
    in.read_string(text);
    std::u16string demodulator_name = text;
    const bool mask_unlock = read_flag(in);
    std::u16string up_name, down_name;
    if (enable_radio) {
        in.read_string(text);
        up_name = text;
        in.read_string(text);
        down_name = text;
    }
    m_name = std::move(name);
    m_mask = mask;
    m_read_community = std::move(read_community);
    m_write_community = std::move(write_community);
    m_enable_radio = enable_radio;
    m_modulator->m_name = std::move(modulator_name);
    m_demodulator->m_name = std::move(demodulator_name);
    m_demodulator->m_mask_unlock_alarm = mask_unlock;
    if (enable_radio) {
        create_converters();
        m_up_converter->m_name = std::move(up_name);
        m_down_converter->m_name = std::move(down_name);
    } else {
        release_converters();
    }
}

template <class M>
void CQx520Unit<M>::shutdown() {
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
    if (m_up_converter)
        m_up_converter->m_unit = nullptr;
    if (m_down_converter)
        m_down_converter->m_unit = nullptr;
}

// Alarms.

template <class M>
void CQx520Unit<M>::evaluate_alarms() {
    ObjectLock lock(this);
    auto& tx = m_modulator->m_variables;
    auto& rx = m_demodulator->m_variables;
    m_variables.unitStatus = status_digit(m_variables.unitFaults[0]);
    tx.txStatus = status_digit(m_variables.unitFaults[1]);
    rx.rxStatus = status_digit(m_variables.unitFaults[2]);
    if (m_demodulator->m_mask_unlock_alarm && rx.rxStatus == 1)
        rx.rxStatus = 0;
    m_alarm_count = m_variables.unitStatus != 0 ? 1 : 0;
    m_modulator->m_alarm_count = tx.txStatus != 0 ? 1 : 0;
    m_demodulator->m_alarm_count = rx.rxStatus != 0 ? 1 : 0;
    merge_alarm_count(m_alarm_count, m_modulator->m_alarm_count);
    merge_alarm_count(m_alarm_count, m_demodulator->m_alarm_count);
    if (m_variables.unitStatus == 16) {
        m_alarm_count = -1;
        m_modulator->m_alarm_count = -1;
        m_demodulator->m_alarm_count = -1;
    }
}

template <class M>
CQx520Unit<M>::alarm_snapshot::alarm_snapshot(CQx520Unit& unit) : m_unit(unit) {
    ObjectLock lock(&m_unit);
    m_unit.take_counts(m_opening.counts);
    m_opening.status = m_unit.m_variables.unitStatus;
    m_mark = m_unit.m_scopes.open();
    m_unit.m_being_polled = true;
}

template <class M>
CQx520Unit<M>::alarm_snapshot::~alarm_snapshot() {
    ObjectLock lock(&m_unit);
    const state before = m_unit.m_scopes.base(m_mark, m_opening);
    state now{};
    m_unit.take_counts(now.counts);
    now.status = m_unit.m_variables.unitStatus;
    m_unit.m_being_polled = m_unit.m_scopes.close(now);
    com::ignore_errors([&] {
        if (now.counts[0] != before.counts[0] || now.status != before.status) {
            std::optional<std::int32_t> new_status;
            if (now.status != before.status)
                new_status = now.status;
            write_alarm_status_changed(static_cast<IPersist*>(&m_unit), M::type, before.counts[0],
                                       now.counts[0], new_status, event_source_text(m_unit.m_name));
        }
        if (now.counts[0] != before.counts[0])
            m_unit.fire_alarm_count_changed(static_cast<IPersist*>(&m_unit), now.counts[0]);
        if (now.counts[1] != before.counts[1])
            m_unit.m_modulator->fire_alarm_count_changed(static_cast<IPersist*>(m_unit.m_modulator.get()),
                                                         now.counts[1]);
        if (now.counts[2] != before.counts[2])
            m_unit.m_demodulator->fire_alarm_count_changed(static_cast<IPersist*>(m_unit.m_demodulator.get()),
                                                           now.counts[2]);
    });
}

template <class M>
void CQx520Unit<M>::on_trap(LONG, const krx::snmp::oid& trap,
                            const std::vector<krx::snmp::binding>& bindings) {
    if (bindings.empty() || trap != loaded_identifiers().qx520_alarm_trap())
        return;
    alarm_snapshot snapshot(*this);
    ObjectLock lock(this);
    const auto& first = bindings.front();
    if (first.type == krx::snmp::syntax::octet_string) {
        const std::size_t length = std::min<std::size_t>(first.octets.size(), sizeof m_variables.unitFaults);
        std::memcpy(m_variables.unitFaults, first.octets.data(), length);
    }
    evaluate_alarms();
}

// Polls.

template <class M>
void CQx520Unit<M>::poll_failed() {
    ObjectLock lock(this);
    m_alarm_count = -1;
    m_modulator->m_alarm_count = -1;
    m_demodulator->m_alarm_count = -1;
}

template <class M>
poll_step CQx520Unit<M>::full_poll() {
    alarm_snapshot snapshot(*this);
    try {
        co_await refresh_step(*this);
        co_await refresh_step(*m_modulator);
        co_await refresh_step(*m_demodulator);
        krx::com::com_ptr<CComObject<CQx520LUpConverter>> up;
        krx::com::com_ptr<CComObject<CQx520LDownConverter>> down;
        {
            ObjectLock lock(this);
            up = m_up_converter;
            down = m_down_converter;
        }
        if (up)
            co_await refresh_step(*up);
        if (down)
            co_await refresh_step(*down);
    } catch (const snmp_error&) {
        poll_failed();
    } catch (const error&) {
    }
}

template <class M>
poll_step CQx520Unit<M>::status_poll() {
    alarm_snapshot snapshot(*this);
    try {
        krx::snmp::target to;
        std::vector<krx::snmp::binding> request;
        this->status_request(to, request);
        const auto reply = co_await snmp_reply(std::move(to), std::move(request));
        ObjectLock lock(this);
        std::size_t index = 0;
        decode(status_walk, m_variables, reply, index);
        evaluate_alarms();
        fire_unit_refreshed(static_cast<ModelInterface*>(this));
        m_modulator->watch([&] { decode(status_walk, m_modulator->m_variables, reply, index); });
        m_demodulator->watch([&] { decode(status_walk, m_demodulator->m_variables, reply, index); });
    } catch (const snmp_error&) {
        poll_failed();
    } catch (const error&) {
    }
}

// COM faces.

template <class M>
HRESULT CQx520Unit<M>::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        std::vector<IUnknown*> children{static_cast<IPersist*>(m_modulator.get()),
                                        static_cast<IPersist*>(m_demodulator.get())};
        if (m_up_converter)
            children.push_back(static_cast<IPersist*>(m_up_converter.get()));
        if (m_down_converter)
            children.push_back(static_cast<IPersist*>(m_down_converter.get()));
        return enumerate(children, ppenum);
    });
}

template <class M>
HRESULT CQx520Unit<M>::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    ObjectLock lock(this);
    *pCount = 2 + (m_up_converter ? 1 : 0) + (m_down_converter ? 1 : 0);
    return S_OK;
}

template <class M>
void CQx520Unit<M>::read_fields([[maybe_unused]] typename M::unit_props& props) const {
    if constexpr (M::radio)
        props.EnableRadio = m_enable_radio ? 1 : 0;
}

template <class M>
HRESULT CQx520Unit<M>::WriteProps(typename M::unit_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    const std::uint32_t old_mask = m_mask;
    this->take_props(*Props);
    const bool radio_was = m_enable_radio;
    if constexpr (M::radio)
        m_enable_radio = Props->EnableRadio != 0;
    const HRESULT saved = this->save_and_announce(old_mask);
    if (m_enable_radio != radio_was) {
        const HRESULT changed = com::guarded([&] {
            IUnknown* self_unknown = static_cast<IPersist*>(this);
            if (m_enable_radio) {
                create_converters();
                fire_container_event(true, self_unknown, static_cast<IPersist*>(m_up_converter.get()));
                fire_container_event(true, self_unknown, static_cast<IPersist*>(m_down_converter.get()));
            } else {
                fire_container_event(false, self_unknown, static_cast<IPersist*>(m_up_converter.get()));
                fire_container_event(false, self_unknown, static_cast<IPersist*>(m_down_converter.get()));
                release_converters();
            }
        });
        // The converters are in the unit's backup record.
        if (CManager* manager = CManager::instance())
            manager->backup_unit_changed(this);
        if (FAILED(changed))
            return changed;
    }
    return saved;
}

template <class M>
void CQx520Unit<M>::read_fields([[maybe_unused]] typename M::unit_info& info) const {
    if constexpr (M::radio)
        info.EnableRadio = m_enable_radio ? 1 : 0;
}

} // namespace mibdevice

KRX_MODEL_INSTANCES(template, qx520l_model, CQx520Unit, CQx520Modulator, CQx520Demodulator, CQx520Modem);
KRX_TASK_TEXT_INSTANCES(template, qx520l_model, CQx520Unit, CQx520Modulator, CQx520Demodulator, CQx520Modem);
template class IConnectionPointImpl<mibdevice::CQx520LUnit, &IID_IContainerEvents>;
template class mibdevice::IUnitContainerEventsPoint<mibdevice::CQx520LUnit>;
KRX_MODEL_INSTANCES(template, qx520i_model, CQx520Unit, CQx520Modulator, CQx520Demodulator, CQx520Modem);
KRX_TASK_TEXT_INSTANCES(template, qx520i_model, CQx520Unit, CQx520Modulator, CQx520Demodulator, CQx520Modem);
template class IConnectionPointImpl<mibdevice::CQx520IUnit, &IID_IContainerEvents>;
template class mibdevice::IUnitContainerEventsPoint<mibdevice::CQx520IUnit>;
template class mibdevice::CQx520LConverter<mibdevice::up_converter_tag, QX520L_up_converter_variables,
                                           IQx520LUpConverter, &mibdevice::CLSID_Qx520LUpConverter,
                                           mibdevice::kind_up_converter>;
template class mibdevice::CQx520LConverter<mibdevice::down_converter_tag, QX520L_down_converter_variables,
                                           IQx520LDownConverter, &mibdevice::CLSID_Qx520LDownConverter,
                                           mibdevice::kind_down_converter>;
template class CComObject<mibdevice::CQx520LUpConverter>;
template class CComObject<mibdevice::CQx520LDownConverter>;
