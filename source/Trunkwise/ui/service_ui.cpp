// The circuit manager service's UI (its name, icon and one view) and the view: the channel list, filled
// from GetChannels and changed only by the service's events, posted to the UI thread; its context menu's
// commands; the header clicks' sort keys and the layout stream.
#include "channel_dialog.h"
#include "channel_view_window.h"
#include "uis.h"

#include "trunkwise_resource_ids.h"

#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>

#include <Trunkwise/trunkwise.h>
#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objidl.h>
#include <win/winuser.h>

#include <atomic>
#include <string>
#include <utility>

namespace trunkwise_console {

namespace {

using krx::com::com_ptr;

constexpr CLSID CLSID_ChannelView = krx::guid("66E185F0-70DF-443B-829B-5F969EA80149");
constexpr const WCHAR* window_class = u"Trunkwise.ChannelView";

enum command : UINT {
    cmd_create = 1,
    cmd_refresh = 2,
    cmd_setup = 3,
    cmd_revert = 4,
    cmd_edit = 5,
    cmd_delete = 6
};

std::atomic<channel_view_window_maker> maker{nullptr};

// A channel as an event brings it, its name copied.
struct held_channel {
    TRUNKWISE_CHANNEL value{};
    std::u16string name;

    explicit held_channel(const TRUNKWISE_CHANNEL& channel)
        : value(channel), name(channel.Name ? channel.Name : u"") {
        value.Name = nullptr;
    }
    const TRUNKWISE_CHANNEL& record() {
        value.Name = name.data();
        return value;
    }
};

// A record whose Name the task allocator holds, freed with it.
struct owned_channel {
    TRUNKWISE_CHANNEL value{};
    owned_channel() = default;
    owned_channel(const owned_channel&) = delete;
    owned_channel& operator=(const owned_channel&) = delete;
    ~owned_channel() { CoTaskMemFree(value.Name); }
};

class CChannelView;

class CNotifySink : public CNotifySinkImpl<CChannelView, ITrunkwiseServiceEvents> {
public:
    BEGIN_COM_MAP(CNotifySink)
    COM_INTERFACE_ENTRY(ITrunkwiseServiceEvents)
    END_COM_MAP()

    HRESULT ChannelCreated(TRUNKWISE_CHANNEL* channel) override;
    HRESULT ChannelUpdated(TRUNKWISE_CHANNEL* channel) override;
    HRESULT ChannelDeleted(LONG id) override;
};

class CChannelView : public CComObjectRootEx<CComSingleThreadModel>,
                     public IViewImpl<CChannelView, ui::IView>,
                     public IPersistStreamImpl<CChannelView>,
                     public channel_view_events {
public:
    BEGIN_COM_MAP(CChannelView)
    COM_INTERFACE_ENTRY(ui::IView)
    COM_INTERFACE_ENTRY2(ui::IWindow, ui::IView)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
    END_COM_MAP()

    void FinalRelease() { close_window(); }

    void set_service(ITrunkwiseService* service) { m_service = service; }
    ITrunkwiseService* object() const { return m_service.get(); }

    // ---- ui::IView ----
    HRESULT Destroy() override {
        close_window();
        return IViewImpl<CChannelView, ui::IView>::Destroy();
    }

    // The list, filled (a failure shown, the view kept), then the sink connected whatever the fill did.
    HWND create_window(HWND parent, const RECT& rect, DWORD) {
        const channel_view_window_maker make = installed_channel_view_window_maker();
        if (!make || !register_class())
            return nullptr;
        HWND handle =
            CreateWindowExW(0, window_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (!handle)
            return nullptr;
        m_handle = handle;
        try {
            m_list = make(channel_view_request{handle, parent, rect, &m_rows, this});
            if (!m_list)
                throw not_expected{};
        } catch (...) {
            close_window();
            return nullptr;
        }
        try {
            fill();
        } catch (const ::error& e) {
            ui::show_error(m_handle, u"Failed to read from server", e);
        }
        com::ignore_errors([&] { connect(); });
        return handle;
    }

    // ---- IPersistStream: the layout ----
    const CLSID& class_id() const { return CLSID_ChannelView; }
    ULONGLONG size_max() const { return layout_size_max; }
    void save_to(IStream* stream) { m_rows.save(stream); }
    void load_from(IStream* stream) { m_rows.load(stream); }

    // ---- what the list tells ----
    void focus_changed(bool got_focus) override {
        if (ui::IViewSite* view_site = site())
            got_focus ? view_site->ViewGotFocus(static_cast<ui::IView*>(this))
                      : view_site->ViewLostFocus(static_cast<ui::IView*>(this));
    }

    void column_clicked(int column) override { m_rows.column_clicked(column); }

    void context_menu(int row, POINT at) override {
        const bool on_row = row >= 0 && row < m_rows.size();
        const LONG id = on_row ? m_rows.row(row).id : 0;
        HMENU menu = CreatePopupMenu();
        if (!menu)
            return;
        if (!on_row) {
            AppendMenuW(menu, MF_STRING, cmd_create, u"Create Channel");
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, cmd_refresh, u"Refresh");
        } else {
            AppendMenuW(menu, MF_STRING, cmd_setup, u"Setup");
            AppendMenuW(menu, MF_STRING, cmd_revert, u"Revert");
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, cmd_edit, u"Edit");
            AppendMenuW(menu, MF_STRING, cmd_delete, u"Delete");
        }
        const auto chosen = static_cast<UINT>(TrackPopupMenu(
            menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, m_handle, nullptr));
        DestroyMenu(menu);
        try {
            run(chosen, id);
        } catch (const ::error& e) {
            ui::show_error(m_handle, u"Context Menu Failed", e);
        }
    }

    // ---- the events on the UI thread ----
    // The service posts each event as a work item of its own, so they come in no order: a set-up's
    // Busy may come after its Active. A created or updated channel is read again and shown as the service
    // has it now; a created one the service no longer has is not listed (its deletion came or comes); an
    // update that cannot be read is shown as it came.
    void on_created(held_channel& channel) {
        if (m_list)
            show_current(channel, true);
    }
    void on_updated(held_channel& channel) {
        if (m_list)
            show_current(channel, false);
    }
    void on_deleted(LONG id) {
        if (m_list)
            m_rows.deleted(id);
    }

private:
    static bool register_class() {
        static const bool registered = [] {
            WNDCLASSW c{};
            c.lpfnWndProc = &DefWindowProcW;
            c.lpszClassName = window_class;
            return RegisterClassW(&c) != 0;
        }();
        return registered;
    }

    ITrunkwiseService& service() const {
        if (!m_service)
            throw bad_pointer{};
        return *m_service;
    }

    void show_current(held_channel& channel, bool created) {
        owned_channel now;
        if (FAILED(service().GetChannel(channel.value.Id, &now.value))) {
            if (!created)
                m_rows.updated(channel.record());
            return;
        }
        now.value.Id = channel.value.Id;
        if (m_rows.find(now.value.Id) < 0)
            m_rows.created(now.value);
        else
            m_rows.updated(now.value);
    }

    void fill() {
        TRUNKWISE_CHANNEL_ARRAY channels{};
        com::check(service().GetChannels(&channels));
        struct freed {
            TRUNKWISE_CHANNEL_ARRAY& a;
            ~freed() {
                for (UINT i = 0; a.Items && i < a.Count; ++i)
                    CoTaskMemFree(a.Items[i].Name);
                CoTaskMemFree(a.Items);
            }
        } free_them{channels};
        m_rows.fill(channels);
    }

    void connect() {
        CComObject<CNotifySink>* sink = nullptr;
        com::check(CComObject<CNotifySink>::CreateInstance(&sink));
        m_sink = com_ptr<IUnknown>(sink->GetUnknown());
        m_sink_object = sink;
        sink->attach(this);
    }

    // A failure shows under the command's caption; no command changes the rows itself.
    void run(UINT chosen, LONG id) {
        const WCHAR* caption = u"Context Menu Failed";
        try {
            switch (chosen) {
            case cmd_create: {
                caption = u"Create Channel Failed";
                owned_channel channel;
                if (edit_channel(m_handle, channel.value))
                    com::check(service().CreateChannel(&channel.value));
                break;
            }
            case cmd_refresh:
                m_rows.clear();
                fill();
                m_rows.sort();
                break;
            case cmd_setup:
                caption = u"Setup Channel Failed";
                com::check(service().SetupChannel(id));
                break;
            case cmd_revert:
                caption = u"Revert Channel Failed";
                if (ask(u"You are about to revert a channel.\nAre you sure?"))
                    com::check(service().RevertChannel(id));
                break;
            case cmd_edit: {
                caption = u"Edit Channel Failed";
                owned_channel channel;
                com::check(service().GetChannel(id, &channel.value));
                if (edit_channel(m_handle, channel.value))
                    com::check(service().ModifyChannel(id, &channel.value));
                break;
            }
            case cmd_delete:
                caption = u"Delete Channel Failed";
                if (ask(u"You are about to delete a channel, this change cannot be undone.\nAre you sure?"))
                    com::check(service().DeleteChannel(id));
                break;
            default:
                break;
            }
        } catch (const ::error& e) {
            ui::show_error(m_handle, caption, e);
        }
    }

    bool ask(const WCHAR* question) {
        return MessageBoxW(m_handle, question, u"Confirmation", MB_YESNO | MB_ICONQUESTION) == IDYES;
    }

    void close_window() noexcept {
        if (m_sink_object) {
            m_sink_object->detach();
            m_sink_object = nullptr;
        }
        m_sink.reset();
        m_list.reset();
        m_rows.set_listener(nullptr);
        if (HWND handle = std::exchange(m_handle, nullptr)) {
            if (m_window == handle)
                m_window = nullptr;
            DestroyWindow(handle);
        }
    }

    com_ptr<ITrunkwiseService> m_service;
    HWND m_handle = nullptr;
    std::unique_ptr<channel_view_window> m_list;
    com_ptr<IUnknown> m_sink;
    CComObject<CNotifySink>* m_sink_object = nullptr;
    channel_rows m_rows;
};

HRESULT CNotifySink::ChannelCreated(TRUNKWISE_CHANNEL* channel) {
    if (!channel)
        return E_POINTER;
    return post(&CChannelView::on_created, held_channel(*channel));
}
HRESULT CNotifySink::ChannelUpdated(TRUNKWISE_CHANNEL* channel) {
    if (!channel)
        return E_POINTER;
    return post(&CChannelView::on_updated, held_channel(*channel));
}
HRESULT CNotifySink::ChannelDeleted(LONG id) {
    return post(&CChannelView::on_deleted, id);
}

class CServiceUI : public CComObjectRootEx<CComSingleThreadModel>,
                   public IInformationImpl<CServiceUI, ui::IInformation>,
                   public IViewableImpl<CServiceUI, ui::IViewable>,
                   public IMenu2Impl<CServiceUI, ui::IMenu2>,
                   public CInstanceUI<CServiceUI, ITrunkwiseService> {
public:
    BEGIN_COM_MAP(CServiceUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    // The same name whatever the alternative bit; no description or programmatic name.
    void query_name(bool, WCHAR* buffer, UINT length) { load_string(IDS_SERVICE_NAME, buffer, length); }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_SERVICE, cx, cy); }

    ULONG view_count() { return 1; }
    HRESULT create_view(ULONG, REFIID riid, void** result) {
        CComObject<CChannelView>* view = nullptr;
        if (HRESULT hr = CComObject<CChannelView>::CreateInstance(&view); FAILED(hr))
            return hr;
        com_ptr<IUnknown> hold(view->GetUnknown());
        view->set_service(object());
        return view->QueryInterface(riid, result);
    }
};

} // namespace

void set_channel_view_window_maker(channel_view_window_maker made) noexcept {
    maker.store(made);
}

channel_view_window_maker installed_channel_view_window_maker() noexcept {
    return maker.load();
}

HRESULT create_service_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CServiceUI, ITrunkwiseService>::create(object, outer, inner);
}

} // namespace trunkwise_console
