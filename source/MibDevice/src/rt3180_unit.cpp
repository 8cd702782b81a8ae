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

// The unit's alarms.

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
rt3180_scope_state CRt3180Unit<M>::alarm_state() const {
    rt3180_scope_state now{};
    this->take_counts(now.counts);
    now.alarms = rt3180_alarm_snapshot(this->m_variables);
    return now;
}

template <class M>
std::size_t CRt3180Unit<M>::alarm_payload(std::uint8_t (&payload)[alarm_payload_max],
                                          const rt3180_scope_state& before,
                                          const rt3180_scope_state& now) const {
    return close_rt3180_alarm_scope(payload, M::type, before.counts[0], now.counts[0], before.alarms,
                                    now.alarms);
}

} // namespace mibdevice

KRX_MODEL_INSTANCES(template, rt3180_model, CRt3180Unit, CRt3180Modulator, CRt3180Demodulator, CRt3180Modem);
KRX_TASK_TEXT_INSTANCES(template, rt3180_model, CRt3180Unit, CRt3180Modulator, CRt3180Demodulator,
                        CRt3180Modem);
KRX_MODEL_INSTANCES(template, rt3180a_model, CRt3180Unit, CRt3180Modulator, CRt3180Demodulator, CRt3180Modem);
KRX_TASK_TEXT_INSTANCES(template, rt3180a_model, CRt3180Unit, CRt3180Modulator, CRt3180Demodulator,
                        CRt3180Modem);
