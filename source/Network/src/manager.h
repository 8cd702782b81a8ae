// The network service's manager: the module's service object. It owns the networks, creates, lists,
// loads, saves, backs up and restores them, and binds the network monikers' numbers to objects.
#pragma once

#include "containers.h"

#include <modulekit/service_impl.h>
#include <win/atlfactory.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace network {

inline constexpr CLSID CLSID_NetworkManagerClass = CLSID_NetworkManager;

class CNetworkManager : public CComObjectRootGlobalCS,
                        public CComCoClass<CNetworkManager, &CLSID_NetworkManager>,
                        public CKrxServiceImpl<CNetworkManager>,
                        public IPersist,
                        public INetworkManager,
                        public INetworkBinder,
                        public IConnectionPointContainerImpl<CNetworkManager>,
                        public event_point<CNetworkManager, &IID_INetworkManagerEvents>,
                        public event_point<CNetworkManager, &IID_IContainerEvents>,
                        public IContainer {
public:
    DECLARE_AGGREGATABLE(CNetworkManager)

    BEGIN_COM_MAP(CNetworkManager)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(INetworkManager)
    COM_INTERFACE_ENTRY(INetworkBinder)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CNetworkManager)
    CONNECTION_POINT_ENTRY(IID_INetworkManagerEvents)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    END_CONNECTION_POINT_MAP()

    // One manager in the process: a second one fails with E_UNEXPECTED.
    HRESULT FinalConstruct();
    void FinalRelease();

    static HRESULT UpdateRegistry(BOOL do_register);

    HRESULT GetClassID(CLSID* clsid) override;

    // INetworkManager.
    HRESULT CreateNetwork(LPWSTR name, INetwork** network) override;
    HRESULT EnumNetworks(IEnumUnknown** result) override;

    // INetworkBinder: takes only the registry lock of the kind asked.
    HRESULT BindNetworkObject(NETWORK_OBJECT_TYPE type, ULONG binding, REFIID riid, void** result) override;

    // IContainer.
    HRESULT EnumContained(IEnumUnknown** result) override { return EnumNetworks(result); }
    HRESULT ContainedCount(LONG* count) override;
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
    HRESULT Insert(IUnknown*) override { return E_UNEXPECTED; }

    // The service steps.
    void on_bind(IBindCtx* bind_context);
    void on_connect();
    void on_start() {}
    void on_update() {}
    void on_stop() {}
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

    // Takes a network out of the service (its Destroy).
    void remove_network(CNetwork* network);
    // A free number of the kind for a new object that no stored key which did not load is named by, so
    // that the new object's key does not take that key's place. Under the module lock.
    template <class T>
    std::uint32_t draw_number(NETWORK_OBJECT_TYPE type) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::uint32_t number = binding_registry<T>::instance().draw();
            if (!names_kept_key(type, number))
                return number;
        }
        krx::raise_no_free_binding();
    }

    std::vector<krx::com::com_ptr<CNetwork>> m_networks;
    // The network keys that did not load, each whole by its name: kept in the store by every save, also
    // the one after an unload and a restore, and carried by the backups; the next load finds them anew.
    krx::registry::named_key_trees m_unloaded_keys;
    // What the networks, groups and sites kept of the store at the last unload, by kind and number: the
    // restore that follows gives it back to its objects of the same kind and number and the save after it
    // writes it; what the restored tree has no object for stays here for a restore that brings it back (a
    // rollback). The next load reads the store anew.
    using kept_map = std::map<std::pair<NETWORK_OBJECT_TYPE, std::uint32_t>, kept_store>;
    kept_map m_kept_by_number;

private:
    // What the networks, groups and sites keep, with what m_kept_by_number keeps for those not held.
    kept_map all_kept();
    // Reads the kept section that may follow the networks in a backup stream into m_unloaded_keys and
    // m_kept_by_number, ahead of what they hold of the same names.
    void read_kept_section(IStream* stream);
    krx::com::com_ptr<CNetwork> new_network(std::uint32_t number);
    // Calls each(type, number, object) on every network, group and site.
    template <class Each>
    void each_object(Each each);
    void adopt_kept();
    // Whether a kept key of the kind (a network key that did not load, a group or site key kept by a
    // network or group) reads as that number.
    bool names_kept_key(NETWORK_OBJECT_TYPE type, std::uint32_t number);
    bool m_registered = false;
};

} // namespace network
