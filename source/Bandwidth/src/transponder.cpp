#include "transponder.h"

#include "manager.h"
#include "pool.h"
#include "satellite.h"
#include "value_text.h"

#include <bandwidth/database_record.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>

#include <algorithm>

namespace bandwidth {

void CTransponder::FinalRelease() {
    std::vector<CPool*> left;
    {
        module_lock lock;
        left.swap(m_pools);
        for (CPool* pool : left)
            pool->set_parent(nullptr);
    }
    for (CPool* pool : left)
        static_cast<IPool*>(pool)->Release();
}

void CTransponder::check_valid() const {
    if (!attached())
        throw invalid_object("Transponder", m_data.name);
}

HRESULT CTransponder::GetMoniker(IMoniker** moniker) {
    return make_moniker(&ICreateBandwidthMoniker::CreateTransponderMoniker, binding(), moniker);
}

HRESULT CTransponder::GetParent(ISatellite** ppSatellite) {
    return get_parent(ppSatellite);
}

HRESULT CTransponder::ReadData(TRANSPONDERDATA* Data) {
    return read_data(Data);
}

HRESULT CTransponder::WriteData(TRANSPONDERDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        const transponder_data before = m_data;
        m_data = transponder_data::from(*Data);
        m_parent->refresh_plan();
        bandwidth::post(changed_record(before.view(), m_data.view()), static_cast<ITransponder*>(this),
                        m_data.name.c_str());
        save_values();
        post_data_changed<ITransponderEvents, &IID_ITransponderEvents, ITransponder>(this, m_data);
    });
}

void CTransponder::read_state(UINT depth, TRANSPONDERSTATE& state) {
    TRANSPONDERSTATE filled{};
    filled.Pools.Count = static_cast<UINT>(m_pools.size());
    try {
        m_data.copy_to(filled.Data);
        if (depth && !m_pools.empty()) {
            filled.Pools.Items = task_array<POOLSTATE>(m_pools.size());
            for (std::size_t i = 0; i < m_pools.size(); ++i)
                m_pools[i]->read_state(depth - 1, filled.Pools.Items[i]);
        }
    } catch (...) {
        CoTaskMemFree(filled.Data.Name);
        throw;
    }
    filled.Object = static_cast<ITransponder*>(this);
    filled.Object->AddRef();
    state = filled;
}

HRESULT CTransponder::ReadState(UINT depth, TRANSPONDERSTATE* State) {
    return read_state_to(depth, State);
}

HRESULT CTransponder::EnumPools(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return enumerate_as<IPool>(m_pools, enumeration);
    });
}

HRESULT CTransponder::CreatePool(POOLDATA* pool, IPool** ppPool) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!pool || !ppPool)
            throw bad_pointer();
        *ppPool = nullptr;
        CComObject<CPool>* made = nullptr;
        if (HRESULT hr = CComObject<CPool>::CreateInstance(&made); FAILED(hr))
            com::raise(hr, nullptr);
        krx::com::com_ptr<IPool> held(made);
        made->set_parent(this);
        try {
            made->bind_new();
        } catch (...) {
            made->set_parent(nullptr);
            throw;
        }
        made->set_range(pool->RANGE);
        m_pools.push_back(made);
        held.get()->AddRef(); // the list's
        made->save_values();
        krx::com::com_ptr<ITransponder> self(this);
        post_up<ITransponderEvents, &IID_ITransponderEvents>(this, [self, held](ITransponderEvents* sink) {
            return sink->OnPoolCreated(self.get(), held.get());
        });
        bandwidth::post(created_record(made->binding(), *pool), self.get(), nullptr);
        *ppPool = held.detach();
    });
}

HRESULT CTransponder::Destroy() {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        m_parent->remove_transponder(this);
    });
}

HRESULT CTransponder::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_transponder;
    return S_OK;
}

bool CTransponder::holds_slots() const {
    return std::any_of(m_pools.begin(), m_pools.end(), [](const CPool* p) { return p->holds_slots(); });
}

std::u16string CTransponder::key_path() const {
    return m_parent->key_path() + u"\\Transponders\\" + decimal_text(m_binding);
}

void CTransponder::save_values() const {
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    key.set_string(u"Name", m_data.name);
    key.set_value(u"Range", range_text(m_data.range).c_str());
    key.set_value(u"Translation", text::frequency_text(m_data.translation).c_str());
    key.set_value(u"GainAttenuation", text::power_text(m_data.gain_attenuation).c_str());
}

void CTransponder::remove_pool(CPool* pool) {
    auto it = std::find(m_pools.begin(), m_pools.end(), pool);
    if (it == m_pools.end())
        throw object_not_found("CTransponder", "CPool");
    if (pool->holds_slots())
        raise_active_slots();
    const POOLDATA before{pool->range()};
    krx::com::com_ptr<ITransponder> self(this);
    krx::com::com_ptr<IPool> held(pool);
    post_up<ITransponderEvents, &IID_ITransponderEvents>(this, [self, held](ITransponderEvents* sink) {
        return sink->OnPoolDestroyed(self.get(), held.get());
    });
    krx::registry::_key key;
    krx::registry::open_module_key(key);
    key.delete_key(pool->key_path().c_str(), false);
    pool->unload_children();
    pool->unbind();
    pool->set_parent(nullptr);
    m_pools.erase(std::find(m_pools.begin(), m_pools.end(), pool));
    static_cast<IPool*>(pool)->Release(); // the list's
    bandwidth::post(destroyed_record(before), self.get(), nullptr);
}

void CTransponder::unload_children() {
    bag().unload();
    std::vector<CPool*> pools;
    pools.swap(m_pools);
    for (CPool* pool : pools) {
        pool->unload_children();
        pool->unbind();
        pool->set_parent(nullptr);
        static_cast<IPool*>(pool)->Release();
    }
}

} // namespace bandwidth
