// The circuit manager: the module's one class. It answers ITrunkwiseService over the channel table, runs
// one worker per channel on the thread pool that switches the channel through the out-of-band manager
// (pre-empting less important circuits when no frequency slot is free), fires ITrunkwiseServiceEvents on
// pool threads, writes status records into the event log and sends the standby a 5-byte update after each
// successful switch.
//
// Locks: the object lock (the service steps), the table lock (channel operations and workers). Work that
// leaves the module is deferred until the table lock is released (channel_table.h).
#pragma once

#include "channel_table.h"

#include <Offchannel/offchannel.h>
#include <Trunkwise/trunkwise.h>
#include <krx/com/ptr.h>
#include <modulekit/class_info.h>
#include <modulekit/service_impl.h>
#include <subnet/subnet.h>
#include <system/event_filter.h>

#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/objidl.h>
#include <win/ocidl.h>

#include <deque>
#include <mutex>
#include <string>

namespace trunkwise {

// The class, from its entry in idl/trunkwise.idl.
using ::CLSID_TrunkwiseService;

// The status event kind of the event log.
inline constexpr GUID status_event_kind = EVENTID_status_text;

// The out-of-band manager's answer when no frequency slot is free.
inline constexpr HRESULT no_free_slot = static_cast<HRESULT>(0x80041001);

// How long a switch waits for a pre-empted channel to go idle, and how many it pre-empts at most.
inline constexpr DWORD preemption_wait_ms = 5000;
inline constexpr int max_preemptions = 3;

class CTrunkwiseService;

// The requests of one channel, carried out one after another on a pool thread.
class channel_worker {
public:
    std::deque<bool> queue; // true: set up, false: revert
};

class CTrunkwiseService : public CComObjectRootEx<CComMultiThreadModel>,
                          public CComCoClass<CTrunkwiseService, &CLSID_TrunkwiseService>,
                          public CKrxServiceImpl<CTrunkwiseService>,
                          public IConnectionPointContainerImpl<CTrunkwiseService>,
                          public IConnectionPointImpl<CTrunkwiseService, &IID_ITrunkwiseServiceEvents>,
                          public ITrunkwiseService,
                          public IPersist,
                          public provide_class_info_impl {
public:
    DECLARE_AGGREGATABLE(CTrunkwiseService)

    BEGIN_COM_MAP(CTrunkwiseService)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ITrunkwiseService)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CTrunkwiseService)
    CONNECTION_POINT_ENTRY(IID_ITrunkwiseServiceEvents)
    END_CONNECTION_POINT_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    HRESULT FinalConstruct();
    void FinalRelease();

    // The most recently constructed instance, referenced; null when it is gone.
    static krx::com::com_ptr<CTrunkwiseService> instance();

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;

    // ITrunkwiseService
    HRESULT CreateChannel(TRUNKWISE_CHANNEL* pChannel) override;
    HRESULT DeleteChannel(LONG Id) override;
    HRESULT SetupChannel(LONG Id) override;
    HRESULT RevertChannel(LONG Id) override;
    HRESULT GetChannel(LONG Id, TRUNKWISE_CHANNEL* pChannel) override;
    HRESULT ModifyChannel(LONG Id, TRUNKWISE_CHANNEL* pChannel) override;
    HRESULT GetChannels(TRUNKWISE_CHANNEL_ARRAY* pChannels) override;

    // Service steps (CKrxServiceImpl).
    void on_bind(IBindCtx* bind_context);
    void on_connect() {}
    void on_start() {}
    void on_update() {}
    void on_stop() {}
    void on_disconnect() {}
    void on_unbind();
    void on_load();
    void on_backup(bool system, IStream* stream);
    void on_restore(bool system, IStream* stream);
    void on_save();
    void on_unload();
    void on_activate(SERVICE_DEACTIVATE_REASON) {}
    void on_deactivate(SERVICE_DEACTIVATE_REASON) {}
    void on_apply_redundant_update(ULONG cb, BYTE* pb);

    channel_table& table() noexcept { return m_table; }

    // Runs the queue of entry's worker (on a pool thread).
    void run_worker(const entry_ptr& entry);

private:
    // Queues target on entry's worker, creating and starting one when the entry has none (table lock held).
    void request(const entry_ptr& entry, bool target);
    // Switches entry to target (table lock held; released around the out-of-band manager and the wait).
    void switch_channel(table_lock& lock, const entry_ptr& entry, bool target);
    // Reverts the least important active channel that may give way; false when none did within the wait.
    bool preempt(table_lock& lock, const entry_ptr& requester);
    void complete(const entry_ptr& entry, bool target, int code, const std::u16string& failure);

    // Deferred: ChannelUpdated with entry's record as it is now; ChannelCreated likewise.
    void fire_updated(const channel_entry& entry);
    void fire_created(const channel_entry& entry);
    void fire_deleted(LONG id);
    // Writes a status record: code, text; with the calling client's SID when with_caller is set.
    void log_status(std::uint32_t code, const std::u16string& text, bool with_caller);
    void send_update(LONG id, bool active);

    krx::com::com_ptr<IOffchannelManager> offchannel();
    krx::com::com_ptr<ISubnetManager> subnets();

    channel_table m_table;
    std::mutex m_managers_lock;
    krx::com::com_ptr<IOffchannelManager> m_offchannel;
    krx::com::com_ptr<ISubnetManager> m_subnets;
};

} // namespace trunkwise
