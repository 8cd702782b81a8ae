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

#include "alarm_scopes.h"
#include "driver_hooks.h"
#include "model_modem.h"
#include "model_unit.h"
#include "ob_modem.h"
#include "rt3180_modem.h"
#include "snmp_object.h"
#include "snmp_unit.h"

#include <MibDevice/mib_device.h>
#include <krx/com/ptr.h>
#include <krx/timer.h>
#include <mibdevice/class_ids.h>
#include <mibdevice/rt3180_records.h>
#include <modulekit/service_contract.h>
#include <system/ip_model.h>
#include <system/krx.h>
#include <win/atlcom.h>
#include <win/ocidl.h>

#include <string>

namespace mibdevice {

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

// The shared modem base with the frequency limits of the unit's RF band.
template <class T, class M, class Record, class ModelInterface, class Site>
class CRt3180Modem : public CModelModem<T, M, Record, ModelInterface, Site, CRt3180Unit<M>> {
public:
    // IKwsModem
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits);
};

template <class M>
class CRt3180Modulator : public CTaskTextModulator<CRt3180Modulator<M>, M, CRt3180Modem> {
    using base = CTaskTextModulator<CRt3180Modulator<M>, M, CRt3180Modem>;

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
class CRt3180Demodulator : public CTaskTextDemodulator<CRt3180Demodulator<M>, M, CRt3180Modem> {
    using base = CTaskTextDemodulator<CRt3180Demodulator<M>, M, CRt3180Modem>;

public:
    KRX_MODEL_MODEM_MEMBERS(base);

    // The bindings of an out-of-band set; under the module lock, the state and the info's fields of the
    // model.
    void ob_bindings(const ob_settings& settings, std::int64_t intermediate,
                     std::vector<krx::snmp::binding>& bindings) const;
    KWS_DEMOD_STATE state() const;
    void read_fields(typename M::demodulator_info& info) const;
};

using CRt3180PlainModulator = CRt3180Modulator<rt3180_model>;
using CRt3180PlainDemodulator = CRt3180Demodulator<rt3180_model>;
using CRt3180AModulator = CRt3180Modulator<rt3180a_model>;
using CRt3180ADemodulator = CRt3180Demodulator<rt3180a_model>;

// What the RT3180 unit's alarm scope compares: the counts of the unit, the modulator and the demodulator,
// and the unit's alarm list.
struct rt3180_scope_state {
    LONG counts[3];
    rt3180_alarm_values alarms;
};

template <class M>
class CRt3180Unit : public CTaskTextUnit<CRt3180Unit<M>, M, CRt3180Modulator<M>, CRt3180Demodulator<M>> {
    using base = CTaskTextUnit<CRt3180Unit<M>, M, CRt3180Modulator<M>, CRt3180Demodulator<M>>;

public:
    KRX_MODEL_UNIT_MEMBERS(base);

    // Under the module lock: the alarm counts of the unit and its modems from their cached records'
    // alarm words.
    void evaluate_alarms();

    // The alarm-status scope, which writes the unit's alarm list when the unit's count or a member changed.
    using alarm_snapshot = typename base::template alarm_scope<rt3180_scope_state, alarm_payload_max>;

    // Under the module lock: the counts and the alarm list now, and the payload of the record of a change
    // (0 bytes for none).
    rt3180_scope_state alarm_state() const;
    std::size_t alarm_payload(std::uint8_t (&payload)[alarm_payload_max], const rt3180_scope_state& before,
                              const rt3180_scope_state& now) const;

    // The scopes open now; being polled while any is.
    alarm_scopes<rt3180_scope_state> m_scopes;
};

using CRt3180PlainUnit = CRt3180Unit<rt3180_model>;
using CRt3180AUnit = CRt3180Unit<rt3180a_model>;

} // namespace mibdevice

// Compiled once, in rt3180_unit.cpp.
KRX_MODEL_INSTANCES(extern template, rt3180_model, CRt3180Unit, CRt3180Modulator, CRt3180Demodulator,
                    CRt3180Modem);
KRX_TASK_TEXT_INSTANCES(extern template, rt3180_model, CRt3180Unit, CRt3180Modulator, CRt3180Demodulator,
                        CRt3180Modem);
KRX_MODEL_INSTANCES(extern template, rt3180a_model, CRt3180Unit, CRt3180Modulator, CRt3180Demodulator,
                    CRt3180Modem);
KRX_TASK_TEXT_INSTANCES(extern template, rt3180a_model, CRt3180Unit, CRt3180Modulator, CRt3180Demodulator,
                        CRt3180Modem);
