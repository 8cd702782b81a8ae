// CRT3180Demodulator: the receiver of an RT3180 unit, device address 2 (coclass RT3180_Demod). The
// switchable demodulator of the bandwidth and switching services, lent to the in-band subnets through
// IAllocatableDemodulator, found by the demodulator search, and the consoles' IRT3180Demodulator. Its record
// is the demodulator record of the unit's parameter cache.
#pragma once

#include <pel/allocatable_demodulator.h>
#include "rt3180_modem_object.h"
#include "rt3180_modulator.h"

#include <xolm/class_ids.h>
#include <xolm/core/range_set.h>
#include <xolm/core/switch_records.h>
#include <xolm/devices/rt3180_modem.h>

#include <memory>

namespace pel::rt3180 {

using xolm::CLSID_RT3180_Demod;

inline constexpr const char16_t* not_onchannel_demodulator_text =
    u"This device is not an onchannel demodulator!";

// Carrier modes of the switch engine.
inline constexpr ULONG scpc_role = 2;
inline constexpr ULONG burst_role = 4;

template <class T>
class kws_demodulator_events : public queued_connection_point<T, &IID_IKwsDemodulatorEvents> {
public:
    void fire_OnKwsDemodStateChanged(const modem_state& state) {
        struct payload {
            KWS_DEMOD_STATE state{};
            ~payload() { CoTaskMemFree(state.Extra.Data); }
        };
        auto p = std::make_shared<payload>();
        fill(p->state, state);
        this->template post<IKwsDemodulatorEvents>(
            [p](IKwsDemodulatorEvents* sink) { return sink->OnKwsDemodStateChanged(&p->state); });
    }
};

class CRT3180Demodulator : public rt3180_modem<CRT3180Demodulator>,
                           public IRT3180Demodulator,
                           public IKwsDemodulator,
                           public tarnwick::switching::IModemSearch,
                           public tarnwick::switching::ISwitchableDemod,
                           public IAllocatableDemodulator,
                           public IRT3180DemodulatorEventsCP<CRT3180Demodulator>,
                           public kws_demodulator_events<CRT3180Demodulator> {
public:
    static constexpr bool is_demodulator = true;
    static const CLSID& class_id() noexcept { return CLSID_RT3180_Demod; }

    BEGIN_COM_MAP(CRT3180Demodulator)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IDeviceParameterAccess)
    COM_INTERFACE_ENTRY(IRT3180Demodulator)
    COM_INTERFACE_ENTRY2(IKwsModem, IKwsDemodulator)
    COM_INTERFACE_ENTRY(IKwsDemodulator)
    COM_INTERFACE_ENTRY_IID(tarnwick::switching::IID_IModemSearch, tarnwick::switching::IModemSearch)
    COM_INTERFACE_ENTRY_IID(tarnwick::switching::IID_ISwitchableDemod, tarnwick::switching::ISwitchableDemod)
    COM_INTERFACE_ENTRY_IID(IID_IAllocatableDemodulator, IAllocatableDemodulator)
    COM_INTERFACE_ENTRY(IKrxAllocated)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CRT3180Demodulator)
    CONNECTION_POINT_ENTRY(IID_IRT3180DemodulatorEvents)
    CONNECTION_POINT_ENTRY(IID_IKwsDemodulatorEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    CRT3180Demodulator() noexcept : rt3180_modem(demodulator_address) {}

    // device
    void status_element(std::span<const std::uint8_t> payload) override;
    void parameters_refreshed() override;
    void unit_name_changed() override;
    void fire_data_changed() override;
    void send_home_request(bool) override {}
    void release() noexcept override { rt3180_modem::release(); }

    // IRT3180Demodulator
    HRESULT ReadData(RT3180_DEMOD_DATA* pData) override;
    HRESULT WriteData(RT3180_DEMOD_DATA* pData) override;
    HRESULT ReadStatus(RT3180_DEMOD_STATUS* pStatus) override;
    HRESULT ReadDataAndStatus(RT3180_DEMOD_DATA* pData, RT3180_DEMOD_STATUS* pStatus) override;
    HRESULT MakeAvailable() override;
    HRESULT SetAllocatable(LONG Allocatable) override;

    // IKwsModem
    HRESULT GetKwsUnit(IKwsUnit** ppUnit) override;
    HRESULT GetKwsModule(IKwsModule** ppModule) override;
    HRESULT SetKwsModemSite(IKwsModemSite* pModemSite) override;
    HRESULT GetKwsModemSite(IKwsModemSite** ppModemSite) override;
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) override;

    // IKwsDemodulator
    HRESULT GetKwsDemodState(KWS_DEMOD_STATE* pState) override;

    // IModemSearch (the caller holds the lock)
    BYTE GetNetworkId() override;
    void GetKwsSlotProvider(IKwsSlotProvider** provider) override;
    void CalcVisibility(KWS_FREQ_MAP* visibility) override;

    // ISwitchableDemod (the switch engine holds the lock): Withdraw records a failure, Confirm clears them.
    HRESULT GetDeviceKey(BYTE* unit_type, ULONG* unit_address, BYTE* device_type,
                         ULONG* device_address) override;
    HRESULT ApplySettings(ULONG if_frequency, const tarnwick::switching::carrier_settings* settings,
                          BOOL active) override;
    HRESULT Notify(BOOL replied) override;
    HRESULT GetSwitchKind(ULONG* kind) override;
    HRESULT Withdraw() override;
    HRESULT Confirm() override;

    // IAllocatableDemodulator (the in-band module holds the lock); refusals throw not_expected.
    bool is_available(IKrxAllocator* owner) override;
    unsigned failure_count() override;
    void allocate(IKrxAllocator* owner) override;
    void reserve(IKrxAllocator* owner) override;
    void commit(IKrxAllocator* owner) override;
    void release(IKrxAllocator* owner) override;

    // What rt3180_modem asks of the class.
    void restore_own(const device_record& record) noexcept {
        m_burst_controller = record.burst_controller;
        m_unlock_alarm_mask = record.unlock_alarm_mask;
    }
    void record_own(device_record& record) const noexcept {
        record.burst_controller = m_burst_controller;
        record.unlock_alarm_mask = m_unlock_alarm_mask;
    }
    void release_sites() noexcept { m_modem_site.reset(); }

private:
    modem_state state() const;
    void read_status(RT3180_DEMOD_STATUS& status);
    RT3180_DEMOD_DATA data() const;
    void fire_status();
    void fire_data();
    // A link changed: the record written, then OnStatusChanged.
    void links_changed();
    // The failure count changed: the record written, OnStatusChanged when the availability flipped.
    void failures_changed(bool was_available);

    bool m_burst_controller = false;
    bool m_unlock_alarm_mask = false;
    krx::com::com_ptr<IKwsDemodulatorSite> m_modem_site;
};

} // namespace pel::rt3180
