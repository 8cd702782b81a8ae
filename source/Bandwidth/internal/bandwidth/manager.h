// The bandwidth manager: the module's one service object, root of the inventory (its satellites), the
// binder behind bw: monikers, and the last stop of the events that the objects below pass up.
#pragma once

#include "inventory.h"

#include <modulekit/service_impl.h>
#include <naming/bandwidth_moniker.h>
#include <modulekit/properties_object.h>
#include <system/krx.h>
#include <xolm/xolm_shared.h>

#include <functional>
#include <vector>

namespace bandwidth {

class CBandwidthManager : public CComObjectRootGlobalCS,
                          public CComCoClass<CBandwidthManager, &CLSID_bandwidthManager>,
                          public CKrxServiceImpl<CBandwidthManager>,
                          public IConnectionPointContainerImpl<CBandwidthManager>,
                          public IConnectionPointImpl<CBandwidthManager, &IID_ICarrierEvents>,
                          public IConnectionPointImpl<CBandwidthManager, &IID_ISatelliteEvents>,
                          public IConnectionPointImpl<CBandwidthManager, &IID_ITransponderEvents>,
                          public IConnectionPointImpl<CBandwidthManager, &IID_IPoolEvents>,
                          public IConnectionPointImpl<CBandwidthManager, &IID_ISlotEvents>,
                          public IConnectionPointImpl<CBandwidthManager, &IID_IAntennaEvents>,
                          public IConnectionPointImpl<CBandwidthManager, &IID_IUpConverterEvents>,
                          public IConnectionPointImpl<CBandwidthManager, &IID_IDownConverterEvents>,
                          public IConnectionPointImpl<CBandwidthManager, &IID_IContainerEvents>,
                          public IConnectionPointImpl<CBandwidthManager, &IID_IPropertiesEvents>,
                          public IConnectionPointImpl<CBandwidthManager, &IID_IBandwidthManagerEvents>,
                          public IConnectionPointImpl<CBandwidthManager, &IID_IAntennaLinkEvents>,
                          public IBandwidthManager,
                          public IPersist,
                          public IBandwidthBinder,
                          public IContainer {
public:
    BEGIN_COM_MAP(CBandwidthManager)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IBandwidthManager)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IBandwidthBinder)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    // Offered in this order; the manager's own events and the antenna links' are kept but not offered.
    BEGIN_CONNECTION_POINT_MAP(CBandwidthManager)
    CONNECTION_POINT_ENTRY(IID_ICarrierEvents)
    CONNECTION_POINT_ENTRY(IID_ISatelliteEvents)
    CONNECTION_POINT_ENTRY(IID_ITransponderEvents)
    CONNECTION_POINT_ENTRY(IID_IPoolEvents)
    CONNECTION_POINT_ENTRY(IID_ISlotEvents)
    CONNECTION_POINT_ENTRY(IID_IAntennaEvents)
    CONNECTION_POINT_ENTRY(IID_IUpConverterEvents)
    CONNECTION_POINT_ENTRY(IID_IDownConverterEvents)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertiesEvents)
    END_CONNECTION_POINT_MAP()

    // Registers the object as the module's one manager; E_UNEXPECTED while another lives.
    HRESULT FinalConstruct();
    // Satellites still listed are let go with their parent links cleared.
    void FinalRelease();

    // Bandwidth.Manager.1 and its class key.
    static HRESULT UpdateRegistry(BOOL do_register);

    // The registered manager, or null.
    static CBandwidthManager* instance() noexcept;

    // IBandwidthManager
    HRESULT ReadState(UINT depth, BANDWIDTHMANAGERSTATE* State) override;
    HRESULT EnumSatellites(IEnumUnknown** enumeration) override;
    HRESULT CreateSatellite(SATELLITEDATA* satellite, ISatellite** ppSatellite) override;
    HRESULT Reserved() override { return E_NOTIMPL; }

    // IPersist
    HRESULT GetClassID(CLSID* clsid) override;

    // IBandwidthBinder
    HRESULT BindToSlot(std::uint32_t binding, REFIID iid, void** result) override;
    HRESULT BindToPool(std::uint32_t binding, REFIID iid, void** result) override;
    HRESULT BindToTransponder(std::uint32_t binding, REFIID iid, void** result) override;
    HRESULT BindToUpConverter(std::uint32_t binding, REFIID iid, void** result) override;
    HRESULT BindToDownConverter(std::uint32_t binding, REFIID iid, void** result) override;
    HRESULT BindToAntenna(std::uint32_t binding, REFIID iid, void** result) override;
    HRESULT BindToSatellite(std::uint32_t binding, REFIID iid, void** result) override;

    // IContainer: the satellites.
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
    HRESULT Insert(IUnknown*) override { return E_UNEXPECTED; }

    // The service steps.
    void on_bind(IBindCtx* bind_context);
    template <class F>
    void each_site_list(F&& f);
    void on_connect();
    void on_start();
    void on_update();
    void on_stop();
    void on_disconnect();
    void on_unbind();
    void on_load();
    void on_backup(bool system, IStream* stream);
    void on_restore(bool system, IStream* stream);
    void on_save();
    void on_unload();
    void on_activate(SERVICE_DEACTIVATE_REASON) {}
    void on_deactivate(SERVICE_DEACTIVATE_REASON) {}
    void on_apply_redundant_update(ULONG, BYTE*) {}

    // Takes a satellite out of the inventory (its Destroy); under the module lock.
    void remove_satellite(CSatellite* satellite);

    const std::vector<CSatellite*>& satellites() const { return m_satellites; }
    // Loaded satellites, appended in order; the list takes the references passed.
    void adopt(std::vector<CSatellite*> satellites) {
        m_satellites.insert(m_satellites.end(), satellites.begin(), satellites.end());
    }
    // The paths below the module key of the keys the load step skipped; the save leaves them in place,
    // also the one after an unload and a restore. The load step starts them anew.
    std::vector<std::u16string>& unloaded_keys() { return m_unloaded_keys; }
    // An object a walk took out of its parent's list: unreachable through the tree, neither released nor
    // unbound, kept with its parent (held, so that its parent link stays good) until a save writes it back
    // or Unload lets it go.
    struct kept_object {
        krx::com::com_ptr<IUnknown> object;
        krx::com::com_ptr<IUnknown> parent;
        // What Unload does to it (a slot's is the manager's own).
        std::function<void()> let_go;
    };
    const std::vector<kept_object>& set_aside() const { return m_set_aside; }
    void keep_aside(IUnknown* object, IUnknown* parent, std::function<void()> let_go = {}) {
        m_set_aside.push_back({object, parent, std::move(let_go)});
    }

private:
    template <class C>
    HRESULT bind_to(std::uint32_t binding, REFIID iid, void** result);
    // The property-bag work of a step over every owner, children before their parent or after it. When
    // take_out_failing is set, an owner whose work fails is taken out of its parent's list and kept aside,
    // its key left in the store; otherwise the failure is ignored.
    template <class Work>
    void walk_bags(bool children_first, bool take_out_failing, Work work);
    // The object properties in walk order, for the steps that call them outside the module lock.
    std::vector<krx::com::com_ptr<IPropertiesObject>> property_objects(bool children_first);
    void take_out(CSatellite* satellite);
    void take_out(CAntenna* antenna);
    void take_out(CUpConverter* converter);
    void take_out(CDownConverter* converter);
    void take_out(CTransponder* transponder);
    void take_out(CPool* pool);

    std::vector<CSatellite*> m_satellites; // one reference each
    std::vector<kept_object> m_set_aside;
    std::vector<std::u16string> m_unloaded_keys;
    bool m_registered = false;
};

} // namespace bandwidth
