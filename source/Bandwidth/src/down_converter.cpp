#include "down_converter.h"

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

down_converter_data down_converter_data::from(const DOWNCONVERTERDATA& data) {
    return down_converter_data{data.Name ? std::u16string(data.Name) : std::u16string(), data.Inversion,
                               data.IfReference, data.RfReference, data.Bandwidth};
}

DOWNCONVERTERDATA down_converter_data::view() const {
    return DOWNCONVERTERDATA{const_cast<LPWSTR>(name.c_str()), inversion, if_reference, rf_reference,
                             bandwidth};
}

void down_converter_data::copy_to(DOWNCONVERTERDATA& data) const {
    DOWNCONVERTERDATA copy = view();
    copy.Name = task_text(name);
    data = copy;
}

void CDownConverter::check_valid() const {
    if (!attached())
        throw invalid_object("DownConverter", text::frequency_text(m_data.rf_reference) + u" -> " +
                                                  text::frequency_text(m_data.if_reference));
}

void CDownConverter::set_data(const down_converter_data& data) {
    m_data = data;
    refresh_picture();
}

void CDownConverter::move_to(CAntenna* antenna) {
    set_parent(antenna);
    refresh_picture();
}

void CDownConverter::refresh_picture() {
    auto picture = std::make_shared<rf::site_picture>();
    picture->converter = m_data.steps();
    if (m_parent) {
        picture->antenna = m_parent->picture();
        if (const CSatellite* satellite = m_parent->parent())
            picture->plan = satellite->plan();
    }
    CSatellite* satellite = host_satellite();
    m_sites.publish(make_site_view(*picture, satellite));
    m_picture.store(std::move(picture));
}

CSatellite* CDownConverter::host_satellite() const {
    return m_parent ? m_parent->parent() : nullptr;
}

IUnknown* CDownConverter::host_antenna() const {
    return m_parent ? static_cast<IAntenna*>(m_parent) : nullptr;
}

void* CDownConverter::host_interface() {
    IDownConverter* self = this;
    self->AddRef();
    return self;
}

HRESULT CDownConverter::GetMoniker(IMoniker** moniker) {
    return make_moniker(&ICreateBandwidthMoniker::CreateDownConverterMoniker, binding(), moniker);
}

HRESULT CDownConverter::GetParent(IAntenna** ppAntenna) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!ppAntenna)
            throw bad_pointer();
        *ppAntenna = m_parent;
        (*ppAntenna)->AddRef();
    });
}

HRESULT CDownConverter::ReadData(DOWNCONVERTERDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        m_data.copy_to(*Data);
    });
}

HRESULT CDownConverter::WriteData(DOWNCONVERTERDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        const down_converter_data before = m_data;
        set_data(down_converter_data::from(*Data));
        refresh_sites();
        bandwidth::post(changed_record(before.view(), m_data.view()), static_cast<IDownConverter*>(this),
                        m_data.name.c_str());
        save_values();
        struct changed {
            krx::com::com_ptr<IDownConverter> converter;
            down_converter_data data;
            HRESULT operator()(IDownConverterEvents* sink) const {
                DOWNCONVERTERDATA view = data.view();
                return sink->OnDataChanged(converter.get(), &view);
            }
        };
        post_up<IDownConverterEvents, &IID_IDownConverterEvents>(this, changed{this, m_data});
    });
}

void CDownConverter::read_state(UINT, DOWNCONVERTERSTATE& state) {
    DOWNCONVERTERSTATE filled{};
    m_data.copy_to(filled.Data);
    filled.Object = static_cast<IDownConverter*>(this);
    filled.Object->AddRef();
    state = filled;
}

HRESULT CDownConverter::ReadState(UINT depth, DOWNCONVERTERSTATE* State) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!State)
            throw bad_pointer();
        read_state(depth, *State);
    });
}

HRESULT CDownConverter::InsertDemodulator(IKwsDemodulator* Demodulator) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Demodulator)
            throw bad_pointer();
        m_sites.insert(this, Demodulator, make_site_view(*picture(), host_satellite()));
        save_sites();
        com_ptr<IDownConverter> self(this);
        com_ptr<IKwsDemodulator> modem(Demodulator);
        post_up<IDownConverterEvents, &IID_IDownConverterEvents>(
            this, [self, modem](IDownConverterEvents* sink) {
                return sink->OnDemodulatorInserted(self.get(), modem.get());
            });
        bandwidth::post(
            modem_record(database_operation::demodulator_inserted, modem_text(Demodulator).c_str()),
            static_cast<IDownConverter*>(this), m_data.name.c_str());
    });
}

HRESULT CDownConverter::RemoveDemodulator(IKwsDemodulator* Demodulator) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        com_ptr<CDemodulatorSite> site = m_sites.take(Demodulator);
        if (!site)
            throw generic_error(u"site not found");
        save_sites();
        com_ptr<IDownConverter> self(this);
        com_ptr<IKwsDemodulator> modem(Demodulator);
        post_up<IDownConverterEvents, &IID_IDownConverterEvents>(
            this, [self, modem](IDownConverterEvents* sink) {
                return sink->OnDemodulatorRemoved(self.get(), modem.get());
            });
        site->detach();
        site->set_modem(nullptr, nullptr);
        bandwidth::post(
            modem_record(database_operation::demodulator_removed, modem_text(Demodulator).c_str()),
            static_cast<IDownConverter*>(this), m_data.name.c_str());
    });
}

HRESULT CDownConverter::ReadRfData(DCRFDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        CSatellite* satellite = m_parent->parent();
        if (!satellite)
            com::raise(E_UNEXPECTED, nullptr);
        const std::int64_t half = m_data.bandwidth / 2;
        DCRFDATA rf{};
        rf.FrequencyLimit = RANGE{m_data.rf_reference - half, m_data.rf_reference + half};
        rf.RxGain = m_parent->data().rx_gain;
        rf.antenna = m_parent;
        rf.antenna->AddRef();
        rf.satellite = satellite;
        rf.satellite->AddRef();
        *Data = rf;
    });
}

HRESULT CDownConverter::Destroy() {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        m_parent->remove_down_converter(this);
    });
}

HRESULT CDownConverter::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_downConverter;
    return S_OK;
}

HRESULT CDownConverter::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        return krx::com::create_enumerator(m_sites.modems(), ppenum);
    });
}

HRESULT CDownConverter::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    module_lock lock;
    *pCount = static_cast<LONG>(m_sites.size());
    return S_OK;
}

HRESULT CDownConverter::CanInsert(IUnknown* punk) {
    krx::com::com_ptr<IKwsDemodulator> demodulator;
    if (!punk || FAILED(punk->QueryInterface(IID_IKwsDemodulator, demodulator.put_void())) || !demodulator)
        return S_FALSE;
    return S_OK;
}

HRESULT CDownConverter::Insert(IUnknown* punk) {
    krx::com::com_ptr<IKwsDemodulator> demodulator;
    if (!punk || FAILED(punk->QueryInterface(IID_IKwsDemodulator, demodulator.put_void())) || !demodulator)
        return E_FAIL;
    return InsertDemodulator(demodulator.get());
}

void CDownConverter::refresh_sites() {
    m_sites.refresh();
}

void CDownConverter::invalidate_sites() {
    m_sites.invalidate();
}

std::vector<std::u16string> CDownConverter::site_links() const {
    std::vector<std::u16string> links = m_sites.links();
    links.insert(links.end(), m_site_links.begin(), m_site_links.end());
    return links;
}

void CDownConverter::bind_sites(IBindCtx* context) {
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

void CDownConverter::release_sites() {
    m_sites.release();
}

std::u16string CDownConverter::key_path() const {
    return m_parent->key_path() + u"\\DownConverters\\" + decimal_text(m_binding);
}

void CDownConverter::save_values() const {
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    for (const registry_value& v : down_converter_values(m_data.view()))
        key.set_string(v.name.c_str(), v.text);
}

void CDownConverter::save(bool deep) const {
    save_values();
    if (!deep)
        return;
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    m_stored_sites.forget();
    save_sites();
    bag().save(key);
}

void CDownConverter::save_sites() const {
    m_stored_sites.write(key_path(), u"Demodulators", site_links());
}

} // namespace bandwidth
