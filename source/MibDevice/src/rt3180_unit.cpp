#include "rt3180_unit.h"

#include "event_records.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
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
HRESULT CRt3180Modem<T, M, Record, I, Site>::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = T::class_id;
    return S_OK;
}

template <class T, class M, class Record, class I, class Site>
HRESULT CRt3180Modem<T, M, Record, I, Site>::GetAlarmCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    typename T::ObjectLock lock(&self());
    *pCount = m_alarm_count;
    return S_OK;
}

template <class T, class M, class Record, class I, class Site>
HRESULT CRt3180Modem<T, M, Record, I, Site>::GetMoniker(IMoniker** ppmk) {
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
void CRt3180Modem<T, M, Record, I, Site>::append_full_request(
    std::vector<krx::snmp::binding>& request) const {
    append_requests<Record>(full_walk, request);
}

template <class T, class M, class Record, class I, class Site>
template <class Change>
void CRt3180Modem<T, M, Record, I, Site>::watch(Change&& change) {
    const auto before = self().state();
    change();
    this->fire_device_refreshed(static_cast<ISnmpDevice*>(static_cast<I*>(this)));
    const auto after = self().state();
    if (!same_state(before, after))
        self().fire_state(after);
}

template <class T, class M, class Record, class I, class Site>
void CRt3180Modem<T, M, Record, I, Site>::refresh_record() {
    krx::snmp::target to;
    std::vector<krx::snmp::binding> request;
    {
        typename T::ObjectLock lock(&self());
        if (!m_unit)
            throw not_expected();
        to = unit_target(*m_unit);
        append_full_request(request);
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
HRESULT CRt3180Modem<T, M, Record, I, Site>::Refresh() {
    return com::guarded([&] {
        krx::com::com_ptr<IUnknown> unit_held;
        CRt3180Unit<M>* unit = nullptr;
        {
            typename T::ObjectLock lock(&self());
            if (!m_unit)
                throw not_expected();
            unit = m_unit;
            unit_held = krx::com::com_ptr<IUnknown>(static_cast<typename M::unit_interface*>(unit));
        }
        typename CRt3180Unit<M>::alarm_snapshot snapshot(*unit);
        refresh_record();
    });
}

template <class T, class M, class Record, class I, class Site>
HRESULT CRt3180Modem<T, M, Record, I, Site>::GetUnit(typename M::unit_interface** ppUnit) {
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
HRESULT CRt3180Modem<T, M, Record, I, Site>::ReadVariables(Record* Variables) {
    if (!Variables)
        return E_POINTER;
    typename T::ObjectLock lock(&self());
    *Variables = m_variables;
    return S_OK;
}

template <class T, class M, class Record, class I, class Site>
HRESULT CRt3180Modem<T, M, Record, I, Site>::WriteVariables(Record* Variables) {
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
HRESULT CRt3180Modem<T, M, Record, I, Site>::GetKwsUnit(IKwsUnit** ppUnit) {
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
HRESULT CRt3180Modem<T, M, Record, I, Site>::GetSerialInterface(IKwsSerialInterface** ppInterface) {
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
HRESULT CRt3180Modem<T, M, Record, I, Site>::GetKwsModule(IKwsModule** ppModule) {
    if (!ppModule)
        return E_POINTER;
    *ppModule = nullptr;
    CManager* manager = CManager::instance();
    if (!manager)
        return E_UNEXPECTED;
    return manager->QueryInterface(IID_IKwsModule, reinterpret_cast<void**>(ppModule));
}

template <class T, class M, class Record, class I, class Site>
HRESULT CRt3180Modem<T, M, Record, I, Site>::SetKwsModemSite(IKwsModemSite* pModemSite) {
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
HRESULT CRt3180Modem<T, M, Record, I, Site>::GetKwsModemSite(IKwsModemSite** ppModemSite) {
    if (!ppModemSite)
        return E_POINTER;
    typename T::ObjectLock lock(&self());
    *ppModemSite = m_site.get();
    if (*ppModemSite)
        (*ppModemSite)->AddRef();
    return S_OK;
}

template <class T, class M, class Record, class I, class Site>
HRESULT CRt3180Modem<T, M, Record, I, Site>::GetKwsFreqLimits(KWS_FREQ_LIMITS* Limits) {
    if (!Limits)
        return E_POINTER;
    return com::guarded([&] {
        typename T::ObjectLock lock(&self());
        if (!m_unit)
            throw not_expected();
        *Limits = rt3180_frequency_limits(m_unit->m_variables.modemRFBand);
    });
}

template <class T, class M, class Record, class I, class Site>
void CRt3180Modem<T, M, Record, I, Site>::request_poll() {
    CRt3180Unit<M>* unit = m_unit;
    if (!unit)
        throw not_expected();
    scheduler().schedule(status_poll_entry, static_cast<IKrxTimerCallback*>(unit), 2500, false, true);
}

template <class T, class M, class Record, class I, class Site>
std::int64_t CRt3180Modem<T, M, Record, I, Site>::intermediate_of(std::int64_t rf) {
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
KWS_MOD_STATE CRt3180Modulator<M>::state() const {
    return rt3180_modulator_state(m_variables, guardband());
}

template <class M>
HRESULT CRt3180Modulator<M>::ReadProps(typename M::modulator_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Props->Name = task_string(m_name);
    });
}

template <class M>
HRESULT CRt3180Modulator<M>::WriteProps(typename M::modulator_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    m_name = Props->Name ? std::u16string(Props->Name) : std::u16string();
    CManager* manager = CManager::instance();
    return manager ? manager->Save() : S_OK;
}

template <class M>
HRESULT CRt3180Modulator<M>::ReadInfo(typename M::modulator_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Info->Name = task_string(m_name);
        Info->AlarmCount = m_alarm_count;
        Info->UnitName = task_string(m_unit ? m_unit->m_name : std::u16string());
        Info->txFrequency = m_variables.txFrequency;
        Info->txDataRate = m_variables.txDataRate;
        Info->txPowerLevel = m_variables.txPowerLevel;
        Info->txCarrierState = m_variables.txCarrierState;
        Info->txAlarmSymbolClockNotLocked = m_variables.txAlarmSymbolClockNotLocked;
        Info->txAlarmRFSynNotLocked = m_variables.txAlarmRFSynNotLocked;
        Info->txAlarmNoIQActivity = m_variables.txAlarmNoIQActivity;
        Info->txAlarmNyquistFilterClipping = m_variables.txAlarmNyquistFilterClipping;
        Info->txAlarmIntfClockPLLNotLocked = m_variables.txAlarmIntfClockPLLNotLocked;
        Info->txAlarmIntfTeresClockNoActivity = m_variables.txAlarmIntfTeresClockNoActivity;
        Info->txAlarmIntfSCTPLLNotLocked = m_variables.txAlarmIntfSCTPLLNotLocked;
        Info->txAlarmIntfNoDataActivity = m_variables.txAlarmIntfNoDataActivity;
    });
}

template <class M>
HRESULT CRt3180Modulator<M>::GetKwsModState(KWS_MOD_STATE* pState) {
    if (!pState)
        return E_POINTER;
    ObjectLock lock(this);
    *pState = state();
    return S_OK;
}

template <class M>
HRESULT CRt3180Modulator<M>::CalcBandwidthFromBitrate(INT BitRate, ULONG, KWS_EXTRA* Extra, INT* Bandwidth) {
    if (!Extra || !Bandwidth)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        *Bandwidth = rt3180_bandwidth(BitRate, m_variables.txModType, m_variables.txFECCodeRate, guardband());
    });
}

template <class M>
HRESULT CRt3180Modulator<M>::CalcBitrateFromBandwidth(INT Bandwidth, ULONG, KWS_EXTRA* Extra, INT* BitRate) {
    if (!Extra || !BitRate)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        *BitRate = rt3180_bit_rate(Bandwidth, m_variables.txModType, m_variables.txFECCodeRate, guardband());
    });
}

template <class M>
HRESULT CRt3180Modulator<M>::CalcPowerAdjustment(KWS_POWER_STATE* Old, KWS_POWER_STATE* New,
                                                 SHORT* Adjustment) {
    if (!Old || !New || !Adjustment)
        return E_POINTER;
    *Adjustment = power_adjustment(Old->BitRate, New->BitRate);
    return S_OK;
}

template <class M>
void CRt3180Modulator<M>::prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                                      const ob_settings& settings) {
    CRt3180Unit<M>* unit = m_unit;
    if (!unit)
        throw not_expected();
    target = unit_target(*unit);
    const std::int64_t intermediate = settings.enabled ? this->intermediate_of(settings.frequency) : 0;
    const auto& ids = loaded_identifiers();
    const record r = M::modulator_record;
    using namespace rt3180_modulator;
    rt3180_modulator_ob_bindings(ids.of(r, txFrequency), ids.of(r, txDataRate), ids.of(r, txPowerLevel),
                                 ids.of(r, txCarrierState), settings, intermediate, bindings);
}

template <class M>
void CRt3180Modulator<M>::clamp_power(std::int16_t& power) {
    rt3180_clamp_power(power);
}

// Demodulator.

template <class M>
KWS_DEMOD_STATE CRt3180Demodulator<M>::state() const {
    return rt3180_demodulator_state(m_variables, guardband());
}

template <class M>
HRESULT CRt3180Demodulator<M>::ReadProps(typename M::demodulator_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Props->Name = task_string(m_name);
        Props->MaskUnlockAlarm = m_mask_unlock_alarm ? 1 : 0;
    });
}

template <class M>
HRESULT CRt3180Demodulator<M>::WriteProps(typename M::demodulator_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    const bool mask = Props->MaskUnlockAlarm != 0;
    const bool mask_changed = mask != m_mask_unlock_alarm;
    m_name = Props->Name ? std::u16string(Props->Name) : std::u16string();
    m_mask_unlock_alarm = mask;
    CManager* manager = CManager::instance();
    const HRESULT saved = manager ? manager->Save() : S_OK;
    if (mask_changed && m_unit) {
        typename CRt3180Unit<M>::alarm_snapshot snapshot(*m_unit);
        m_unit->evaluate_alarms();
    }
    return saved;
}

template <class M>
HRESULT CRt3180Demodulator<M>::ReadInfo(typename M::demodulator_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Info->Name = task_string(m_name);
        Info->AlarmCount = m_alarm_count;
        Info->UnitName = task_string(m_unit ? m_unit->m_name : std::u16string());
        Info->MaskUnlockAlarm = m_mask_unlock_alarm ? 1 : 0;
        Info->rxFrequency = m_variables.rxFrequency;
        Info->rxDataRate = m_variables.rxDataRate;
        Info->rxEbNo = m_variables.rxEbNo;
        Info->rxAlarmIfNotlocked = m_variables.rxAlarmIfNotlocked;
        Info->rxAlarmDataDecodeNotLocked = m_variables.rxAlarmDataDecodeNotLocked;
        Info->rxAlarmRFSynNotLocked = m_variables.rxAlarmRFSynNotLocked;
        Info->rxAlarmNoIQActivity = m_variables.rxAlarmNoIQActivity;
        Info->rxAlarmIntfDemuxNotLocked = m_variables.rxAlarmIntfDemuxNotLocked;
        Info->rxAlarmIntfBufferFault = m_variables.rxAlarmIntfBufferFault;
        Info->rxAlarmIntfBufferAboutToSlip = m_variables.rxAlarmIntfBufferAboutToSlip;
        Info->rxAlarmIntfBufferOverflow = m_variables.rxAlarmIntfBufferOverflow;
        Info->rxAlarmIntfBufferUnderflow = m_variables.rxAlarmIntfBufferUnderflow;
        Info->rxAlarmIntfBufferClockPLLNotLocked = m_variables.rxAlarmIntfBufferClockPLLNotLocked;
        Info->rxAlarmIntfBufferClkRefNoActivity = m_variables.rxAlarmIntfBufferClkRefNoActivity;
        Info->rxAlarmIntfDataAIS = m_variables.rxAlarmIntfDataAIS;
        Info->rxAlarmIntfEbNoThreshold = m_variables.rxAlarmIntfEbNoThreshold;
        if constexpr (M::type == unit_rt3180a) {
            Info->rxAlarmCompositePwrExceeds40dBc = m_variables.rxAlarmCompositePwrExceeds40dBc;
            Info->rxAlarmCompositePwrExceeds20dBc = m_variables.rxAlarmCompositePwrExceeds20dBc;
        }
    });
}

template <class M>
HRESULT CRt3180Demodulator<M>::GetKwsDemodState(KWS_DEMOD_STATE* pState) {
    if (!pState)
        return E_POINTER;
    ObjectLock lock(this);
    *pState = state();
    return S_OK;
}

template <class M>
void CRt3180Demodulator<M>::prepare_set(krx::snmp::target& target, std::vector<krx::snmp::binding>& bindings,
                                        const ob_settings& settings) {
    CRt3180Unit<M>* unit = m_unit;
    if (!unit)
        throw not_expected();
    target = unit_target(*unit);
    const std::int64_t intermediate = settings.enabled ? this->intermediate_of(settings.frequency) : 0;
    const auto& ids = loaded_identifiers();
    const record r = M::demodulator_record;
    using namespace rt3180_demodulator;
    rt3180_demodulator_ob_bindings(ids.of(r, rxFrequency), ids.of(r, rxDataRate), settings, intermediate,
                                   bindings);
}

// The unit.

template <class M>
HRESULT CRt3180Unit<M>::FinalConstruct() {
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
void CRt3180Unit<M>::FinalRelease() {
    ObjectLock lock(this);
    if (m_modulator)
        m_modulator->m_unit = nullptr;
    if (m_demodulator)
        m_demodulator->m_unit = nullptr;
}

template <class M>
krx::com::com_ptr<cppISnmpUnit> CRt3180Unit<M>::create(std::uint32_t address) {
    CComObject<CRt3180Unit<M>>* unit = nullptr;
    com::check(CComObject<CRt3180Unit<M>>::CreateInstance(&unit));
    krx::com::com_ptr<cppISnmpUnit> held(static_cast<cppISnmpUnit*>(unit));
    unit->m_address = address;
    return held;
}

void register_rt3180() {
    register_unit_factory(unit_rt3180, &CRt3180PlainUnit::create);
}

void register_rt3180a() {
    register_unit_factory(unit_rt3180a, &CRt3180AUnit::create);
}

// Persistence.

template <class M>
void CRt3180Unit<M>::load(const krx::registry::_key& key) {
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
void CRt3180Unit<M>::save(krx::registry::_key& key) {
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
void CRt3180Unit<M>::backup(bool, IStream* stream) {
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
void CRt3180Unit<M>::restore(bool, IStream* stream) {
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
bool CRt3180Unit<M>::get_object(LONG kind, REFIID iid, void** object) {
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
void CRt3180Unit<M>::shutdown() {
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
void CRt3180Unit<M>::evaluate_alarms() {
    ObjectLock lock(this);
    const rt3180_counts counts =
        rt3180_poll_counts(m_variables, m_modulator->m_variables, m_demodulator->m_variables,
                           m_demodulator->m_mask_unlock_alarm);
    m_modulator->m_alarm_count = counts.modulator;
    m_demodulator->m_alarm_count = counts.demodulator;
    m_alarm_count = rt3180_reported_count(counts);
}

template <class M>
CRt3180Unit<M>::alarm_snapshot::alarm_snapshot(CRt3180Unit& unit) : m_unit(unit) {
    ObjectLock lock(&m_unit);
    m_counts[0] = m_unit.m_alarm_count;
    m_counts[1] = m_unit.m_modulator->m_alarm_count;
    m_counts[2] = m_unit.m_demodulator->m_alarm_count;
    m_alarms = rt3180_alarm_snapshot(m_unit.m_variables);
    m_was_polling = m_unit.m_being_polled;
    m_unit.m_being_polled = true;
}

template <class M>
CRt3180Unit<M>::alarm_snapshot::~alarm_snapshot() {
    ObjectLock lock(&m_unit);
    m_unit.m_being_polled = m_was_polling;
    const LONG count = m_unit.m_alarm_count;
    try {
        std::uint8_t payload[alarm_payload_max];
        const std::size_t size = close_rt3180_alarm_scope(payload, M::type, m_counts[0], count, m_alarms,
                                                          rt3180_alarm_snapshot(m_unit.m_variables));
        if (size != 0) {
            // Never throws; a unit whose moniker cannot be made is recorded without it.
            const std::u16string text = event_source_text(m_unit.m_name);
            krx::log::post_event(alarm_status_changed_event, payload, size, false,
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
void CRt3180Unit<M>::refresh_record() {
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
void CRt3180Unit<M>::poll_failed() {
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
void CRt3180Unit<M>::full_poll() {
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
void CRt3180Unit<M>::status_poll() {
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
void CRt3180Unit<M>::arm(LONG entry, LONG milliseconds) {
    {
        ObjectLock lock(this);
        if (m_shut_down)
            return;
    }
    scheduler().schedule(entry, static_cast<IKrxTimerCallback*>(this), milliseconds, false, true);
}

template <class M>
void CRt3180Unit<M>::cancel(LONG entry) {
    scheduler().cancel(entry, static_cast<IKrxTimerCallback*>(this));
}

template <class M>
HRESULT CRt3180Unit<M>::OnTimer(ULONG id) {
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
HRESULT CRt3180Unit<M>::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_FAIL;
    *pClassID = class_id;
    return S_OK;
}

template <class M>
HRESULT CRt3180Unit<M>::GetAlarmCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    ObjectLock lock(this);
    *pCount = m_alarm_count;
    return S_OK;
}

template <class M>
HRESULT CRt3180Unit<M>::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    return device_moniker(kind_unit, m_address, ppmk);
}

template <class M>
HRESULT CRt3180Unit<M>::GetInterface(ULONG nIndex, IIpInterface** ppInterface) {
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
HRESULT CRt3180Unit<M>::GetInterfaceCount(ULONG* pCount) {
    if (!pCount)
        return E_POINTER;
    *pCount = 1;
    return S_OK;
}

template <class M>
HRESULT CRt3180Unit<M>::EnumInterfaces(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return enumerate({static_cast<IIpInterface*>(this)}, ppenum);
}

template <class M>
HRESULT CRt3180Unit<M>::GetAddress(FULL_IP_ADDRESS* pAddress) {
    if (!pAddress)
        return E_POINTER;
    ObjectLock lock(this);
    pAddress->Address = m_address;
    pAddress->Mask = m_mask;
    return S_OK;
}

template <class M>
HRESULT CRt3180Unit<M>::GetNode(IIpNode** ppNode) {
    if (!ppNode)
        return E_POINTER;
    *ppNode = static_cast<IIpNode*>(this);
    AddRef();
    return S_OK;
}

template <class M>
HRESULT CRt3180Unit<M>::SetSubnet(IIpSubnet* pSubnet) {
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
HRESULT CRt3180Unit<M>::GetSubnet(IIpSubnet** ppSubnet) {
    if (!ppSubnet)
        return E_POINTER;
    ObjectLock lock(this);
    *ppSubnet = m_subnet.get();
    if (*ppSubnet)
        (*ppSubnet)->AddRef();
    return S_OK;
}

template <class M>
HRESULT CRt3180Unit<M>::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    ObjectLock lock(this);
    std::vector<IUnknown*> children{static_cast<IPersist*>(m_modulator.get()),
                                    static_cast<IPersist*>(m_demodulator.get())};
    return enumerate(children, ppenum);
}

template <class M>
HRESULT CRt3180Unit<M>::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    ObjectLock lock(this);
    *pCount = 2;
    return S_OK;
}

template <class M>
HRESULT CRt3180Unit<M>::GetKwsModule(IKwsModule** ppModule) {
    if (!ppModule)
        return E_POINTER;
    *ppModule = nullptr;
    CManager* manager = CManager::instance();
    if (!manager)
        return E_UNEXPECTED;
    return manager->QueryInterface(IID_IKwsModule, reinterpret_cast<void**>(ppModule));
}

template <class M>
HRESULT CRt3180Unit<M>::EnumModulators(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return enumerate({static_cast<IKwsModulator*>(m_modulator.get())}, ppenum);
}

template <class M>
HRESULT CRt3180Unit<M>::EnumDemodulators(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return enumerate({static_cast<IKwsDemodulator*>(m_demodulator.get())}, ppenum);
}

template <class M>
HRESULT CRt3180Unit<M>::GetSerialInterface(LONG index, IKwsSerialInterface** ppInterface) {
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
HRESULT CRt3180Unit<M>::EnumSerialInterfaces(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return enumerate({static_cast<IKwsSerialInterface*>(this)}, ppenum);
}

template <class M>
HRESULT CRt3180Unit<M>::GetKwsObUnit(IKwsObUnit** ppUnit) {
    if (!ppUnit)
        return E_POINTER;
    *ppUnit = static_cast<IKwsObUnit*>(this);
    (*ppUnit)->AddRef();
    return S_OK;
}

template <class M>
HRESULT CRt3180Unit<M>::GetModulator(IKwsModulator** ppModulator) {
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
HRESULT CRt3180Unit<M>::GetDemodulator(IKwsDemodulator** ppDemodulator) {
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
HRESULT CRt3180Unit<M>::Refresh() {
    return com::guarded([&] {
        alarm_snapshot snapshot(*this);
        refresh_record();
    });
}

template <class M>
HRESULT CRt3180Unit<M>::Destroy() {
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
HRESULT CRt3180Unit<M>::EnablePolling(LONG Enable) {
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
HRESULT CRt3180Unit<M>::ReadProps(typename M::unit_props* Props) {
    if (!Props)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Props->Name = task_string(m_name);
        Props->Mask = m_mask;
        Props->ReadCommunity = task_string(krx::platform::from_ansi(m_read_community));
        Props->WriteCommunity = task_string(krx::platform::from_ansi(m_write_community));
    });
}

template <class M>
HRESULT CRt3180Unit<M>::WriteProps(typename M::unit_props* Props) {
    if (!Props)
        return E_POINTER;
    ObjectLock lock(this);
    const std::uint32_t old_mask = m_mask;
    m_name = Props->Name ? std::u16string(Props->Name) : std::u16string();
    m_mask = Props->Mask;
    m_read_community =
        krx::platform::to_ansi(Props->ReadCommunity ? std::u16string_view(Props->ReadCommunity) : u"");
    m_write_community =
        krx::platform::to_ansi(Props->WriteCommunity ? std::u16string_view(Props->WriteCommunity) : u"");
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
HRESULT CRt3180Unit<M>::ReadInfo(typename M::unit_info* Info) {
    if (!Info)
        return E_POINTER;
    return com::guarded([&] {
        ObjectLock lock(this);
        Info->Name = task_string(m_name);
        Info->AlarmCount = m_alarm_count;
        Info->Mask = m_mask;
        Info->Address = m_address;
        Info->ReadCommunity = task_string(krx::platform::from_ansi(m_read_community));
        Info->WriteCommunity = task_string(krx::platform::from_ansi(m_write_community));
        Info->PollingEnabled = m_poll_countdown > 0 ? 1 : 0;
    });
}

template <class M>
HRESULT CRt3180Unit<M>::ReadVariables(typename M::unit_variables* Variables) {
    if (!Variables)
        return E_POINTER;
    ObjectLock lock(this);
    *Variables = m_variables;
    return S_OK;
}

template <class M>
HRESULT CRt3180Unit<M>::WriteVariables(typename M::unit_variables* Variables) {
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

template class CRt3180Modem<CRt3180PlainModulator, rt3180_model, RT3180_modulator_variables, IRt3180Modulator,
                            IKwsModulatorSite>;
template class CRt3180Modem<CRt3180PlainDemodulator, rt3180_model, RT3180_demodulator_variables,
                            IRt3180Demodulator, IKwsDemodulatorSite>;
template class CRt3180Modem<CRt3180AModulator, rt3180a_model, RT3180A_modulator_variables, IRt3180AModulator,
                            IKwsModulatorSite>;
template class CRt3180Modem<CRt3180ADemodulator, rt3180a_model, RT3180A_demodulator_variables,
                            IRt3180ADemodulator, IKwsDemodulatorSite>;
template class CRt3180Modulator<rt3180_model>;
template class CRt3180Demodulator<rt3180_model>;
template class CRt3180Modulator<rt3180a_model>;
template class CRt3180Demodulator<rt3180a_model>;
template class CRt3180Unit<rt3180_model>;
template class CRt3180Unit<rt3180a_model>;

} // namespace mibdevice
