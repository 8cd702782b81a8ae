#include "converter.h"

#include "antenna.h"
#include "down_converter.h"
#include "manager.h"
#include "satellite.h"
#include "up_converter.h"
#include "value_text.h"

#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>

#include <algorithm>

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

template <class T, class M>
void CConverter<T, M>::check_valid() const {
    if (!this->attached())
        throw invalid_object(M::word, M::invalid_text(m_data));
}

template <class T, class M>
void CConverter<T, M>::set_data(const data_type& data) {
    m_data = data;
    refresh_picture();
}

template <class T, class M>
void CConverter<T, M>::move_to(CAntenna* antenna) {
    this->set_parent(antenna);
    refresh_picture();
}

template <class T, class M>
void CConverter<T, M>::refresh_picture() {
    auto picture = std::make_shared<rf::site_picture>();
    picture->converter = m_data.steps();
    if constexpr (M::power_limited)
        picture->power_limit = m_data.power_limit;
    if (this->m_parent) {
        picture->antenna = this->m_parent->picture();
        if (const CSatellite* satellite = this->m_parent->parent())
            picture->plan = satellite->plan();
    }
    CSatellite* satellite = host_satellite();
    m_sites.publish(make_site_view(*picture, satellite));
    m_picture.store(std::move(picture));
}

template <class T, class M>
CSatellite* CConverter<T, M>::host_satellite() const {
    return this->m_parent ? this->m_parent->parent() : nullptr;
}

template <class T, class M>
IUnknown* CConverter<T, M>::host_antenna() const {
    return this->m_parent ? static_cast<IAntenna*>(this->m_parent) : nullptr;
}

template <class T, class M>
void* CConverter<T, M>::host_interface() {
    converter_interface* converter = this;
    converter->AddRef();
    return converter;
}

template <class T, class M>
HRESULT CConverter<T, M>::GetMoniker(IMoniker** moniker) {
    return make_moniker(M::create_moniker, this->binding(), moniker);
}

template <class T, class M>
HRESULT CConverter<T, M>::GetParent(IAntenna** ppAntenna) {
    return this->get_parent(ppAntenna);
}

template <class T, class M>
HRESULT CConverter<T, M>::ReadData(data_record* Data) {
    return this->read_data(Data);
}

template <class T, class M>
HRESULT CConverter<T, M>::WriteData(data_record* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        const data_type before = m_data;
        set_data(data_type::from(*Data));
        refresh_sites();
        bandwidth::post(changed_record(before.view(), m_data.view()), static_cast<converter_interface*>(this),
                        m_data.name.c_str());
        save_values();
        post_data_changed<events_interface, M::events_iid, converter_interface>(self(), m_data);
    });
}

template <class T, class M>
void CConverter<T, M>::read_state(UINT depth, state_record& state) {
    state_record filled{};
    // The modems of the sites in list order, counted always, given from depth 1 on; a site whose modem is
    // not bound gives a null item.
    auto& modems = filled.*M::modems;
    const std::vector<site_type*>& sites = m_sites.sites();
    modems.Count = static_cast<UINT>(sites.size());
    m_data.copy_to(filled.Data);
    if (depth && !sites.empty()) {
        try {
            modems.Items = task_array<modem_type*>(sites.size());
        } catch (...) {
            CoTaskMemFree(filled.Data.Name);
            throw;
        }
        for (std::size_t i = 0; i < sites.size(); ++i)
            modems.Items[i] = sites[i]->modem_ref().detach();
    }
    filled.Object = static_cast<converter_interface*>(this);
    filled.Object->AddRef();
    state = filled;
}

template <class T, class M>
HRESULT CConverter<T, M>::ReadState(UINT depth, state_record* State) {
    return this->read_state_to(depth, State);
}

template <class T, class M>
HRESULT CConverter<T, M>::insert_site(modem_type* modem) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!modem)
            throw bad_pointer();
        site_type* made = m_sites.insert(this, modem, make_site_view(*picture(), host_satellite()));
        // Appended at the end of the stored list while that is the sites' own fixed links.
        const stored_site_list::list_change appended{true, made->link_text()};
        save_sites(m_site_links.empty() && !m_sites.holds_set_aside() && made->link_fixed() ? &appended
                                                                                            : nullptr);
        com_ptr<converter_interface> converter(self());
        com_ptr<modem_type> held(modem);
        post_up<events_interface, M::events_iid>(self(), [converter, held](events_interface* sink) {
            return (sink->*M::on_inserted)(converter.get(), held.get());
        });
        bandwidth::post(modem_record(M::inserted, modem_text(modem).c_str()),
                        static_cast<converter_interface*>(this), m_data.name.c_str());
    });
}

template <class T, class M>
HRESULT CConverter<T, M>::remove_site(modem_type* modem) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        const std::vector<site_type*>& list = m_sites.sites();
        const auto place = std::find_if(list.begin(), list.end(), [modem](const site_type* s) {
            return s->modem() == static_cast<IUnknown*>(modem);
        });
        const bool last = place != list.end() && place + 1 == list.end();
        com_ptr<site_type> site = m_sites.take(modem);
        if (!site)
            throw generic_error(u"site not found");
        // The last one taken off the stored list while that is the sites' own fixed links.
        const stored_site_list::list_change taken{false, {}};
        save_sites(last && m_site_links.empty() && !m_sites.holds_set_aside() ? &taken : nullptr);
        com_ptr<converter_interface> converter(self());
        com_ptr<modem_type> held(modem);
        post_up<events_interface, M::events_iid>(self(), [converter, held](events_interface* sink) {
            return (sink->*M::on_removed)(converter.get(), held.get());
        });
        site->detach();
        site->set_modem(nullptr, nullptr);
        bandwidth::post(modem_record(M::removed, modem_text(modem).c_str()),
                        static_cast<converter_interface*>(this), m_data.name.c_str());
    });
}

template <class T, class M>
HRESULT CConverter<T, M>::ReadRfData(rf_record* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        CSatellite* satellite = this->m_parent->parent();
        if (!satellite)
            com::raise(E_UNEXPECTED, nullptr);
        const std::int64_t half = m_data.bandwidth / 2;
        rf_record rf{};
        rf.FrequencyLimit = RANGE{m_data.rf_reference - half, m_data.rf_reference + half};
        rf.RxGain = this->m_parent->data().rx_gain;
        rf.antenna = this->m_parent;
        rf.antenna->AddRef();
        rf.satellite = satellite;
        rf.satellite->AddRef();
        if constexpr (M::power_limited)
            rf.PowerLimit = m_data.power_limit;
        *Data = rf;
    });
}

template <class T, class M>
HRESULT CConverter<T, M>::Destroy() {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        M::remove_from(*this->m_parent, self());
    });
}

template <class T, class M>
HRESULT CConverter<T, M>::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = *M::class_id;
    return S_OK;
}

template <class T, class M>
HRESULT CConverter<T, M>::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        return krx::com::create_enumerator(m_sites.modems(), ppenum);
    });
}

template <class T, class M>
HRESULT CConverter<T, M>::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    module_lock lock;
    *pCount = static_cast<LONG>(m_sites.size());
    return S_OK;
}

template <class T, class M>
HRESULT CConverter<T, M>::CanInsert(IUnknown* punk) {
    krx::com::com_ptr<modem_type> modem;
    if (!punk || FAILED(punk->QueryInterface(*M::modem_iid, modem.put_void())) || !modem)
        return S_FALSE;
    return S_OK;
}

template <class T, class M>
HRESULT CConverter<T, M>::Insert(IUnknown* punk) {
    krx::com::com_ptr<modem_type> modem;
    if (!punk || FAILED(punk->QueryInterface(*M::modem_iid, modem.put_void())) || !modem)
        return E_FAIL;
    return insert_site(modem.get());
}

template <class T, class M>
void CConverter<T, M>::refresh_sites() {
    m_sites.refresh();
}

template <class T, class M>
void CConverter<T, M>::invalidate_sites() {
    m_sites.invalidate();
}

template <class T, class M>
std::vector<std::u16string> CConverter<T, M>::site_links() const {
    std::vector<std::u16string> links = m_sites.links();
    links.insert(links.end(), m_site_links.begin(), m_site_links.end());
    return links;
}

template <class T, class M>
void CConverter<T, M>::bind_sites(IBindCtx* context) {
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

template <class T, class M>
void CConverter<T, M>::release_sites() {
    m_sites.release();
}

template <class T, class M>
std::u16string CConverter<T, M>::key_path() const {
    return this->m_parent->key_path() + M::key_name + decimal_text(this->m_binding);
}

template <class T, class M>
void CConverter<T, M>::save_values() const {
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    for (const registry_value& v : M::values(m_data.view()))
        key.set_string(v.name.c_str(), v.text);
}

template <class T, class M>
void CConverter<T, M>::save(bool deep) const {
    save_values();
    if (!deep)
        return;
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    m_stored_sites.forget();
    save_sites();
    this->bag().save(key);
}

template <class T, class M>
void CConverter<T, M>::save_sites(const stored_site_list::list_change* change) const {
    const stored_site_list::list_source source{m_sites.changes(),
                                               [this](std::vector<std::u16string_view>& links) {
                                                   links.reserve(m_sites.size() + m_site_links.size());
                                                   m_sites.link_views(links);
                                                   links.insert(links.end(), m_site_links.begin(),
                                                                m_site_links.end());
                                               },
                                               [this] { return m_site_links.empty() && m_sites.plain(); }};
    m_stored_sites.write_list(key_path(), M::sites_name, source, change);
}

template class CConverter<CUpConverter, up_converter_model>;
template class CConverter<CDownConverter, down_converter_model>;

} // namespace bandwidth
