// The out-of-band manager's UI (its name, icon and one view) and the view: the channels not at rest,
// filled from the manager's enumeration, then following its channel-state events on the UI thread, with
// "Revert" and "Reset" on a row's menu.
#include "manager_view_window.h"
#include "uis.h"

#include "offchannel_resource_ids.h"

#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/win32/error.h>

#include <Offchannel/offchannel.h>
#include <krx/com/ptr.h>
#include <win/guid.h>
#include <win/objidl.h>
#include <win/winuser.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace offchannel_console {

namespace {

using krx::com::com_ptr;

constexpr CLSID CLSID_ManagerView = krx::guid("CAB1E0E2-D590-4D07-941B-DD4888FFD7F2");
constexpr const WCHAR* window_class = u"Offchannel.ManagerView";

constexpr UINT cmd_revert = 100;
constexpr UINT cmd_reset = 101;
constexpr LONG reset_flags = 0x80;

std::atomic<manager_view_window_maker> maker{nullptr};

// A state as an event brings it, with its own reference on the modulator.
struct held_state {
    OBS_CHANNEL_STATE value{};
    com_ptr<IKwsModulator> modulator;

    explicit held_state(const OBS_CHANNEL_STATE& state) : value(state), modulator(state.Modulator) {}
};

// A display name through the modulator's UI, asked every time. A modulator that cannot be named (no
// device UI in this console, or one that refuses) is "Unknown", as one never listed is: one nameless modem
// does not keep the view from showing the others.
std::u16string display_name(IKwsModulator* modulator) {
    try {
        com_ptr<ui::IInformation> information;
        com::check(QueryInstanceUI(modulator, ui::IID_IInformation, information.put_void()));
        if (!information)
            throw bad_pointer{};
        WCHAR name[260] = {};
        com::check(information->QueryName(0x80000000, name, 260));
        name[259] = 0;
        return std::u16string(name);
    } catch (const ::error&) {
        return u"Unknown";
    }
}

// A modulator's COM identity; null when it has none.
com_ptr<IUnknown> identity_of(IKwsModulator* modulator) {
    com_ptr<IUnknown> identity;
    if (modulator && FAILED(modulator->QueryInterface(IID_IUnknown, identity.put_void())))
        identity.reset();
    return identity;
}

std::uint32_t read_le32(const BYTE* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
void write_le32(BYTE* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

class CManagerView;

class COffchannelManagerEventSink : public CNotifySinkImpl<CManagerView, IOffchannelManagerEvents> {
public:
    BEGIN_COM_MAP(COffchannelManagerEventSink)
    COM_INTERFACE_ENTRY(IOffchannelManagerEvents)
    END_COM_MAP()

    HRESULT ChannelStateChanged(OBS_CHANNEL_STATE* state) override;

    // How many events came so far; each event's work item carries its own number.
    std::uint64_t received() const noexcept { return m_received.load(); }

private:
    std::atomic<std::uint64_t> m_received{0};
};

class CManagerView : public CComObjectRootEx<CComSingleThreadModel>,
                     public IViewImpl<CManagerView, ui::IView>,
                     public IPersistStreamImpl<CManagerView>,
                     public manager_view_events {
public:
    static constexpr int stored_widths = 7;

    BEGIN_COM_MAP(CManagerView)
    COM_INTERFACE_ENTRY(ui::IView)
    COM_INTERFACE_ENTRY2(ui::IWindow, ui::IView)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
    END_COM_MAP()

    void FinalRelease() { close_window(); }

    void set_manager(IOffchannelManager* manager) { m_manager = manager; }
    // The sink's connection source.
    IOffchannelManager* object() const { return m_manager.get(); }

    // ---- ui::IView ----
    HRESULT Destroy() override {
        close_window();
        return IViewImpl<CManagerView, ui::IView>::Destroy();
    }

    // The window: the list over the rows, filled, then the sink connected; any failure makes none.
    HWND create_window(HWND parent, const RECT& rect, DWORD) {
        const manager_view_window_maker make = installed_manager_view_window_maker();
        if (!make || !register_class() || !m_manager)
            return nullptr;
        HWND handle =
            CreateWindowExW(0, window_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (!handle)
            return nullptr;
        m_handle = handle;
        try {
            m_list = make(manager_view_request{handle, parent, rect, &m_rows, this});
            if (!m_list)
                throw not_expected{};
            for (int c = 0; c < manager_columns; ++c)
                if (m_widths[c] > 0)
                    m_list->set_column_width(c, m_widths[c]);
            fill();
            connect();
        } catch (...) {
            close_window();
            return nullptr;
        }
        return handle;
    }

    // ---- IPersistStream: seven 32-bit little-endian widths, the last two 0 ----
    const CLSID& class_id() const { return CLSID_ManagerView; }
    ULONGLONG size_max() const { return 4 * stored_widths; }
    void save_to(IStream* stream) {
        BYTE bytes[4];
        for (int c = 0; c < stored_widths; ++c) {
            write_le32(bytes, static_cast<std::uint32_t>(c < manager_columns ? width_of(c) : 0));
            write_exactly(stream, bytes, 4);
        }
    }
    // Each width read is applied at once, so a short stream keeps those before it.
    void load_from(IStream* stream) {
        BYTE bytes[4];
        for (int c = 0; c < stored_widths; ++c) {
            read_exactly(stream, bytes, 4);
            if (c >= manager_columns)
                continue;
            m_widths[c] = static_cast<int>(read_le32(bytes) & 0xFFFF);
            if (m_list)
                m_list->set_column_width(c, m_widths[c]);
        }
    }

    // ---- what the list tells ----
    void focus_changed(bool got_focus) override {
        if (ui::IViewSite* view_site = site())
            got_focus ? view_site->ViewGotFocus(static_cast<ui::IView*>(this))
                      : view_site->ViewLostFocus(static_cast<ui::IView*>(this));
    }

    // No menu outside the rows: its commands would carry no modulator.
    void context_menu(int row, POINT at) override {
        if (row < 0 || row >= m_rows.size())
            return;
        com_ptr<IKwsModulator> modulator = m_rows.row(row).modulator;
        HMENU menu = CreatePopupMenu();
        if (!menu)
            return;
        AppendMenuW(menu, MF_STRING, cmd_revert, u"Revert");
        AppendMenuW(menu, MF_STRING, cmd_reset, u"Reset");
        const auto chosen = static_cast<UINT>(TrackPopupMenu(
            menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, m_handle, nullptr));
        DestroyMenu(menu);
        if (chosen == cmd_revert || chosen == cmd_reset)
            switch_home(modulator.get(), chosen == cmd_reset ? reset_flags : 0);
    }

    // A state event on the UI thread. The manager posts each event as a work item of its own, so they
    // come in no order: a switch's start may come after its end. The event only tells that states
    // changed: they are read again from the manager, once for every event received before the read
    // began. An event whose channel the manager no longer lists, or one that comes when the read fails,
    // is applied as it came.
    void on_state(held_state& state, std::uint64_t number) {
        if (!m_list || !m_sink_object || number <= m_read_up_to)
            return;
        const std::uint64_t up_to = m_sink_object->received();
        std::vector<held_state> current;
        try {
            current = read_states();
        } catch (const ::error&) {
            m_rows.apply(state.value);
            return;
        }
        m_read_up_to = up_to;
        const com_ptr<IUnknown> changed = identity_of(state.value.Modulator);
        bool listed = false;
        for (const held_state& now : current) {
            m_rows.apply(now.value);
            listed = listed || (changed && identity_of(now.value.Modulator) == changed);
        }
        if (!listed)
            m_rows.apply(state.value);
    }

    const manager_rows& rows() const { return m_rows; }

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

    int width_of(int column) const { return m_list ? m_list->column_width(column) : m_widths[column]; }

    void fill() {
        m_rows.clear();
        for (const held_state& state : read_states())
            m_rows.add_filled(state.value, &display_name);
    }

    // Every channel's state from the manager's enumeration, in its order.
    std::vector<held_state> read_states() {
        std::vector<held_state> held;
        com_ptr<IEnumObsChannelState> states;
        com::check(m_manager->EnumChannelState(0, states.put()));
        if (!states)
            throw bad_pointer{};
        OBS_CHANNEL_STATE batch[64];
        for (;;) {
            ULONG fetched = 0;
            const HRESULT hr = states->Next(64, batch, &fetched);
            com::check(hr);
            if (fetched > 64)
                fetched = 0;
            // Every record's reference is taken over, so none is lost when one of them fails.
            for (ULONG i = 0; i < fetched; ++i) {
                held.emplace_back(batch[i]);
                if (batch[i].Modulator)
                    batch[i].Modulator->Release();
            }
            if (hr != S_OK)
                break;
        }
        return held;
    }

    void connect() {
        CComObject<COffchannelManagerEventSink>* sink = nullptr;
        com::check(CComObject<COffchannelManagerEventSink>::CreateInstance(&sink));
        m_sink = com_ptr<IUnknown>(sink->GetUnknown());
        m_sink_object = sink;
        sink->attach(this);
        if (sink->cookie() == 0)
            throw not_expected{};
    }

    void switch_home(IKwsModulator* modulator, LONG flags) {
        OBS_CHANNEL channel{};
        channel.Type = 0;
        channel.Flags = flags;
        channel.Modulator = modulator;
        OBS_CHANNEL_ARRAY request{1, &channel};
        if (HRESULT hr = m_manager->ExecuteSwitch(&request); FAILED(hr)) {
            try {
                com::check(hr);
            } catch (const ::error& e) {
                ui::show_error(m_handle, u"Revert Failed", e);
            }
        }
    }

    void close_window() noexcept {
        if (m_sink_object) {
            m_sink_object->detach();
            m_sink_object = nullptr;
        }
        m_sink.reset();
        if (m_list) {
            for (int c = 0; c < manager_columns; ++c)
                m_widths[c] = m_list->column_width(c);
            m_list.reset();
        }
        m_rows.set_listener(nullptr);
        if (HWND handle = std::exchange(m_handle, nullptr)) {
            if (m_window == handle)
                m_window = nullptr;
            DestroyWindow(handle);
        }
    }

    com_ptr<IOffchannelManager> m_manager;
    HWND m_handle = nullptr;
    std::unique_ptr<manager_view_window> m_list;
    com_ptr<IUnknown> m_sink;
    CComObject<COffchannelManagerEventSink>* m_sink_object = nullptr;
    manager_rows m_rows;
    std::uint64_t m_read_up_to = 0; // the events that the last read of the states covers
    int m_widths[manager_columns] = {};
};

HRESULT COffchannelManagerEventSink::ChannelStateChanged(OBS_CHANNEL_STATE* state) {
    if (!state)
        return E_POINTER;
    return post(&CManagerView::on_state, held_state(*state), ++m_received);
}

class CManagerUI : public CComObjectRootEx<CComSingleThreadModel>,
                   public CInstanceUI<CManagerUI, IOffchannelManager>,
                   public IInformationImpl<CManagerUI, ui::IInformation>,
                   public IViewableImpl<CManagerUI, ui::IViewable> {
public:
    BEGIN_COM_MAP(CManagerUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IViewable)
    END_COM_MAP()

    void query_name(bool, WCHAR* buffer, UINT length) { load_string(IDS_MANAGER_NAME, buffer, length); }
    void query_description(bool, WCHAR* buffer, UINT length) {
        load_string(IDS_MANAGER_DESCRIPTION, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_MANAGER, cx, cy); }

    HRESULT GetViewCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    ULONG view_count() { return 1; }
    HRESULT create_view(ULONG, REFIID riid, void** result) {
        CComObject<CManagerView>* view = nullptr;
        if (HRESULT hr = CComObject<CManagerView>::CreateInstance(&view); FAILED(hr))
            return hr;
        com_ptr<IUnknown> hold(view->GetUnknown());
        view->set_manager(object());
        return view->QueryInterface(riid, result);
    }
};

} // namespace

void set_manager_view_window_maker(manager_view_window_maker made) noexcept {
    maker.store(made);
}

manager_view_window_maker installed_manager_view_window_maker() noexcept {
    return maker.load();
}

HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CManagerUI, IOffchannelManager>::create(object, outer, inner);
}

} // namespace offchannel_console
