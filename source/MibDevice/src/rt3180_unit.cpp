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

namespace {

std::uint32_t guardband() {
    CManager* manager = CManager::instance();
    return manager ? static_cast<std::uint32_t>(manager->settings().guardband) : 0;
}

} // namespace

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
    return rt3180_modulator_state(m_variables, guardband());
}

template <class M>
HRESULT CRt3180Modulator<M>::ReadProps(typename M::modulator_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Props->Name = task_string(m_name);
    });
}

template <class M>
HRESULT CRt3180Modulator<M>::WriteProps(typename M::modulator_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    m_name = Props->Name ? std::u16string(Props->Name) : std::u16string();
    CManager* manager = CManager::instance();
    return manager ? manager->Save() : S_OK;
}

template <class M>
HRESULT CRt3180Modulator<M>::ReadInfo(typename M::modulator_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Info->Name = task_string(m_name);
        Info->AlarmCount = m_alarm_count;
        Info->UnitName = task_string(m_unit ? m_unit->m_name : std::u16string());
        Info->txFrequency = m_variables.txFrequency;
        Info->txDataRate = m_variables.txDataRate;
        Info->txPowerLevel = m_variables.txPowerLevel;
        Info->txCarrierState = m_variables.txCarrierState;
        Info->txAlarmSymbolClockNotLocked = m_variables.txAlarmSymbolClockNotLocked;
        Info->txAlarmRFSynNotLocked = m_variables.txAlarmRFSynNotLocked;
        Info->txAlarmNoIQActivity = m_variables.txAlarmNoIQActivity;
        Info->txAlarmNyquistFilterClipping = m_variables.txAlarmNyquistFilterClipping;
        Info->txAlarmIntfClockPLLNotLocked = m_variables.txAlarmIntfClockPLLNotLocked;
        Info->txAlarmIntfTeresClockNoActivity = m_variables.txAlarmIntfTeresClockNoActivity;
        Info->txAlarmIntfSCTPLLNotLocked = m_variables.txAlarmIntfSCTPLLNotLocked;
        Info->txAlarmIntfNoDataActivity = m_variables.txAlarmIntfNoDataActivity;
    });
}

template <class M>
HRESULT CRt3180Modulator<M>::GetKwsModState(KWS_MOD_STATE* pState) {
    if (!pState)
        return E_POINTER;
    ObjectLock lock(this);
    *pState = state();
    return S_OK;
}

template <class M>
HRESULT CRt3180Modulator<M>::CalcBandwidthFromBitrate(INT BitRate, ULONG, KWS_EXTRA* Extra, INT* Bandwidth) {
    if (!Extra || !Bandwidth)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        *Bandwidth = rt3180_bandwidth(BitRate, m_variables.txModType, m_variables.txFECCodeRate, guardband());
    });
}

template <class M>
HRESULT CRt3180Modulator<M>::CalcBitrateFromBandwidth(INT Bandwidth, ULONG, KWS_EXTRA* Extra, INT* BitRate) {
    if (!Extra || !BitRate)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        *BitRate = rt3180_bit_rate(Bandwidth, m_variables.txModType, m_variables.txFECCodeRate, guardband());
    });
}

template <class M>
HRESULT CRt3180Modulator<M>::CalcPowerAdjustment(KWS_POWER_STATE* Old, KWS_POWER_STATE* New,
                                                 SHORT* Adjustment) {
    if (!Old || !New || !Adjustment)
        return E_POINTER;
    *Adjustment = power_adjustment(Old->BitRate, New->BitRate);
    return S_OK;
}

template <class M>
void CRt3180Modulator<M>::prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                                      const ob_settings& settings) {
    CRt3180Unit<M>* unit = m_unit;
    if (!unit)
        throw not_expected();
    target = unit_target(*unit);
    const std::int64_t intermediate = settings.enabled ? this->intermediate_of(settings.frequency) : 0;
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
    return rt3180_demodulator_state(m_variables, guardband());
}

template <class M>
HRESULT CRt3180Demodulator<M>::ReadProps(typename M::demodulator_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Props->Name = task_string(m_name);
        Props->MaskUnlockAlarm = m_mask_unlock_alarm ? 1 : 0;
    });
}

template <class M>
HRESULT CRt3180Demodulator<M>::WriteProps(typename M::demodulator_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    const bool mask = Props->MaskUnlockAlarm != 0;
    const bool mask_changed = mask != m_mask_unlock_alarm;
    m_name = Props->Name ? std::u16string(Props->Name) : std::u16string();
    m_mask_unlock_alarm = mask;
    CManager* manager = CManager::instance();
    const HRESULT saved = manager ? manager->Save() : S_OK;
    if (mask_changed && m_unit) {
        typename CRt3180Unit<M>::alarm_snapshot snapshot(*m_unit);
        m_unit->evaluate_alarms();
    }
    return saved;
}

template <class M>
HRESULT CRt3180Demodulator<M>::ReadInfo(typename M::demodulator_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Info->Name = task_string(m_name);
        Info->AlarmCount = m_alarm_count;
        Info->UnitName = task_string(m_unit ? m_unit->m_name : std::u16string());
        Info->MaskUnlockAlarm = m_mask_unlock_alarm ? 1 : 0;
        Info->rxFrequency = m_variables.rxFrequency;
        Info->rxDataRate = m_variables.rxDataRate;
        Info->rxEbNo = m_variables.rxEbNo;
        Info->rxAlarmIfNotlocked = m_variables.rxAlarmIfNotlocked;
        Info->rxAlarmDataDecodeNotLocked = m_variables.rxAlarmDataDecodeNotLocked;
        Info->rxAlarmRFSynNotLocked = m_variables.rxAlarmRFSynNotLocked;
        Info->rxAlarmNoIQActivity = m_variables.rxAlarmNoIQActivity;
        Info->rxAlarmIntfDemuxNotLocked = m_variables.rxAlarmIntfDemuxNotLocked;
        Info->rxAlarmIntfBufferFault = m_variables.rxAlarmIntfBufferFault;
        Info->rxAlarmIntfBufferAboutToSlip = m_variables.rxAlarmIntfBufferAboutToSlip;
        Info->rxAlarmIntfBufferOverflow = m_variables.rxAlarmIntfBufferOverflow;
        Info->rxAlarmIntfBufferUnderflow = m_variables.rxAlarmIntfBufferUnderflow;
        Info->rxAlarmIntfBufferClockPLLNotLocked = m_variables.rxAlarmIntfBufferClockPLLNotLocked;
        Info->rxAlarmIntfBufferClkRefNoActivity = m_variables.rxAlarmIntfBufferClkRefNoActivity;
        Info->rxAlarmIntfDataAIS = m_variables.rxAlarmIntfDataAIS;
        Info->rxAlarmIntfEbNoThreshold = m_variables.rxAlarmIntfEbNoThreshold;
        if constexpr (M::type == unit_rt3180a) {
            Info->rxAlarmCompositePwrExceeds40dBc = m_variables.rxAlarmCompositePwrExceeds40dBc;
            Info->rxAlarmCompositePwrExceeds20dBc = m_variables.rxAlarmCompositePwrExceeds20dBc;
        }
    });
}

template <class M>
HRESULT CRt3180Demodulator<M>::GetKwsDemodState(KWS_DEMOD_STATE* pState) {
    if (!pState)
        return E_POINTER;
    ObjectLock lock(this);
    *pState = state();
    return S_OK;
}

template <class M>
void CRt3180Demodulator<M>::prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                                        const ob_settings& settings) {
    CRt3180Unit<M>* unit = m_unit;
    if (!unit)
        throw not_expected();
    target = unit_target(*unit);
    const std::int64_t intermediate = settings.enabled ? this->intermediate_of(settings.frequency) : 0;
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
CRt3180Unit<M>::alarm_snapshot::alarm_snapshot(CRt3180Unit& unit) : m_unit(unit) {
    ObjectLock lock(&m_unit);
    m_counts[0] = m_unit.m_alarm_count;
    m_counts[1] = m_unit.m_modulator->m_alarm_count;
    m_counts[2] = m_unit.m_demodulator->m_alarm_count;
    m_alarms = rt3180_alarm_snapshot(m_unit.m_variables);
    m_was_polling = m_unit.m_being_polled;
    m_unit.m_being_polled = true;
}

template <class M>
CRt3180Unit<M>::alarm_snapshot::~alarm_snapshot() {
    ObjectLock lock(&m_unit);
    m_unit.m_being_polled = m_was_polling;
    const LONG count = m_unit.m_alarm_count;
    try {
        std::uint8_t payload[alarm_payload_max];
        const std::size_t size = close_rt3180_alarm_scope(payload, M::type, m_counts[0], count, m_alarms,
                                                          rt3180_alarm_snapshot(m_unit.m_variables));
        if (size != 0) {
            // Never throws; a unit whose moniker cannot be made is recorded without it.
            const std::u16string text = event_source_text(m_unit.m_name);
            krx::log::post_event(alarm_status_changed_event, payload, size, false,
                                 static_cast<IPersist*>(&m_unit), text.c_str(), sizeof payload);
        }
        // The modulator first, then the demodulator, then the unit.
        if (m_unit.m_modulator->m_alarm_count != m_counts[1])
            m_unit.m_modulator->fire_alarm_count_changed(static_cast<IPersist*>(m_unit.m_modulator.get()),
                                                         m_unit.m_modulator->m_alarm_count);
        if (m_unit.m_demodulator->m_alarm_count != m_counts[2])
            m_unit.m_demodulator->fire_alarm_count_changed(static_cast<IPersist*>(m_unit.m_demodulator.get()),
                                                           m_unit.m_demodulator->m_alarm_count);
        if (count != m_counts[0])
            m_unit.fire_alarm_count_changed(static_cast<IPersist*>(&m_unit), count);
    } catch (...) {
    }
}

// Polls.

// Every count becomes unknown, the modulator's, the demodulator's, then the unit's; each object whose
// count that changed announces it at once (the scope's closing announces the change again).
template <class M>
void CRt3180Unit<M>::poll_failed() {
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

template <class M>
void CRt3180Unit<M>::full_poll() {
    alarm_snapshot snapshot(*this);
    try {
        refresh_record();
        m_modulator->refresh_record();
        m_demodulator->refresh_record();
    } catch (const snmp_error&) {
        poll_failed();
    } catch (const error&) {
    }
}

template <class M>
void CRt3180Unit<M>::status_poll() {
    alarm_snapshot snapshot(*this);
    try {
        krx::snmp::target to;
        std::vector<krx::snmp::binding> request;
        {
            ObjectLock lock(this);
            to = unit_target(*this);
            append_requests<typename M::unit_variables>(status_walk, request);
            append_requests<typename M::modulator_variables>(status_walk, request);
            append_requests<typename M::demodulator_variables>(status_walk, request);
        }
        const auto reply = snmp_get(to, request);
        ObjectLock lock(this);
        std::size_t index = 0;
        decode(status_walk, m_variables, reply, index);
        fire_unit_refreshed(static_cast<ModelInterface*>(this));
        m_modulator->watch([&] { decode(status_walk, m_modulator->m_variables, reply, index); });
        m_demodulator->watch([&] { decode(status_walk, m_demodulator->m_variables, reply, index); });
        // The counts come from all three records.
        evaluate_alarms();
    } catch (const snmp_error&) {
        poll_failed();
    } catch (const error&) {
    }
}

// COM faces.

template <class M>
HRESULT CRt3180Unit<M>::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    ObjectLock lock(this);
    std::vector<IUnknown*> children{static_cast<IPersist*>(m_modulator.get()),
                                    static_cast<IPersist*>(m_demodulator.get())};
    return enumerate(children, ppenum);
}

template <class M>
HRESULT CRt3180Unit<M>::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    ObjectLock lock(this);
    *pCount = 2;
    return S_OK;
}

template <class M>
HRESULT CRt3180Unit<M>::ReadProps(typename M::unit_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Props->Name = task_string(m_name);
        Props->Mask = m_mask;
        Props->ReadCommunity = task_string(krx::platform::from_ansi(m_read_community));
        Props->WriteCommunity = task_string(krx::platform::from_ansi(m_write_community));
    });
}

template <class M>
HRESULT CRt3180Unit<M>::WriteProps(typename M::unit_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    const std::uint32_t old_mask = m_mask;
    m_name = Props->Name ? std::u16string(Props->Name) : std::u16string();
    m_mask = Props->Mask;
    m_read_community =
        krx::platform::to_ansi(Props->ReadCommunity ? std::u16string_view(Props->ReadCommunity) : u"");
    m_write_community =
        krx::platform::to_ansi(Props->WriteCommunity ? std::u16string_view(Props->WriteCommunity) : u"");
    CManager* manager = CManager::instance();
    const HRESULT saved = manager ? manager->Save() : S_OK;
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

template <class M>
HRESULT CRt3180Unit<M>::ReadInfo(typename M::unit_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Info->Name = task_string(m_name);
        Info->AlarmCount = m_alarm_count;
        Info->Mask = m_mask;
        Info->Address = m_address;
        Info->ReadCommunity = task_string(krx::platform::from_ansi(m_read_community));
        Info->WriteCommunity = task_string(krx::platform::from_ansi(m_write_community));
        Info->PollingEnabled = m_poll_countdown > 0 ? 1 : 0;
    });
}

template class CRt3180Modem<CRt3180PlainModulator, rt3180_model, RT3180_modulator_variables, IRt3180Modulator,
                            IKwsModulatorSite>;
template class CRt3180Modem<CRt3180PlainDemodulator, rt3180_model, RT3180_demodulator_variables,
                            IRt3180Demodulator, IKwsDemodulatorSite>;
template class CRt3180Modem<CRt3180AModulator, rt3180a_model, RT3180A_modulator_variables, IRt3180AModulator,
                            IKwsModulatorSite>;
template class CRt3180Modem<CRt3180ADemodulator, rt3180a_model, RT3180A_demodulator_variables,
                            IRt3180ADemodulator, IKwsDemodulatorSite>;
template class CRt3180Modulator<rt3180_model>;
template class CRt3180Demodulator<rt3180_model>;
template class CRt3180Modulator<rt3180a_model>;
template class CRt3180Demodulator<rt3180a_model>;
template class CRt3180Unit<rt3180_model>;
template class CRt3180Unit<rt3180a_model>;

} // namespace mibdevice
