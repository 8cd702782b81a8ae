// The server node: the server's object service by its machine name, with its redundancy state in two
// columns, the commands its state allows, and live status changes while anybody listens.
#include "commands.h"
#include "formats.h"
#include "nodes.h"
#include "properties.h"

#include "ryn_ui_resource_ids.h"

#include <panekit/templates.h>

#include <system/ryn.h>

#include <win/combaseapi.h>

#include <cstring>
#include <new>
#include <utility>

namespace ryn_ui {

// Maps a status to its display text by searching the table; a value without a row there reads
// "(invalid)".
const WCHAR* local_status_label(RYN_SERVER_STATUS status) {
    struct row {
        RYN_SERVER_STATUS status;
        const WCHAR* label;
    };
    static constexpr row labels[] = {
        {RYN_STATUS_DISCONNECTED, u"Disconnected"},
        {RYN_STATUS_CONTENTION, u"Contention"},
        {RYN_STATUS_STANDBY, u"Standby"},
        {RYN_STATUS_ACTIVE, u"Active"},
    };
    for (const row& r : labels)
        if (r.status == status)
            return r.label;
    return u"(invalid)";
}

namespace {

// A status record whose version text and peer array are task memory it owns.
struct held_status {
    // Zeroed from the start, so clear() on a record never filled frees only null pointers, which
    // CoTaskMemFree accepts.
    RYN_STATUS value{};

    held_status() = default;
    // A plain copy would have two records free the same blocks; copy_of() is the way to duplicate
    // one.
    held_status(const held_status&) = delete;
    held_status& operator=(const held_status&) = delete;
    // The source is left zeroed, so its destructor has nothing to free.
    held_status(held_status&& other) noexcept : value(std::exchange(other.value, RYN_STATUS{})) {}
    held_status& operator=(held_status&& other) noexcept {
        // Without this test a self-move would free the very blocks it is meant to keep.
        if (this != &other) {
            clear();
            value = std::exchange(other.value, RYN_STATUS{});
        }
        return *this;
    }
    ~held_status() { clear(); }

    void clear() noexcept {
        CoTaskMemFree(value.Version);
        CoTaskMemFree(value.Redundancy.Peers.Items);
        // Zeroing drops the freed pointers, so clear() may run again, as it does in the
        // destructor.
        value = RYN_STATUS{};
    }

    // A deep copy into new task memory; com::error(E_OUTOFMEMORY) when a block cannot be had. A null
    // version text stays null.
    static held_status copy_of(const RYN_STATUS& from) {
        // The copy owns each block as soon as it is stored, so when a later allocation raises, its
        // destructor frees the earlier ones.
        held_status copy;
        copy.value.Redundancy.Mode = from.Redundancy.Mode;
        copy.value.Redundancy.Local = from.Redundancy.Local;
        if (from.Version) {
            // Counts the terminator: "3.0" takes (3 + 1) * 2 = 8 bytes.
            std::size_t bytes = (std::char_traits<WCHAR>::length(from.Version) + 1) * sizeof(WCHAR);
            copy.value.Version = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
            if (!copy.value.Version)
                com::raise(E_OUTOFMEMORY, nullptr);
            std::memcpy(copy.value.Version, from.Version, bytes);
        }
        // A count that comes with a null array is treated as zero, and the copy's count is set
        // only along with its array.
        const ULONG count = from.Redundancy.Peers.Items ? from.Redundancy.Peers.Count : 0;
        if (count) {
            auto* items = static_cast<RYN_SERVER_STATUS*>(CoTaskMemAlloc(count * sizeof(RYN_SERVER_STATUS)));
            if (!items)
                com::raise(E_OUTOFMEMORY, nullptr);
            std::memcpy(items, from.Redundancy.Peers.Items, count * sizeof(RYN_SERVER_STATUS));
            copy.value.Redundancy.Peers.Items = items;
            copy.value.Redundancy.Peers.Count = count;
        }
        return copy;
    }
};

// The UI object of the server's node. Name, columns and menu are answered from the server object
// and from m_status, which refresh() fills by a call and status_changed() replaces by
// notification. The event sink exists only between the first listener's arrival and the last one's
// departure.
class CRynUI : public CComObjectRootEx<CComSingleThreadModel>,
               public CInstanceUI<CRynUI, IObjectService>,
               public IInformationImpl<CRynUI>,
               public IItemStatusImpl<CRynUI>,
               public IMenu2Impl<CRynUI>,
               public ICreateObjectPropertiesImpl<CRynUI, CRynProperties>,
               public ProxyIConnectionPointBase<CRynUI>,
               public IConnectionPointContainerImpl<CRynUI>,
               public CProxyItemStatusEvents<CRynUI>,
               public CProxyInformationEvents<CRynUI>,
               public refresh_timer<CRynUI, 1> {
public:
    BEGIN_COM_MAP(CRynUI)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CRynUI)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    END_CONNECTION_POINT_MAP()

    // The subscription to the server's events, held while the UI has listeners.
    class CObjectServiceEventSink : public CNotifySinkImpl<CRynUI, IObjectServiceEvents> {
    public:
        BEGIN_COM_MAP(CObjectServiceEventSink)
        COM_INTERFACE_ENTRY(IObjectServiceEvents)
        END_COM_MAP()

        HRESULT OnDataChanged(RYN_DATA*) override { return post(&CRynUI::data_changed); }
        // The record belongs to the caller and is good only during this call, so a deep copy
        // travels to the UI thread. A copy that fails leaves hr at S_OK: the notification is lost
        // but the server sees no error. Only E_UNEXPECTED from post() is passed back.
        HRESULT OnStatusChanged(RYN_STATUS* status) override {
            if (!attached())
                return E_UNEXPECTED;
            if (!status)
                return S_OK;
            HRESULT hr = S_OK;
            com::ignore_errors([&] {
                auto copy = std::make_shared<held_status>(held_status::copy_of(*status));
                hr = post(&CRynUI::status_changed, std::move(copy));
            });
            return hr == E_UNEXPECTED ? hr : S_OK;
        }
        // Accepted and dropped, since the node shows nothing about synchronisation failures.
        HRESULT OnRecvSyncFailed(ULONG, LPWSTR) override { return S_OK; }
        HRESULT OnSendSyncFailed(ULONG, LPWSTR) override { return S_OK; }
    };

    void FinalRelease() {
        // The subscription ends before the record that its notifications replace is cleared.
        drop_sink();
        m_status.clear();
    }

    // ---- Hooks ----
    void refresh() {
        // ReadStatus writes new pointers over the record, so the old blocks must be freed first or
        // they would leak.
        m_status.clear();
        com::check(object()->ReadStatus(&m_status.value));
    }
    bool is_live() { return false; }

    // Copies the machine name into the caller's buffer, cut to fit: "alpha" with length 4 becomes
    // "alp" and the terminator. A null name gives an empty text, and a length of 0 writes nothing.
    void query_name(bool, WCHAR* buffer, UINT length) {
        check(false);
        LPWSTR name = nullptr;
        com::check(object()->GetMachineName(&name));
        if (length > 0) {
            UINT n = 0;
            for (; name && n + 1 < length && name[n]; ++n)
                buffer[n] = name[n];
            buffer[n] = 0;
        }
        // The name is task memory that the callee allocated and the caller has to free.
        CoTaskMemFree(name);
    }
    void query_description(bool, WCHAR* buffer, UINT length) {
        load_string(IDS_SERVER_DESCRIPTION, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) {
        check(false);
        return load_icon(IDI_SERVER, cx, cy);
    }

    ULONG column_count() { return 2; }
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out) {
        out << (column == 0 ? u"Local Status" : u"Remote Status");
    }
    // The second column reads connected/total: peers in standby, disconnected and active give
    // "2/3". Every state but disconnected counts as connected, contention included.
    void column_text(ULONG column, io::text::output_stream<WCHAR>& out) {
        check(false);
        const RYN_REDUNDANCY_STATUS& r = m_status.value.Redundancy;
        if (column == 0) {
            out << local_status_label(r.Local);
            return;
        }
        const ULONG total = r.Peers.Items ? r.Peers.Count : 0;
        ULONG connected = 0;
        for (ULONG i = 0; i < total; ++i)
            if (r.Peers.Items[i] != RYN_STATUS_DISCONNECTED)
                ++connected;
        out << integer<ULONG>{connected} << u"/" << integer<ULONG>{total};
    }
    bool column_value(ULONG, LONG*) { return false; }

    // Offers Backup and Restore in every state, then only the redundancy commands that fit the
    // local state last known. A disconnected or unlisted state adds nothing after the separator.
    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        check(false);
        menu.add(u"Backup", command_backup);
        menu.add(u"Restore", command_restore);
        menu.add_separator();
        switch (m_status.value.Redundancy.Local) {
        case RYN_STATUS_ACTIVE:
            menu.add(u"Synchronize", command_synchronize);
            menu.add(u"Deactivate", command_deactivate);
            break;
        case RYN_STATUS_STANDBY:
            menu.add(u"Activate", command_activate);
            break;
        case RYN_STATUS_CONTENTION:
            menu.add(u"Clear Contention", command_clear_contention);
            break;
        default:
            break;
        }
    }
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        // Relies on command_backup being the lowest and command_synchronize the highest of the ids
        // the menu adds; a command added outside that range would be refused here.
        if (offset < command_backup || offset > command_synchronize)
            return E_UNEXPECTED;
        HWND owner = nullptr;
        // A context without an owner is allowed, and the command then runs with a null window.
        if (context->owner) {
            HRESULT hr = context->owner->GetWindow(&owner);
            if (FAILED(hr))
                return hr;
        }
        run_server_command(offset, object(), owner);
        return S_OK;
    }
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }

    void on_first_connection() {
        CComObject<CObjectServiceEventSink>* sink = nullptr;
        com::check(CComObject<CObjectServiceEventSink>::CreateInstance(&sink));
        // CreateInstance hands the object over with a count of zero; this reference is the one
        // that drop_sink() releases.
        sink->AddRef();
        // Stored before attach(), so drop_sink() can still find the sink if attaching fails.
        m_sink = sink;
        sink->attach(this);
    }
    void on_last_connection() { drop_sink(); }

    // ---- Work items, on the UI thread ----
    void status_changed(std::shared_ptr<held_status>& status) {
        // The new record is in place before the columns are announced, because a listener may ask
        // for their text at once. The move also frees the previous record's blocks. Both columns
        // are fired since both are drawn from this one record.
        m_status = std::move(*status);
        IUnknown* self = GetUnknown();
        fire_ColumnChanged(self, 0);
        fire_ColumnChanged(self, 1);
    }
    // Nothing the node shows comes from the server's data record, so there is nothing to update.
    void data_changed() {}

private:
    // Ends the subscription and may be called at any time, also without a sink. The member is
    // emptied first, so a nested or repeated call finds null and cannot release twice. detach()
    // comes before Release() because others may still hold references to the sink, and it must
    // stop reaching this object even if it lives on.
    void drop_sink() {
        if (CComObject<CObjectServiceEventSink>* sink = std::exchange(m_sink, nullptr)) {
            sink->detach();
            sink->Release();
        }
    }

    // The status last read or notified, all zero before that; it owns its blocks.
    held_status m_status;
    // Holds one counted reference while there are listeners, null otherwise.
    CComObject<CObjectServiceEventSink>* m_sink = nullptr;
};

} // namespace

HRESULT create_server_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CRynUI, IObjectService>::create(object, outer, inner);
}

} // namespace ryn_ui
