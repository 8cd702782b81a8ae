#include "satellite.h"

#include "manager.h"
#include "pool.h"
#include "transponder.h"
#include "value_text.h"

#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>

#include <algorithm>

namespace bandwidth {

namespace {

template <class C, class I>
HRESULT enumerate(const std::vector<C*>& objects, IEnumUnknown** result) {
    std::vector<IUnknown*> items;
    items.reserve(objects.size());
    for (C* o : objects)
        items.push_back(static_cast<I*>(o));
    return krx::com::create_enumerator(items, result);
}

HRESULT empty_enumeration(IEnumUnknown** result) {
    return krx::com::create_enumerator(std::vector<IUnknown*>(), result);
}

} // namespace

void CSatellite::FinalRelease() {
    std::vector<CTransponder*> left;
    {
        module_lock lock;
        left.swap(m_transponders);
        for (CTransponder* transponder : left)
            transponder->set_parent(nullptr);
    }
    for (CTransponder* transponder : left)
        static_cast<ITransponder*>(transponder)->Release();
}

void CSatellite::check_valid() const {
    if (!attached())
        throw invalid_object("Satellite", m_data.name);
}

HRESULT CSatellite::GetMoniker(IMoniker** moniker) {
    return make_moniker(&ICreateBandwidthMoniker::CreateSatelliteMoniker, binding(), moniker);
}

HRESULT CSatellite::GetParent(IBandwidthManager** ppManager) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!ppManager)
            throw bad_pointer();
        *ppManager = m_parent;
        (*ppManager)->AddRef();
    });
}

HRESULT CSatellite::ReadData(SATELLITEDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        m_data.copy_to(*Data);
    });
}

HRESULT CSatellite::WriteData(SATELLITEDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        m_data = satellite_data::from(*Data);
        save_values();
        struct changed {
            krx::com::com_ptr<ISatellite> satellite;
            satellite_data data;
            HRESULT operator()(ISatelliteEvents* sink) const {
                SATELLITEDATA view = data.view();
                return sink->OnDataChanged(satellite.get(), &view);
            }
        };
        post_up<ISatelliteEvents, &IID_ISatelliteEvents>(this, changed{this, m_data});
    });
}

void CSatellite::read_state(UINT depth, SATELLITESTATE& state) {
    SATELLITESTATE filled{};
    filled.Transponders.Count = static_cast<UINT>(m_transponders.size());
    try {
        m_data.copy_to(filled.Data);
        if (depth && !m_transponders.empty()) {
            filled.Transponders.Items = task_array<TRANSPONDERSTATE>(m_transponders.size());
            for (std::size_t i = 0; i < m_transponders.size(); ++i)
                m_transponders[i]->read_state(depth - 1, filled.Transponders.Items[i]);
        }
    } catch (...) {
        CoTaskMemFree(filled.Data.Name);
        CoTaskMemFree(filled.Data.Operator);
        CoTaskMemFree(filled.Data.Contact);
        throw;
    }
    filled.Object = static_cast<ISatellite*>(this);
    filled.Object->AddRef();
    state = filled;
}

HRESULT CSatellite::ReadState(UINT depth, SATELLITESTATE* State) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!State)
            throw bad_pointer();
        read_state(depth, *State);
    });
}

HRESULT CSatellite::EnumCarriers(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return empty_enumeration(enumeration);
    });
}

HRESULT CSatellite::EnumAntennas(IEnumUnknown** enumeration) {
    return EnumCarriers(enumeration);
}

HRESULT CSatellite::EnumTransponders(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return enumerate<CTransponder, ITransponder>(m_transponders, enumeration);
    });
}

HRESULT CSatellite::EnumAntennaLinks(IEnumUnknown** enumeration) {
    return EnumCarriers(enumeration);
}

HRESULT CSatellite::CreateAntenna(ANTENNADATA*, IAntenna** ppAntenna) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (ppAntenna)
            *ppAntenna = nullptr;
        throw not_implemented();
    });
}

HRESULT CSatellite::CreateTransponder(TRANSPONDERDATA* transponder, ITransponder** ppTransponder) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!transponder || !ppTransponder)
            throw bad_pointer();
        *ppTransponder = nullptr;
        CComObject<CTransponder>* made = nullptr;
        if (HRESULT hr = CComObject<CTransponder>::CreateInstance(&made); FAILED(hr))
            com::raise(hr, nullptr);
        krx::com::com_ptr<ITransponder> held(made);
        made->set_parent(this);
        try {
            made->bind_new();
        } catch (...) {
            made->set_parent(nullptr);
            throw;
        }
        made->set_data(transponder_data::from(*transponder));
        m_transponders.push_back(made);
        held.get()->AddRef(); // the list's
        made->save_values();
        krx::com::com_ptr<ISatellite> self(this);
        post_up<ISatelliteEvents, &IID_ISatelliteEvents>(this, [self, held](ISatelliteEvents* sink) {
            return sink->OnTransponderCreated(self.get(), held.get());
        });
        *ppTransponder = held.detach();
    });
}

HRESULT CSatellite::QueryVisibility(MODULATORARRAY*, DEMODULATORARRAY*, RANGEARRAY*) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        throw not_implemented();
    });
}

HRESULT CSatellite::QueryAllocatableBandwidth(RANGE* Range, RANGEARRAY* Allocatable) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Range || !Allocatable)
            throw bad_pointer();
        std::vector<RANGE> found;
        for (CTransponder* transponder : m_transponders) {
            for (CPool* pool : transponder->pools()) {
                const RANGE& p = pool->range();
                if (p.Base < Range->Top && Range->Base < p.Top)
                    found.push_back(RANGE{std::max(p.Base, Range->Base), std::min(p.Top, Range->Top)});
            }
        }
        RANGEARRAY result{static_cast<UINT>(found.size()), nullptr};
        if (!found.empty()) {
            result.Items = task_array<RANGE>(found.size());
            std::copy(found.begin(), found.end(), result.Items);
        }
        *Allocatable = result;
    });
}

HRESULT CSatellite::FindCarrier(LONGLONG, ICarrier** ppCarrier) {
    return com::guarded([&]() -> HRESULT {
        module_lock lock;
        check_valid();
        if (ppCarrier)
            *ppCarrier = nullptr;
        return E_FAIL;
    });
}

HRESULT CSatellite::ReserveSpecificSlot(IKrxAllocator*, RANGE*, ISlot** ppSlot) {
    return AllocateSpecificSlot(nullptr, nullptr, 0, ppSlot);
}

HRESULT CSatellite::AllocateSlot(IKrxAllocator*, LONGLONG, RANGEARRAY*, ISlot** ppSlot) {
    return AllocateSpecificSlot(nullptr, nullptr, 0, ppSlot);
}

HRESULT CSatellite::AllocateVariableSlot(IKrxAllocator*, LONGLONG, LONGLONG, RANGEARRAY*, ISlot** ppSlot) {
    return AllocateSpecificSlot(nullptr, nullptr, 0, ppSlot);
}

HRESULT CSatellite::AllocateSpecificSlot(IKrxAllocator*, RANGE*, LONG, ISlot** ppSlot) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (ppSlot)
            *ppSlot = nullptr;
        throw not_implemented();
    });
}

HRESULT CSatellite::Destroy() {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        m_parent->remove_satellite(this);
    });
}

HRESULT CSatellite::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_satellite;
    return S_OK;
}

HRESULT CSatellite::EnumContained(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    return com::guarded([&] {
        module_lock lock;
        return empty_enumeration(ppenum);
    });
}

HRESULT CSatellite::ContainedCount(LONG* pCount) {
    if (!pCount)
        return E_POINTER;
    *pCount = 0;
    return S_OK;
}

bool CSatellite::holds_slots() const {
    return std::any_of(m_transponders.begin(), m_transponders.end(),
                       [](const CTransponder* t) { return t->holds_slots(); });
}

std::u16string CSatellite::key_path() const {
    return u"Satellites\\" + decimal_text(m_binding);
}

void CSatellite::save_values() const {
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    key.set_value(u"Name", m_data.name.c_str());
    key.set_value(u"Operator", m_data.operator_name.c_str());
    key.set_value(u"Contact", m_data.contact.c_str());
    key.set_value(u"TxRfCenter", frequency_text(m_data.tx_rf_center).c_str());
    key.set_value(u"Translation", frequency_text(m_data.translation).c_str());
    key.set_value(u"OptimalFitThreshold", frequency_text(m_data.optimal_fit_threshold).c_str());
    key.set_value(u"MinimumFragmentSize", frequency_text(m_data.minimum_fragment_size).c_str());
    key.set_value(u"Location", coordinates_text(m_data.location).c_str());
}

void CSatellite::remove_transponder(CTransponder* transponder) {
    auto it = std::find(m_transponders.begin(), m_transponders.end(), transponder);
    if (it == m_transponders.end())
        throw object_not_found("CSatellite", "CTransponder");
    if (transponder->holds_slots())
        raise_active_slots();
    krx::com::com_ptr<ISatellite> self(this);
    krx::com::com_ptr<ITransponder> held(transponder);
    post_up<ISatelliteEvents, &IID_ISatelliteEvents>(this, [self, held](ISatelliteEvents* sink) {
        return sink->OnTransponderDestroyed(self.get(), held.get());
    });
    krx::registry::_key key;
    krx::registry::open_module_key(key);
    key.delete_key(transponder->key_path().c_str(), false);
    transponder->unload_children();
    transponder->unbind();
    transponder->set_parent(nullptr);
    m_transponders.erase(std::find(m_transponders.begin(), m_transponders.end(), transponder));
    static_cast<ITransponder*>(transponder)->Release(); // the list's
}

void CSatellite::unload_children() {
    std::vector<CTransponder*> transponders;
    transponders.swap(m_transponders);
    for (CTransponder* transponder : transponders) {
        transponder->unload_children();
        transponder->unbind();
        transponder->set_parent(nullptr);
        static_cast<ITransponder*>(transponder)->Release();
    }
}

} // namespace bandwidth
