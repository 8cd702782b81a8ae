#include "up_converter.h"

#include "antenna.h"
#include "manager.h"
#include "satellite.h"
#include "value_text.h"

#include <bandwidth/database_record.h>
#include <bandwidth/registry_values.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>

namespace bandwidth {

namespace {

using krx::com::com_ptr;

// The display name of a modem's moniker for the database record; empty when it gives none.
std::u16string modem_text(IUnknown* modem) {
    com_ptr<IMonikerSource> source;
    com_ptr<IMoniker> moniker;
    com_ptr<IBindCtx> context;
    LPOLESTR name = nullptr;
    if (FAILED(modem->QueryInterface(IID_IMonikerSource, source.put_void())) ||
        FAILED(source->GetMoniker(moniker.put())) || FAILED(CreateBindCtx(0, context.put())) ||
        FAILED(moniker->GetDisplayName(context.get(), nullptr, &name)) || !name)
        return {};
    std::u16string text(name);
    CoTaskMemFree(name);
    return text;
}

} // namespace

up_converter_data up_converter_data::from(const UPCONVERTERDATA& data) {
    return up_converter_data{data.Name ? std::u16string(data.Name) : std::u16string(),
                             data.Inversion,
                             data.IfReference,
                             data.RfReference,
                             data.Bandwidth,
                             data.PowerLimit};
}

UPCONVERTERDATA up_converter_data::view() const {
    return UPCONVERTERDATA{
        const_cast<LPWSTR>(name.c_str()), inversion, if_reference, rf_reference, bandwidth, power_limit};
}

void up_converter_data::copy_to(UPCONVERTERDATA& data) const {
    UPCONVERTERDATA copy = view();
    copy.Name = task_text(name);
    data = copy;
}

void CUpConverter::check_valid() const {
    if (!attached())
        throw invalid_object("UpConverter", text::frequency_text(m_data.if_reference) + u" -> " +
                                                text::frequency_text(m_data.rf_reference));
}

void CUpConverter::set_data(const up_converter_data& data) {
    m_data = data;
    refresh_picture();
}

void CUpConverter::move_to(CAntenna* antenna) {
    set_parent(antenna);
    refresh_picture();
}

void CUpConverter::refresh_picture() {
    auto picture = std::make_shared<rf::site_picture>();
    picture->converter = m_data.steps();
    picture->power_limit = m_data.power_limit;
    if (m_parent) {
        picture->antenna = m_parent->picture();
        if (const CSatellite* satellite = m_parent->parent())
            picture->plan = satellite->plan();
    }
    CSatellite* satellite = host_satellite();
    m_sites.publish(make_site_view(*picture, satellite));
    m_picture.store(std::move(picture));
}

CSatellite* CUpConverter::host_satellite() const {
    return m_parent ? m_parent->parent() : nullptr;
}

IUnknown* CUpConverter::host_antenna() const {
    return m_parent ? static_cast<IAntenna*>(m_parent) : nullptr;
}

void* CUpConverter::host_interface() {
    IUpConverter* self = this;
    self->AddRef();
    return self;
}

HRESULT CUpConverter::GetMoniker(IMoniker** moniker) {
    return make_moniker(&ICreateBandwidthMoniker::CreateUpConverterMoniker, binding(), moniker);
}

HRESULT CUpConverter::GetParent(IAntenna** ppAntenna) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!ppAntenna)
            throw bad_pointer();
        *ppAntenna = m_parent;
        (*ppAntenna)->AddRef();
    });
}

HRESULT CUpConverter::ReadData(UPCONVERTERDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        m_data.copy_to(*Data);
    });
}

HRESULT CUpConverter::WriteData(UPCONVERTERDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        const up_converter_data before = m_data;
        set_data(up_converter_data::from(*Data));
        refresh_sites();
        bandwidth::post(changed_record(before.view(), m_data.view()), static_cast<IUpConverter*>(this),
                        m_data.name.c_str());
        save_values();
        struct changed {
            krx::com::com_ptr<IUpConverter> converter;
            up_converter_data data;
            HRESULT operator()(IUpConverterEvents* sink) const {
                UPCONVERTERDATA view = data.view();
                return sink->OnDataChanged(converter.get(), &view);
            }
        };
        post_up<IUpConverterEvents, &IID_IUpConverterEvents>(this, changed{this, m_data});
    });
}

void CUpConverter::read_state(UINT, UPCONVERTERSTATE& state) {
    UPCONVERTERSTATE filled{};
    m_data.copy_to(filled.Data);
    filled.Object = static_cast<IUpConverter*>(this);
    filled.Object->AddRef();
    state = filled;
}

HRESULT CUpConverter::ReadState(UINT depth, UPCONVERTERSTATE* State) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!State)
            throw bad_pointer();
        read_state(depth, *State);
    });
}

HRESULT CUpConverter::InsertModulator(IKwsModulator* Modulator) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Modulator)
            throw bad_pointer();
        m_sites.insert(this, Modulator, make_site_view(*picture(), host_satellite()));
        save_sites();
        com_ptr<IUpConverter> self(this);
        com_ptr<IKwsModulator> modem(Modulator);
        post_up<IUpConverterEvents, &IID_IUpConverterEvents>(this, [self, modem](IUpConverterEvents* sink) {
            return sink->OnModulatorInserted(self.get(), modem.get());
        });
        bandwidth::post(modem_record(database_operation::modulator_inserted, modem_text(Modulator).c_str()),
                        static_cast<IUpConverter*>(this), m_data.name.c_str());
    });
}

HRESULT CUpConverter::RemoveModulator(IKwsModulator* Modulator) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        com_ptr<CModulatorSite> site = m_sites.take(Modulator);
        if (!site)
            throw generic_error(u"site not found");
        save_sites();
        com_ptr<IUpConverter> self(this);
        com_ptr<IKwsModulator> modem(Modulator);
        post_up<IUpConverterEvents, &IID_IUpConverterEvents>(this, [self, modem](IUpConverterEvents* sink) {
            return sink->OnModulatorRemoved(self.get(), modem.get());
        });
        site->detach();
        site->set_modem(nullptr, nullptr);
        bandwidth::post(modem_record(database_operation::modulator_removed, modem_text(Modulator).c_str()),
                        static_cast<IUpConverter*>(this), m_data.name.c_str());
    });
}

HRESULT CUpConverter::ReadRfData(UCRFDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        CSatellite* satellite = m_parent->parent();
        if (!satellite)
            com::raise(E_UNEXPECTED, nullptr);
        const std::int64_t half = m_data.bandwidth / 2;
        UCRFDATA rf{};
        rf.FrequencyLimit = RANGE{m_data.rf_reference - half, m_data.rf_reference + half};
        rf.RxGain = m_parent->data().rx_gain;
        rf.antenna = m_parent;
        rf.antenna->AddRef();
        rf.satellite = satellite;
        rf.satellite->AddRef();
        rf.PowerLimit = m_data.power_limit;
        *Data = rf;
    });
}

HRESULT CUpConverter::Destroy() {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        m_parent->remove_up_converter(this);
    });
}

HRESULT CUpConverter::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_upConverter;
    return S_OK;
}

HRESULT CUpConverter::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        return krx::com::create_enumerator(m_sites.modems(), ppenum);
    });
}

HRESULT CUpConverter::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    module_lock lock;
    *pCount = static_cast<LONG>(m_sites.size());
    return S_OK;
}

HRESULT CUpConverter::CanInsert(IUnknown* punk) {
    krx::com::com_ptr<IKwsModulator> modulator;
    if (!punk || FAILED(punk->QueryInterface(IID_IKwsModulator, modulator.put_void())) || !modulator)
        return S_FALSE;
    return S_OK;
}

HRESULT CUpConverter::Insert(IUnknown* punk) {
    krx::com::com_ptr<IKwsModulator> modulator;
    if (!punk || FAILED(punk->QueryInterface(IID_IKwsModulator, modulator.put_void())) || !modulator)
        return E_FAIL;
    return InsertModulator(modulator.get());
}

void CUpConverter::refresh_sites() {
    m_sites.refresh();
}

void CUpConverter::invalidate_sites() {
    m_sites.invalidate();
}

std::vector<std::u16string> CUpConverter::site_links() const {
    std::vector<std::u16string> links = m_sites.links();
    links.insert(links.end(), m_site_links.begin(), m_site_links.end());
    return links;
}

void CUpConverter::bind_sites(IBindCtx* context) {
    std::vector<std::u16string> kept;
    for (const std::u16string& link : m_site_links) {
        com_ptr<IMoniker> moniker;
        ULONG eaten = 0;
        if (FAILED(MkParseDisplayName(context, link.c_str(), &eaten, moniker.put()))) {
            kept.push_back(link);
            continue;
        }
        m_sites.add_loaded(this, moniker.get(), make_site_view(*picture(), host_satellite()));
    }
    m_site_links = std::move(kept);
    m_sites.bind(context);
}

void CUpConverter::release_sites() {
    m_sites.release();
}

std::u16string CUpConverter::key_path() const {
    return m_parent->key_path() + u"\\UpConverters\\" + decimal_text(m_binding);
}

void CUpConverter::save_values() const {
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    for (const registry_value& v : up_converter_values(m_data.view()))
        key.set_string(v.name.c_str(), v.text);
}

void CUpConverter::save(bool deep) const {
    save_values();
    if (!deep)
        return;
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    m_stored_sites.forget();
    save_sites();
    bag().save(key);
}

void CUpConverter::save_sites() const {
    m_stored_sites.write(key_path(), u"Modulators", site_links());
}

} // namespace bandwidth
