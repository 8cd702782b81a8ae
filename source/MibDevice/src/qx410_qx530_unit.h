// The QX410L, QX410I and QX530 driver objects: the unit of a declared modem (CQxUnit of the model) with its
// modulator and demodulator.
//
// Every object locks the one module lock (CComObjectRootGlobalCS). Requests are built and replies decoded
// under it; the SNMP exchange itself runs with no lock held. Events are queued on the thread pool
// (snmp_object.h), never called under the lock.
//
// Polls: entry 1 of the scheduler is the unit's status poll (one GET of the status fields of the unit and
// both modems with one running index), entry 0 its full poll (one GET per object). Both and clients'
// Refresh run inside the unit's status scope, which writes the alarm record when the unit's count,
// unitStatus or unitAlarm changed and fires AlarmCountChanged for each object whose count it changed. Reboot
// sends the reboot object once and changes nothing. Units ignore traps.
#pragma once

#include "alarm_scopes.h"
#include "driver_hooks.h"
#include "model_modem.h"
#include "model_unit.h"
#include "ob_modem.h"
#include "qx410_qx530_modem.h"
#include "qx_alarms.h"
#include "snmp_object.h"
#include "snmp_unit.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_qx.h>
#include <MibDevice/mib_device_shared.h>
#include <krx/com/ptr.h>
#include <krx/timer.h>
#include <mibdevice/class_ids.h>
#include <mibdevice/qx410_records.h>
#include <mibdevice/qx530_records.h>
#include <modulekit/service_contract.h>
#include <system/ip_model.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/ocidl.h>

#include <string>

namespace mibdevice {

// What a model gives the templates: its records, interfaces, identities and switching constants.
struct qx410l_model {
    using unit_variables = QX410L_unit_variables;
    using modulator_variables = QX410L_modulator_variables;
    using demodulator_variables = QX410L_demodulator_variables;
    using unit_interface = IQx410LUnit;
    using modulator_interface = IQx410LModulator;
    using demodulator_interface = IQx410LDemodulator;
    using modulator_info = QX410_modulator_info;
    static constexpr UNIT_TYPE type = unit_qx410l;
    static constexpr qx_family family = qx_family::qx410;
    static constexpr const qx_limits* limits = &qx410l_limits;
    static constexpr const CLSID* unit_class = &CLSID_Qx410LUnit;
    static constexpr const CLSID* modulator_class = &CLSID_Qx410LModulator;
    static constexpr const CLSID* demodulator_class = &CLSID_Qx410LDemodulator;
    static constexpr record modulator_record = record::qx410l_modulator;
    static constexpr record demodulator_record = record::qx410l_demodulator;
};

struct qx410i_model {
    using unit_variables = QX410I_unit_variables;
    using modulator_variables = QX410I_modulator_variables;
    using demodulator_variables = QX410I_demodulator_variables;
    using unit_interface = IQx410IUnit;
    using modulator_interface = IQx410IModulator;
    using demodulator_interface = IQx410IDemodulator;
    using modulator_info = QX410_modulator_info;
    static constexpr UNIT_TYPE type = unit_qx410i;
    static constexpr qx_family family = qx_family::qx410;
    static constexpr const qx_limits* limits = &qx410i_limits;
    static constexpr const CLSID* unit_class = &CLSID_Qx410IUnit;
    static constexpr const CLSID* modulator_class = &CLSID_Qx410IModulator;
    static constexpr const CLSID* demodulator_class = &CLSID_Qx410IDemodulator;
    static constexpr record modulator_record = record::qx410i_modulator;
    static constexpr record demodulator_record = record::qx410i_demodulator;
};

// The QX530's limits follow the band of each modem's cached record (limits is null).
struct qx530_model {
    using unit_variables = QX530_unit_variables;
    using modulator_variables = QX530_modulator_variables;
    using demodulator_variables = QX530_demodulator_variables;
    using unit_interface = IQx530Unit;
    using modulator_interface = IQx530Modulator;
    using demodulator_interface = IQx530Demodulator;
    using modulator_info = QX530_modulator_info;
    static constexpr UNIT_TYPE type = unit_qx530;
    static constexpr qx_family family = qx_family::qx530;
    static constexpr const qx_limits* limits = nullptr;
    static constexpr const CLSID* unit_class = &CLSID_Qx530Unit;
    static constexpr const CLSID* modulator_class = &CLSID_Qx530Modulator;
    static constexpr const CLSID* demodulator_class = &CLSID_Qx530Demodulator;
    static constexpr record modulator_record = record::qx530_modulator;
    static constexpr record demodulator_record = record::qx530_demodulator;
};

template <class M>
class CQxUnit;

// The shared modem base with the frequency limits of the modem's limits().
template <class T, class M, class Record, class ModelInterface, class Site>
class CQxModem : public CModelModem<T, M, Record, ModelInterface, Site, CQxUnit<M>> {
public:
    // IKwsModem
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits);
};

template <class M>
class CQxModulator : public CModelModulator<CQxModulator<M>, M, CQxModem> {
    using base = CModelModulator<CQxModulator<M>, M, CQxModem>;

public:
    KRX_MODEL_MODEM_MEMBERS(base);

    // The model interface
    HRESULT ReadProps(QX_modulator_props* Props) override;
    HRESULT WriteProps(QX_modulator_props* Props) override;
    HRESULT ReadInfo(typename M::modulator_info* Info) override;

    // cppISnmpObModulator
    void clamp_power(std::int16_t& power) override;

    // The bindings of an out-of-band set. Under the module lock: limits(), the model's, the QX530's by its
    // cached txModType (not_expected for another band); the bandwidth of a bit rate and back; the state.
    void ob_bindings(const ob_settings& settings, std::int64_t intermediate,
                     std::vector<krx::snmp::binding>& bindings) const;
    const qx_limits& limits() const;
    std::int32_t bandwidth(std::int32_t bit_rate) const;
    std::int32_t bit_rate(std::int32_t bandwidth) const;
    KWS_MOD_STATE state() const;
};

template <class M>
class CQxDemodulator : public CModelDemodulator<CQxDemodulator<M>, M, CQxModem> {
    using base = CModelDemodulator<CQxDemodulator<M>, M, CQxModem>;

public:
    KRX_MODEL_MODEM_MEMBERS(base);
    using base::m_mask_unlock_alarm;

    // The model interface
    HRESULT ReadProps(QX_demodulator_props* Props) override;
    HRESULT WriteProps(QX_demodulator_props* Props) override;
    HRESULT ReadInfo(QX_demodulator_info* Info) override;

    // The bindings of an out-of-band set. Under the module lock, as the modulator's: limits(), the QX530's
    // by its cached rxModType; the state.
    void ob_bindings(const ob_settings& settings, std::int64_t intermediate,
                     std::vector<krx::snmp::binding>& bindings) const;
    const qx_limits& limits() const;
    KWS_DEMOD_STATE state() const;
};

// What the QX unit's status scope compares: the counts of the unit, the modulator and the demodulator, and
// the unit's status fields.
struct qx_scope_state {
    LONG counts[3];
    qx_status_fields status;
};

template <class M>
class CQxUnit : public CModelUnit<CQxUnit<M>, M, CQxModulator<M>, CQxDemodulator<M>> {
    using base = CModelUnit<CQxUnit<M>, M, CQxModulator<M>, CQxDemodulator<M>>;
    using ModelInterface = typename M::unit_interface;

public:
    KRX_MODEL_UNIT_MEMBERS(base);

    // The shared faces, then ISnmpDevice: ISnmpUnit begins with its one method.
    BEGIN_COM_MAP(CQxUnit)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY_CHAIN(base)
    COM_INTERFACE_ENTRY_IID(IID_ISnmpDevice, ModelInterface)
    END_COM_MAP()

    // IContainer: a null object is E_POINTER.
    HRESULT CanInsert(IUnknown* object) override { return object ? S_FALSE : E_POINTER; }
    HRESULT Insert(IUnknown* object) override { return object ? E_UNEXPECTED : E_POINTER; }

    // The model interface
    HRESULT ReadProps(QX_unit_props* Props) override;
    HRESULT WriteProps(QX_unit_props* Props) override;
    HRESULT ReadInfo(QX_unit_info* Info) override;
    HRESULT Reboot() override;

    // Under the module lock: the counts of the unit and its modems from their cached alarm codes.
    void evaluate_alarms();

    // The status scope, which writes the alarm record when the unit's count, unitStatus or unitAlarm
    // changed.
    using alarm_snapshot = typename base::template alarm_scope<qx_scope_state, qx_alarm_payload_max>;

    // Under the module lock: the counts and the status fields now, and the payload of the record of a
    // change (0 bytes for none).
    qx_scope_state alarm_state() const;
    std::size_t alarm_payload(std::uint8_t (&payload)[qx_alarm_payload_max], const qx_scope_state& before,
                              const qx_scope_state& now) const;

    // The scopes open now; being polled while any is.
    alarm_scopes<qx_scope_state> m_scopes;

private:
    qx_status_fields status_fields() const { return {m_variables.unitStatus, m_variables.unitAlarm}; }
};

using CQx530Unit = CQxUnit<qx530_model>;
using CQx530Modulator = CQxModulator<qx530_model>;
using CQx530Demodulator = CQxDemodulator<qx530_model>;
using CQx410LUnit = CQxUnit<qx410l_model>;
using CQx410LModulator = CQxModulator<qx410l_model>;
using CQx410LDemodulator = CQxDemodulator<qx410l_model>;
using CQx410IUnit = CQxUnit<qx410i_model>;
using CQx410IModulator = CQxModulator<qx410i_model>;
using CQx410IDemodulator = CQxDemodulator<qx410i_model>;

} // namespace mibdevice

// Compiled once, in qx410_qx530_unit.cpp.
KRX_MODEL_INSTANCES(extern template, qx530_model, CQxUnit, CQxModulator, CQxDemodulator, CQxModem);
KRX_MODEL_INSTANCES(extern template, qx410l_model, CQxUnit, CQxModulator, CQxDemodulator, CQxModem);
KRX_MODEL_INSTANCES(extern template, qx410i_model, CQxUnit, CQxModulator, CQxDemodulator, CQxModem);
