// What the modulator and demodulator of every model unit share (CModelModem): the unit link, the name, the
// cached record and the alarm count, the IPersist, IAlarmStatus and IMonikerSource faces, Refresh, GetUnit,
// ReadVariables and WriteVariables, the modem site and the IKwsModem and IKwsObModem faces but the
// frequency limits, which each family's modem template adds.
//
// Over a family's modem template (Family<T, M, Record, ModelInterface, Site>: CModelModem with the family's
// frequency limits), CModelModulator and CModelDemodulator give what every modulator and demodulator has:
// the identities, the name, the COM and connection-point maps, the IKwsModulator or IKwsDemodulator face
// with the IKwsModem slots, the bandwidth calculations, the state query and event, and the cppISnmpOb* poll
// request and out-of-band set. The demodulator keeps MaskUnlockAlarm. On them, CTaskTextModulator and
// CTaskTextDemodulator are the props and info of the models whose texts are task memory strings (the
// RT3180's and the QX520's); a family with other texts declares its own.
//
// Every object locks the one module lock (CComObjectRootGlobalCS); the SNMP exchange runs with no lock held.
// T is the final modem class: it gives, under the module lock, state(), a modulator's bandwidth() and
// bit_rate(), and read_fields() under the task-text layers; ob_bindings(), the bindings of an out-of-band
// set; and a modulator's clamp_power(). Unit is the model's unit class: it gives evaluate_alarms() and its
// alarm_snapshot scope.
#pragma once

#include "driver_hooks.h"
#include "event_records.h"
#include "ob_modem.h"
#include "qx520_modem.h"
#include "snmp_object.h"

#include <MibDevice/mib_device.h>
#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <krx/com/ptr.h>
#include <krx/timer.h>
// The walkers of records with address fields (qx410_records.h) overload the plain ones: both sets must be
// seen where the templates are defined, whichever family includes this first.
#include <mibdevice/qx410_records.h>
#include <mibdevice/record_walkers.h>
#include <modulekit/service_contract.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/ocidl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mibdevice {

// The changed spans of a record as the entries of a "parameters changed" record.
inline std::vector<change_entry> entries_of(const std::vector<change_span>& spans) {
    std::vector<change_entry> entries;
    entries.reserve(spans.size());
    for (const auto& s : spans)
        entries.push_back({s.old_value, s.new_value});
    return entries;
}

// The manager's Guardband; 0 when it is gone.
inline std::uint32_t manager_guardband() {
    CManager* manager = CManager::instance();
    return manager ? static_cast<std::uint32_t>(manager->settings().guardband) : 0;
}

// The manager as IKwsModule; E_UNEXPECTED when it is gone.
inline HRESULT manager_module(IKwsModule** ppModule) {
    if (!ppModule)
        return E_POINTER;
    *ppModule = nullptr;
    CManager* manager = CManager::instance();
    if (!manager)
        return E_UNEXPECTED;
    return manager->QueryInterface(IID_IKwsModule, reinterpret_cast<void**>(ppModule));
}

template <class T, class M, class Record, class ModelInterface, class Site, class Unit>
class CModelModem : public CComObjectRootGlobalCS,
                    public IPersist,
                    public IAlarmStatus,
                    public IMonikerSource,
                    public IConnectionPointContainerImpl<T>,
                    public ISnmpDeviceEventsPoint<T>,
                    public IAlarmStatusEventsPoint<T>,
                    public IKwsObModem,
                    public ModelInterface {
public:
    using unit_object = Unit;
    using model_interface = ModelInterface;

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;
    // IAlarmStatus
    HRESULT GetAlarmCount(LONG* pCount) override;
    HRESULT GetAlarm(LONG, REFIID, void**) override { return E_NOTIMPL; }
    // IMonikerSource
    HRESULT GetMoniker(IMoniker** ppmk) override;

    // ISnmpDevice and the model interface's common slots.
    HRESULT Refresh() override;
    HRESULT GetUnit(typename M::unit_interface** ppUnit) override;
    HRESULT ReadVariables(Record* Variables) override;
    HRESULT WriteVariables(Record* Variables) override;

    // IKwsModem
    HRESULT GetKwsUnit(IKwsUnit** ppUnit);
    HRESULT GetKwsModule(IKwsModule** ppModule);
    HRESULT SetKwsModemSite(IKwsModemSite* pModemSite);
    HRESULT GetKwsModemSite(IKwsModemSite** ppModemSite);
    // IKwsObModem: the unit, which is its own serial interface.
    HRESULT GetSerialInterface(IKwsSerialInterface** ppInterface) override;

    // cppISnmpObModem: the unit's status poll once, 2,500 ms from now; the unit's target and T's
    // ob_bindings() of the settings with the site's IF of their frequency (0 for a carrier off).
    void request_poll();
    void prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                     const ob_settings& settings);

    // Under the module lock: the GET of the whole record, and the change of the record inside the state
    // watch (OnRefreshed, then the state event when the state record changed).
    void append_full_request(std::vector<krx::snmp::binding>& request) const;
    template <class Change>
    void watch(Change&& change);
    // The own GET and decode; the caller runs it inside the unit's alarm snapshot. The request (not_expected
    // once the modem has no unit) and the decode also apart, for a poll that awaits the reply.
    void refresh_record();
    void refresh_request(krx::snmp::target& to, std::vector<krx::snmp::binding>& request);
    void refresh_decode(const std::vector<krx::snmp::binding>& reply);

    Unit* m_unit = nullptr;
    std::u16string m_name;
    Record m_variables{};
    LONG m_alarm_count = -1;
    krx::com::com_ptr<Site> m_site;

protected:
    T& self() { return static_cast<T&>(*this); }
    // The site's IF of an RF frequency; bad_pointer without a site.
    std::int64_t intermediate_of(std::int64_t rf);

private:
    // The unit as one of its interfaces, with a reference; E_UNEXPECTED once detached.
    template <class Interface>
    HRESULT unit_as(Interface** ppInterface);
};

#define KRX_MODEL_MODEM template <class T, class M, class Record, class I, class Site, class Unit>
#define KRX_MODEL_MODEM_CLASS CModelModem<T, M, Record, I, Site, Unit>

KRX_MODEL_MODEM HRESULT KRX_MODEL_MODEM_CLASS::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = T::class_id;
    return S_OK;
}

KRX_MODEL_MODEM HRESULT KRX_MODEL_MODEM_CLASS::GetAlarmCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    typename T::ObjectLock lock(&self());
    *pCount = m_alarm_count;
    return S_OK;
}

KRX_MODEL_MODEM HRESULT KRX_MODEL_MODEM_CLASS::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    std::uint32_t address = 0;
    {
        typename T::ObjectLock lock(&self());
        if (!m_unit)
            return E_UNEXPECTED;
        address = m_unit->m_address;
    }
    return device_moniker(T::kind, address, ppmk);
}

KRX_MODEL_MODEM void
KRX_MODEL_MODEM_CLASS::append_full_request(std::vector<krx::snmp::binding>& request) const {
    append_requests<Record>(full_walk, request);
}

KRX_MODEL_MODEM template <class Change>
void KRX_MODEL_MODEM_CLASS::watch(Change&& change) {
    const auto before = self().state();
    change();
    this->fire_device_refreshed(static_cast<ISnmpDevice*>(static_cast<I*>(this)));
    const auto after = self().state();
    if (!same_state(before, after))
        self().fire_state(after);
}

KRX_MODEL_MODEM void KRX_MODEL_MODEM_CLASS::refresh_record() {
    krx::snmp::target to;
    std::vector<krx::snmp::binding> request;
    refresh_request(to, request);
    refresh_decode(snmp_get(to, request));
}

KRX_MODEL_MODEM void KRX_MODEL_MODEM_CLASS::refresh_request(krx::snmp::target& to,
                                                            std::vector<krx::snmp::binding>& request) {
    typename T::ObjectLock lock(&self());
    if (!m_unit)
        throw not_expected();
    to = unit_target(*m_unit);
    append_full_request(request);
}

KRX_MODEL_MODEM void KRX_MODEL_MODEM_CLASS::refresh_decode(const std::vector<krx::snmp::binding>& reply) {
    typename T::ObjectLock lock(&self());
    watch([&] {
        std::size_t index = 0;
        decode(full_walk, m_variables, reply, index);
        if (m_unit)
            m_unit->evaluate_alarms();
    });
}

KRX_MODEL_MODEM HRESULT KRX_MODEL_MODEM_CLASS::Refresh() {
    return com::guarded([&] {
        krx::com::com_ptr<IUnknown> unit_held;
        Unit* unit = nullptr;
        {
            typename T::ObjectLock lock(&self());
            if (!m_unit)
                throw not_expected();
            unit = m_unit;
            unit_held = krx::com::com_ptr<IUnknown>(static_cast<typename M::unit_interface*>(unit));
        }
        typename Unit::alarm_snapshot snapshot(*unit);
        refresh_record();
    });
}

KRX_MODEL_MODEM template <class Interface>
HRESULT KRX_MODEL_MODEM_CLASS::unit_as(Interface** ppInterface) {
    if (!ppInterface)
        return E_POINTER;
    *ppInterface = nullptr;
    typename T::ObjectLock lock(&self());
    if (!m_unit)
        return E_UNEXPECTED;
    *ppInterface = static_cast<Interface*>(m_unit);
    (*ppInterface)->AddRef();
    return S_OK;
}

KRX_MODEL_MODEM HRESULT KRX_MODEL_MODEM_CLASS::GetUnit(typename M::unit_interface** ppUnit) {
    return unit_as(ppUnit);
}

KRX_MODEL_MODEM HRESULT KRX_MODEL_MODEM_CLASS::ReadVariables(Record* Variables) {
    if (!Variables)
        return E_POINTER;
    typename T::ObjectLock lock(&self());
    *Variables = m_variables;
    return S_OK;
}

KRX_MODEL_MODEM HRESULT KRX_MODEL_MODEM_CLASS::WriteVariables(Record* Variables) {
    if (!Variables)
        return E_POINTER;
    return com::guarded([&] {
        const Record wanted = *Variables;
        krx::snmp::target to;
        std::vector<krx::snmp::binding> set;
        {
            typename T::ObjectLock lock(&self());
            if (!m_unit)
                throw not_expected();
            to = unit_target(*m_unit);
            compare_and_set(m_variables, wanted, set);
        }
        snmp_set(to, set);
        typename T::ObjectLock lock(&self());
        if (!m_unit)
            throw not_expected();
        watch([&] {
            const std::u16string_view unit_name = m_unit->m_name;
            write_parameters_changed(static_cast<IPersist*>(this), T::device_index, M::type,
                                     entries_of(change_entries(m_variables, wanted)),
                                     event_source_text(m_name, &unit_name));
            m_variables = wanted;
        });
    });
}

KRX_MODEL_MODEM HRESULT KRX_MODEL_MODEM_CLASS::GetKwsUnit(IKwsUnit** ppUnit) {
    return unit_as(ppUnit);
}

KRX_MODEL_MODEM HRESULT KRX_MODEL_MODEM_CLASS::GetSerialInterface(IKwsSerialInterface** ppInterface) {
    return unit_as(ppInterface);
}

KRX_MODEL_MODEM HRESULT KRX_MODEL_MODEM_CLASS::GetKwsModule(IKwsModule** ppModule) {
    return manager_module(ppModule);
}

KRX_MODEL_MODEM HRESULT KRX_MODEL_MODEM_CLASS::SetKwsModemSite(IKwsModemSite* pModemSite) {
    typename T::ObjectLock lock(&self());
    m_site.reset();
    if (!pModemSite)
        return S_OK;
    krx::com::com_ptr<Site> site;
    const HRESULT hr = pModemSite->QueryInterface(krx::com::uuid_of<Site>(), site.put_void());
    if (FAILED(hr))
        return hr;
    m_site = std::move(site);
    return S_OK;
}

KRX_MODEL_MODEM HRESULT KRX_MODEL_MODEM_CLASS::GetKwsModemSite(IKwsModemSite** ppModemSite) {
    if (!ppModemSite)
        return E_POINTER;
    typename T::ObjectLock lock(&self());
    *ppModemSite = m_site.get();
    if (*ppModemSite)
        (*ppModemSite)->AddRef();
    return S_OK;
}

KRX_MODEL_MODEM void KRX_MODEL_MODEM_CLASS::request_poll() {
    Unit* unit = m_unit;
    if (!unit)
        throw not_expected();
    scheduler().schedule(status_poll_entry, static_cast<IKrxTimerCallback*>(unit), 2500, false, false);
}

KRX_MODEL_MODEM void KRX_MODEL_MODEM_CLASS::prepare_set(krx::snmp::target& target,
                                                        std::vector<krx::snmp::binding>& bindings,
                                                        const ob_settings& settings) {
    Unit* unit = m_unit;
    if (!unit)
        throw not_expected();
    target = unit_target(*unit);
    const std::int64_t intermediate = settings.enabled ? intermediate_of(settings.frequency) : 0;
    self().ob_bindings(settings, intermediate, bindings);
}

KRX_MODEL_MODEM std::int64_t KRX_MODEL_MODEM_CLASS::intermediate_of(std::int64_t rf) {
    krx::com::com_ptr<Site> site;
    {
        typename T::ObjectLock lock(&self());
        site = m_site;
    }
    if (!site)
        throw bad_pointer();
    LONGLONG intermediate = 0;
    com::check(site->TxRfToIf(rf, &intermediate));
    return intermediate;
}

#undef KRX_MODEL_MODEM
#undef KRX_MODEL_MODEM_CLASS

// The COM map of a modem, the IKwsModem slots of Face (IKwsModulator or IKwsDemodulator) and the poll
// request and out-of-band set of ObFace (cppISnmpObModulator or cppISnmpObDemodulator), each Base's.
template <class Base, class Face, class ObFace>
class CModelModemFaces : public Base, public Face, public ObFace {
    using ModelInterface = typename Base::model_interface;

public:
    BEGIN_COM_MAP(CModelModemFaces)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ObFace)
    COM_INTERFACE_ENTRY2(cppISnmpObModem, ObFace)
    COM_INTERFACE_ENTRY(Face)
    COM_INTERFACE_ENTRY2(IKwsModem, Face)
    COM_INTERFACE_ENTRY(IKwsObModem)
    COM_INTERFACE_ENTRY(ModelInterface)
    COM_INTERFACE_ENTRY2(ISnmpDevice, ModelInterface)
    END_COM_MAP()

    // IKwsModem
    HRESULT GetKwsUnit(IKwsUnit** ppUnit) override { return Base::GetKwsUnit(ppUnit); }
    HRESULT GetKwsModule(IKwsModule** ppModule) override { return Base::GetKwsModule(ppModule); }
    HRESULT SetKwsModemSite(IKwsModemSite* pModemSite) override { return Base::SetKwsModemSite(pModemSite); }
    HRESULT GetKwsModemSite(IKwsModemSite** ppModemSite) override {
        return Base::GetKwsModemSite(ppModemSite);
    }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) override { return Base::GetKwsFreqLimits(Limits); }

    // cppISnmpObModem
    void request_poll() override { Base::request_poll(); }
    void prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                     const ob_settings& settings) override {
        Base::prepare_set(target, bindings, settings);
    }
};

// The names of a family's modem base (Base) that a family's modem template uses unqualified.
#define KRX_MODEL_MODEM_MEMBERS(Base)                                                                        \
    using Base::m_alarm_count;                                                                               \
    using Base::m_name;                                                                                      \
    using Base::m_unit;                                                                                      \
    using Base::m_variables;                                                                                 \
    using typename Base::ObjectLock

// Family is the family's modem template: CModelModem with the family's frequency limits.
template <class T, class M, template <class, class, class, class, class> class Family>
class CModelModulator
    : public CModelModemFaces<
          Family<T, M, typename M::modulator_variables, typename M::modulator_interface, IKwsModulatorSite>,
          IKwsModulator, cppISnmpObModulator>,
      public IKwsModulatorEventsPoint<T> {
public:
    static constexpr const CLSID& class_id = *M::modulator_class;
    static constexpr DWORD kind = kind_modulator;
    static constexpr std::uint32_t device_index = 1;

    BEGIN_CONNECTION_POINT_MAP(T)
    CONNECTION_POINT_ENTRY(IID_ISnmpDeviceEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IKwsModulatorEvents)
    END_CONNECTION_POINT_MAP()

    CModelModulator() { this->m_name = u"Modulator"; }

    // IKwsModulator: the state of T::state() under the module lock; the power adjustment of the bit rates;
    // the bandwidth of a bit rate and back, T::bandwidth() and T::bit_rate() under the module lock.
    HRESULT GetKwsModState(KWS_MOD_STATE* pState) override;
    HRESULT CalcPowerAdjustment(KWS_POWER_STATE* Old, KWS_POWER_STATE* New, SHORT* Adjustment) override;
    HRESULT CalcBandwidthFromBitrate(INT BitRate, ULONG Flags, KWS_EXTRA* Extra, INT* Bandwidth) override;
    HRESULT CalcBitrateFromBandwidth(INT Bandwidth, ULONG Flags, KWS_EXTRA* Extra, INT* BitRate) override;

    // Under the module lock.
    void fire_state(const KWS_MOD_STATE& state) { this->fire_state_changed(state); }
};

template <class T, class M, template <class, class, class, class, class> class Family>
class CModelDemodulator
    : public CModelModemFaces<Family<T, M, typename M::demodulator_variables,
                                     typename M::demodulator_interface, IKwsDemodulatorSite>,
                              IKwsDemodulator, cppISnmpObDemodulator>,
      public IKwsDemodulatorEventsPoint<T> {
public:
    static constexpr const CLSID& class_id = *M::demodulator_class;
    static constexpr DWORD kind = kind_demodulator;
    static constexpr std::uint32_t device_index = 2;

    BEGIN_CONNECTION_POINT_MAP(T)
    CONNECTION_POINT_ENTRY(IID_ISnmpDeviceEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IKwsDemodulatorEvents)
    END_CONNECTION_POINT_MAP()

    CModelDemodulator() { this->m_name = u"Demodulator"; }

    // IKwsDemodulator: the state of T::state() under the module lock.
    HRESULT GetKwsDemodState(KWS_DEMOD_STATE* pState) override;

    // Under the module lock.
    void fire_state(const KWS_DEMOD_STATE& state) { this->fire_state_changed(state); }

    bool m_mask_unlock_alarm = false;
};

#define KRX_MODEL_MODEM_LAYER                                                                                \
    template <class T, class M, template <class, class, class, class, class> class F>

KRX_MODEL_MODEM_LAYER HRESULT CModelModulator<T, M, F>::GetKwsModState(KWS_MOD_STATE* pState) {
    if (!pState)
        return E_POINTER;
    typename T::ObjectLock lock(&this->self());
    *pState = this->self().state();
    return S_OK;
}

KRX_MODEL_MODEM_LAYER HRESULT CModelModulator<T, M, F>::CalcPowerAdjustment(KWS_POWER_STATE* Old,
                                                                            KWS_POWER_STATE* New,
                                                                            SHORT* Adjustment) {
    if (!Old || !New || !Adjustment)
        return E_POINTER;
    *Adjustment = power_adjustment(Old->BitRate, New->BitRate);
    return S_OK;
}

KRX_MODEL_MODEM_LAYER HRESULT CModelModulator<T, M, F>::CalcBandwidthFromBitrate(INT BitRate, ULONG,
                                                                                 KWS_EXTRA* Extra,
                                                                                 INT* Bandwidth) {
    if (!Extra || !Bandwidth)
        return E_POINTER;
    return com::guarded([&] {
        typename T::ObjectLock lock(&this->self());
        *Bandwidth = this->self().bandwidth(BitRate);
    });
}

KRX_MODEL_MODEM_LAYER HRESULT CModelModulator<T, M, F>::CalcBitrateFromBandwidth(INT Bandwidth, ULONG,
                                                                                 KWS_EXTRA* Extra,
                                                                                 INT* BitRate) {
    if (!Extra || !BitRate)
        return E_POINTER;
    return com::guarded([&] {
        typename T::ObjectLock lock(&this->self());
        *BitRate = this->self().bit_rate(Bandwidth);
    });
}

KRX_MODEL_MODEM_LAYER HRESULT CModelDemodulator<T, M, F>::GetKwsDemodState(KWS_DEMOD_STATE* pState) {
    if (!pState)
        return E_POINTER;
    typename T::ObjectLock lock(&this->self());
    *pState = this->self().state();
    return S_OK;
}

// The props and info of a modulator whose texts are task memory strings: the name; the info's name, alarm
// count and unit name, then T::read_fields(Info), under the module lock.
template <class T, class M, template <class, class, class, class, class> class Family>
class CTaskTextModulator : public CModelModulator<T, M, Family> {
public:
    HRESULT ReadProps(typename M::modulator_props* Props) override;
    HRESULT WriteProps(typename M::modulator_props* Props) override;
    HRESULT ReadInfo(typename M::modulator_info* Info) override;
};

// The same for a demodulator, with MaskUnlockAlarm after the unit name. A changed mask recounts the alarms
// inside the unit's alarm snapshot, after the save.
template <class T, class M, template <class, class, class, class, class> class Family>
class CTaskTextDemodulator : public CModelDemodulator<T, M, Family> {
public:
    HRESULT ReadProps(typename M::demodulator_props* Props) override;
    HRESULT WriteProps(typename M::demodulator_props* Props) override;
    HRESULT ReadInfo(typename M::demodulator_info* Info) override;
};

KRX_MODEL_MODEM_LAYER HRESULT CTaskTextModulator<T, M, F>::ReadProps(typename M::modulator_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        typename T::ObjectLock lock(&this->self());
        Props->Name = task_string(this->m_name);
    });
}

KRX_MODEL_MODEM_LAYER HRESULT CTaskTextModulator<T, M, F>::WriteProps(typename M::modulator_props* Props) {
    if (!Props)
        return E_POINTER;
    typename T::ObjectLock lock(&this->self());
    this->m_name = Props->Name ? std::u16string(Props->Name) : std::u16string();
    CManager* manager = CManager::instance();
    return manager ? manager->save_unit(this->m_unit) : S_OK;
}

KRX_MODEL_MODEM_LAYER HRESULT CTaskTextModulator<T, M, F>::ReadInfo(typename M::modulator_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        typename T::ObjectLock lock(&this->self());
        Info->Name = task_string(this->m_name);
        Info->AlarmCount = this->m_alarm_count;
        Info->UnitName = task_string(this->m_unit ? this->m_unit->m_name : std::u16string());
        this->self().read_fields(*Info);
    });
}

KRX_MODEL_MODEM_LAYER HRESULT CTaskTextDemodulator<T, M, F>::ReadProps(typename M::demodulator_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        typename T::ObjectLock lock(&this->self());
        Props->Name = task_string(this->m_name);
        Props->MaskUnlockAlarm = this->m_mask_unlock_alarm ? 1 : 0;
    });
}

KRX_MODEL_MODEM_LAYER HRESULT
CTaskTextDemodulator<T, M, F>::WriteProps(typename M::demodulator_props* Props) {
    if (!Props)
        return E_POINTER;
    typename T::ObjectLock lock(&this->self());
    const bool mask = Props->MaskUnlockAlarm != 0;
    const bool mask_changed = mask != this->m_mask_unlock_alarm;
    this->m_name = Props->Name ? std::u16string(Props->Name) : std::u16string();
    this->m_mask_unlock_alarm = mask;
    CManager* manager = CManager::instance();
    const HRESULT saved = manager ? manager->save_unit(this->m_unit) : S_OK;
    if (mask_changed && this->m_unit) {
        typename T::unit_object::alarm_snapshot snapshot(*this->m_unit);
        this->m_unit->evaluate_alarms();
    }
    return saved;
}

KRX_MODEL_MODEM_LAYER HRESULT CTaskTextDemodulator<T, M, F>::ReadInfo(typename M::demodulator_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        typename T::ObjectLock lock(&this->self());
        Info->Name = task_string(this->m_name);
        Info->AlarmCount = this->m_alarm_count;
        Info->UnitName = task_string(this->m_unit ? this->m_unit->m_name : std::u16string());
        Info->MaskUnlockAlarm = this->m_mask_unlock_alarm ? 1 : 0;
        this->self().read_fields(*Info);
    });
}

#undef KRX_MODEL_MODEM_LAYER

} // namespace mibdevice
