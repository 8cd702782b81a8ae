/*
 * Shows one server's event log as a list with commands, filters and a running total. bind gets a
 * view from the log service and builds the row cache, which create_window needs, so it comes
 * first. create_window makes a message-only window, has the installed maker build the list and
 * subscribes to new events. Those arrive on any thread at event_sink, are posted to that window as
 * WM_USER and become rows in new_event on its thread. Commands of both menus meet in run, where a
 * changed filter ends in recount. close_window takes everything down again.
 */
#include "event_log_view.h"

#include "event_details.h"
#include "event_filters.h"
#include "event_export.h"
#include "event_view_window.h"
#include "local_time.h"
#include "ryn_ui_resource_ids.h"

#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <modulekit/bind_context.h>

#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/ocidl.h>

#include <atomic>
#include <cstring>

namespace ryn_ui {

const CLSID CLSID_EventLogView = krx::guid("37874032-A46A-42E2-88EF-47FEB71CE890");

namespace {

// Null until a maker is installed; create_window then fails with a null handle.
std::atomic<event_view_window_maker> window_maker{nullptr};

constexpr int default_widths[event_view_columns] = {64, 64, 120, 48, 512};
constexpr char16_t window_class[] = u"RYN.ui event view";
constexpr char16_t no_selection[] = u"An event must be selected to use this command";

// The command numbers of both menus.
enum : UINT {
    // The numbers start at 1 because TrackPopupMenu returns 0 when nothing was chosen.
    cmd_open = 1,
    cmd_filters = 2,
    cmd_twelve_hour = 3,
    cmd_export = 4,
    cmd_print = 5,
    cmd_refresh = 6,
    cmd_clear = 7,
    cmd_details = 8,
    cmd_reset_filters = 9,
    cmd_show_type = 10,
    cmd_hide_type = 11,
    cmd_show_source = 12,
    cmd_hide_source = 13,
};

// A time filter's end with every byte 0xFF stands for "no upper bound", so events still to come
// pass the filter as well.
SYSTEMTIME open_end() {
    SYSTEMTIME end;
    std::memset(&end, 0xFF, sizeof end);
    return end;
}

// Written byte by byte, so the stored form does not depend on the machine's byte order. The value
// 512 becomes 00 02 00 00. The cast to unsigned makes the shifts well defined for negative values.
void write_le32(BYTE* out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<BYTE>(v >> (8 * i));
}

// The inverse of write_le32: 78 00 00 00 gives 120, and FF FF FF FF gives -1.
std::int32_t read_le32(const BYTE* in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return static_cast<std::int32_t>(v);
}

// The subscription to the view's new events. Its calls come on any thread, so it is an object of its own,
// free-threaded, that only posts to the window while the window exists.
class event_sink : public CComObjectRootEx<CComMultiThreadModel>, public IEventLogViewEvents {
public:
    BEGIN_COM_MAP(event_sink)
    COM_INTERFACE_ENTRY(IEventLogViewEvents)
    END_COM_MAP()

    HRESULT EventLogged(ULONG instance) override {
        // The handle is loaded once into a local variable, so close_window cannot null it between
        // the test and the post. Posting does not wait for the window's thread, so the caller is
        // not held up.
        if (HWND window = target.load())
            PostMessageW(window, WM_USER, 0, static_cast<LPARAM>(instance));
        return S_OK;
    }

    // Set by advise before the subscription starts and nulled by close_window before it ends. From
    // then on calls that still come in are dropped.
    std::atomic<HWND> target{nullptr};
};

class CEventLogView : public CComObjectRootEx<CComSingleThreadModel>,
                      public IViewImpl<CEventLogView>,
                      public IMenu2Impl<CEventLogView>,
                      public ui::IItemStatus,
                      public IInformationImpl<CEventLogView>,
                      public IPersistStreamImpl<CEventLogView>,
                      public IEventLogViewEvents,
                      public IConnectionPointContainerImpl<CEventLogView>,
                      public CItemStatusEvents<CEventLogView>,
                      private event_view_events,
                      private event_details_events {
public:
    BEGIN_COM_MAP(CEventLogView)
    COM_INTERFACE_ENTRY(ui::IView)
    COM_INTERFACE_ENTRY2(ui::IWindow, ui::IView)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IEventLogViewEvents)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CEventLogView)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    END_CONNECTION_POINT_MAP()

    void FinalRelease() { close_window(); }

    // Must succeed before any other use of the object, since the menus, the total and the stream
    // all read m_cache without a test. The view is checked for null as well, in case the service
    // reports success without giving one.
    HRESULT bind(IUnknown* event_log) {
        if (!event_log)
            return E_POINTER;
        krx::com::com_ptr<IEventLogService2> service;
        if (HRESULT hr = event_log->QueryInterface(IID_IEventLogService2, service.put_void()); FAILED(hr))
            return hr;
        if (HRESULT hr = service->CreateView(m_view.put()); FAILED(hr))
            return hr;
        if (!m_view)
            return E_UNEXPECTED;
        // The log itself is kept besides its view: binding a source's moniker and the tree in the
        // filter sheet both start from it.
        if (HRESULT hr = event_log->QueryInterface(IID_IUnknown, m_log.put_void()); FAILED(hr))
            return hr;
        m_cache = std::make_unique<event_cache>(m_view.get());
        return S_OK;
    }

    // ---- IView ----
    HRESULT Destroy() override {
        // Comes before the base class's own Destroy, while the list can still be asked for its
        // column widths.
        close_window();
        return IViewImpl<CEventLogView>::Destroy();
    }
    HWND create_window(HWND parent, const RECT& rect, DWORD) {
        const event_view_window_maker maker = installed_event_view_window_maker();
        if (!maker || !register_class())
            return nullptr;
        // A message-only window that is never seen. It gives the events from other threads a
        // target on this thread; the visible list is made by the maker inside parent.
        HWND handle =
            CreateWindowExW(0, window_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (!handle)
            return nullptr;
        // The procedure finds the object through this value. It is set before advise, so no event
        // can be posted to a window that does not know its object.
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        m_handle = handle;
        try {
            m_list = maker(event_view_request{handle, parent, rect, m_cache.get(), m_widths, this});
            if (!m_list)
                throw not_expected{};
            advise();
            // A new window starts with today's events: from local midnight, converted to UTC, with
            // no end. This replaces whatever time filter the view had.
            SYSTEMTIME start = local_midnight_as_utc(), end = open_end();
            com::check(m_view->SetTimeFilter(&start, &end));
            LONG count = 0;
            com::check(m_view->CountEvents(&count));
            m_cache->reset();
            m_cache->count = count;
            m_list->set_count(count);
            // Scrolls to the end, where new_event also adds its rows: with 40 events the index is
            // 39.
            m_list->set_top_index(count - 1);
        } catch (...) {
            // Any failure after the window exists lands here. close_window copes with a half-built
            // state, and the caller learns of the failure only by the null handle.
            close_window();
            return nullptr;
        }
        return handle;
    }

    // ---- IMenu2 ----
    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        menu.add(u"Clear", cmd_clear);
        menu.add(u"Reset Filters", cmd_reset_filters);
        menu.add_separator();
        menu.add(u"Twelve Hour", cmd_twelve_hour, m_cache->twelve_hour ? MF_CHECKED : 0);
        menu.add_separator();
        menu.add(u"Filters...", cmd_filters);
        menu.add(u"Export...", cmd_export);
        menu.add_separator();
        menu.add(u"Refresh", cmd_refresh);
    }
    void run_command_0(const MENUCONTEXT* context, UINT offset) {
        // Only commands that need no selected row are accepted from this menu. The row commands,
        // such as Open or Hide Type, belong to the context menu and are refused here.
        switch (offset) {
        case cmd_filters:
        case cmd_twelve_hour:
        case cmd_export:
        case cmd_print:
        case cmd_refresh:
        case cmd_clear:
        case cmd_reset_filters:
            break;
        default:
            throw not_expected{};
        }
        // Stays null when the context names no owner, and the dialogs then open without one.
        HWND owner = nullptr;
        if (context->owner)
            com::check(context->owner->GetWindow(&owner));
        run(offset, owner);
    }

    // ---- IItemStatus: "Total" ----
    HRESULT GetStatus(LONG* status) override {
        if (!status)
            return E_POINTER;
        *status = 0;
        // S_FALSE with a status of 0 tells the caller that there is no status to show.
        return S_FALSE;
    }
    HRESULT GetColumnCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetColumnName(ULONG column, WCHAR* buffer, ULONG length) override {
        if (!buffer)
            return E_POINTER;
        if (column != 0)
            return E_INVALIDARG;
        // The lambda returns nothing and may throw; guarded supplies the HRESULT, so no exception
        // crosses the COM boundary.
        return com::guarded([&] {
            io::text::output_stream<WCHAR> out(length, buffer);
            out << u"Total";
        });
    }
    HRESULT GetColumnText(ULONG column, WCHAR* buffer, ULONG length) override {
        if (!buffer)
            return E_POINTER;
        if (column != 0)
            return E_UNEXPECTED;
        return com::guarded([&] {
            io::text::output_stream<WCHAR> out(length, buffer);
            // The number is the cache's count, so whoever changes that count also has to fire
            // ColumnChanged for column 0, as new_event and recount do.
            out << integer<int>{m_cache->count};
        });
    }
    HRESULT GetColumnValue(ULONG column, LONG* value) override {
        if (!value)
            return E_POINTER;
        if (column > 2)
            return E_INVALIDARG;
        *value = 0;
        return S_FALSE;
    }

    // ---- IInformation ----
    void query_name(bool, WCHAR* buffer, UINT length) { load_string(IDS_EVENT_VIEW_NAME, buffer, length); }
    void query_description(bool, WCHAR* buffer, UINT length) {
        load_string(IDS_EVENT_VIEW_DESCRIPTION, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_EVENT_LOG, cx, cy); }

    // ---- IPersistStream: five widths as 32-bit little-endian, then 0x00 for 12-hour times ----
    const CLSID& class_id() const { return CLSID_EventLogView; }
    // Five widths of 4 bytes and one flag byte: 5 * 4 + 1 = 21.
    ULONGLONG size_max() const { return 21; }
    void save_to(IStream* stream) {
        BYTE bytes[21];
        // An open list knows the widths the operator has dragged. Without one, m_widths holds
        // those from the last close or load. Column c starts at byte 4 * c, so the last one fills
        // bytes 16 to 19.
        for (int c = 0; c < event_view_columns; ++c)
            write_le32(bytes + 4 * c, m_list ? m_list->column_width(c) : m_widths[c]);
        bytes[20] = m_cache->twelve_hour ? 0x00 : 0xFF;
        write_exactly(stream, bytes, sizeof bytes);
    }
    // Works with or without an open window: the widths go into m_widths for the next list and also
    // into a list that is already there. They are applied before the flag byte is read.
    void load_from(IStream* stream) {
        BYTE bytes[21];
        read_exactly(stream, bytes, 20);
        for (int c = 0; c < event_view_columns; ++c) {
            m_widths[c] = read_le32(bytes + 4 * c);
            if (m_list)
                m_list->set_column_width(c, m_widths[c]);
        }
        read_exactly(stream, bytes + 20, 1);
        // Only 0x00 means 12-hour times; any other value, such as the 0xFF that save_to writes,
        // means 24-hour times.
        const bool twelve_hour = bytes[20] == 0x00;
        // The rows are read anew only when the flag really changes.
        if (twelve_hour != m_cache->twelve_hour) {
            m_cache->twelve_hour = twelve_hour;
            if (m_list)
                refresh();
        }
    }

    // ---- IEventLogViewEvents ----
    HRESULT EventLogged(ULONG instance) override {
        // The same way as in event_sink, for a caller that holds the view object itself. The
        // view's own subscription goes through the sink.
        if (m_handle)
            PostMessageW(m_handle, WM_USER, 0, static_cast<LPARAM>(instance));
        return S_OK;
    }

private:
    static bool register_class() {
        // A function-local static, so the class is registered once, on the first call, and later
        // calls get the remembered result, a failure included.
        static const bool registered = [] {
            WNDCLASSW c{};
            c.lpfnWndProc = &procedure;
            c.lpszClassName = window_class;
            return RegisterClassW(&c) != 0;
        }();
        return registered;
    }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_USER) {
            // Null once close_window has cleared the value, and the message is then ignored. The
            // instance in lParam is not used, since new_event only appends a row.
            if (auto* self = reinterpret_cast<CEventLogView*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
                self->new_event();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void advise() {
        CComObject<event_sink>* sink = nullptr;
        com::check(CComObject<event_sink>::CreateInstance(&sink));
        // CreateInstance returns the object with a reference count of zero, so this pointer takes
        // the first reference and must do so before the object is handed on.
        m_sink = krx::com::com_ptr<IUnknown>(sink->GetUnknown());
        // A plain pointer for reaching target. It is valid only as long as m_sink holds the
        // object, so close_window clears both together.
        m_sink_object = sink;
        // The target is set before the subscription, because an event may come as soon as
        // AtlAdvise has connected the sink.
        sink->target.store(m_handle);
        com::check(AtlAdvise(m_view.get(), m_sink.get(), IID_IEventLogViewEvents, &m_cookie));
    }

    void close_window() noexcept {
        // The order matters: first the sink stops posting, then the subscription ends, then the
        // list goes and the window last. Each step tests its own state, so the function may run
        // twice, as it does when FinalRelease follows Destroy, or on a window that was only partly
        // built.
        if (m_sink_object)
            m_sink_object->target.store(nullptr);
        if (m_cookie) {
            AtlUnadvise(m_view.get(), IID_IEventLogViewEvents, m_cookie);
            m_cookie = 0;
        }
        m_sink.reset();
        m_sink_object = nullptr;
        if (m_list) {
            // The widths are saved before the list is deleted, so that a later save_to or a new
            // window still finds them.
            for (int c = 0; c < event_view_columns; ++c)
                m_widths[c] = m_list->column_width(c);
            m_list.reset();
        }
        // m_handle is emptied before DestroyWindow runs, so a call that comes back in during
        // destruction finds nothing left to close.
        if (HWND handle = std::exchange(m_handle, nullptr)) {
            SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
            if (m_window == handle)
                m_window = nullptr;
            DestroyWindow(handle);
        }
    }

    // ---- The rows ----
    void new_event() noexcept {
        if (!m_list)
            return;
        com::ignore_errors([&] {
            // Selection, top row and old count are read before the row is added, because the cases
            // below compare the state before with the row that is new.
            const int selected = m_list->selection();
            const int top = m_list->top_index();
            const int count = m_cache->count;
            m_cache->add_row();
            m_list->set_count(m_cache->count);
            // Without a selection the list moves on by one row with each event. With 10 rows and
            // row 9 selected, 10 == 9 + 1 holds, so the selection follows to the new row 10. With
            // row 4 selected, the operator is reading something older, and both selection and
            // position stay.
            if (selected < 0) {
                m_list->set_top_index(top + 1);
            } else if (count == selected + 1) {
                m_list->set_selection(selected + 1);
                m_list->set_top_index(top + 1);
            } else {
                m_list->set_selection(selected);
                m_list->set_top_index(top);
            }
            // The total has changed, so those who show the status column are told.
            fire_ColumnChanged(GetUnknown(), 0);
        });
    }

    // The cache read anew and the count asked again; the list keeps its number of rows.
    void refresh() {
        m_cache->reset();
        LONG count = 0;
        com::check(m_view->CountEvents(&count));
        m_cache->count = count;
        if (m_list)
            m_list->repaint();
    }
    // A refresh whose count the list and the status column take.
    void recount() {
        refresh();
        if (m_list)
            m_list->set_count(m_cache->count);
        fire_ColumnChanged(GetUnknown(), 0);
    }

    // Gives a valid row or raises the text that tells the operator to select an event first, so
    // callers need no test of their own.
    int selected_row() const {
        const int s = m_list ? m_list->selection() : -1;
        if (s < 0)
            throw generic_error(no_selection);
        return s;
    }
    // The result refers to an item of the cache, so it must not be used after a refresh, which
    // resets the cache.
    const event_item& selected_item() {
        const event_item* item = m_cache->row(selected_row());
        if (!item)
            throw not_expected{};
        return *item;
    }

    // ---- The commands ----
    void run(UINT command, HWND owner) {
        switch (command) {
        case cmd_open:
            open_source();
            return;
        case cmd_filters:
            run_filters(owner);
            return;
        case cmd_twelve_hour:
            // The setting is part of the saved stream, hence set_dirty. The refresh then drops the
            // rows cached under the old setting.
            m_cache->twelve_hour = !m_cache->twelve_hour;
            set_dirty();
            refresh();
            return;
        case cmd_export:
            export_event_log(owner, m_view.get());
            return;
        case cmd_print:
            print_event_log(owner);
            return;
        case cmd_refresh:
            try {
                refresh();
            } catch (const ::error& e) {
                ui::show_error(m_window, u"Refresh Failed", e);
            }
            return;
        case cmd_clear: {
            // Clear deletes nothing: it moves the start of the time filter to the present moment
            // in UTC, so older events drop out of the list.
            SYSTEMTIME start{}, end = open_end();
            GetSystemTime(&start);
            com::check(m_view->SetTimeFilter(&start, &end));
            recount();
            return;
        }
        case cmd_details:
            // The details get this object as their event_details_events, so that they can move the
            // list's selection through select_row.
            show_event_details(owner, m_view.get(), *this, selected_row());
            return;
        case cmd_reset_filters: {
            // Zeroed structures carry no entries and no inversion, which removes both filters. The
            // time filter is not touched, so after Clear the older events stay out.
            _SOURCEFILTER sources{};
            com::check(m_view->SetSourcesFilter(&sources));
            _TYPEFILTER types{};
            com::check(m_view->SetTypesFilter(&types));
            recount();
            return;
        }
        case cmd_show_type:
        case cmd_hide_type:
            filter_type(selected_item().kind, command == cmd_hide_type);
            return;
        case cmd_show_source:
        case cmd_hide_source:
            filter_source(selected_item().moniker.get(), command == cmd_hide_source);
            return;
        default:
            throw not_expected{};
        }
    }

    void open_source() {
        // Taken outside the try block, so a missing selection goes to the caller, while a failure
        // to bind or open is shown here. The copied pointer holds its own reference to the moniker
        // during the calls below.
        krx::com::com_ptr<IMoniker> moniker = selected_item().moniker;
        if (!moniker)
            return;
        try {
            krx::com::com_ptr<IBindCtx> context;
            // The bind context is made from the log, which lets the moniker find its object on the
            // server that the log belongs to.
            com::check(CreateKrxBindCtx(m_log.get(), context.put()));
            krx::com::com_ptr<IUnknown> object;
            com::check(moniker->BindToObject(context.get(), nullptr, IID_IUnknown, object.put_void()));
            if (!site())
                throw not_expected{};
            com::check(site()->OpenObject(object.get()));
        } catch (const ::error& e) {
            ui::show_error(m_window, u"Open failed", e);
        }
    }

    void filter_type(const GUID& kind, bool hide) {
        std::vector<GUID> kinds;
        // Show begins with an empty list, so the filter names this one kind alone. Hide adds to
        // the entries there are: where kind A is already hidden, hiding B gives A and B, and
        // hiding A again changes nothing.
        if (hide) {
            _TYPEFILTER current{};
            com::check(m_view->GetTypesFilter(&current));
            kinds.assign(current.Guids.Items, current.Guids.Items + current.Guids.Count);
            CoTaskMemFree(current.Guids.Items);
        }
        bool listed = false;
        for (const GUID& k : kinds)
            listed = listed || IsEqualGUID(k, kind);
        if (!listed)
            kinds.push_back(kind);
        _TYPEFILTER filter{};
        filter.Invert = hide ? 1 : 0;
        filter.Guids.Count = static_cast<ULONG>(kinds.size());
        filter.Guids.Items = kinds.data();
        com::check(m_view->SetTypesFilter(&filter));
        // Comes last because kind refers to an item of the cache, which recount resets; by now the
        // value has been copied into kinds.
        recount();
    }

    // A row without a source object names none, so neither filter changes for it.
    void filter_source(IMoniker* moniker, bool hide) {
        if (!moniker)
            return;
        std::vector<krx::com::com_ptr<IMoniker>> monikers;
        if (hide) {
            _SOURCEFILTER current{};
            com::check(m_view->GetSourcesFilter(&current));
            // attach takes over the reference that came with each item, so afterwards only the
            // array is freed.
            for (ULONG i = 0; i < current.Monikers.Count; ++i)
                monikers.push_back(krx::com::com_ptr<IMoniker>::attach(current.Monikers.Items[i]));
            CoTaskMemFree(current.Monikers.Items);
        }
        // Monikers are compared with IsEqual and not by pointer, because the same source may be
        // named by different moniker objects.
        bool listed = false;
        for (const auto& m : monikers)
            listed = listed || (m && m->IsEqual(moniker) == S_OK);
        if (!listed)
            monikers.emplace_back(moniker);
        // Borrowed pointers for the call; monikers has to live until SetSourcesFilter returns.
        std::vector<IMoniker*> items;
        for (const auto& m : monikers)
            items.push_back(m.get());
        _SOURCEFILTER filter{};
        filter.Invert = hide ? 1 : 0;
        filter.Monikers.Count = static_cast<ULONG>(items.size());
        filter.Monikers.Items = items.data();
        com::check(m_view->SetSourcesFilter(&filter));
        recount();
    }

    void run_filters(HWND owner) {
        // False means that the sheet was cancelled and nothing was written, so the rows stay as
        // they are.
        if (edit_event_filters(owner, m_view.get(), m_log.get()))
            recount();
    }

    // ---- event_view_events ----
    void focus_changed(bool got_focus) override {
        if (ui::IViewSite* s = site())
            got_focus ? s->ViewGotFocus(GetUnknown()) : s->ViewLostFocus(GetUnknown());
    }
    void double_click() override {
        // A double click on empty space is no mistake of the operator, so it ends quietly here and
        // does not reach the error of selected_row.
        if (!m_list || m_list->selection() < 0)
            return;
        try {
            run(cmd_details, m_window);
        } catch (const ::error& e) {
            ui::show_error(m_window, u"Navigation Failed", e);
        }
    }
    void context_menu(POINT at) override {
        HMENU menu = CreatePopupMenu();
        if (!menu)
            return;
        // Commands on a row are greyed without a selection. A greyed item cannot be chosen, so
        // these numbers come back only when a row is selected.
        const UINT needs_row = m_list && m_list->selection() >= 0 ? 0 : MF_GRAYED;
        AppendMenuW(menu, MF_STRING | needs_row, cmd_open, u"Open...");
        AppendMenuW(menu, MF_STRING | needs_row, cmd_details, u"Details...");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, cmd_clear, u"Clear");
        AppendMenuW(menu, MF_STRING, cmd_reset_filters, u"Reset Filters");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING | needs_row, cmd_show_type, u"Show Type");
        AppendMenuW(menu, MF_STRING | needs_row, cmd_hide_type, u"Hide Type");
        AppendMenuW(menu, MF_STRING | needs_row, cmd_show_source, u"Show Source");
        AppendMenuW(menu, MF_STRING | needs_row, cmd_hide_source, u"Hide Source");
        // TPM_RETURNCMD makes the call return the chosen number and not send WM_COMMAND, so the
        // command runs right here, after the menu is destroyed.
        const UINT chosen = static_cast<UINT>(
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_window, nullptr));
        DestroyMenu(menu);
        if (chosen == 0)
            return;
        try {
            run(chosen, m_window);
        } catch (const ::error& e) {
            WCHAR text[260];
            e.describe(text, 260);
            MessageBoxW(m_window, text, u"Error Occured", MB_ICONERROR);
        }
    }

    // ---- event_details_events ----
    void select_row(int index) override {
        if (m_list)
            m_list->set_selection(index);
    }

    krx::com::com_ptr<IEventLogView> m_view;
    krx::com::com_ptr<IUnknown> m_log;
    // Declared after m_view, so it is destroyed before the view it was built on.
    std::unique_ptr<event_cache> m_cache;
    // Starts with the default widths; load_from and close_window replace them, and the next list
    // is made with what is here.
    int m_widths[event_view_columns] = {default_widths[0], default_widths[1], default_widths[2],
                                        default_widths[3], default_widths[4]};
    HWND m_handle = nullptr;
    std::unique_ptr<event_view_window> m_list;
    krx::com::com_ptr<IUnknown> m_sink;
    event_sink* m_sink_object = nullptr;
    // Nonzero while the subscription stands, which is how close_window knows whether to end it.
    DWORD m_cookie = 0;
};

} // namespace

// Has to be called before the first window is created; views that already have a list keep it.
void set_event_view_window_maker(event_view_window_maker maker) noexcept {
    window_maker.store(maker);
}

event_view_window_maker installed_event_view_window_maker() noexcept {
    return window_maker.load();
}

HRESULT create_event_log_view(IUnknown* event_log, REFIID riid, void** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    CComObject<CEventLogView>* view = nullptr;
    if (HRESULT hr = CComObject<CEventLogView>::CreateInstance(&view); FAILED(hr))
        return hr;
    // The new object has a count of zero, so this reference keeps it alive through bind and
    // QueryInterface. The Release below leaves it to the caller's reference, or deletes it when
    // either step failed.
    view->AddRef();
    HRESULT hr = view->bind(event_log);
    if (SUCCEEDED(hr))
        hr = view->QueryInterface(riid, result);
    view->Release();
    return hr;
}

} // namespace ryn_ui
