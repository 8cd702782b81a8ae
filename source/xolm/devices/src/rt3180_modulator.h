// CRT3180Modulator: the transmitter of an RT3180 unit, device address 1 (coclass RT3180_Mod). The
// switchable modulator of the bandwidth and switching services, the in-band modulator to which the in-band
// subnet attaches, an allocatable modem, and the consoles' IRT3180Modulator. Its record is the modulator
// record of the unit's parameter cache.
#pragma once

#include "rt3180_modem_object.h"

#include <units/unit_events.h>

#include <xolm/class_ids.h>
#include <xolm/core/range_set.h>
#include <xolm/core/switch_records.h>
#include <xolm/devices/rt3180_modem.h>
#include <xolm/xolm_shared.h>

#include <memory>

namespace pel::rt3180 {

using xolm::CLSID_RT3180_Mod;

// The three texts become the descriptions of generic_error. Callers can read them through the COM
// error object, and the search tests compare the last one word for word, so a change of wording is
// visible outside.
inline constexpr const char16_t* onchannel_site_set_text = u"Onchannel site already set!";
inline constexpr const char16_t* onchannel_site_not_set_text = u"Onchannel site not set!";
inline constexpr const char16_t* not_onchannel_modulator_text = u"This device is not an onchannel modulator!";

// The KWS form of a modem state; Extra.Data in task memory (com::error E_OUTOFMEMORY).
void fill(KWS_MOD_STATE& out, const modem_state& state);
// Both overloads overwrite out without freeing an earlier extra block, and leave Extra empty when
// the state's validity lacks the extra bit.
void fill(KWS_DEMOD_STATE& out, const modem_state& state);

// The IKwsModulatorEvents point: the state as GetKwsModState gives it, the event owning its extra block.
template <class T>
class kws_modulator_events : public queued_connection_point<T, &IID_IKwsModulatorEvents> {
public:
    // Converts the state at once, so what the sinks see is the state at the time of the call, even
    // if the modulator changes before delivery.
    void fire_OnKwsModStateChanged(const modem_state& state) {
        struct payload {
            KWS_MOD_STATE state{};
            ~payload() { CoTaskMemFree(state.Extra.Data); }
        };
        // Shared between this call and the queued function, so the extra block lives until the
        // last holder lets go. Sinks get a pointer into it and must not free it. If fill throws,
        // nothing has been posted and the destructor frees a null pointer, which does nothing.
        auto p = std::make_shared<payload>();
        fill(p->state, state);
        // The base class depends on T, so post is found through this, and the template keyword is
        // needed for its explicit argument.
        this->template post<IKwsModulatorEvents>(
            [p](IKwsModulatorEvents* sink) { return sink->OnKwsModStateChanged(&p->state); });
    }
};

// Joins the shared modem base to the modulator's own interfaces and its two event sources. The
// members added here are two flags from status messages and two independent sites: the modem site
// answers searches, the in-band site receives home requests.
class CRT3180Modulator : public rt3180_modem<CRT3180Modulator>,
                         public IRT3180Modulator,
                         public IKwsIbModulator,
                         public tarnwick::switching::ISwitchableMod,
                         public tarnwick::switching::IModemSearch,
                         public IRT3180ModulatorEventsCP<CRT3180Modulator>,
                         public kws_modulator_events<CRT3180Modulator> {
public:
    static constexpr bool is_demodulator = false;
    static const CLSID& class_id() noexcept { return CLSID_RT3180_Mod; }

    // The first entry also answers for IUnknown and so settles the object's identity, by which
    // allocators and searches can compare it. IKwsModem and IKwsModulator are handed out through
    // the IKwsIbModulator branch, which keeps the conversion unambiguous.
    BEGIN_COM_MAP(CRT3180Modulator)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IDeviceParameterAccess)
    COM_INTERFACE_ENTRY_IID(tarnwick::switching::IID_ISwitchableMod, tarnwick::switching::ISwitchableMod)
    COM_INTERFACE_ENTRY(IRT3180Modulator)
    COM_INTERFACE_ENTRY2(IKwsModem, IKwsIbModulator)
    COM_INTERFACE_ENTRY2(IKwsModulator, IKwsIbModulator)
    COM_INTERFACE_ENTRY(IKwsIbModulator)
    COM_INTERFACE_ENTRY_IID(tarnwick::switching::IID_IModemSearch, tarnwick::switching::IModemSearch)
    COM_INTERFACE_ENTRY(IKrxAllocated)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CRT3180Modulator)
    CONNECTION_POINT_ENTRY(IID_IRT3180ModulatorEvents)
    CONNECTION_POINT_ENTRY(IID_IKwsModulatorEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    CRT3180Modulator() noexcept : rt3180_modem(modulator_address) {}

    // device
    void status_element(std::span<const std::uint8_t> payload) override;
    void parameters_refreshed() override;
    void unit_name_changed() override;
    void fire_data_changed() override;
    // Returns before the call has run: the work goes to a pool thread that holds its own
    // references. Nothing is queued without an in-band site or an installed call.
    void send_home_request(bool confirm) override;

    // IRT3180Modulator
    HRESULT ReadData(RT3180_MOD_DATA* pData) override;
    // The name is copied, so the caller keeps its own string. Subscribers are told and the record
    // is saved within the same lock.
    HRESULT WriteData(RT3180_MOD_DATA* pData) override;
    HRESULT ReadStatus(RT3180_MOD_STATUS* pStatus) override;
    // The caller frees the name in pData and the unit name in pStatus, and releases the allocator
    // there if it is not null.
    HRESULT ReadDataAndStatus(RT3180_MOD_DATA* pData, RT3180_MOD_STATUS* pStatus) override;

    // IKwsModem
    HRESULT GetKwsUnit(IKwsUnit** ppUnit) override;
    HRESULT GetKwsModule(IKwsModule** ppModule) override;
    HRESULT SetKwsModemSite(IKwsModemSite* pModemSite) override;
    HRESULT GetKwsModemSite(IKwsModemSite** ppModemSite) override;
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) override;

    // IKwsModulator
    HRESULT GetKwsModState(KWS_MOD_STATE* pState) override;
    HRESULT CalcBandwidthFromBitrate(INT BitRate, ULONG Flags, KWS_EXTRA* Extra, INT* Bandwidth) override;
    // The inverse of the method above with the same rules: an extra block of the right size is
    // required, and results past the INT range are clamped.
    HRESULT CalcBitrateFromBandwidth(INT Bandwidth, ULONG Flags, KWS_EXTRA* Extra, INT* BitRate) override;
    HRESULT CalcPowerAdjustment(KWS_POWER_STATE* Old, KWS_POWER_STATE* New, SHORT* Adjustment) override;

    // IKwsIbModulator
    HRESULT SetKwsIbModulatorSite(IKwsIbModulatorSite* pSite) override;
    // Gives S_OK with a null result when no site is set.
    HRESULT GetKwsIbModulatorSite(IKwsIbModulatorSite** ppSite) override;

    // ISwitchableMod (the switch engine holds the lock)
    HRESULT GetDeviceKey(BYTE* unit_type, ULONG* unit_address, BYTE* device_type,
                         ULONG* device_address) override;
    HRESULT ApplySettings(ULONG if_frequency, const tarnwick::switching::carrier_settings* settings,
                          BOOL active) override;
    // Passes the outcome on to the host as reachability; any value but FALSE counts as a reply.
    HRESULT Notify(BOOL replied) override;
    HRESULT SetPower(SHORT power) override;

    // IModemSearch (the caller holds the lock)
    BYTE GetNetworkId() override;
    // Throws when no modem site is set, so the caller must be ready for exceptions here and in
    // CalcVisibility.
    void GetKwsSlotProvider(IKwsSlotProvider** provider) override;
    void CalcVisibility(KWS_FREQ_MAP* visibility) override;

    // What rt3180_modem asks of the class.
    void restore_own(const device_record&) noexcept {}
    // The two flags below are not part of the saved record. A new object starts with both false
    // until a status message arrives.
    void record_own(device_record&) const noexcept {}
    // Drops both sites without the in-band rule that a site must have been set, so it may run with
    // either one missing.
    void release_sites() noexcept;

private:
    modem_state state() const;
    std::uint32_t fips_rate() const;
    void read_status(RT3180_MOD_STATUS& status);

    // Stays at its default until status_element stores the first reading. m_status_seen tells
    // modulator_state whether that has happened, so a false here can be told from no reading yet.
    bool m_fips_override = false;
    bool m_status_seen = false;
    // Kept as the modulator's kind of site, so holding one proves that the interface was present.
    // Null means that the searches cannot use this modem.
    krx::com::com_ptr<IKwsModulatorSite> m_modem_site;
    // The in-band site's IUnknown face.
    krx::com::com_ptr<IUnknown> m_inband_site;
};

} // namespace pel::rt3180
