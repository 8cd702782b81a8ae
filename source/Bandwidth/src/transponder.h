// A transponder: a band of a satellite's uplink frequencies with its translation and gain, and its pools.
#pragma once

#include "inventory.h"
#include "properties_impl.h"

#include <modulekit/server_interfaces.h>

#include <vector>

namespace bandwidth {

class CTransponder : public CComObjectRootGlobalCS,
                     public tree_node<CTransponder, CSatellite>,
                     public IConnectionPointContainerImpl<CTransponder>,
                     public IConnectionPointImpl<CTransponder, &IID_ITransponderEvents>,
                     public IConnectionPointImpl<CTransponder, &IID_IPropertiesEvents>,
                     public IConnectionPointImpl<CTransponder, &IID_IPoolEvents>,
                     public IConnectionPointImpl<CTransponder, &IID_ISlotEvents>,
                     public IMonikerSource,
                     public ITransponder,
                     public IPersist,
                     public forwarded_services,
                     public properties_impl<CTransponder> {
public:
    BEGIN_COM_MAP(CTransponder)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ITransponder)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IProperties)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CTransponder)
    CONNECTION_POINT_ENTRY(IID_ITransponderEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertiesEvents)
    CONNECTION_POINT_ENTRY(IID_IPoolEvents)
    CONNECTION_POINT_ENTRY(IID_ISlotEvents)
    END_CONNECTION_POINT_MAP()

    void FinalRelease();

    HRESULT GetMoniker(IMoniker** moniker) override;

    // ITransponder
    HRESULT GetParent(ISatellite** ppSatellite) override;
    HRESULT ReadData(TRANSPONDERDATA* Data) override;
    HRESULT WriteData(TRANSPONDERDATA* Data) override;
    HRESULT ReadState(UINT depth, TRANSPONDERSTATE* State) override;
    HRESULT EnumPools(IEnumUnknown** enumeration) override;
    HRESULT CreatePool(POOLDATA* pool, IPool** ppPool) override;
    HRESULT Destroy() override;

    HRESULT GetClassID(CLSID* clsid) override;

    void check_valid() const;
    const transponder_data& data() const { return m_data; }
    void set_data(const transponder_data& data) { m_data = data; }
    const std::vector<CPool*>& pools() const { return m_pools; }
    // Takes a pool out of the list without releasing it: the caller takes the list's reference.
    void take_out(CPool* pool) { std::erase(m_pools, pool); }
    // Loaded pools, appended in order; the list takes the references passed.
    void adopt(std::vector<CPool*> pools) { m_pools.insert(m_pools.end(), pools.begin(), pools.end()); }
    bool holds_slots() const;
    void save_values() const;
    std::u16string key_path() const;
    void remove_pool(CPool* pool);
    // Empties the own property bag, then lets the subtree go.
    void unload_children();
    void read_state(UINT depth, TRANSPONDERSTATE& state);

private:
    transponder_data m_data;
    std::vector<CPool*> m_pools; // one reference each
};

} // namespace bandwidth
