#include "pool.h"

#include "manager.h"
#include "satellite.h"
#include "transponder.h"
#include "value_text.h"

#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>

namespace bandwidth {

void CPool::FinalRelease() {}

void CPool::check_valid() const {
    if (!attached())
        throw invalid_object("Pool", range_text(m_range));
}

HRESULT CPool::GetMoniker(IMoniker** moniker) {
    return make_moniker(&ICreateBandwidthMoniker::CreatePoolMoniker, binding(), moniker);
}

HRESULT CPool::GetParent(ITransponder** ppTransponder) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!ppTransponder)
            throw bad_pointer();
        *ppTransponder = m_parent;
        (*ppTransponder)->AddRef();
    });
}

HRESULT CPool::ReadData(POOLDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        Data->RANGE = m_range;
    });
}

HRESULT CPool::WriteData(POOLDATA* Data) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!Data)
            throw bad_pointer();
        m_range = Data->RANGE;
        save_values();
        krx::com::com_ptr<IPool> self(this);
        post_up<IPoolEvents, &IID_IPoolEvents>(this, [self, data = *Data](IPoolEvents* sink) {
            POOLDATA copy = data;
            return sink->OnDataChanged(self.get(), &copy);
        });
    });
}

void CPool::read_state(UINT depth, POOLSTATE& state) {
    POOLSTATE filled{};
    filled.Data.RANGE = m_range;
    filled.Slots.Count = static_cast<UINT>(m_slots.size());
    (void)depth;
    filled.Object = static_cast<IPool*>(this);
    filled.Object->AddRef();
    state = filled;
}

HRESULT CPool::ReadState(UINT depth, POOLSTATE* State) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!State)
            throw bad_pointer();
        read_state(depth, *State);
    });
}

HRESULT CPool::EnumSlots(IEnumUnknown** enumeration) {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        if (!enumeration)
            throw bad_pointer();
        return krx::com::create_enumerator(std::vector<IUnknown*>(), enumeration);
    });
}

HRESULT CPool::Destroy() {
    return com::guarded([&] {
        module_lock lock;
        check_valid();
        m_parent->remove_pool(this);
    });
}

HRESULT CPool::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_FAIL;
    *clsid = CLSID_pool;
    return S_OK;
}

std::u16string CPool::key_path() const {
    return m_parent->key_path() + u"\\Pools\\" + decimal_text(m_binding);
}

void CPool::save_values() const {
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"%s", key_path().c_str());
    key.set_value(u"Range", range_text(m_range).c_str());
}

void CPool::unload_children() {}

} // namespace bandwidth
