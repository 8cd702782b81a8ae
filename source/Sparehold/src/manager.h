// The redundancy manager: the module's service object and the root of the tree. It holds the top-level
// containers, the device table, the advised hardware-event sources, and answers the hardware events of
// the equipment server.
#pragma once

#include "objects.h"

#include <modulekit/event_log_interface.h>
#include <modulekit/kept_items.h>
#include <modulekit/service_impl.h>
#include <Sparehold/sparehold.h>
#include <win/servprov.h>

#include <unordered_map>
#include <utility>

namespace sparehold {

// Event-log kinds and sources of the failover.
inline constexpr GUID restored_event_kind = EVENT_SpareholdRestored;
inline constexpr GUID restoration_failed_event_kind = EVENT_SpareholdRestorationFailed;

class CManager : public CComObjectRootGlobalCS,
                 public CComCoClass<CManager, &CLSID_CManager>,
                 public CKrxServiceImpl<CManager>,
                 public IConnectionPointContainerImpl<CManager>,
                 public event_point<CManager, &IID_IContainerEvents>,
                 public IPersist,
                 public IRedundancyManager,
                 public IRedundantHardwareEvents,
                 public IContainer,
                 public IProvideClassInfo {
public:
    DECLARE_AGGREGATABLE(CManager)

    BEGIN_COM_MAP(CManager)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IRedundancyManager)
    COM_INTERFACE_ENTRY(IRedundantHardwareEvents)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CManager)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    END_CONNECTION_POINT_MAP()

    static constexpr const char* class_name = "CManager";
    static HRESULT UpdateRegistry(BOOL do_register);

    // The module's current manager (the object over which outlets make bind contexts).
    static CManager* current();

    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }

    // IRedundancyManager.
    HRESULT SetEnabled(BOOL enabled) override;
    HRESULT GetEnabled(BOOL* enabled) override;
    HRESULT CreateContainer(REDUNDANCY_CONTAINER_SETTINGS* settings,
                            IRedundancyContainer** container) override;

    // IRedundantHardwareEvents: S_OK whatever happens.
    HRESULT OnFaultDetected(IUnknown* source, IMoniker* device) override;
    HRESULT OnBoundDeviceChanged(IUnknown* source, IMoniker* device) override;
    HRESULT OnDeviceStatusChanged(IUnknown* source, IMoniker* device) override;

    // IContainer: the top-level containers.
    HRESULT EnumContained(IEnumUnknown** result) override;
    HRESULT ContainedCount(LONG* count) override;
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
    HRESULT Insert(IUnknown*) override { return E_UNEXPECTED; }

    // The service steps.
    void on_bind(IBindCtx* bind_context);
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
    void on_apply_redundant_update(ULONG cb, BYTE* pb);

    // The device table: the outlet bound to a moniker, or null.
    COutlet* find_device(IMoniker* moniker);
    void add_device(IMoniker* moniker, COutlet* outlet);
    void remove_device(IMoniker* moniker, COutlet* outlet);

    void fire_container(bool inserted, IUnknown* item);
    krx::com::com_ptr<CContainer> new_container(std::uint32_t binding);

    // After a failover, on a pool thread: the redundant update, the trap, the restoration record.
    void notify_restoration(const BYTE (&record)[16]);
    void log_failure(HRESULT hr, const std::u16string& text);
    IEventLog* event_log() const { return m_event_log.get(); }

    bool m_enabled = false;
    std::vector<krx::com::com_ptr<CContainer>> m_containers;
    // What the store held that did not load: written back by every save, carried by every backup.
    krx::registry::kept_items m_kept;

private:
    template <class Notify>
    void on_device_event(IUnknown* source, IMoniker* device, Notify&& notify);

    struct device_entry {
        krx::com::com_ptr<IMoniker> moniker;
        COutlet* outlet;
    };
    std::unordered_multimap<ULONG, device_entry> m_devices;
    std::vector<std::pair<DWORD, krx::com::com_ptr<IUnknown>>> m_advised;
    krx::com::com_ptr<IServiceProvider> m_object_service;
    krx::com::com_ptr<IEventLog> m_event_log;
    bool m_current = false;
};

} // namespace sparehold
