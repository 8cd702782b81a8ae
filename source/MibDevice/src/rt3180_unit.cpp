#include "rt3180_unit.h"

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

#include <modulekit/log.h>

#include <cstring>

namespace mibdevice {

// The modems.

template <class T, class M, class Record, class I, class Site>
HRESULT CRt3180Modem<T, M, Record, I, Site>::GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) {
    if (!Limits)
        return E_POINTER;
    return com::guarded([&] {
        typename T::ObjectLock lock(&this->self());
        if (!this->m_unit)
            throw not_expected();
        *Limits = rt3180_frequency_limits(this->m_unit->m_variables.modemRFBand);
    });
}

// Modulator.

template <class M>
KWS_MOD_STATE CRt3180Modulator<M>::state() const {
    return rt3180_modulator_state(m_variables, manager_guardband());
}

template <class M>
void CRt3180Modulator<M>::read_fields(typename M::modulator_info& info) const {
    info.txFrequency = m_variables.txFrequency;
    info.txDataRate = m_variables.txDataRate;
    info.txPowerLevel = m_variables.txPowerLevel;
    info.txCarrierState = m_variables.txCarrierState;
    info.txAlarmSymbolClockNotLocked = m_variables.txAlarmSymbolClockNotLocked;
    info.txAlarmRFSynNotLocked = m_variables.txAlarmRFSynNotLocked;
    info.txAlarmNoIQActivity = m_variables.txAlarmNoIQActivity;
    info.txAlarmNyquistFilterClipping = m_variables.txAlarmNyquistFilterClipping;
    info.txAlarmIntfClockPLLNotLocked = m_variables.txAlarmIntfClockPLLNotLocked;
    info.txAlarmIntfTeresClockNoActivity = m_variables.txAlarmIntfTeresClockNoActivity;
    info.txAlarmIntfSCTPLLNotLocked = m_variables.txAlarmIntfSCTPLLNotLocked;
    info.txAlarmIntfNoDataActivity = m_variables.txAlarmIntfNoDataActivity;
}

template <class M>
std::int32_t CRt3180Modulator<M>::bandwidth(std::int32_t bit_rate) const {
    return rt3180_bandwidth(bit_rate, m_variables.txModType, m_variables.txFECCodeRate, manager_guardband());
}

template <class M>
std::int32_t CRt3180Modulator<M>::bit_rate(std::int32_t bandwidth) const {
    return rt3180_bit_rate(bandwidth, m_variables.txModType, m_variables.txFECCodeRate, manager_guardband());
}

template <class M>
void CRt3180Modulator<M>::ob_bindings(const ob_settings& settings, std::int64_t intermediate,
                                      std::vector<krx::snmp::binding>& bindings) const {
    const auto& ids = loaded_identifiers();
    const record r = M::modulator_record;
    using namespace rt3180_modulator;
    rt3180_modulator_ob_bindings(ids.of(r, txFrequency), ids.of(r, txDataRate), ids.of(r, txPowerLevel),
                                 ids.of(r, txCarrierState), settings, intermediate, bindings);
}

template <class M>
void CRt3180Modulator<M>::clamp_power(std::int16_t& power) {
    rt3180_clamp_power(power);
}

// Demodulator.

template <class M>
KWS_DEMOD_STATE CRt3180Demodulator<M>::state() const {
    return rt3180_demodulator_state(m_variables, manager_guardband());
}

template <class M>
void CRt3180Demodulator<M>::read_fields(typename M::demodulator_info& info) const {
    info.rxFrequency = m_variables.rxFrequency;
    info.rxDataRate = m_variables.rxDataRate;
    info.rxEbNo = m_variables.rxEbNo;
    info.rxAlarmIfNotlocked = m_variables.rxAlarmIfNotlocked;
    info.rxAlarmDataDecodeNotLocked = m_variables.rxAlarmDataDecodeNotLocked;
    info.rxAlarmRFSynNotLocked = m_variables.rxAlarmRFSynNotLocked;
    info.rxAlarmNoIQActivity = m_variables.rxAlarmNoIQActivity;
    info.rxAlarmIntfDemuxNotLocked = m_variables.rxAlarmIntfDemuxNotLocked;
    info.rxAlarmIntfBufferFault = m_variables.rxAlarmIntfBufferFault;
    info.rxAlarmIntfBufferAboutToSlip = m_variables.rxAlarmIntfBufferAboutToSlip;
    info.rxAlarmIntfBufferOverflow = m_variables.rxAlarmIntfBufferOverflow;
    info.rxAlarmIntfBufferUnderflow = m_variables.rxAlarmIntfBufferUnderflow;
    info.rxAlarmIntfBufferClockPLLNotLocked = m_variables.rxAlarmIntfBufferClockPLLNotLocked;
    info.rxAlarmIntfBufferClkRefNoActivity = m_variables.rxAlarmIntfBufferClkRefNoActivity;
    info.rxAlarmIntfDataAIS = m_variables.rxAlarmIntfDataAIS;
    info.rxAlarmIntfEbNoThreshold = m_variables.rxAlarmIntfEbNoThreshold;
    if constexpr (M::type == unit_rt3180a) {
        info.rxAlarmCompositePwrExceeds40dBc = m_variables.rxAlarmCompositePwrExceeds40dBc;
        info.rxAlarmCompositePwrExceeds20dBc = m_variables.rxAlarmCompositePwrExceeds20dBc;
    }
}

template <class M>
void CRt3180Demodulator<M>::ob_bindings(const ob_settings& settings, std::int64_t intermediate,
                                        std::vector<krx::snmp::binding>& bindings) const {
    const auto& ids = loaded_identifiers();
    const record r = M::demodulator_record;
    using namespace rt3180_demodulator;
    rt3180_demodulator_ob_bindings(ids.of(r, rxFrequency), ids.of(r, rxDataRate), settings, intermediate,
                                   bindings);
}

// The unit.

void register_rt3180() {
    register_unit_factory(unit_rt3180, &CRt3180PlainUnit::create);
}

void register_rt3180a() {
    register_unit_factory(unit_rt3180a, &CRt3180AUnit::create);
}

// Alarms.

template <class M>
void CRt3180Unit<M>::evaluate_alarms() {
    ObjectLock lock(this);
    const rt3180_counts counts =
        rt3180_poll_counts(m_variables, m_modulator->m_variables, m_demodulator->m_variables,
                           m_demodulator->m_mask_unlock_alarm);
    m_modulator->m_alarm_count = counts.modulator;
    m_demodulator->m_alarm_count = counts.demodulator;
    m_alarm_count = rt3180_reported_count(counts);
}

template <class M>
typename CRt3180Unit<M>::alarm_snapshot::state CRt3180Unit<M>::alarm_state() const {
    typename alarm_snapshot::state now{};
    this->take_counts(now.counts);
    now.alarms = rt3180_alarm_snapshot(this->m_variables);
    return now;
}

template <class M>
CRt3180Unit<M>::alarm_snapshot::alarm_snapshot(CRt3180Unit& unit) : m_unit(unit) {
    ObjectLock lock(&m_unit);
    m_opening = m_unit.alarm_state();
    m_mark = m_unit.m_scopes.open();
    m_unit.m_being_polled = true;
}

template <class M>
CRt3180Unit<M>::alarm_snapshot::~alarm_snapshot() {
    ObjectLock lock(&m_unit);
    const state before = m_unit.m_scopes.base(m_mark, m_opening);
    const state now = m_unit.alarm_state();
    m_unit.m_being_polled = m_unit.m_scopes.close(now);
    com::ignore_errors([&] {
        std::uint8_t payload[alarm_payload_max];
        const std::size_t size = close_rt3180_alarm_scope(payload, M::type, before.counts[0], now.counts[0],
                                                          before.alarms, now.alarms);
        if (size != 0) {
            // Never throws; a unit whose moniker cannot be made is recorded without it.
            const std::u16string text = event_source_text(m_unit.m_name);
            krx::log::post_event(alarm_status_changed_event, payload, size, false,
                                 static_cast<IPersist*>(&m_unit), text.c_str(), sizeof payload);
        }
        m_unit.fire_changed_counts(before.counts);
    });
}

} // namespace mibdevice

KRX_MODEL_INSTANCES(template, rt3180_model, CRt3180Unit, CRt3180Modulator, CRt3180Demodulator, CRt3180Modem);
KRX_TASK_TEXT_INSTANCES(template, rt3180_model, CRt3180Unit, CRt3180Modulator, CRt3180Demodulator,
                        CRt3180Modem);
KRX_MODEL_INSTANCES(template, rt3180a_model, CRt3180Unit, CRt3180Modulator, CRt3180Demodulator, CRt3180Modem);
KRX_TASK_TEXT_INSTANCES(template, rt3180a_model, CRt3180Unit, CRt3180Modulator, CRt3180Demodulator,
                        CRt3180Modem);
