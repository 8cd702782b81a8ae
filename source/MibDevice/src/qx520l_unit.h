// The QX520L driver objects: the unit of a declared modem (CQx520LUnit) with its modulator and demodulator.
//
// Every object locks the one module lock (CComObjectRootGlobalCS). Requests are built and replies decoded
// under it; the SNMP exchange itself runs with no lock held, so one silent modem stalls nobody else.
// Events are queued on the thread pool (snmp_object.h), never called under the lock.
//
// Polls: entry 1 of the scheduler is the unit's status poll (one GET of 17 bindings for the unit and both
// modems), entry 0 its full poll (one GET per object). Both, traps and clients' Refresh run inside the
// unit's alarm snapshot, which writes the alarm record and fires AlarmCountChanged for each object whose
// count it changed.
#pragma once

#include "driver_hooks.h"
#include "ob_modem.h"
#include "qx520_modem.h"
#include "snmp_object.h"
#include "snmp_unit.h"

#include <MibDevice/mib_device.h>
#include <mibdevice/qx520l_records.h>
#include <krx/com/ptr.h>
#include <krx/timer.h>
#include <modulekit/service_contract.h>
#include <system/ip_model.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/ocidl.h>

#include <string>

namespace mibdevice {

// {AB947FA3-0343-44BF-B1BA-1CC8FCF0A508}
inline constexpr CLSID CLSID_Qx520LUnit = {
    0xAB947FA3, 0x0343, 0x44BF, {0xB1, 0xBA, 0x1C, 0xC8, 0xFC, 0xF0, 0xA5, 0x08}};
// {F7C16EF7-7AAF-48EA-80BA-0B586ADE1DC4}
inline constexpr CLSID CLSID_Qx520LModulator = {
    0xF7C16EF7, 0x7AAF, 0x48EA, {0x80, 0xBA, 0x0B, 0x58, 0x6A, 0xDE, 0x1D, 0xC4}};
// {3BC3A2E3-0C9B-4FBC-80F9-5581DF4A4E72}
inline constexpr CLSID CLSID_Qx520LDemodulator = {
    0x3BC3A2E3, 0x0C9B, 0x4FBC, {0x80, 0xF9, 0x55, 0x81, 0xDF, 0x4A, 0x4E, 0x72}};

// {56EB8022-1D3F-482A-94DB-FE0C46E273C5}
inline constexpr CLSID CLSID_Qx520LUpConverter = {
    0x56EB8022, 0x1D3F, 0x482A, {0x94, 0xDB, 0xFE, 0x0C, 0x46, 0xE2, 0x73, 0xC5}};
// {4BED714A-0952-48D3-B4D0-E9C274242333}
inline constexpr CLSID CLSID_Qx520LDownConverter = {
    0x4BED714A, 0x0952, 0x48D3, {0xB4, 0xD0, 0xE9, 0xC2, 0x74, 0x24, 0x23, 0x33}};

class CQx520LUnit;

// What the unit's modulator and demodulator share: the unit link, the name, the cached record and the
// alarm count, Refresh, GetUnit, ReadVariables and WriteVariables, the modem site and the frequency limits.
template <class T, class Record, class ModelInterface, class Site>
class CQx520LModem : public CComObjectRootGlobalCS,
                     public IPersist,
                     public IAlarmStatus,
                     public IMonikerSource,
                     public IConnectionPointContainerImpl<T>,
                     public ISnmpDeviceEventsPoint<T>,
                     public IAlarmStatusEventsPoint<T>,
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
    HRESULT GetUnit(IQx520LUnit** ppUnit) override;
    HRESULT ReadVariables(Record* Variables) override;
    HRESULT WriteVariables(Record* Variables) override;

    // IKwsModem
    HRESULT GetKwsUnit(IKwsUnit** ppUnit);
    HRESULT GetKwsModule(IKwsModule** ppModule);
    HRESULT SetKwsModemSite(IKwsModemSite* pModemSite);
    HRESULT GetKwsModemSite(IKwsModemSite** ppModemSite);
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits);

    // cppISnmpObModem: the unit's status poll once, 2,500 ms from now.
    void request_poll();

    // Under the module lock: the GET of the whole record, and the change of the record inside the state
    // watch (OnRefreshed, then the state event when the state record changed).
    void append_full_request(std::vector<krx::snmp::binding>& request) const;
    template <class Change>
    void watch(Change&& change);
    // The own GET and decode; the caller runs it inside the unit's alarm snapshot.
    void refresh_record();

    CQx520LUnit* m_unit = nullptr;
    std::u16string m_name;
    Record m_variables{};
    LONG m_alarm_count = -1;
    krx::com::com_ptr<Site> m_site;

protected:
    T& self() { return static_cast<T&>(*this); }
    // The site's IF of an RF frequency; bad_pointer without a site.
    std::int64_t intermediate_of(std::int64_t rf);
};

class CQx520LModulator
    : public CQx520LModem<CQx520LModulator, QX520L_modulator_variables, IQx520LModulator, IKwsModulatorSite>,
      public IKwsModulatorEventsPoint<CQx520LModulator>,
      public IKwsModulator,
      public cppISnmpObModulator {
public:
    static constexpr const CLSID& class_id = CLSID_Qx520LModulator;
    static constexpr DWORD kind = kind_modulator;

    BEGIN_COM_MAP(CQx520LModulator)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(cppISnmpObModulator)
    COM_INTERFACE_ENTRY2(cppISnmpObModem, cppISnmpObModulator)
    COM_INTERFACE_ENTRY(IKwsModulator)
    COM_INTERFACE_ENTRY2(IKwsModem, IKwsModulator)
    COM_INTERFACE_ENTRY(IQx520LModulator)
    COM_INTERFACE_ENTRY2(ISnmpDevice, IQx520LModulator)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQx520LModulator)
    CONNECTION_POINT_ENTRY(IID_ISnmpDeviceEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IKwsModulatorEvents)
    END_CONNECTION_POINT_MAP()

    CQx520LModulator() { m_name = u"Modulator"; }

    // IQx520LModulator
    HRESULT ReadProps(QX520L_modulator_props* Props) override;
    HRESULT WriteProps(QX520L_modulator_props* Props) override;
    HRESULT ReadInfo(QX520L_modulator_info* Info) override;

    // IKwsModem
    HRESULT GetKwsUnit(IKwsUnit** ppUnit) override { return CQx520LModem::GetKwsUnit(ppUnit); }
    HRESULT GetKwsModule(IKwsModule** ppModule) override { return CQx520LModem::GetKwsModule(ppModule); }
    HRESULT SetKwsModemSite(IKwsModemSite* pModemSite) override {
        return CQx520LModem::SetKwsModemSite(pModemSite);
    }
    HRESULT GetKwsModemSite(IKwsModemSite** ppModemSite) override {
        return CQx520LModem::GetKwsModemSite(ppModemSite);
    }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) override {
        return CQx520LModem::GetKwsFreqLimits(Limits);
    }
    // IKwsModulator
    HRESULT GetKwsModState(KWS_MOD_STATE* pState) override;
    HRESULT CalcBandwidthFromBitrate(INT BitRate, ULONG Flags, KWS_EXTRA* Extra, INT* Bandwidth) override;
    HRESULT CalcBitrateFromBandwidth(INT Bandwidth, ULONG Flags, KWS_EXTRA* Extra, INT* BitRate) override;
    HRESULT CalcPowerAdjustment(KWS_POWER_STATE* Old, KWS_POWER_STATE* New, SHORT* Adjustment) override;

    // cppISnmpObModulator
    void request_poll() override { CQx520LModem::request_poll(); }
    void prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                     const ob_settings& settings) override;
    void clamp_power(std::int16_t& power) override;

    // Under the module lock.
    KWS_MOD_STATE state() const;
    void fire_state(const KWS_MOD_STATE& state) { fire_state_changed(state); }
    static constexpr std::uint32_t device_index = 1;
};

class CQx520LDemodulator : public CQx520LModem<CQx520LDemodulator, QX520L_demodulator_variables,
                                               IQx520LDemodulator, IKwsDemodulatorSite>,
                           public IKwsDemodulatorEventsPoint<CQx520LDemodulator>,
                           public IKwsDemodulator,
                           public cppISnmpObDemodulator {
public:
    static constexpr const CLSID& class_id = CLSID_Qx520LDemodulator;
    static constexpr DWORD kind = kind_demodulator;

    BEGIN_COM_MAP(CQx520LDemodulator)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(cppISnmpObDemodulator)
    COM_INTERFACE_ENTRY2(cppISnmpObModem, cppISnmpObDemodulator)
    COM_INTERFACE_ENTRY(IKwsDemodulator)
    COM_INTERFACE_ENTRY2(IKwsModem, IKwsDemodulator)
    COM_INTERFACE_ENTRY(IQx520LDemodulator)
    COM_INTERFACE_ENTRY2(ISnmpDevice, IQx520LDemodulator)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQx520LDemodulator)
    CONNECTION_POINT_ENTRY(IID_ISnmpDeviceEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IKwsDemodulatorEvents)
    END_CONNECTION_POINT_MAP()

    CQx520LDemodulator() { m_name = u"Demodulator"; }

    // IQx520LDemodulator
    HRESULT ReadProps(QX520L_demodulator_props* Props) override;
    HRESULT WriteProps(QX520L_demodulator_props* Props) override;
    HRESULT ReadInfo(QX520L_demodulator_info* Info) override;

    // IKwsModem
    HRESULT GetKwsUnit(IKwsUnit** ppUnit) override { return CQx520LModem::GetKwsUnit(ppUnit); }
    HRESULT GetKwsModule(IKwsModule** ppModule) override { return CQx520LModem::GetKwsModule(ppModule); }
    HRESULT SetKwsModemSite(IKwsModemSite* pModemSite) override {
        return CQx520LModem::SetKwsModemSite(pModemSite);
    }
    HRESULT GetKwsModemSite(IKwsModemSite** ppModemSite) override {
        return CQx520LModem::GetKwsModemSite(ppModemSite);
    }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) override {
        return CQx520LModem::GetKwsFreqLimits(Limits);
    }
    // IKwsDemodulator
    HRESULT GetKwsDemodState(KWS_DEMOD_STATE* pState) override;

    // cppISnmpObDemodulator
    void request_poll() override { CQx520LModem::request_poll(); }
    void prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                     const ob_settings& settings) override;

    // Under the module lock.
    KWS_DEMOD_STATE state() const;
    void fire_state(const KWS_DEMOD_STATE& state) { fire_state_changed(state); }
    static constexpr std::uint32_t device_index = 2;

    bool m_mask_unlock_alarm = false;
};

// An up or down converter of a unit with EnableRadio set: a plain child device with read-only parameters,
// no events and an alarm count that stays -1.
template <class T, class Record, class ModelInterface, const CLSID* ClassId, DWORD Kind>
class CQx520LConverter : public CComObjectRootGlobalCS,
                         public IPersist,
                         public IAlarmStatus,
                         public IMonikerSource,
                         public ModelInterface {
public:
    static constexpr DWORD kind = Kind;

    BEGIN_COM_MAP(CQx520LConverter)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(ModelInterface)
    COM_INTERFACE_ENTRY2(ISnmpDevice, ModelInterface)
    END_COM_MAP()

    HRESULT GetClassID(CLSID* pClassID) override;
    HRESULT GetAlarmCount(LONG* pCount) override;
    HRESULT GetAlarm(LONG, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetMoniker(IMoniker** ppmk) override;

    HRESULT Refresh() override;
    HRESULT GetUnit(IQx520LUnit** ppUnit) override;
    HRESULT ReadProps(QX520L_converter_props* Props) override;
    HRESULT WriteProps(QX520L_converter_props* Props) override;
    HRESULT ReadInfo(QX520L_converter_info* Info) override;
    HRESULT ReadVariables(Record* Variables) override;
    HRESULT WriteVariables(Record* Variables) override;

    // The own GET and decode; the caller runs it inside the unit's alarm snapshot.
    void refresh_record();

    CQx520LUnit* m_unit = nullptr;
    std::u16string m_name;
    Record m_variables{};
    LONG m_alarm_count = -1;
};

using CQx520LUpConverter = CQx520LConverter<struct up_converter_tag, QX520L_up_converter_variables,
                                            IQx520LUpConverter, &CLSID_Qx520LUpConverter, kind_up_converter>;
using CQx520LDownConverter =
    CQx520LConverter<struct down_converter_tag, QX520L_down_converter_variables, IQx520LDownConverter,
                     &CLSID_Qx520LDownConverter, kind_down_converter>;

class CQx520LUnit : public CComObjectRootGlobalCS,
                    public CUnitBase,
                    public IKrxTimerCallback,
                    public IPersist,
                    public IAlarmStatus,
                    public IMonikerSource,
                    public IIpNode,
                    public IIpInterface,
                    public IContainer,
                    public IKwsUnit,
                    public IConnectionPointContainerImpl<CQx520LUnit>,
                    public IUnitContainerEventsPoint<CQx520LUnit>,
                    public ISnmpUnitEventsPoint<CQx520LUnit>,
                    public IAlarmStatusEventsPoint<CQx520LUnit>,
                    public IQx520LUnit {
public:
    static constexpr const CLSID& class_id = CLSID_Qx520LUnit;
    static constexpr UNIT_TYPE type = unit_qx520l;

    BEGIN_COM_MAP(CQx520LUnit)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(cppISnmpUnit)
    COM_INTERFACE_ENTRY_IID(IID_IKrxTimerCallback, IKrxTimerCallback)
    COM_INTERFACE_ENTRY(IIpNode)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IKwsUnit)
    COM_INTERFACE_ENTRY(IQx520LUnit)
    COM_INTERFACE_ENTRY2(ISnmpUnit, IQx520LUnit)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQx520LUnit)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    CONNECTION_POINT_ENTRY(IID_ISnmpUnitEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    CQx520LUnit() : CUnitBase(0) {}
    HRESULT FinalConstruct();
    void FinalRelease();

    // The factory the manager calls for model 2.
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
    void on_trap(LONG generic, const krx::snmp::oid& trap,
                 const std::vector<krx::snmp::binding>& bindings) override;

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
    // IContainer: the modulator, the demodulator and the converters while there are.
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
    HRESULT Insert(IUnknown*) override { return E_UNEXPECTED; }
    // IKwsUnit
    HRESULT GetKwsModule(IKwsModule** ppModule) override;
    HRESULT EnumModulators(IEnumUnknown** ppenum) override;
    HRESULT EnumDemodulators(IEnumUnknown** ppenum) override;

    // ISnmpUnit, IQx520LUnit
    HRESULT Refresh() override;
    HRESULT Destroy() override;
    HRESULT EnablePolling(LONG Enable) override;
    HRESULT ReadProps(QX520L_unit_props* Props) override;
    HRESULT WriteProps(QX520L_unit_props* Props) override;
    HRESULT ReadInfo(QX520L_unit_info* Info) override;
    HRESULT ReadVariables(QX520L_unit_variables* Variables) override;
    HRESULT WriteVariables(QX520L_unit_variables* Variables) override;

    // Under the module lock: the status codes and alarm counts of the unit and its modems from the first
    // three characters of unitFaults.
    void evaluate_alarms();

    // Records every object's count, the status code and sets being polled; at its end writes the alarm
    // record when the unit's count or status changed, clears being polled and fires AlarmCountChanged for
    // each changed object. Takes the module lock only inside.
    class alarm_snapshot {
    public:
        explicit alarm_snapshot(CQx520LUnit& unit);
        ~alarm_snapshot();
        alarm_snapshot(const alarm_snapshot&) = delete;
        alarm_snapshot& operator=(const alarm_snapshot&) = delete;

    private:
        CQx520LUnit& m_unit;
        LONG m_counts[3];
        LONG m_status;
        bool m_was_polling;
    };

    // The full and status polls, inside a snapshot; SNMP failures make every count -1.
    void full_poll();
    void status_poll();

    krx::com::com_ptr<CComObject<CQx520LModulator>> m_modulator;
    krx::com::com_ptr<CComObject<CQx520LDemodulator>> m_demodulator;
    bool m_enable_radio = false;
    // Present exactly while m_enable_radio is set.
    krx::com::com_ptr<CComObject<CQx520LUpConverter>> m_up_converter;
    krx::com::com_ptr<CComObject<CQx520LDownConverter>> m_down_converter;
    QX520L_unit_variables m_variables{};
    LONG m_alarm_count = -1;
    krx::com::com_ptr<IIpSubnet> m_subnet;

private:
    // The unit's own GET and decode, evaluation and OnRefreshed.
    void refresh_record();
    void poll_failed();
    // Under the module lock: the converters made or dropped (their unit links cleared).
    void create_converters();
    void release_converters();
    void arm(LONG entry, LONG milliseconds);
    void cancel(LONG entry);
};

// Registers the QX520L unit's factory.
void register_qx520l();

} // namespace mibdevice
