#include "qx410_qx530_unit.h"

#include "event_records.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <krx/com/bstr.h>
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

// A new BSTR of text for a reader, who frees it; std::bad_alloc when memory runs out.
krx::com::bstr new_bstr(std::u16string_view text) {
    return krx::com::bstr(text);
}

// The text of an in BSTR; a null BSTR is empty.
std::u16string bstr_text(BSTR text) {
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

} // namespace

// The modems.

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) {
    if (!Limits)
        return E_POINTER;
    return com::guarded([&] {
        typename T::ObjectLock lock(&this->self());
        if (!this->m_unit)
            throw not_expected();
        const qx_limits& limits = this->self().limits();
        Limits->Base = limits.base;
        Limits->Top = limits.top;
        Limits->Ref = limits.ref;
    });
}

// Modulator.

template <class M>
const qx_limits& CQxModulator<M>::limits() const {
    if constexpr (M::family == qx_family::qx530)
        return qx530_limits(m_variables.txModType);
    else
        return *M::limits;
}

template <class M>
KWS_MOD_STATE CQxModulator<M>::state() const {
    const auto& v = m_variables;
    return qx_modulator_state(
        M::family,
        {v.txFrequency, v.txDataRate, v.txModulation, v.txFECCodeRate, v.txPowerLevel, v.txTransmitterMode},
        manager_guardband());
}

template <class M>
HRESULT CQxModulator<M>::ReadProps(QX_modulator_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Props->Name = new_bstr(m_name).detach();
    });
}

template <class M>
HRESULT CQxModulator<M>::WriteProps(QX_modulator_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    m_name = bstr_text(Props->Name);
    CManager* manager = CManager::instance();
    return manager ? manager->save_unit(m_unit) : S_OK;
}

// Fields in the model's order: the QX530's differs from the QX410's.
template <class M>
HRESULT CQxModulator<M>::ReadInfo(typename M::modulator_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        krx::com::bstr name = new_bstr(m_name);
        krx::com::bstr unit_name = new_bstr(m_unit ? std::u16string_view(m_unit->m_name) : u"");
        Info->AlarmCount = m_alarm_count;
        Info->txAlarm = m_variables.txAlarm;
        Info->txTransmitterMode = m_variables.txTransmitterMode;
        Info->txFrequency = m_variables.txFrequency;
        Info->txDataRate = m_variables.txDataRate;
        Info->txPowerLevel = m_variables.txPowerLevel;
        Info->Name = name.detach();
        Info->UnitName = unit_name.detach();
    });
}

template <class M>
std::int32_t CQxModulator<M>::bandwidth(std::int32_t bit_rate) const {
    return qx_bandwidth_from_bitrate(M::family, bit_rate, m_variables.txModulation, m_variables.txFECCodeRate,
                                     manager_guardband());
}

template <class M>
std::int32_t CQxModulator<M>::bit_rate(std::int32_t bandwidth) const {
    return qx_bitrate_from_bandwidth(M::family, bandwidth, m_variables.txModulation,
                                     m_variables.txFECCodeRate, manager_guardband());
}

template <class M>
void CQxModulator<M>::ob_bindings(const ob_settings& settings, std::int64_t intermediate,
                                  std::vector<krx::snmp::binding>& bindings) const {
    const auto& ids = loaded_identifiers();
    if constexpr (M::family == qx_family::qx530)
        qx530_modulator_switch(settings, intermediate, bindings, ids);
    else
        qx410_modulator_switch(M::modulator_record, settings, intermediate, bindings, ids);
}

// The QX530's range follows its cached band: not_expected for another, so that a switch fails before
// anything is sent.
template <class M>
void CQxModulator<M>::clamp_power(std::int16_t& power) {
    ObjectLock lock(this);
    qx_clamp_power(power, limits());
}

// Demodulator.

template <class M>
const qx_limits& CQxDemodulator<M>::limits() const {
    if constexpr (M::family == qx_family::qx530)
        return qx530_limits(m_variables.rxModType);
    else
        return *M::limits;
}

template <class M>
KWS_DEMOD_STATE CQxDemodulator<M>::state() const {
    const auto& v = m_variables;
    if constexpr (M::family == qx_family::qx530)
        return qx_demodulator_state(M::family,
                                    {v.rxFrequency, v.rxDataRate, v.rxModulation, v.rxFECCodeRate, v.rxEbNo},
                                    qx530_park_frequency, manager_guardband());
    else
        return qx_demodulator_state(M::family,
                                    {v.rxFrequency, v.rxDataRate, v.rxModType, v.rxFECCodeRate, v.rxEbNo},
                                    M::limits->park_frequency, manager_guardband());
}

template <class M>
HRESULT CQxDemodulator<M>::ReadProps(QX_demodulator_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Props->MaskUnlockAlarm = m_mask_unlock_alarm ? 1 : 0;
        Props->Name = new_bstr(m_name).detach();
    });
}

// A changed mask recounts the alarms inside the unit's status scope, after the save.
template <class M>
HRESULT CQxDemodulator<M>::WriteProps(QX_demodulator_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    const bool mask = Props->MaskUnlockAlarm != 0;
    const bool mask_changed = mask != m_mask_unlock_alarm;
    m_name = bstr_text(Props->Name);
    m_mask_unlock_alarm = mask;
    CManager* manager = CManager::instance();
    const HRESULT saved = manager ? manager->save_unit(m_unit) : S_OK;
    if (mask_changed && m_unit) {
        typename CQxUnit<M>::alarm_snapshot snapshot(*m_unit);
        m_unit->evaluate_alarms();
    }
    return saved;
}

template <class M>
HRESULT CQxDemodulator<M>::ReadInfo(QX_demodulator_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        krx::com::bstr name = new_bstr(m_name);
        krx::com::bstr unit_name = new_bstr(m_unit ? std::u16string_view(m_unit->m_name) : u"");
        Info->AlarmCount = m_alarm_count;
        Info->MaskUnlockAlarm = m_mask_unlock_alarm ? 1 : 0;
        Info->rxFrequency = m_variables.rxFrequency;
        Info->rxDataRate = m_variables.rxDataRate;
        Info->rxEbNo = m_variables.rxEbNo;
        Info->rxSignalLevel = m_variables.rxSignalLevel;
        Info->rxAlarm = m_variables.rxAlarm;
        Info->Name = name.detach();
        Info->UnitName = unit_name.detach();
    });
}

template <class M>
void CQxDemodulator<M>::ob_bindings(const ob_settings& settings, std::int64_t intermediate,
                                    std::vector<krx::snmp::binding>& bindings) const {
    const auto& ids = loaded_identifiers();
    if constexpr (M::family == qx_family::qx530)
        qx530_demodulator_switch(settings, intermediate, bindings, ids);
    else
        qx410_demodulator_switch(M::demodulator_record, settings, intermediate, M::limits->park_frequency,
                                 bindings, ids);
}

// The unit's alarms.

template <class M>
void CQxUnit<M>::evaluate_alarms() {
    ObjectLock lock(this);
    const qx_alarm_counts counts =
        qx_roll_up(m_variables.unitAlarm, m_modulator->m_variables.txAlarm,
                   m_demodulator->m_variables.rxAlarm, m_demodulator->m_mask_unlock_alarm);
    m_modulator->m_alarm_count = counts.modulator;
    m_demodulator->m_alarm_count = counts.demodulator;
    m_alarm_count = counts.unit;
}

template <class M>
qx_scope_state CQxUnit<M>::alarm_state() const {
    qx_scope_state now{};
    this->take_counts(now.counts);
    now.status = status_fields();
    return now;
}

template <class M>
std::size_t CQxUnit<M>::alarm_payload(std::uint8_t (&payload)[qx_alarm_payload_max],
                                      const qx_scope_state& before, const qx_scope_state& now) const {
    return qx_alarm_payload(payload, M::type, before.counts[0], now.counts[0], before.status, now.status)
        .value_or(0);
}

// COM faces.

template <class M>
HRESULT CQxUnit<M>::ReadProps(QX_unit_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        krx::com::bstr name = new_bstr(m_name);
        krx::com::bstr read = new_bstr(krx::platform::from_ansi(m_read_community));
        krx::com::bstr write = new_bstr(krx::platform::from_ansi(m_write_community));
        Props->Mask = m_mask;
        Props->Name = name.detach();
        Props->ReadCommunity = read.detach();
        Props->WriteCommunity = write.detach();
    });
}

// The save first, then the IP node event of a changed mask.
template <class M>
HRESULT CQxUnit<M>::WriteProps(QX_unit_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    const std::uint32_t old_mask = m_mask;
    m_name = bstr_text(Props->Name);
    m_mask = Props->Mask;
    m_read_community = krx::platform::to_ansi(bstr_text(Props->ReadCommunity));
    m_write_community = krx::platform::to_ansi(bstr_text(Props->WriteCommunity));
    return this->save_and_announce(old_mask);
}

template <class M>
HRESULT CQxUnit<M>::ReadInfo(QX_unit_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        krx::com::bstr name = new_bstr(m_name);
        krx::com::bstr read = new_bstr(krx::platform::from_ansi(m_read_community));
        krx::com::bstr write = new_bstr(krx::platform::from_ansi(m_write_community));
        Info->AlarmCount = m_alarm_count;
        Info->Mask = m_mask;
        Info->Address = m_address;
        Info->PollingEnabled = m_poll_countdown > 0 ? 1 : 0;
        Info->Name = name.detach();
        Info->ReadCommunity = read.detach();
        Info->WriteCommunity = write.detach();
    });
}

// One SET of the reboot object with no lock held; nothing else changes.
template <class M>
HRESULT CQxUnit<M>::Reboot() {
    return com::guarded([&] {
        krx::snmp::target to;
        {
            ObjectLock lock(this);
            to = unit_target(*this);
        }
        snmp_set(to, {krx::snmp::binding::integer_value(loaded_identifiers().reboot(), 2)});
    });
}

} // namespace mibdevice

KRX_MODEL_INSTANCES(template, qx530_model, CQxUnit, CQxModulator, CQxDemodulator, CQxModem);
KRX_MODEL_INSTANCES(template, qx410l_model, CQxUnit, CQxModulator, CQxDemodulator, CQxModem);
KRX_MODEL_INSTANCES(template, qx410i_model, CQxUnit, CQxModulator, CQxDemodulator, CQxModem);
