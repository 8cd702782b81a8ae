// COnchannelSubnet: the drift watch and its timer (IKrxTimerCallback).
#include "onchannel_subnet_internal.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <krx/timer.h>

namespace onchannel {

using namespace subnet_detail;

namespace {

// The drift watch: its timer, how long a carrier may stay away, and how far.
constexpr ULONG drift_timer = 100;
constexpr ULONG drift_period_ms = 300000;
constexpr std::int64_t drift_tolerance_hz = 1000;

} // namespace

// Only a manual, automatic or scheduled carrier can drift, and only when bit 0 of Validity is set.
// Otherwise the answer is false before the modulator is asked for anything.
bool COnchannelSubnet::drifted() {
    const bool switched =
        m_state.type == type_manual || m_state.type == type_automatic || m_state.type == type_scheduled;
    if (!switched || (m_modulator_state.Validity & 1) == 0)
        return false;
    IKwsIbModulator* modulator = m_state.modulator.object();
    if (!modulator)
        com::raise(E_POINTER, nullptr);
    com_ptr<IKwsModemSite> site;
    com::check(modulator->GetKwsModemSite(site.put()));
    if (!site)
        throw bad_pointer();
    LONGLONG rf = 0;
    com::check(site->IfToTxRf(m_modulator_state.Frequency, &rf));
    const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_state.frequency) -
                                                      static_cast<std::uint32_t>(rf));
    // Widened before negation, so the lowest 32-bit value does not overflow. A distance of 1000 is
    // still tolerated, 1001 counts as drift.
    const std::int64_t magnitude = difference < 0 ? -static_cast<std::int64_t>(difference) : difference;
    return magnitude > drift_tolerance_hz;
}

// Only notes the change. Callers hold the object lock and call follow_drift_watch once it is
// released.
void COnchannelSubnet::evaluate_drift_watch() {
    const bool drift = drifted();
    if (drift == m_drift_armed)
        return;
    m_drift_armed = drift;
    m_timer_pending = true;
}

// Call without the object lock. m_timer_lock is held across the timer call, so calls keep the
// order of the decisions, while the object lock is dropped before it.
void COnchannelSubnet::follow_drift_watch() {
    std::lock_guard timer(m_timer_lock);
    bool arm = false;
    {
        ObjectLock lock(this);
        if (!m_timer_pending)
            return;
        m_timer_pending = false;
        arm = m_drift_armed;
    }
    if (arm)
        krx::timer::create(drift_timer, this, drift_period_ms, false);
    else
        krx::timer::clear(drift_timer, this);
}

bool COnchannelSubnet::drift_watch_armed() {
    ObjectLock lock(this);
    return m_drift_armed;
}

void COnchannelSubnet::refresh_modulator_state() {
    // Disarming first lets evaluate_drift_watch see a change if the carrier is still away, so the
    // timer is created again.
    if (m_drift_armed) {
        m_drift_armed = false;
        m_timer_pending = true;
    }
    clear_modulator_state();
    if (!m_state.modulator.object())
        return;
    read_modulator_state();
    evaluate_drift_watch();
}

HRESULT COnchannelSubnet::OnTimer(ULONG id) {
    if (id != drift_timer)
        return S_OK;
    bool armed = false;
    {
        // A tick after disarming finds the flag false and does nothing. Clearing it here lets
        // later drift arm the watch again.
        ObjectLock lock(this);
        armed = m_drift_armed;
        m_drift_armed = false;
    }
    if (armed)
        ResetUplink();
    return S_OK;
}

} // namespace onchannel
