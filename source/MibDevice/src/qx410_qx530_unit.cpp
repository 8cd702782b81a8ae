#include "qx410_qx530_unit.h"

#include "event_records.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <krx/com/bstr.h>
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

std::vector<change_entry> entries_of(const std::vector<change_span>& spans) {
    std::vector<change_entry> entries;
    entries.reserve(spans.size());
    for (const auto& s : spans)
        entries.push_back({s.old_value, s.new_value});
    return entries;
}

HRESULT enumerate(const std::vector<IUnknown*>& items, IEnumUnknown** ppenum) {
    return krx::com::create_enumerator(items, ppenum);
}

// Narrow texts in the stream: a 16-bit length, then the bytes.
void write_narrow(com::stream_writer& out, const std::string& text) {
    out.write_u16(static_cast<std::uint16_t>(text.size()));
    if (!text.empty())
        out.write_exact(text.data(), static_cast<ULONG>(text.size()));
}

std::string read_narrow(com::stream_reader& in) {
    std::string text(in.read_u16(), '\0');
    if (!text.empty())
        in.read_exact(text.data(), static_cast<ULONG>(text.size()));
    return text;
}

void write_flag(com::stream_writer& out, bool flag) {
    out.write_u8(flag ? 0x00 : 0xFF);
}

bool read_flag(com::stream_reader& in) {
    return in.read_u8() == 0x00;
}

// A new BSTR of text for a reader, who frees it; std::bad_alloc when memory runs out.
krx::com::bstr new_bstr(std::u16string_view text) {
    return krx::com::bstr(text);
}

// The text of an in BSTR; a null BSTR is empty.
std::u16string bstr_text(BSTR text) {
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

std::u16string read_text(const krx::registry::_key& key, const WCHAR* name) {
    std::u16string text;
    key.query_value(name, text);
    return text;
}

bool read_dword_flag(const krx::registry::_key& key, const WCHAR* name) {
    DWORD value = 0;
    key.query_value(name, value);
    return value != 0;
}

} // namespace

// The modems.

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = T::class_id;
    return S_OK;
}

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::GetAlarmCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    typename T::ObjectLock lock(&self());
    *pCount = m_alarm_count;
    return S_OK;
}

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::GetMoniker(IMoniker** ppmk) {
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

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::GetSerialInterface(IKwsSerialInterface** ppInterface) {
    if (!ppInterface)
        return E_POINTER;
    *ppInterface = nullptr;
    typename T::ObjectLock lock(&self());
    if (!m_unit)
        return E_UNEXPECTED;
    *ppInterface = static_cast<IKwsSerialInterface*>(m_unit);
    (*ppInterface)->AddRef();
    return S_OK;
}

template <class T, class M, class Record, class I, class Site>
template <class Change>
void CQxModem<T, M, Record, I, Site>::watch(Change&& change) {
    const auto before = self().state();
    change();
    this->fire_device_refreshed(static_cast<ISnmpDevice*>(static_cast<I*>(this)));
    const auto after = self().state();
    if (!same_state(before, after))
        self().fire_state(after);
}

template <class T, class M, class Record, class I, class Site>
void CQxModem<T, M, Record, I, Site>::refresh_record() {
    krx::snmp::target to;
    std::vector<krx::snmp::binding> request;
    {
        typename T::ObjectLock lock(&self());
        if (!m_unit)
            throw not_expected();
        to = unit_target(*m_unit);
        append_requests<Record>(full_walk, request);
    }
    const auto reply = snmp_get(to, request);
    typename T::ObjectLock lock(&self());
    watch([&] {
        std::size_t index = 0;
        decode(full_walk, m_variables, reply, index);
        if (m_unit)
            m_unit->evaluate_alarms();
    });
}

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::Refresh() {
    return com::guarded([&] {
        krx::com::com_ptr<IUnknown> unit_held;
        CQxUnit<M>* unit = nullptr;
        {
            typename T::ObjectLock lock(&self());
            if (!m_unit)
                throw not_expected();
            unit = m_unit;
            unit_held = krx::com::com_ptr<IUnknown>(static_cast<typename M::unit_interface*>(unit));
        }
        typename CQxUnit<M>::alarm_snapshot snapshot(*unit);
        refresh_record();
    });
}

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::GetUnit(typename M::unit_interface** ppUnit) {
    if (!ppUnit)
        return E_POINTER;
    *ppUnit = nullptr;
    typename T::ObjectLock lock(&self());
    if (!m_unit)
        return E_UNEXPECTED;
    *ppUnit = static_cast<typename M::unit_interface*>(m_unit);
    (*ppUnit)->AddRef();
    return S_OK;
}

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::ReadVariables(Record* Variables) {
    if (!Variables)
        return E_POINTER;
    typename T::ObjectLock lock(&self());
    *Variables = m_variables;
    return S_OK;
}

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::WriteVariables(Record* Variables) {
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

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::GetKwsUnit(IKwsUnit** ppUnit) {
    if (!ppUnit)
        return E_POINTER;
    *ppUnit = nullptr;
    typename T::ObjectLock lock(&self());
    if (!m_unit)
        return E_UNEXPECTED;
    *ppUnit = static_cast<IKwsUnit*>(m_unit);
    (*ppUnit)->AddRef();
    return S_OK;
}

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::GetKwsModule(IKwsModule** ppModule) {
    if (!ppModule)
        return E_POINTER;
    *ppModule = nullptr;
    CManager* manager = CManager::instance();
    if (!manager)
        return E_UNEXPECTED;
    return manager->QueryInterface(IID_IKwsModule, reinterpret_cast<void**>(ppModule));
}

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::SetKwsModemSite(IKwsModemSite* pModemSite) {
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

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::GetKwsModemSite(IKwsModemSite** ppModemSite) {
    if (!ppModemSite)
        return E_POINTER;
    typename T::ObjectLock lock(&self());
    *ppModemSite = m_site.get();
    if (*ppModemSite)
        (*ppModemSite)->AddRef();
    return S_OK;
}

template <class T, class M, class Record, class I, class Site>
HRESULT CQxModem<T, M, Record, I, Site>::GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) {
    if (!Limits)
        return E_POINTER;
    return com::guarded([&] {
        typename T::ObjectLock lock(&self());
        if (!m_unit)
            throw not_expected();
        const qx_limits& limits = self().limits();
        Limits->Base = limits.base;
        Limits->Top = limits.top;
        Limits->Ref = limits.ref;
    });
}

template <class T, class M, class Record, class I, class Site>
void CQxModem<T, M, Record, I, Site>::request_poll() {
    CQxUnit<M>* unit = m_unit;
    if (!unit)
        throw not_expected();
    scheduler().schedule(status_poll_entry, static_cast<IKrxTimerCallback*>(unit), 2500, false, true);
}

template <class T, class M, class Record, class I, class Site>
std::int64_t CQxModem<T, M, Record, I, Site>::intermediate_of(std::int64_t rf) {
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

// Modulator.

template <class M>
const qx_limits& CQxModulator<M>::limits() const {
    if constexpr (M::family == qx_family::qx530)
        return qx530_limits(m_variables.txModType);
    else
        return *M::limits;
}

template <class M>
KWS_MOD_STATE CQxModulator<M>::state() const {
    const auto& v = m_variables;
    return qx_modulator_state(
        M::family,
        {v.txFrequency, v.txDataRate, v.txModulation, v.txFECCodeRate, v.txPowerLevel, v.txTransmitterMode},
        guardband());
}

template <class M>
HRESULT CQxModulator<M>::ReadProps(QX_modulator_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Props->Name = new_bstr(m_name).detach();
    });
}

template <class M>
HRESULT CQxModulator<M>::WriteProps(QX_modulator_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    m_name = bstr_text(Props->Name);
    CManager* manager = CManager::instance();
    return manager ? manager->Save() : S_OK;
}

// Fields in the model's order: the QX530's differs from the QX410's.
template <class M>
HRESULT CQxModulator<M>::ReadInfo(typename M::modulator_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        krx::com::bstr name = new_bstr(m_name);
        krx::com::bstr unit_name = new_bstr(m_unit ? std::u16string_view(m_unit->m_name) : u"");
        Info->AlarmCount = m_alarm_count;
        Info->txAlarm = m_variables.txAlarm;
        Info->txTransmitterMode = m_variables.txTransmitterMode;
        Info->txFrequency = m_variables.txFrequency;
        Info->txDataRate = m_variables.txDataRate;
        Info->txPowerLevel = m_variables.txPowerLevel;
        Info->Name = name.detach();
        Info->UnitName = unit_name.detach();
    });
}

template <class M>
HRESULT CQxModulator<M>::GetKwsModState(KWS_MOD_STATE* pState) {
    if (!pState)
        return E_POINTER;
    ObjectLock lock(this);
    *pState = state();
    return S_OK;
}

template <class M>
HRESULT CQxModulator<M>::CalcBandwidthFromBitrate(INT BitRate, ULONG, KWS_EXTRA* Extra, INT* Bandwidth) {
    if (!Extra || !Bandwidth)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        *Bandwidth = qx_bandwidth_from_bitrate(M::family, BitRate, m_variables.txModulation,
                                               m_variables.txFECCodeRate, guardband());
    });
}

template <class M>
HRESULT CQxModulator<M>::CalcBitrateFromBandwidth(INT Bandwidth, ULONG, KWS_EXTRA* Extra, INT* BitRate) {
    if (!Extra || !BitRate)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        *BitRate = qx_bitrate_from_bandwidth(M::family, Bandwidth, m_variables.txModulation,
                                             m_variables.txFECCodeRate, guardband());
    });
}

template <class M>
HRESULT CQxModulator<M>::CalcPowerAdjustment(KWS_POWER_STATE* Old, KWS_POWER_STATE* New, SHORT* Adjustment) {
    if (!Old || !New || !Adjustment)
        return E_POINTER;
    *Adjustment = power_adjustment(Old->BitRate, New->BitRate);
    return S_OK;
}

template <class M>
void CQxModulator<M>::prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                                  const ob_settings& settings) {
    CQxUnit<M>* unit = m_unit;
    if (!unit)
        throw not_expected();
    target = unit_target(*unit);
    const std::int64_t intermediate = settings.enabled ? this->intermediate_of(settings.frequency) : 0;
    const auto& ids = loaded_identifiers();
    if constexpr (M::family == qx_family::qx530)
        qx530_modulator_switch(settings, intermediate, bindings, ids);
    else
        qx410_modulator_switch(M::modulator_record, settings, intermediate, bindings, ids);
}

// The QX530's range follows its cached band: not_expected for another, so that a switch fails before
// anything is sent.
template <class M>
void CQxModulator<M>::clamp_power(std::int16_t& power) {
    ObjectLock lock(this);
    qx_clamp_power(power, limits());
}

// Demodulator.

template <class M>
const qx_limits& CQxDemodulator<M>::limits() const {
    if constexpr (M::family == qx_family::qx530)
        return qx530_limits(m_variables.rxModType);
    else
        return *M::limits;
}

template <class M>
KWS_DEMOD_STATE CQxDemodulator<M>::state() const {
    const auto& v = m_variables;
    if constexpr (M::family == qx_family::qx530)
        return qx_demodulator_state(M::family,
                                    {v.rxFrequency, v.rxDataRate, v.rxModulation, v.rxFECCodeRate, v.rxEbNo},
                                    qx530_park_frequency, guardband());
    else
        return qx_demodulator_state(M::family,
                                    {v.rxFrequency, v.rxDataRate, v.rxModType, v.rxFECCodeRate, v.rxEbNo},
                                    M::limits->park_frequency, guardband());
}

template <class M>
HRESULT CQxDemodulator<M>::ReadProps(QX_demodulator_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Props->MaskUnlockAlarm = m_mask_unlock_alarm ? 1 : 0;
        Props->Name = new_bstr(m_name).detach();
    });
}

// A changed mask recounts the alarms inside the unit's status scope, after the save.
template <class M>
HRESULT CQxDemodulator<M>::WriteProps(QX_demodulator_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    const bool mask = Props->MaskUnlockAlarm != 0;
    const bool mask_changed = mask != m_mask_unlock_alarm;
    m_name = bstr_text(Props->Name);
    m_mask_unlock_alarm = mask;
    CManager* manager = CManager::instance();
    const HRESULT saved = manager ? manager->Save() : S_OK;
    if (mask_changed && m_unit) {
        typename CQxUnit<M>::alarm_snapshot snapshot(*m_unit);
        m_unit->evaluate_alarms();
    }
    return saved;
}

template <class M>
HRESULT CQxDemodulator<M>::ReadInfo(QX_demodulator_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        krx::com::bstr name = new_bstr(m_name);
        krx::com::bstr unit_name = new_bstr(m_unit ? std::u16string_view(m_unit->m_name) : u"");
        Info->AlarmCount = m_alarm_count;
        Info->MaskUnlockAlarm = m_mask_unlock_alarm ? 1 : 0;
        Info->rxFrequency = m_variables.rxFrequency;
        Info->rxDataRate = m_variables.rxDataRate;
        Info->rxEbNo = m_variables.rxEbNo;
        Info->rxSignalLevel = m_variables.rxSignalLevel;
        Info->rxAlarm = m_variables.rxAlarm;
        Info->Name = name.detach();
        Info->UnitName = unit_name.detach();
    });
}

template <class M>
HRESULT CQxDemodulator<M>::GetKwsDemodState(KWS_DEMOD_STATE* pState) {
    if (!pState)
        return E_POINTER;
    ObjectLock lock(this);
    *pState = state();
    return S_OK;
}

template <class M>
void CQxDemodulator<M>::prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                                    const ob_settings& settings) {
    CQxUnit<M>* unit = m_unit;
    if (!unit)
        throw not_expected();
    target = unit_target(*unit);
    const std::int64_t intermediate = settings.enabled ? this->intermediate_of(settings.frequency) : 0;
    const auto& ids = loaded_identifiers();
    if constexpr (M::family == qx_family::qx530)
        qx530_demodulator_switch(settings, intermediate, bindings, ids);
    else
        qx410_demodulator_switch(M::demodulator_record, settings, intermediate, M::limits->park_frequency,
                                 bindings, ids);
}

// The unit.

template <class M>
HRESULT CQxUnit<M>::FinalConstruct() {
    return com::guarded([&] {
        CComObject<modulator_type>* modulator = nullptr;
        com::check(CComObject<modulator_type>::CreateInstance(&modulator));
        m_modulator = krx::com::com_ptr<CComObject<modulator_type>>(modulator);
        CComObject<demodulator_type>* demodulator = nullptr;
        com::check(CComObject<demodulator_type>::CreateInstance(&demodulator));
        m_demodulator = krx::com::com_ptr<CComObject<demodulator_type>>(demodulator);
        m_modulator->m_unit = this;
        m_demodulator->m_unit = this;
    });
}

template <class M>
void CQxUnit<M>::FinalRelease() {
    ObjectLock lock(this);
    if (m_modulator)
        m_modulator->m_unit = nullptr;
    if (m_demodulator)
        m_demodulator->m_unit = nullptr;
}

template <class M>
krx::com::com_ptr<cppISnmpUnit> CQxUnit<M>::create(std::uint32_t address) {
    CComObject<CQxUnit<M>>* unit = nullptr;
    com::check(CComObject<CQxUnit<M>>::CreateInstance(&unit));
    krx::com::com_ptr<cppISnmpUnit> held(static_cast<cppISnmpUnit*>(unit));
    unit->m_address = address;
    return held;
}

void register_qx530() {
    register_unit_factory(unit_qx530, &CQx530Unit::create);
}

void register_qx410l() {
    register_unit_factory(unit_qx410l, &CQx410LUnit::create);
}

void register_qx410i() {
    register_unit_factory(unit_qx410i, &CQx410IUnit::create);
}

// Persistence.

template <class M>
void CQxUnit<M>::load(const krx::registry::_key& key) {
    m_name = read_text(key, u"Name");
    DWORD mask = 0;
    key.query_value(u"Mask", mask);
    m_mask = mask;
    m_read_community = krx::platform::to_ansi(read_text(key, u"ReadCommunity"));
    m_write_community = krx::platform::to_ansi(read_text(key, u"WriteCommunity"));
    krx::registry::_key modulator;
    modulator.open(key, u"Modulator", GENERIC_ALL);
    m_modulator->m_name = read_text(modulator, u"Name");
    krx::registry::_key demodulator;
    demodulator.open(key, u"Demodulator", GENERIC_ALL);
    m_demodulator->m_name = read_text(demodulator, u"Name");
    m_demodulator->m_mask_unlock_alarm = read_dword_flag(demodulator, u"MaskUnlockAlarm");
}

template <class M>
void CQxUnit<M>::save(krx::registry::_key& key) {
    key.set_string(u"Name", m_name);
    key.set_value(u"Mask", static_cast<DWORD>(m_mask));
    key.set_value(u"Mask", static_cast<DWORD>(m_mask));
    key.set_string(u"ReadCommunity", krx::platform::from_ansi(m_read_community));
    key.set_string(u"WriteCommunity", krx::platform::from_ansi(m_write_community));
    krx::registry::_key modulator;
    modulator.create(key, u"Modulator");
    modulator.set_string(u"Name", m_modulator->m_name);
    krx::registry::_key demodulator;
    demodulator.create(key, u"Demodulator");
    demodulator.set_string(u"Name", m_demodulator->m_name);
    demodulator.set_value(u"MaskUnlockAlarm", static_cast<DWORD>(m_demodulator->m_mask_unlock_alarm ? 1 : 0));
}

template <class M>
void CQxUnit<M>::backup(bool, IStream* stream) {
    com::stream_writer out(stream);
    out.write_string(m_name.c_str());
    out.write_u32(m_mask);
    out.write_u32(m_mask);
    write_narrow(out, m_read_community);
    write_narrow(out, m_write_community);
    out.write_string(m_modulator->m_name.c_str());
    out.write_string(m_demodulator->m_name.c_str());
    write_flag(out, m_demodulator->m_mask_unlock_alarm);
}

template <class M>
void CQxUnit<M>::restore(bool, IStream* stream) {
    com::stream_reader in(stream);
    WCHAR text[260];
    in.read_string(text);
    std::u16string name = text;
    const std::uint32_t mask = in.read_u32();
    in.read_u32();
    std::string read_community = read_narrow(in);
    std::string write_community = read_narrow(in);
    in.read_string(text);
    std::u16string modulator_name = text;
    in.read_string(text);
    std::u16string demodulator_name = text;
    const bool mask_unlock = read_flag(in);
    m_name = std::move(name);
    m_mask = mask;
    m_read_community = std::move(read_community);
    m_write_community = std::move(write_community);
    m_modulator->m_name = std::move(modulator_name);
    m_demodulator->m_name = std::move(demodulator_name);
    m_demodulator->m_mask_unlock_alarm = mask_unlock;
}

template <class M>
bool CQxUnit<M>::get_object(LONG kind, REFIID iid, void** object) {
    *object = nullptr;
    switch (kind) {
    case kind_unit:
        return SUCCEEDED(QueryInterface(iid, object));
    case kind_modulator:
        com::check(m_modulator->QueryInterface(iid, object));
        return true;
    case kind_demodulator:
        com::check(m_demodulator->QueryInterface(iid, object));
        return true;
    default:
        return false;
    }
}

template <class M>
void CQxUnit<M>::shutdown() {
    {
        ObjectLock lock(this);
        m_shut_down = true;
    }
    CUnitBase::shutdown();
    cancel(full_poll_entry);
    cancel(status_poll_entry);
    ObjectLock lock(this);
    m_modulator->m_unit = nullptr;
    m_demodulator->m_unit = nullptr;
}

// Alarms.

template <class M>
void CQxUnit<M>::evaluate_alarms() {
    ObjectLock lock(this);
    const qx_alarm_counts counts =
        qx_roll_up(m_variables.unitAlarm, m_modulator->m_variables.txAlarm,
                   m_demodulator->m_variables.rxAlarm, m_demodulator->m_mask_unlock_alarm);
    m_modulator->m_alarm_count = counts.modulator;
    m_demodulator->m_alarm_count = counts.demodulator;
    m_alarm_count = counts.unit;
}

template <class M>
CQxUnit<M>::alarm_snapshot::alarm_snapshot(CQxUnit& unit) : m_unit(unit) {
    ObjectLock lock(&m_unit);
    m_counts[0] = m_unit.m_alarm_count;
    m_counts[1] = m_unit.m_modulator->m_alarm_count;
    m_counts[2] = m_unit.m_demodulator->m_alarm_count;
    m_status = m_unit.status_fields();
    m_was_polling = m_unit.m_being_polled;
    m_unit.m_being_polled = true;
}

template <class M>
CQxUnit<M>::alarm_snapshot::~alarm_snapshot() {
    ObjectLock lock(&m_unit);
    m_unit.m_being_polled = m_was_polling;
    const LONG count = m_unit.m_alarm_count;
    try {
        std::uint8_t payload[qx_alarm_payload_max];
        const auto size =
            qx_alarm_payload(payload, M::type, m_counts[0], count, m_status, m_unit.status_fields());
        if (size) {
            // Never throws; a unit whose moniker cannot be made is recorded without it.
            const std::u16string text = event_source_text(m_unit.m_name);
            krx::log::post_event(alarm_status_changed_event, payload, *size, false,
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

template <class M>
void CQxUnit<M>::refresh_record() {
    krx::snmp::target to;
    std::vector<krx::snmp::binding> request;
    {
        ObjectLock lock(this);
        to = unit_target(*this);
        append_requests<typename M::unit_variables>(full_walk, request);
    }
    const auto reply = snmp_get(to, request);
    ObjectLock lock(this);
    std::size_t index = 0;
    decode(full_walk, m_variables, reply, index);
    evaluate_alarms();
    fire_unit_refreshed(static_cast<ModelInterface*>(this));
}

// Every count becomes unknown, the modulator's, the demodulator's, then the unit's; each object whose
// count that changed announces it at once (the scope's closing announces the change again).
template <class M>
void CQxUnit<M>::poll_failed() {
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
void CQxUnit<M>::full_poll() {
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
void CQxUnit<M>::status_poll() {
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

template <class M>
void CQxUnit<M>::arm(LONG entry, LONG milliseconds) {
    {
        ObjectLock lock(this);
        if (m_shut_down)
            return;
    }
    scheduler().schedule(entry, static_cast<IKrxTimerCallback*>(this), milliseconds, false, true);
}

template <class M>
void CQxUnit<M>::cancel(LONG entry) {
    scheduler().cancel(entry, static_cast<IKrxTimerCallback*>(this));
}

template <class M>
HRESULT CQxUnit<M>::OnTimer(ULONG id) {
    CManager* manager = CManager::instance();
    const manager_settings settings = manager ? manager->settings() : manager_settings{};
    {
        ObjectLock lock(this);
        if (m_shut_down)
            return S_OK;
    }
    if (id == full_poll_entry) {
        full_poll();
        bool again = false;
        {
            ObjectLock lock(this);
            if (m_poll_countdown > 0)
                --m_poll_countdown;
            again = m_poll_countdown > 0;
        }
        if (again)
            arm(full_poll_entry, settings.full_poll_interval * 1000);
        else
            arm(status_poll_entry, settings.status_poll_interval * 1000);
    } else if (id == status_poll_entry) {
        status_poll();
        bool again = false;
        {
            ObjectLock lock(this);
            again = m_poll_countdown == 0;
        }
        if (again)
            arm(status_poll_entry, settings.status_poll_interval * 1000);
    }
    return S_OK;
}

// COM faces.

template <class M>
HRESULT CQxUnit<M>::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = class_id;
    return S_OK;
}

template <class M>
HRESULT CQxUnit<M>::GetAlarmCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    ObjectLock lock(this);
    *pCount = m_alarm_count;
    return S_OK;
}

template <class M>
HRESULT CQxUnit<M>::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    return device_moniker(kind_unit, m_address, ppmk);
}

template <class M>
HRESULT CQxUnit<M>::GetInterface(ULONG nIndex, IIpInterface** ppInterface) {
    if (!ppInterface)
        return E_POINTER;
    *ppInterface = nullptr;
    if (nIndex != 0)
        return E_INVALIDARG;
    *ppInterface = static_cast<IIpInterface*>(this);
    AddRef();
    return S_OK;
}

template <class M>
HRESULT CQxUnit<M>::GetInterfaceCount(ULONG* pCount) {
    if (!pCount)
        return E_POINTER;
    *pCount = 1;
    return S_OK;
}

template <class M>
HRESULT CQxUnit<M>::EnumInterfaces(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return enumerate({static_cast<IIpInterface*>(this)}, ppenum);
}

template <class M>
HRESULT CQxUnit<M>::GetAddress(FULL_IP_ADDRESS* pAddress) {
    if (!pAddress)
        return E_POINTER;
    ObjectLock lock(this);
    pAddress->Address = m_address;
    pAddress->Mask = m_mask;
    return S_OK;
}

template <class M>
HRESULT CQxUnit<M>::GetNode(IIpNode** ppNode) {
    if (!ppNode)
        return E_POINTER;
    *ppNode = static_cast<IIpNode*>(this);
    AddRef();
    return S_OK;
}

template <class M>
HRESULT CQxUnit<M>::SetSubnet(IIpSubnet* pSubnet) {
    ObjectLock lock(this);
    if (!m_subnet && pSubnet) {
        m_subnet = krx::com::com_ptr<IIpSubnet>(pSubnet);
        return S_OK;
    }
    if (m_subnet && !pSubnet) {
        m_subnet.reset();
        return S_OK;
    }
    return E_POINTER;
}

template <class M>
HRESULT CQxUnit<M>::GetSubnet(IIpSubnet** ppSubnet) {
    if (!ppSubnet)
        return E_POINTER;
    ObjectLock lock(this);
    *ppSubnet = m_subnet.get();
    if (*ppSubnet)
        (*ppSubnet)->AddRef();
    return S_OK;
}

template <class M>
HRESULT CQxUnit<M>::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    ObjectLock lock(this);
    std::vector<IUnknown*> children{static_cast<IPersist*>(m_modulator.get()),
                                    static_cast<IPersist*>(m_demodulator.get())};
    return enumerate(children, ppenum);
}

template <class M>
HRESULT CQxUnit<M>::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    ObjectLock lock(this);
    *pCount = 2;
    return S_OK;
}

template <class M>
HRESULT CQxUnit<M>::GetKwsModule(IKwsModule** ppModule) {
    if (!ppModule)
        return E_POINTER;
    *ppModule = nullptr;
    CManager* manager = CManager::instance();
    if (!manager)
        return E_UNEXPECTED;
    return manager->QueryInterface(IID_IKwsModule, reinterpret_cast<void**>(ppModule));
}

template <class M>
HRESULT CQxUnit<M>::EnumModulators(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return enumerate({static_cast<IKwsModulator*>(m_modulator.get())}, ppenum);
}

template <class M>
HRESULT CQxUnit<M>::EnumDemodulators(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return enumerate({static_cast<IKwsDemodulator*>(m_demodulator.get())}, ppenum);
}

template <class M>
HRESULT CQxUnit<M>::GetSerialInterface(LONG index, IKwsSerialInterface** ppInterface) {
    if (!ppInterface)
        return E_POINTER;
    *ppInterface = nullptr;
    if (index != 0)
        return E_INVALIDARG;
    *ppInterface = static_cast<IKwsSerialInterface*>(this);
    (*ppInterface)->AddRef();
    return S_OK;
}

template <class M>
HRESULT CQxUnit<M>::EnumSerialInterfaces(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return enumerate({static_cast<IKwsSerialInterface*>(this)}, ppenum);
}

template <class M>
HRESULT CQxUnit<M>::GetKwsObUnit(IKwsObUnit** ppUnit) {
    if (!ppUnit)
        return E_POINTER;
    *ppUnit = static_cast<IKwsObUnit*>(this);
    (*ppUnit)->AddRef();
    return S_OK;
}

template <class M>
HRESULT CQxUnit<M>::GetModulator(IKwsModulator** ppModulator) {
    if (!ppModulator)
        return E_POINTER;
    *ppModulator = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        if (!m_modulator)
            throw generic_error(u"Child not found!");
        *ppModulator = static_cast<IKwsModulator*>(m_modulator.get());
        (*ppModulator)->AddRef();
    });
}

template <class M>
HRESULT CQxUnit<M>::GetDemodulator(IKwsDemodulator** ppDemodulator) {
    if (!ppDemodulator)
        return E_POINTER;
    *ppDemodulator = nullptr;
    return com::guarded([&] {
        ObjectLock lock(this);
        if (!m_demodulator)
            throw generic_error(u"Child not found!");
        *ppDemodulator = static_cast<IKwsDemodulator*>(m_demodulator.get());
        (*ppDemodulator)->AddRef();
    });
}

template <class M>
HRESULT CQxUnit<M>::Refresh() {
    return com::guarded([&] {
        alarm_snapshot snapshot(*this);
        refresh_record();
    });
}

template <class M>
HRESULT CQxUnit<M>::Destroy() {
    return com::guarded([&] {
        ObjectLock lock(this);
        if (m_subnet)
            throw generic_error(u"Cannot remove a unit when it is contained by a subnet.");
        CManager* manager = CManager::instance();
        if (!manager)
            throw not_expected();
        manager->delete_unit(this);
    });
}

template <class M>
HRESULT CQxUnit<M>::EnablePolling(LONG Enable) {
    return com::guarded([&] {
        CManager* manager = CManager::instance();
        const manager_settings settings = manager ? manager->settings() : manager_settings{};
        ObjectLock lock(this);
        if (Enable && m_poll_countdown == 0) {
            m_poll_countdown = settings.poll_timeout;
            cancel(status_poll_entry);
            arm(full_poll_entry, 0);
            fire_polling_enabled(static_cast<ModelInterface*>(this), 1);
        } else if (!Enable && m_poll_countdown != 0) {
            m_poll_countdown = 0;
            cancel(full_poll_entry);
            arm(status_poll_entry, 0);
            fire_polling_enabled(static_cast<ModelInterface*>(this), 0);
        }
    });
}

template <class M>
HRESULT CQxUnit<M>::ReadProps(QX_unit_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        krx::com::bstr name = new_bstr(m_name);
        krx::com::bstr read = new_bstr(krx::platform::from_ansi(m_read_community));
        krx::com::bstr write = new_bstr(krx::platform::from_ansi(m_write_community));
        Props->Mask = m_mask;
        Props->Name = name.detach();
        Props->ReadCommunity = read.detach();
        Props->WriteCommunity = write.detach();
    });
}

// The save first, then the IP node event of a changed mask.
template <class M>
HRESULT CQxUnit<M>::WriteProps(QX_unit_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    const std::uint32_t old_mask = m_mask;
    m_name = bstr_text(Props->Name);
    m_mask = Props->Mask;
    m_read_community = krx::platform::to_ansi(bstr_text(Props->ReadCommunity));
    m_write_community = krx::platform::to_ansi(bstr_text(Props->WriteCommunity));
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
HRESULT CQxUnit<M>::ReadInfo(QX_unit_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        krx::com::bstr name = new_bstr(m_name);
        krx::com::bstr read = new_bstr(krx::platform::from_ansi(m_read_community));
        krx::com::bstr write = new_bstr(krx::platform::from_ansi(m_write_community));
        Info->AlarmCount = m_alarm_count;
        Info->Mask = m_mask;
        Info->Address = m_address;
        Info->PollingEnabled = m_poll_countdown > 0 ? 1 : 0;
        Info->Name = name.detach();
        Info->ReadCommunity = read.detach();
        Info->WriteCommunity = write.detach();
    });
}

template <class M>
HRESULT CQxUnit<M>::ReadVariables(typename M::unit_variables* Variables) {
    if (!Variables)
        return E_POINTER;
    ObjectLock lock(this);
    *Variables = m_variables;
    return S_OK;
}

template <class M>
HRESULT CQxUnit<M>::WriteVariables(typename M::unit_variables* Variables) {
    if (!Variables)
        return E_POINTER;
    return com::guarded([&] {
        const typename M::unit_variables wanted = *Variables;
        krx::snmp::target to;
        std::vector<krx::snmp::binding> set;
        {
            ObjectLock lock(this);
            to = unit_target(*this);
            compare_and_set(m_variables, wanted, set);
        }
        snmp_set(to, set);
        ObjectLock lock(this);
        write_parameters_changed(static_cast<IPersist*>(this), 0, type,
                                 entries_of(change_entries(m_variables, wanted)), event_source_text(m_name));
        m_variables = wanted;
        fire_unit_refreshed(static_cast<ModelInterface*>(this));
    });
}

// One SET of the reboot object with no lock held; nothing else changes.
template <class M>
HRESULT CQxUnit<M>::Reboot() {
    return com::guarded([&] {
        krx::snmp::target to;
        {
            ObjectLock lock(this);
            to = unit_target(*this);
        }
        snmp_set(to, {krx::snmp::binding::integer_value(loaded_identifiers().reboot(), 2)});
    });
}

template class CQxModem<CQxModulator<qx530_model>, qx530_model, QX530_modulator_variables, IQx530Modulator,
                        IKwsModulatorSite>;
template class CQxModem<CQxDemodulator<qx530_model>, qx530_model, QX530_demodulator_variables,
                        IQx530Demodulator, IKwsDemodulatorSite>;
template class CQxModulator<qx530_model>;
template class CQxDemodulator<qx530_model>;
template class CQxUnit<qx530_model>;
template class CQxModem<CQxModulator<qx410l_model>, qx410l_model, QX410L_modulator_variables,
                        IQx410LModulator, IKwsModulatorSite>;
template class CQxModem<CQxDemodulator<qx410l_model>, qx410l_model, QX410L_demodulator_variables,
                        IQx410LDemodulator, IKwsDemodulatorSite>;
template class CQxModulator<qx410l_model>;
template class CQxDemodulator<qx410l_model>;
template class CQxUnit<qx410l_model>;
template class CQxModem<CQxModulator<qx410i_model>, qx410i_model, QX410I_modulator_variables,
                        IQx410IModulator, IKwsModulatorSite>;
template class CQxModem<CQxDemodulator<qx410i_model>, qx410i_model, QX410I_demodulator_variables,
                        IQx410IDemodulator, IKwsDemodulatorSite>;
template class CQxModulator<qx410i_model>;
template class CQxDemodulator<qx410i_model>;
template class CQxUnit<qx410i_model>;

} // namespace mibdevice
