/*
 * Runs the hidden window that ties the tray icon, the alarm sound, the timers and the server
 * connection together. COM and timer callbacks do no work of their own: they queue a record or
 * post a message, so the state in impl changes on the window's thread. Server events come through
 * event_queue, alarm counts and tray clicks as WM_USER, menu choices as WM_COMMAND. WM_CREATE
 * attaches the sinks and timers to the window and WM_DESTROY detaches them. Connecting binds the
 * server and reads its records before the sinks are advised; disconnecting unadvises them before
 * the server is released.
 */
#include <linkboss/main_window.h>

#include <linkboss/dialogs.h>

#include <Network/network_shared.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <krx/com/ptr.h>
#include <krx/platform/this_module.h>
#include <krx/timer.h>
#include <subnet/subnet_naming.h>
#include <system/object_service.h>
#include <tarnview/console_shared.h>
#include <tarnview/tarnview.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/servprov.h>

#include <deque>
#include <mutex>
#include <optional>
#include <variant>

namespace linkboss {

using krx::com::com_ptr;

namespace window_detail {

constexpr const WCHAR* class_name = u"LinkbossWindow";
// Kept apart from WM_USER, which carries the tray and alarm messages.
constexpr UINT server_event = WM_APP + 1; // the object-service sink queued an event
constexpr std::size_t name_limit = 259;
constexpr const WCHAR* handler_caption = u"Tarnwick Connection Manager";

// The text of an error in a message box owned by the window.
void show_error_message(HWND owner, const ::error& e, const WCHAR* caption) {
    WCHAR text[1024];
    e.describe(text, std::size(text));
    MessageBoxW(owner, text, caption, MB_OK | MB_ICONERROR);
}

std::vector<server_status> peers_of(const RYN_STATUS& status) {
    const RYN_SERVER_STATUS_ARRAY& peers = status.Redundancy.Peers;
    // A null array gives an empty vector whatever Count says.
    if (!peers.Items)
        return {};
    return std::vector<server_status>(peers.Items, peers.Items + peers.Count);
}

std::vector<std::uint32_t> addresses_of(const RYN_DATA& data) {
    const ADDRESS_ARRAY& a = data.Redundancy.Addresses;
    if (!a.Items)
        return {};
    return std::vector<std::uint32_t>(a.Items, a.Items + a.Count);
}

// Only for records this side asked for with ReadStatus or ReadData; those passed to the event
// sinks stay the caller's. CoTaskMemFree takes null, so a record that was never filled can go
// through here, and the reset at the end keeps freed pointers from being used again.
void free_record(RYN_STATUS& status) {
    CoTaskMemFree(status.Version);
    CoTaskMemFree(status.Redundancy.Peers.Items);
    status = RYN_STATUS{};
}

void free_record(RYN_DATA& data) {
    // The strings go first, because their pointers lie in the array freed next.
    for (ULONG i = 0; data.SnmpTrap.Items && i < data.SnmpTrap.Count; ++i)
        CoTaskMemFree(data.SnmpTrap.Items[i].Community);
    CoTaskMemFree(data.SnmpTrap.Items);
    CoTaskMemFree(data.Redundancy.Addresses.Items);
    data = RYN_DATA{};
}

// The server's records as the window holds them: deep copies of what it reads.
HRESULT read_status(IObjectService* server, redundancy& held) {
    RYN_STATUS status{};
    const HRESULT hr = server->ReadStatus(&status);
    // held changes only on success, and only in local and peers; read_data fills the addresses of
    // the same struct. The record is freed either way, which the zeroed start makes possible after
    // a failure.
    if (SUCCEEDED(hr)) {
        held.local = status.Redundancy.Local;
        held.peers = peers_of(status);
    }
    free_record(status);
    return hr;
}

HRESULT read_data(IObjectService* server, redundancy& held) {
    RYN_DATA data{};
    const HRESULT hr = server->ReadData(&data);
    if (SUCCEEDED(hr))
        held.addresses = addresses_of(data);
    free_record(data);
    return hr;
}

// What the object-service sink hands to the window.
struct data_changed {
    std::vector<std::uint32_t> addresses;
};
struct status_changed {
    server_status local;
    std::vector<server_status> peers;
};
struct sync_failed {
    // True: receiving from address failed. False: sending to address failed.
    bool receive;
    std::uint32_t address;
    std::u16string error;
};
using server_event_record = std::variant<data_changed, status_changed, sync_failed>;

// Events reach the window on its own thread: the sinks queue them and post a message, whatever thread the
// server's calls come on.
struct event_queue {
    // Guards both window and events, which are used from the sinks' threads and the window's
    // thread.
    std::mutex mutex;
    HWND window = nullptr; // null: no window attached
    std::deque<server_event_record> events;

    // Checks and posts under one lock, so once shut_down has cleared window no event can be posted
    // to it any more. Without a window the event is refused with E_UNEXPECTED and not queued.
    HRESULT push(server_event_record event) {
        std::lock_guard lock(mutex);
        if (!window)
            return E_UNEXPECTED;
        events.push_back(std::move(event));
        PostMessageW(window, server_event, 0, 0);
        return S_OK;
    }
    // Takes one event at a time, so the lock is free again while the window handles it and the
    // sinks can go on queueing. The empty result ends the window's loop.
    std::optional<server_event_record> pop() {
        std::lock_guard lock(mutex);
        if (events.empty())
            return std::nullopt;
        server_event_record event = std::move(events.front());
        events.pop_front();
        return event;
    }
};

class object_service_sink : public CComObjectRootEx<CComMultiThreadModel>, public IObjectServiceEvents {
public:
    BEGIN_COM_MAP(object_service_sink)
    COM_INTERFACE_ENTRY(IObjectServiceEvents)
    END_COM_MAP()

    std::shared_ptr<event_queue> queue = std::make_shared<event_queue>();
    // 0 means not advised.
    DWORD cookie = 0;

    HRESULT OnDataChanged(RYN_DATA* data) override {
        if (!data)
            return S_FALSE;
        // The vectors are copied out during the call, since the server's record need not outlive
        // it. With no window attached the event is dropped and the server still gets S_OK.
        queue->push(data_changed{addresses_of(*data)});
        return S_OK;
    }
    HRESULT OnStatusChanged(RYN_STATUS* status) override {
        if (!status)
            return S_FALSE;
        queue->push(status_changed{status->Redundancy.Local, peers_of(*status)});
        return S_OK;
    }
    HRESULT OnRecvSyncFailed(ULONG source, LPWSTR error) override { return failed(true, source, error); }
    HRESULT OnSendSyncFailed(ULONG destination, LPWSTR error) override {
        return failed(false, destination, error);
    }

    // A failed advise is not reported: cookie stays 0, the connection stands without events, and
    // unadvise later has nothing to undo.
    void advise(IObjectService* server) {
        DWORD advised = 0;
        if (SUCCEEDED(AtlAdvise(server, static_cast<IObjectServiceEvents*>(this), IID_IObjectServiceEvents,
                                &advised)))
            cookie = advised;
    }
    // May be called with a null server or without an earlier advise; it then just clears the
    // cookie.
    void unadvise(IObjectService* server) {
        if (cookie != 0 && server)
            AtlUnadvise(server, IID_IObjectServiceEvents, cookie);
        cookie = 0;
    }

private:
    HRESULT failed(bool receive, ULONG address, LPWSTR error) {
        return queue->push(sync_failed{receive, address, error ? std::u16string(error) : std::u16string()});
    }
};

class alarm_status_sink : public CComObjectRootEx<CComMultiThreadModel>, public IAlarmStatusEvents {
public:
    BEGIN_COM_MAP(alarm_status_sink)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    END_COM_MAP()

    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        std::lock_guard lock(m_mutex);
        // Posted, not handled here, because the call may come on another thread. The lock keeps
        // set_window from detaching the window between the test and the post.
        if (m_window)
            PostMessageW(m_window, WM_USER, alarm_update, count);
        return S_OK;
    }

    void set_window(HWND window) {
        std::lock_guard lock(m_mutex);
        m_window = window;
    }
    bool attached() const { return static_cast<bool>(m_status); }

    // Reaches the alarm status through the server's service provider and advises this sink on it.
    // The members are set only after the last step that can fail, so a false result leaves the
    // sink as it was and the caller can try again later.
    bool attach(IObjectService* server) {
        com_ptr<IServiceProvider> provider;
        if (FAILED(server->QueryInterface(IID_IServiceProvider, provider.put_void())) || !provider)
            return false;
        com_ptr<IAlarmStatus> status;
        if (FAILED(provider->QueryService(CLSID_SubnetManager, IID_IAlarmStatus, status.put_void())) ||
            !status)
            return false;
        DWORD cookie = 0;
        if (FAILED(AtlAdvise(status.get(), static_cast<IAlarmStatusEvents*>(this), IID_IAlarmStatusEvents,
                             &cookie)))
            return false;
        m_status = std::move(status);
        m_cookie = cookie;
        // The present count is asked for after advising, so a change between the two steps is not
        // lost. It takes the same posted path as later changes; if the query fails, the count is
        // taken as 0.
        LONG count = 0;
        m_status->GetAlarmCount(&count);
        AlarmCountChanged(nullptr, count);
        return true;
    }
    // Does nothing when not attached, so callers need not ask first.
    void detach() {
        if (!m_status)
            return;
        AtlUnadvise(m_status.get(), IID_IAlarmStatusEvents, m_cookie);
        m_status.reset();
        m_cookie = 0;
    }

private:
    // Guards m_window alone; m_status and m_cookie are left to the thread that attaches and
    // detaches.
    std::mutex m_mutex;
    HWND m_window = nullptr;
    com_ptr<IAlarmStatus> m_status;
    DWORD m_cookie = 0;
};

// The window's timers: each firing is posted to the window as WM_TIMER with the timer's id.
class timer_poster final : public IKrxTimerCallback {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IKrxTimerCallback))
            return E_NOINTERFACE;
        *object = static_cast<IKrxTimerCallback*>(this);
        // Returned without AddRef, as the fixed counts below make counting meaningless: the object
        // is a member of impl and lives as long as it does.
        return S_OK;
    }
    // Owned by the window, which clears its timers before it goes.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Posting moves the work to the window's thread, whatever thread the timer calls on.
    HRESULT OnTimer(ULONG id) override {
        PostMessageW(window, WM_TIMER, id, 0);
        return S_OK;
    }
    HWND window = nullptr;
};

} // namespace window_detail

using namespace window_detail;

// The window's state and its message handling. The object must stay at one address while the
// window exists, because the window holds a plain pointer to it.
struct main_window::impl {
    impl(tray_host& t, alarm_sound& s, std::u16string path)
        : tray(t), sound(s), install_path(std::move(path)) {
        CComObject<object_service_sink>* made = nullptr;
        CComObject<object_service_sink>::CreateInstance(&made);
        server_sink = made;
        CComObject<alarm_status_sink>* alarms = nullptr;
        CComObject<alarm_status_sink>::CreateInstance(&alarms);
        alarm_sink = alarms;
    }

    tray_host& tray;
    alarm_sound& sound;
    std::u16string install_path;
    // Set in WM_CREATE and null again after WM_DESTROY, which tells the destructor whether there
    // is still a window to destroy.
    HWND window = nullptr;
    // Display name of the server last tried; it stays after a failed connect and after a
    // disconnect.
    std::u16string name;
    alarm_state alarm;
    // Non-null exactly while connected; the menu, the tip and the event handlers go by it.
    com_ptr<IObjectService> server;
    // The redundancy state last seen, against which the next status event is compared.
    redundancy held;
    alarm_settings settings;
    com_ptr<CComObject<object_service_sink>> server_sink;
    com_ptr<CComObject<alarm_status_sink>> alarm_sink;
    timer_poster timers;
    // When set, replaces the moniker binding in connect.
    main_window::binder bind;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // WM_NCCREATE brings the impl pointer given to CreateWindowExW. Messages that come before
        // it find no pointer and get the default handling.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        return self->handle(window, message, wParam, lParam);
    }

    LRESULT handle(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_CREATE:
            window = w;
            start_up();
            return 0;
        case WM_DESTROY:
            shut_down();
            return 0;
        case WM_CLOSE:
            DestroyWindow(w);
            return 0;
        case WM_TIMER:
            if (wParam == sound_timer)
                play();
            else if (wParam == attach_timer)
                retry_attach();
            return 0;
        case WM_USER:
            guarded(handler_caption, [&] { user_message(wParam, lParam); });
            return 0;
        case WM_COMMAND:
            run_command(LOWORD(wParam));
            return 0;
        case server_event:
            // Drains the whole queue, so one message may serve several events and the messages
            // posted for the others then find it empty.
            while (auto event = server_sink->queue->pop())
                std::visit([&](auto& e) { on_event(e); }, *event);
            return 0;
        default:
            return DefWindowProcW(w, message, wParam, lParam);
        }
    }

    // Shows an ::error under the given caption and ends it here, so that it does not leave through
    // the window procedure. Other exception types pass through.
    template <class F>
    void guarded(const WCHAR* caption, F&& f) {
        try {
            f();
        } catch (const ::error& e) {
            show_error_message(window, e, caption);
        }
    }

    void start_up() {
        tray.add(u"Tarnwick Management System\nDisconnected");
        // A made-up double click opens the console at start, and with it the connect dialog. It is
        // posted so that this happens after WM_CREATE has returned and the rest of the start-up is
        // done.
        PostMessageW(window, WM_USER, tray_notify, mouse_double_click);
        timers.window = window;
        {
            // Events are accepted from here on; before this, push refuses them.
            std::lock_guard lock(server_sink->queue->mutex);
            server_sink->queue->window = window;
        }
        alarm_sink->set_window(window);
        settings = load_alarm_settings(install_path);
        krx::timer::start();
    }

    // Cuts off the sources of messages first, the timers and then the two sinks, before the icon
    // goes and the loop is told to quit. The server stays advised here: the Exit command has
    // disconnected earlier, otherwise the destructor does it.
    void shut_down() {
        krx::timer::clear(sound_timer, &timers);
        krx::timer::clear(attach_timer, &timers);
        {
            std::lock_guard lock(server_sink->queue->mutex);
            server_sink->queue->window = nullptr;
        }
        alarm_sink->set_window(nullptr);
        tray.remove();
        window = nullptr;
        tray.quit();
    }

    // wParam says what lParam holds, an alarm count or a mouse message. Pairs not listed are
    // ignored.
    void user_message(WPARAM wParam, LPARAM lParam) {
        if (wParam == alarm_update)
            update_alarm(static_cast<LONG>(lParam));
        else if (wParam == tray_notify && lParam == mouse_double_click)
            open_console();
        else if (wParam == tray_notify && lParam == mouse_right_down)
            show_menu();
    }

    void run_command(WORD id) {
        switch (id) {
        case command_acknowledge:
            guarded(u"Acknowledge Failed", [&] { acknowledge(); });
            break;
        case command_connect:
            // Connect while connected is ignored, which keeps a live server and its advised sinks
            // from being overwritten.
            if (!server)
                guarded(u"Connect Failed", [&] { connect(); });
            break;
        case command_disconnect:
            if (server)
                guarded(u"Disonnect Failed", [&] { disconnect(); });
            break;
        case command_properties:
            properties();
            break;
        case command_exit:
            // Disconnects while the window and the tray icon still exist, as this updates the tip;
            // the posted WM_CLOSE then leads through DestroyWindow to shut_down.
            disconnect();
            PostMessageW(window, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
    }

    // To be called after each change of server, name or held that the tip should show.
    void update_tip() { tray.set_tip(tooltip(static_cast<bool>(server), name, held)); }

    // Cancelling the dialog changes nothing. A failing step leaves through com::check, so server
    // stays null and held keeps its old value.
    void connect() {
        std::u16string chosen;
        if (run_connect_dialog(window, chosen) != IDOK)
            return;
        // Set before binding because bind_moniker parses this member; it is cut to 259 characters.
        name = display_name(chosen).substr(0, name_limit);
        com_ptr<IObjectService> bound;
        if (bind)
            com::check(bind(name, bound.put()));
        else
            bound = bind_moniker();
        // The server is kept only once both records are read.
        redundancy read;
        com::check(read_data(bound.get(), read));
        com::check(read_status(bound.get(), read));
        held = std::move(read);
        server = std::move(bound);
        update_tip();
        // The alarm state starts anew before attach posts this server's first count.
        alarm.reset();
        server_sink->advise(server.get());
        // The alarm status may not be available yet. The connection is kept and retry_attach tries
        // again after a second.
        if (!alarm_sink->attach(server.get()))
            krx::timer::create(attach_timer, &timers, 1000, false);
    }

    // Parses name into a moniker and binds it to the server object, with a fresh bind context for
    // each of the two steps. The null argument of BindToObject says that no moniker stands to the
    // left of this one.
    com_ptr<IObjectService> bind_moniker() const {
        com_ptr<IBindCtx> parse_context;
        com::check(CreateBindCtx(0, parse_context.put()));
        com_ptr<IMoniker> moniker;
        ULONG eaten = 0;
        com::check(MkParseDisplayName(parse_context.get(), name.c_str(), &eaten, moniker.put()));
        com_ptr<IBindCtx> bind_context;
        com::check(CreateBindCtx(0, bind_context.put()));
        com_ptr<IObjectService> bound;
        com::check(moniker->BindToObject(bind_context.get(), nullptr, IID_IObjectService, bound.put_void()));
        return bound;
    }

    void retry_attach() {
        // A WM_TIMER posted before the timer was cleared can still arrive after a disconnect.
        if (!server)
            return;
        if (alarm_sink->attach(server.get()))
            krx::timer::clear(attach_timer, &timers);
        else
            krx::timer::create(attach_timer, &timers, 1000, false);
    }

    // Works without a server too, which the Exit command relies on. The timer is cleared first so
    // that no new attach is started, and the sinks are unadvised while the server is still held. A
    // ringing alarm is silenced, since no further count will come to end it.
    void disconnect() {
        krx::timer::clear(attach_timer, &timers);
        server_sink->unadvise(server.get());
        alarm_sink->detach();
        if (alarm.ringing())
            acknowledge();
        server.reset();
        update_tip();
    }

    // Ends the ringing state, the repeats and the sound now playing; clearing the timer alone
    // would let the current sound run on.
    void acknowledge() {
        alarm.acknowledge();
        krx::timer::clear(sound_timer, &timers);
        sound.stop();
    }

    void play() { sound.play(settings.wave_file); }

    // Sets up only the repeats; update_alarm plays the first sound itself. With a timer of 5000
    // the sound comes at once and then every five seconds.
    void start_sound() {
        // A period of 0 from the store repeats nothing: the sound plays once.
        if (settings.timer > 0)
            krx::timer::create(sound_timer, &timers, settings.timer, true);
        else
            krx::timer::clear(sound_timer, &timers);
    }

    void update_alarm(LONG count) {
        // The alarm state decides from the count and the enable flag whether the sound has to
        // start; otherwise a running one is left alone.
        if (!alarm.update(count, settings.enable != 0))
            return;
        start_sound();
        play();
    }

    void properties() {
        // The dialog works on a copy, so cancelling leaves the running settings untouched.
        alarm_settings edited = settings;
        if (run_properties_dialog(window, edited) != IDOK)
            return;
        settings = edited;
        // A ringing alarm follows the new settings at once: still enabled, its repeats take the
        // new period; disabled, it is silenced as if acknowledged.
        if (alarm.ringing()) {
            if (settings.enable)
                start_sound();
            else
                acknowledge();
        }
        store_alarm_settings(settings);
    }

    // Connects first when needed. The second test catches a cancelled dialog, which is no error;
    // real failures are thrown on to the guarded call in handle.
    void open_console() {
        if (!server)
            connect();
        if (!server)
            return;
        com_ptr<IUnknown> made;
        com::check(CoCreateInstance(CLSID_Frame, nullptr, CLSCTX_ALL, IID_IUnknown, made.put_void()));
        // Brings the object into the running state before its IFrame interface is asked for.
        com::check(OleRun(made.get()));
        com_ptr<IFrame> frame;
        com::check(made->QueryInterface(IID_IFrame, frame.put_void()));
        com::check(frame->Open(server.get()));
        com::check(frame->ShowTree(TRUE));
        com::check(frame->Show(TRUE));
    }

    // Built anew each time, so the items match the connection and alarm state of the moment. An
    // item id of 0 stands for a separator.
    void show_menu() {
        HMENU menu = CreatePopupMenu();
        if (!menu)
            return;
        for (const menu_item& item : tray_menu(static_cast<bool>(server), alarm.ringing()))
            AppendMenuW(menu, item.id == 0 ? MF_SEPARATOR : MF_STRING, static_cast<UINT_PTR>(item.id),
                        item.id == 0 ? nullptr : item.text.c_str());
        const POINT at = tray.cursor();
        // Without TPM_RETURNCMD the choice comes back as WM_COMMAND and ends in run_command. The
        // call returns once the menu has closed, so it can be destroyed right after.
        TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, window, nullptr);
        DestroyMenu(menu);
    }

    void on_event(data_changed& e) {
        // The event may have been queued before a disconnect; it is then dropped.
        if (!server)
            return;
        held.addresses = std::move(e.addresses);
        // The event brings only addresses, so the status is read afresh to go with them. If that
        // fails, the old status stays.
        read_status(server.get(), held);
    }

    void on_event(status_changed& e) {
        if (!server)
            return;
        // A different count means the held addresses no longer go with the peers: with three peers
        // and two addresses, for example, the addresses are read again before the comparison.
        if (e.peers.size() != held.addresses.size())
            read_data(server.get(), held);
        // The copy carries the addresses over. held must stay unchanged until the lines are made,
        // as they come from the difference between the two; no difference, no balloon.
        redundancy now = held;
        now.local = e.local;
        now.peers = std::move(e.peers);
        const std::vector<std::u16string> lines = status_change_lines(held, now);
        if (!lines.empty())
            tray.show_balloon(status_change_title, balloon_text(lines), 1, balloon_milliseconds);
        held = std::move(now);
        update_tip();
    }

    // Needs no server, so a failure queued before a disconnect is still shown.
    void on_event(sync_failed& e) {
        tray.show_balloon(sync_failure_title,
                          balloon_text({sync_failure_line(e.receive, e.address, e.error)}), 3,
                          balloon_milliseconds);
    }
};

main_window::main_window(tray_host& tray, alarm_sound& sound, std::u16string install_path)
    : m(std::make_unique<impl>(tray, sound, std::move(install_path))) {}

main_window::~main_window() {
    // Destroying the window runs shut_down while impl is still whole. DestroyWindow works only on
    // the thread that created the window, so the object must be destroyed there too.
    if (m->window)
        DestroyWindow(m->window);
    // Both calls do nothing if a disconnect came first.
    m->server_sink->unadvise(m->server.get());
    m->alarm_sink->detach();
}

// A class left registered by an earlier window is used again. HWND_MESSAGE makes a message-only
// window, never visible and not reached by broadcasts. WM_CREATE is handled inside
// CreateWindowExW, so start_up is complete when this returns true.
bool main_window::create() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &impl::procedure;
    window_class.hInstance = krx::platform::this_module();
    window_class.lpszClassName = class_name;
    if (!RegisterClassW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    return CreateWindowExW(0, class_name, u"", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           krx::platform::this_module(), m.get()) != nullptr;
}

// Takes effect at the next connect; a connection already made is not touched.
void main_window::set_binder(binder bind) {
    m->bind = std::move(bind);
}

HWND main_window::handle() const {
    return m->window;
}
bool main_window::connected() const {
    return static_cast<bool>(m->server);
}
bool main_window::ringing() const {
    return m->alarm.ringing();
}
bool main_window::alarm_attached() const {
    return m->alarm_sink->attached();
}
const std::u16string& main_window::server_name() const {
    return m->name;
}
// Keeps the last known values after a disconnect; connected() tells whether they are current.
const redundancy& main_window::held() const {
    return m->held;
}
const alarm_settings& main_window::settings() const {
    return m->settings;
}

} // namespace linkboss
