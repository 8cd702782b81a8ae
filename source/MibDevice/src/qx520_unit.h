// The QX520L and QX520I driver objects: the unit of a declared modem (CQx520Unit of the model) with its
// modulator and demodulator and, on a QX520L with EnableRadio set, its up and down converters.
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

#include "alarm_scopes.h"
#include "driver_hooks.h"
#include "model_modem.h"
#include "model_unit.h"
#include "ob_modem.h"
#include "qx520_modem.h"
#include "snmp_object.h"
#include "snmp_unit.h"

#include <MibDevice/mib_device.h>
#include <mibdevice/class_ids.h>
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

// What a QX520 model gives the templates: its records, interfaces, identities and limits.
struct qx520l_model {
    using unit_variables = QX520L_unit_variables;
    using modulator_variables = QX520L_modulator_variables;
    using demodulator_variables = QX520L_demodulator_variables;
    using unit_interface = IQx520LUnit;
    using modulator_interface = IQx520LModulator;
    using demodulator_interface = IQx520LDemodulator;
    using unit_props = QX520L_unit_props;
    using unit_info = QX520L_unit_info;
    using modulator_props = QX520L_modulator_props;
    using modulator_info = QX520L_modulator_info;
    using demodulator_props = QX520L_demodulator_props;
    using demodulator_info = QX520L_demodulator_info;
    static constexpr UNIT_TYPE type = unit_qx520l;
    // Up and down converters while EnableRadio is set.
    static constexpr bool radio = true;
    static constexpr const CLSID* unit_class = &CLSID_Qx520LUnit;
    static constexpr const CLSID* modulator_class = &CLSID_Qx520LModulator;
    static constexpr const CLSID* demodulator_class = &CLSID_Qx520LDemodulator;
    static constexpr record modulator_record = record::qx520l_modulator;
    static constexpr record demodulator_record = record::qx520l_demodulator;
    static constexpr const qx520_limits& limits = qx520l_limits;
};

struct qx520i_model {
    using unit_variables = QX520I_unit_variables;
    using modulator_variables = QX520I_modulator_variables;
    using demodulator_variables = QX520I_demodulator_variables;
    using unit_interface = IQx520IUnit;
    using modulator_interface = IQx520IModulator;
    using demodulator_interface = IQx520IDemodulator;
    using unit_props = QX520I_unit_props;
    using unit_info = QX520I_unit_info;
    using modulator_props = QX520I_modulator_props;
    using modulator_info = QX520I_modulator_info;
    using demodulator_props = QX520I_demodulator_props;
    using demodulator_info = QX520I_demodulator_info;
    static constexpr UNIT_TYPE type = unit_qx520i;
    static constexpr bool radio = false;
    static constexpr const CLSID* unit_class = &CLSID_Qx520IUnit;
    static constexpr const CLSID* modulator_class = &CLSID_Qx520IModulator;
    static constexpr const CLSID* demodulator_class = &CLSID_Qx520IDemodulator;
    static constexpr record modulator_record = record::qx520i_modulator;
    static constexpr record demodulator_record = record::qx520i_demodulator;
    static constexpr const qx520_limits& limits = qx520i_limits;
};

template <class M>
class CQx520Unit;

// The shared modem base with the model's fixed frequency limits.
template <class T, class M, class Record, class ModelInterface, class Site>
class CQx520Modem : public CModelModem<T, M, Record, ModelInterface, Site, CQx520Unit<M>> {
public:
    // IKwsModem
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits);
};

template <class M>
class CQx520Modulator : public CTaskTextModulator<CQx520Modulator<M>, M, CQx520Modem> {
    using base = CTaskTextModulator<CQx520Modulator<M>, M, CQx520Modem>;

public:
    KRX_MODEL_MODEM_MEMBERS(base);

    // cppISnmpObModulator
    void clamp_power(std::int16_t& power) override;

    // The bindings of an out-of-band set; under the module lock, the bandwidth of a bit rate and back, the
    // state, and the info's fields of the model.
    void ob_bindings(const ob_settings& settings, std::int64_t intermediate,
                     std::vector<krx::snmp::binding>& bindings) const;
    std::int32_t bandwidth(std::int32_t bit_rate) const;
    std::int32_t bit_rate(std::int32_t bandwidth) const;
    KWS_MOD_STATE state() const;
    void read_fields(typename M::modulator_info& info) const;
};

template <class M>
class CQx520Demodulator : public CTaskTextDemodulator<CQx520Demodulator<M>, M, CQx520Modem> {
    using base = CTaskTextDemodulator<CQx520Demodulator<M>, M, CQx520Modem>;

public:
    KRX_MODEL_MODEM_MEMBERS(base);

    // The bindings of an out-of-band set; under the module lock, the state and the info's fields of the
    // model.
    void ob_bindings(const ob_settings& settings, std::int64_t intermediate,
                     std::vector<krx::snmp::binding>& bindings) const;
    KWS_DEMOD_STATE state() const;
    void read_fields(typename M::demodulator_info& info) const;
};

using CQx520LModulator = CQx520Modulator<qx520l_model>;
using CQx520LDemodulator = CQx520Demodulator<qx520l_model>;
using CQx520IModulator = CQx520Modulator<qx520i_model>;
using CQx520IDemodulator = CQx520Demodulator<qx520i_model>;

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

    // The own GET and decode; the caller runs it inside the unit's alarm snapshot. The request and the
    // decode also apart, for a poll that awaits the reply.
    void refresh_record();
    void refresh_request(krx::snmp::target& to, std::vector<krx::snmp::binding>& request);
    void refresh_decode(const std::vector<krx::snmp::binding>& reply);

    CQx520Unit<qx520l_model>* m_unit = nullptr;
    std::u16string m_name;
    Record m_variables{};
    LONG m_alarm_count = -1;
};

using CQx520LUpConverter = CQx520LConverter<struct up_converter_tag, QX520L_up_converter_variables,
                                            IQx520LUpConverter, &CLSID_Qx520LUpConverter, kind_up_converter>;
using CQx520LDownConverter =
    CQx520LConverter<struct down_converter_tag, QX520L_down_converter_variables, IQx520LDownConverter,
                     &CLSID_Qx520LDownConverter, kind_down_converter>;

// The converters come and go with EnableRadio: the unit announces them as container events, and has its own
// FinalRelease, shutdown, persistent forms, full poll and IContainer that take them in. Its status poll
// evaluates the faults before OnRefreshed, and a failed poll announces no count at once.
template <class M>
class CQx520Unit : public CTaskTextUnit<CQx520Unit<M>, M, CQx520Modulator<M>, CQx520Demodulator<M>>,
                   public IUnitContainerEventsPoint<CQx520Unit<M>> {
    using base = CTaskTextUnit<CQx520Unit<M>, M, CQx520Modulator<M>, CQx520Demodulator<M>>;
    using ModelInterface = typename M::unit_interface;

public:
    KRX_MODEL_UNIT_MEMBERS(base);
    using base::fire_alarm_count_changed;
    using base::fire_unit_refreshed;
    using base::m_shut_down;
    using IUnitContainerEventsPoint<CQx520Unit<M>>::fire_container_event;

    // The shared COM map; the connection points with the container events.
    BEGIN_CONNECTION_POINT_MAP(CQx520Unit)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    CONNECTION_POINT_ENTRY(IID_ISnmpUnitEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    void FinalRelease();

    // cppISnmpUnit
    void load(const krx::registry::_key& key) override;
    void save(krx::registry::_key& key) override;
    void saved_names(krx::registry::key_tree& names) override;
    void backup_fields(bool system, com::record_writer& out) override;
    void prefetch_backup(int stage) const noexcept override;
    void restore(bool system, IStream* stream) override;
    void shutdown() override;
    void on_trap(LONG generic, const krx::snmp::oid& trap,
                 const std::vector<krx::snmp::binding>& bindings) override;

    // IContainer: the modulator, the demodulator and the converters while there are.
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;

    // The model interface: the shared props and info with EnableRadio of a QX520L; WriteProps makes or
    // drops the converters of a changed EnableRadio after the save.
    HRESULT WriteProps(typename M::unit_props* Props) override;
    void read_fields(typename M::unit_props& props) const;
    void read_fields(typename M::unit_info& info) const;

    // Under the module lock: the status codes and alarm counts of the unit and its modems from the first
    // three characters of unitFaults.
    void evaluate_alarms();

    // Records every object's count, the status code and sets being polled; at its end writes the alarm
    // record when the unit's count or status changed, clears being polled and fires AlarmCountChanged for
    // each changed object. Takes the module lock only inside.
    class alarm_snapshot {
    public:
        explicit alarm_snapshot(CQx520Unit& unit);
        ~alarm_snapshot();
        alarm_snapshot(const alarm_snapshot&) = delete;
        alarm_snapshot& operator=(const alarm_snapshot&) = delete;

        // The counts of the unit, the modulator and the demodulator, and the unit's status.
        struct state {
            LONG counts[3];
            LONG status;
        };

    private:
        CQx520Unit& m_unit;
        state m_opening;
        unsigned m_mark;
    };

    // The full and status polls, inside a snapshot; SNMP failures make every count -1.
    poll_step full_poll();
    poll_step status_poll();

    bool m_enable_radio = false;
    // Present exactly while m_enable_radio is set.
    krx::com::com_ptr<CComObject<CQx520LUpConverter>> m_up_converter;
    krx::com::com_ptr<CComObject<CQx520LDownConverter>> m_down_converter;
    // The scopes open now (polls, traps, Refresh may overlap); being polled while any is.
    alarm_scopes<typename alarm_snapshot::state> m_scopes;

private:
    using base::cancel;
    using base::refresh_record;

    void poll_failed();
    // Under the module lock: the converters made or dropped (their unit links cleared).
    void create_converters();
    void release_converters();
};

using CQx520LUnit = CQx520Unit<qx520l_model>;
using CQx520IUnit = CQx520Unit<qx520i_model>;

} // namespace mibdevice

// Compiled once, in qx520_unit.cpp.
KRX_MODEL_INSTANCES(extern template, qx520l_model, CQx520Unit, CQx520Modulator, CQx520Demodulator,
                    CQx520Modem);
KRX_TASK_TEXT_INSTANCES(extern template, qx520l_model, CQx520Unit, CQx520Modulator, CQx520Demodulator,
                        CQx520Modem);
extern template class IConnectionPointImpl<mibdevice::CQx520LUnit, &IID_IContainerEvents>;
extern template class mibdevice::IUnitContainerEventsPoint<mibdevice::CQx520LUnit>;
KRX_MODEL_INSTANCES(extern template, qx520i_model, CQx520Unit, CQx520Modulator, CQx520Demodulator,
                    CQx520Modem);
KRX_TASK_TEXT_INSTANCES(extern template, qx520i_model, CQx520Unit, CQx520Modulator, CQx520Demodulator,
                        CQx520Modem);
extern template class IConnectionPointImpl<mibdevice::CQx520IUnit, &IID_IContainerEvents>;
extern template class mibdevice::IUnitContainerEventsPoint<mibdevice::CQx520IUnit>;
extern template class mibdevice::CQx520LConverter<mibdevice::up_converter_tag, QX520L_up_converter_variables,
                                                  IQx520LUpConverter, &mibdevice::CLSID_Qx520LUpConverter,
                                                  mibdevice::kind_up_converter>;
extern template class mibdevice::CQx520LConverter<
    mibdevice::down_converter_tag, QX520L_down_converter_variables, IQx520LDownConverter,
    &mibdevice::CLSID_Qx520LDownConverter, mibdevice::kind_down_converter>;
extern template class CComObject<mibdevice::CQx520LUpConverter>;
extern template class CComObject<mibdevice::CQx520LDownConverter>;
