// The RT3180 and RT3180A driver objects: the unit of a declared modem (CRt3180Unit of the model) with its
// modulator and demodulator.
//
// Every object locks the one module lock (CComObjectRootGlobalCS). Requests are built and replies decoded
// under it; the SNMP exchange itself runs with no lock held. Events are queued on the thread pool
// (snmp_object.h), never called under the lock.
//
// Polls: entry 1 of the scheduler is the unit's status poll (one GET of the status lists of the unit and
// both modems), entry 0 its full poll (one GET per object). Both and clients' Refresh run inside the unit's
// alarm scope, which writes the alarm record and fires AlarmCountChanged for each object whose count it
// changed. Units ignore traps.
#pragma once

#include "driver_hooks.h"
#include "ob_modem.h"
#include "rt3180_modem.h"
#include "snmp_object.h"
#include "snmp_unit.h"

#include <MibDevice/mib_device.h>
#include <krx/com/ptr.h>
#include <krx/timer.h>
#include <mibdevice/rt3180_records.h>
#include <modulekit/service_contract.h>
#include <system/ip_model.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/ocidl.h>

#include <string>

namespace mibdevice {

// {CA6BC20B-ACED-46A4-A05E-CEBF2675F4A7}
inline constexpr CLSID CLSID_Rt3180Unit = {
    0xCA6BC20B, 0xACED, 0x46A4, {0xA0, 0x5E, 0xCE, 0xBF, 0x26, 0x75, 0xF4, 0xA7}};
// {F0C81E09-1EFC-45C5-9968-45B47FCA479E}
inline constexpr CLSID CLSID_Rt3180Modulator = {
    0xF0C81E09, 0x1EFC, 0x45C5, {0x99, 0x68, 0x45, 0xB4, 0x7F, 0xCA, 0x47, 0x9E}};
// {23F9EFEE-CC55-4DF5-AAAF-A9B401BAEEDF}
inline constexpr CLSID CLSID_Rt3180Demodulator = {
    0x23F9EFEE, 0xCC55, 0x4DF5, {0xAA, 0xAF, 0xA9, 0xB4, 0x01, 0xBA, 0xEE, 0xDF}};
// {20D2433A-9D6D-41FE-A9E9-9E6F67ACF33D}
inline constexpr CLSID CLSID_Rt3180AUnit = {
    0x20D2433A, 0x9D6D, 0x41FE, {0xA9, 0xE9, 0x9E, 0x6F, 0x67, 0xAC, 0xF3, 0x3D}};
// {074276D9-141B-4F8E-ACA4-2738DA9FBE5E}
inline constexpr CLSID CLSID_Rt3180AModulator = {
    0x074276D9, 0x141B, 0x4F8E, {0xAC, 0xA4, 0x27, 0x38, 0xDA, 0x9F, 0xBE, 0x5E}};
// {A45D476E-82F9-45E6-A95A-7FA65A443C7C}
inline constexpr CLSID CLSID_Rt3180ADemodulator = {
    0xA45D476E, 0x82F9, 0x45E6, {0xA9, 0x5A, 0x7F, 0xA6, 0x5A, 0x44, 0x3C, 0x7C}};

// What an RT3180 model gives the templates: its records, interfaces and identities.
struct rt3180_model {
    using unit_variables = RT3180_unit_variables;
    using modulator_variables = RT3180_modulator_variables;
    using demodulator_variables = RT3180_demodulator_variables;
    using unit_interface = IRt3180Unit;
    using modulator_interface = IRt3180Modulator;
    using demodulator_interface = IRt3180Demodulator;
    using unit_props = RT3180_unit_props;
    using unit_info = RT3180_unit_info;
    using modulator_props = RT3180_modulator_props;
    using modulator_info = RT3180_modulator_info;
    using demodulator_props = RT3180_demodulator_props;
    using demodulator_info = RT3180_demodulator_info;
    static constexpr UNIT_TYPE type = unit_rt3180;
    static constexpr const CLSID* unit_class = &CLSID_Rt3180Unit;
    static constexpr const CLSID* modulator_class = &CLSID_Rt3180Modulator;
    static constexpr const CLSID* demodulator_class = &CLSID_Rt3180Demodulator;
    static constexpr record modulator_record = record::rt3180_modulator;
    static constexpr record demodulator_record = record::rt3180_demodulator;
};

struct rt3180a_model {
    using unit_variables = RT3180A_unit_variables;
    using modulator_variables = RT3180A_modulator_variables;
    using demodulator_variables = RT3180A_demodulator_variables;
    using unit_interface = IRt3180AUnit;
    using modulator_interface = IRt3180AModulator;
    using demodulator_interface = IRt3180ADemodulator;
    using unit_props = RT3180_unit_props;
    using unit_info = RT3180_unit_info;
    using modulator_props = RT3180_modulator_props;
    using modulator_info = RT3180_modulator_info;
    using demodulator_props = RT3180_demodulator_props;
    using demodulator_info = RT3180A_demodulator_info;
    static constexpr UNIT_TYPE type = unit_rt3180a;
    static constexpr const CLSID* unit_class = &CLSID_Rt3180AUnit;
    static constexpr const CLSID* modulator_class = &CLSID_Rt3180AModulator;
    static constexpr const CLSID* demodulator_class = &CLSID_Rt3180ADemodulator;
    static constexpr record modulator_record = record::rt3180a_modulator;
    static constexpr record demodulator_record = record::rt3180a_demodulator;
};

template <class M>
class CRt3180Unit;

// What the unit's modulator and demodulator share: the unit link, the name, the cached record and the
// alarm count, Refresh, GetUnit, ReadVariables and WriteVariables, the modem site and the frequency limits.
template <class T, class M, class Record, class ModelInterface, class Site>
class CRt3180Modem : public CComObjectRootGlobalCS,
                     public IPersist,
                     public IAlarmStatus,
                     public IMonikerSource,
                     public IConnectionPointContainerImpl<T>,
                     public ISnmpDeviceEventsPoint<T>,
                     public IAlarmStatusEventsPoint<T>,
                     public IKwsObModem,
                     public ModelInterface {
public:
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
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits);
    // IKwsObModem: the unit, which is its own serial interface.
    HRESULT GetSerialInterface(IKwsSerialInterface** ppInterface) override;

    // cppISnmpObModem: the unit's status poll once, 2,500 ms from now.
    void request_poll();

    // Under the module lock: the GET of the whole record, and the change of the record inside the state
    // watch (OnRefreshed, then the state event when the state record changed).
    void append_full_request(std::vector<krx::snmp::binding>& request) const;
    template <class Change>
    void watch(Change&& change);
    // The own GET and decode; the caller runs it inside the unit's alarm snapshot.
    void refresh_record();

    CRt3180Unit<M>* m_unit = nullptr;
    std::u16string m_name;
    Record m_variables{};
    LONG m_alarm_count = -1;
    krx::com::com_ptr<Site> m_site;

protected:
    T& self() { return static_cast<T&>(*this); }
    // The site's IF of an RF frequency; bad_pointer without a site.
    std::int64_t intermediate_of(std::int64_t rf);
};

template <class M>
class CRt3180Modulator : public CRt3180Modem<CRt3180Modulator<M>, M, typename M::modulator_variables,
                                             typename M::modulator_interface, IKwsModulatorSite>,
                         public IKwsModulatorEventsPoint<CRt3180Modulator<M>>,
                         public IKwsModulator,
                         public cppISnmpObModulator {
    using base = CRt3180Modem<CRt3180Modulator<M>, M, typename M::modulator_variables,
                              typename M::modulator_interface, IKwsModulatorSite>;
    using ModelInterface = typename M::modulator_interface;

public:
    using base::m_alarm_count;
    using base::m_name;
    using base::m_site;
    using base::m_unit;
    using base::m_variables;
    using typename base::ObjectLock;

    static constexpr const CLSID& class_id = *M::modulator_class;
    static constexpr DWORD kind = kind_modulator;

    BEGIN_COM_MAP(CRt3180Modulator)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(cppISnmpObModulator)
    COM_INTERFACE_ENTRY2(cppISnmpObModem, cppISnmpObModulator)
    COM_INTERFACE_ENTRY(IKwsModulator)
    COM_INTERFACE_ENTRY2(IKwsModem, IKwsModulator)
    COM_INTERFACE_ENTRY(IKwsObModem)
    COM_INTERFACE_ENTRY(ModelInterface)
    COM_INTERFACE_ENTRY2(ISnmpDevice, ModelInterface)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CRt3180Modulator)
    CONNECTION_POINT_ENTRY(IID_ISnmpDeviceEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IKwsModulatorEvents)
    END_CONNECTION_POINT_MAP()

    CRt3180Modulator() { m_name = u"Modulator"; }

    // The model interface
    HRESULT ReadProps(typename M::modulator_props* Props) override;
    HRESULT WriteProps(typename M::modulator_props* Props) override;
    HRESULT ReadInfo(typename M::modulator_info* Info) override;

    // IKwsModem
    HRESULT GetKwsUnit(IKwsUnit** ppUnit) override { return base::GetKwsUnit(ppUnit); }
    HRESULT GetKwsModule(IKwsModule** ppModule) override { return base::GetKwsModule(ppModule); }
    HRESULT SetKwsModemSite(IKwsModemSite* pModemSite) override { return base::SetKwsModemSite(pModemSite); }
    HRESULT GetKwsModemSite(IKwsModemSite** ppModemSite) override {
        return base::GetKwsModemSite(ppModemSite);
    }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) override { return base::GetKwsFreqLimits(Limits); }
    // IKwsModulator
    HRESULT GetKwsModState(KWS_MOD_STATE* pState) override;
    HRESULT CalcBandwidthFromBitrate(INT BitRate, ULONG Flags, KWS_EXTRA* Extra, INT* Bandwidth) override;
    HRESULT CalcBitrateFromBandwidth(INT Bandwidth, ULONG Flags, KWS_EXTRA* Extra, INT* BitRate) override;
    HRESULT CalcPowerAdjustment(KWS_POWER_STATE* Old, KWS_POWER_STATE* New, SHORT* Adjustment) override;

    // cppISnmpObModulator
    void request_poll() override { base::request_poll(); }
    void prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                     const ob_settings& settings) override;
    void clamp_power(std::int16_t& power) override;

    // Under the module lock.
    KWS_MOD_STATE state() const;
    void fire_state(const KWS_MOD_STATE& state) { this->fire_state_changed(state); }
    static constexpr std::uint32_t device_index = 1;
};

template <class M>
class CRt3180Demodulator : public CRt3180Modem<CRt3180Demodulator<M>, M, typename M::demodulator_variables,
                                               typename M::demodulator_interface, IKwsDemodulatorSite>,
                           public IKwsDemodulatorEventsPoint<CRt3180Demodulator<M>>,
                           public IKwsDemodulator,
                           public cppISnmpObDemodulator {
    using base = CRt3180Modem<CRt3180Demodulator<M>, M, typename M::demodulator_variables,
                              typename M::demodulator_interface, IKwsDemodulatorSite>;
    using ModelInterface = typename M::demodulator_interface;

public:
    using base::m_alarm_count;
    using base::m_name;
    using base::m_site;
    using base::m_unit;
    using base::m_variables;
    using typename base::ObjectLock;

    static constexpr const CLSID& class_id = *M::demodulator_class;
    static constexpr DWORD kind = kind_demodulator;

    BEGIN_COM_MAP(CRt3180Demodulator)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(cppISnmpObDemodulator)
    COM_INTERFACE_ENTRY2(cppISnmpObModem, cppISnmpObDemodulator)
    COM_INTERFACE_ENTRY(IKwsDemodulator)
    COM_INTERFACE_ENTRY2(IKwsModem, IKwsDemodulator)
    COM_INTERFACE_ENTRY(IKwsObModem)
    COM_INTERFACE_ENTRY(ModelInterface)
    COM_INTERFACE_ENTRY2(ISnmpDevice, ModelInterface)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CRt3180Demodulator)
    CONNECTION_POINT_ENTRY(IID_ISnmpDeviceEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IKwsDemodulatorEvents)
    END_CONNECTION_POINT_MAP()

    CRt3180Demodulator() { m_name = u"Demodulator"; }

    // The model interface
    HRESULT ReadProps(typename M::demodulator_props* Props) override;
    HRESULT WriteProps(typename M::demodulator_props* Props) override;
    HRESULT ReadInfo(typename M::demodulator_info* Info) override;

    // IKwsModem
    HRESULT GetKwsUnit(IKwsUnit** ppUnit) override { return base::GetKwsUnit(ppUnit); }
    HRESULT GetKwsModule(IKwsModule** ppModule) override { return base::GetKwsModule(ppModule); }
    HRESULT SetKwsModemSite(IKwsModemSite* pModemSite) override { return base::SetKwsModemSite(pModemSite); }
    HRESULT GetKwsModemSite(IKwsModemSite** ppModemSite) override {
        return base::GetKwsModemSite(ppModemSite);
    }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) override { return base::GetKwsFreqLimits(Limits); }
    // IKwsDemodulator
    HRESULT GetKwsDemodState(KWS_DEMOD_STATE* pState) override;

    // cppISnmpObDemodulator
    void request_poll() override { base::request_poll(); }
    void prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                     const ob_settings& settings) override;

    // Under the module lock.
    KWS_DEMOD_STATE state() const;
    void fire_state(const KWS_DEMOD_STATE& state) { this->fire_state_changed(state); }
    static constexpr std::uint32_t device_index = 2;

    bool m_mask_unlock_alarm = false;
};

using CRt3180PlainModulator = CRt3180Modulator<rt3180_model>;
using CRt3180PlainDemodulator = CRt3180Demodulator<rt3180_model>;
using CRt3180AModulator = CRt3180Modulator<rt3180a_model>;
using CRt3180ADemodulator = CRt3180Demodulator<rt3180a_model>;

template <class M>
class CRt3180Unit : public CComObjectRootGlobalCS,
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
                    public IConnectionPointContainerImpl<CRt3180Unit<M>>,
                    public ISnmpUnitEventsPoint<CRt3180Unit<M>>,
                    public IAlarmStatusEventsPoint<CRt3180Unit<M>>,
                    public M::unit_interface {
    using ModelInterface = typename M::unit_interface;

public:
    using IAlarmStatusEventsPoint<CRt3180Unit<M>>::fire_alarm_count_changed;
    using ISnmpUnitEventsPoint<CRt3180Unit<M>>::fire_unit_refreshed;
    using ISnmpUnitEventsPoint<CRt3180Unit<M>>::fire_polling_enabled;
    using modulator_type = CRt3180Modulator<M>;
    using demodulator_type = CRt3180Demodulator<M>;

    static constexpr const CLSID& class_id = *M::unit_class;
    static constexpr UNIT_TYPE type = M::type;

    BEGIN_COM_MAP(CRt3180Unit)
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

    // The unit's children never change: no container events.
    BEGIN_CONNECTION_POINT_MAP(CRt3180Unit)
    CONNECTION_POINT_ENTRY(IID_ISnmpUnitEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    CRt3180Unit() : CUnitBase(0) {}
    HRESULT FinalConstruct();
    void FinalRelease();

    // The factory the manager calls for the model.
    static krx::com::com_ptr<cppISnmpUnit> create(std::uint32_t address);

    // cppISnmpUnit
    void load(const krx::registry::_key& key) override;
    void save(krx::registry::_key& key) override;
    void backup(bool system, IStream* stream) override;
    void restore(bool system, IStream* stream) override;
    UNIT_TYPE unit_type() override { return type; }
    bool get_object(LONG kind, REFIID iid, void** object) override;
    void shutdown() override;
    bool is_address(std::uint32_t sender) override { return sender == m_address; }

    // IKrxTimerCallback: entry 0 the full poll, entry 1 the status poll.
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
    // IContainer: the modulator and the demodulator.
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
    // IKwsSerialInterface: the unit's modems; "Child not found!" for a modem the unit no longer holds.
    HRESULT GetKwsObUnit(IKwsObUnit** ppUnit) override;
    HRESULT GetModulator(IKwsModulator** ppModulator) override;
    HRESULT GetDemodulator(IKwsDemodulator** ppDemodulator) override;

    // ISnmpUnit and the model interface
    HRESULT Refresh() override;
    HRESULT Destroy() override;
    HRESULT EnablePolling(LONG Enable) override;
    HRESULT ReadProps(typename M::unit_props* Props) override;
    HRESULT WriteProps(typename M::unit_props* Props) override;
    HRESULT ReadInfo(typename M::unit_info* Info) override;
    HRESULT ReadVariables(typename M::unit_variables* Variables) override;
    HRESULT WriteVariables(typename M::unit_variables* Variables) override;

    // Under the module lock: the alarm counts of the unit and its modems from their cached records'
    // alarm words.
    void evaluate_alarms();

    // The alarm-status scope: records every object's count and the unit's alarm list and sets being
    // polled; at its end writes the alarm record when the unit's count or a member of its alarm list
    // changed, clears being polled and fires AlarmCountChanged for each changed object. Takes the module
    // lock only inside; its end never throws.
    class alarm_snapshot {
    public:
        explicit alarm_snapshot(CRt3180Unit& unit);
        ~alarm_snapshot();
        alarm_snapshot(const alarm_snapshot&) = delete;
        alarm_snapshot& operator=(const alarm_snapshot&) = delete;

    private:
        CRt3180Unit& m_unit;
        LONG m_counts[3];
        rt3180_alarm_values m_alarms;
        bool m_was_polling;
    };

    // The full and status polls, inside a snapshot; SNMP failures make every count -1.
    void full_poll();
    void status_poll();

    krx::com::com_ptr<CComObject<modulator_type>> m_modulator;
    krx::com::com_ptr<CComObject<demodulator_type>> m_demodulator;
    typename M::unit_variables m_variables{};
    LONG m_alarm_count = -1;
    krx::com::com_ptr<IIpSubnet> m_subnet;
    // Set by shutdown: a firing queued before it neither polls nor arms again.
    bool m_shut_down = false;

private:
    // The unit's own GET and decode, evaluation and OnRefreshed.
    void refresh_record();
    void poll_failed();
    void arm(LONG entry, LONG milliseconds);
    void cancel(LONG entry);
};

using CRt3180PlainUnit = CRt3180Unit<rt3180_model>;
using CRt3180AUnit = CRt3180Unit<rt3180a_model>;

// Register the units' factories.
void register_rt3180();
void register_rt3180a();

} // namespace mibdevice
