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
    m_picture.store(std::move(picture));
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
        throw not_implemented();
    });
}

HRESULT CUpConverter::RemoveModulator(IKwsModulator*) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        throw generic_error(u"site not found");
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
        return krx::com::create_enumerator(std::vector<IUnknown*>(), ppenum);
    });
}

HRESULT CUpConverter::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    module_lock lock;
    *pCount = 0;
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

void CUpConverter::refresh_sites() {}

void CUpConverter::invalidate_sites() {}

std::vector<std::u16string> CUpConverter::site_links() const {
    return m_site_links;
}

void CUpConverter::release_sites() {}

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
    key.delete_key(u"Modulators", false);
    const std::vector<std::u16string> links = site_links();
    if (!links.empty()) {
        krx::registry::_key list;
        krx::registry::open_module_key(list, u"%s\\Modulators", key_path().c_str());
        for (const registry_value& v : site_list_values(links))
            list.set_string(v.name.c_str(), v.text);
    }
    bag().save(key);
}

} // namespace bandwidth
