// The templates every UI object of the console side is written with: panekit's built-in parts, the views
// of the view controls and the class and instance UIs of every UI plug-in. Each implements one ui
// interface (or one piece of connection plumbing) over a class T that supplies a few hooks: ordinary
// member functions found through T, where a member of T hides the template's default of the same name.
//
// Every COM method checks its arguments before any hook runs (a required null pointer is E_POINTER, an
// index past the count E_INVALIDARG unless said otherwise) and runs the hooks inside com::guarded, so an
// error a hook raises comes back as its HRESULT and no exception leaves a method. The objects are
// single-threaded: everything but the event methods of CNotifySinkImpl runs on the UI thread.
//
//     class CThingUI : public CComObjectRootEx<CComSingleThreadModel>,
//                      public CInstanceUI<CThingUI, IThing>,
//                      public IItemStatusImpl<CThingUI> {
//     public:
//         BEGIN_COM_MAP(CThingUI) COM_INTERFACE_ENTRY(ui::IItemStatus) END_COM_MAP()
//         bool get_status(LONG* status) { ... }
//         ULONG column_count() { return 1; }
//         void column_name(ULONG, io::text::output_stream<WCHAR>& out) { out << u"Speed"; }
//         ...
//     };
//     // the row's instance-UI creator: &CInstanceUI<CThingUI, IThing>::create
#pragma once

#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/win32/error.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <krx/platform/library.h>
#include <win/atlcom.h>
#include <win/debug.h>
#include <win/ocidl.h>
#include <win/synch.h>
#include <win/winuser.h>

#include <cstddef>
#include <span>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace panekit::templates_detail {

// An address in the deliverable that compiles these templates: each shared object has its own copy, so
// that strings and icons come from the deliverable's own resources.
namespace {
const char module_marker = 0;

inline HINSTANCE own_module() {
    return krx::platform::module_from_address(&module_marker);
}
} // namespace

// The stored form of an argument a work item copies: interface pointers with a reference, the rest by
// value.
template <class A>
struct stored {
    using type = std::decay_t<A>;
};
template <class I>
requires std::is_base_of_v<IUnknown, I>
struct stored<I*> {
    using type = krx::com::com_ptr<I>;
};
template <class A>
using stored_t = typename stored<std::decay_t<A>>::type;

// Calls sink->method for every connected sink of a point, in array order. A sink that does not answer the
// event interface raises com::error and ends the firing; the sinks' own answers are ignored.
template <class Sink, class Point, class Call>
void fire_each(Point& point, const IID& iid, Call&& call) {
    for (krx::com::held_connection& connection : point.connections()) {
        krx::com::com_ptr<Sink> sink;
        com::check(connection.sink->QueryInterface(iid, sink.put_void()));
        call(sink.get());
    }
}

} // namespace panekit::templates_detail

// ---------------------------------------------------------------------------------------------------------
// Class and instance UIs

// The class UI of a server class: the creator of a CLASSUI row's class-UI column.
template <class T>
class CClassUI {
public:
    static HRESULT create(REFIID riid, void** result) {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        CComObject<T>* object = nullptr;
        HRESULT hr = CComObject<T>::CreateInstance(&object);
        if (FAILED(hr))
            return hr;
        object->AddRef();
        hr = object->QueryInterface(riid, result);
        object->Release();
        return hr;
    }
};

// The instance UI of one server object, aggregated under the host's cached UI object, bound to the
// object's Primary interface. T may hide bind (IUnknown* object) -> HRESULT to bind otherwise.
template <class T, class Primary = IUnknown>
class CInstanceUI {
public:
    using primary_interface = Primary;

    // The creator of a CLASSUI or CATEGORYUI row: the aggregate under outer, bound to object; *inner gets
    // its own unknown with one reference. A failing bind destroys it and is answered.
    static HRESULT create(IUnknown* object, IUnknown* outer, IUnknown** inner) {
        if (!inner)
            return E_POINTER;
        if (!object)
            return E_POINTER;
        CComAggObject<T>* aggregate = nullptr;
        HRESULT hr = CComAggObject<T>::CreateInstance(outer, &aggregate);
        if (FAILED(hr))
            return hr;
        aggregate->AddRef();
        T& self = aggregate->m_contained;
        hr = com::guarded([&] { return self.bind(object); });
        if (FAILED(hr)) {
            aggregate->Release();
            return hr;
        }
        *inner = static_cast<IUnknown*>(aggregate);
        return S_OK;
    }

    // Default binding: the object's primary interface.
    HRESULT bind(IUnknown* object) {
        m_object.reset();
        return object->QueryInterface(krx::com::uuid_of<Primary>(), m_object.put_void());
    }

    // The bound server interface; bad_pointer when there is none.
    Primary* object() const {
        if (!m_object)
            throw bad_pointer{};
        return m_object.get();
    }

protected:
    krx::com::com_ptr<Primary> m_object;
};

// ---------------------------------------------------------------------------------------------------------
// Connection points

// The connection counter of all counting points of one T, and the hooks that run when it goes from 0 to
// 1 (before it is raised) and from 1 to 0 (after it is lowered), and at no other change.
template <class T>
class ProxyIConnectionPointBase {
public:
    LONG connection_count() const noexcept { return m_connections; }

    void on_first_connection() {}
    void on_last_connection() {}

    LONG m_connections = 0;
};

// A connection point that counts its clients in T's ProxyIConnectionPointBase. A hook's error is dropped
// with a trace: the client is connected all the same.
template <class T, const IID* piid, class CDV = CComDynamicUnkArray>
class ProxyIConnectionPointImpl : public IConnectionPointImpl<T, piid, CDV> {
    using base = IConnectionPointImpl<T, piid, CDV>;

public:
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        return com::guarded([&]() -> HRESULT {
            if (cookie)
                *cookie = 0;
            if (!sink || !cookie)
                return E_POINTER;
            HRESULT hr = base::Advise(sink, cookie);
            if (FAILED(hr))
                return hr;
            T* owner = static_cast<T*>(this);
            ProxyIConnectionPointBase<T>& counter = *owner;
            if (counter.m_connections == 0)
                com::ignore_errors([&] { owner->on_first_connection(); });
            ++counter.m_connections;
            return S_OK;
        });
    }

    HRESULT Unadvise(DWORD cookie) override {
        return com::guarded([&]() -> HRESULT {
            HRESULT hr = base::Unadvise(cookie);
            if (FAILED(hr))
                return hr;
            T* owner = static_cast<T*>(this);
            ProxyIConnectionPointBase<T>& counter = *owner;
            if (--counter.m_connections == 0)
                com::ignore_errors([&] { owner->on_last_connection(); });
            return S_OK;
        });
    }
};

// The firing operations of the ui events over a connection point TPoint of T: counting
// (ProxyIConnectionPointImpl, the CProxy... names) or plain (IConnectionPointImpl).
template <class T, class TPoint>
class CItemStatusEventsImpl : public TPoint {
public:
    void fire_StatusChanged(IUnknown* source, LONG status) {
        panekit::templates_detail::fire_each<ui::IItemStatusEvents>(
            *this, ui::IID_IItemStatusEvents,
            [&](ui::IItemStatusEvents* s) { s->StatusChanged(source, status); });
    }
    void fire_ColumnChanged(IUnknown* source, ULONG column) {
        panekit::templates_detail::fire_each<ui::IItemStatusEvents>(
            *this, ui::IID_IItemStatusEvents,
            [&](ui::IItemStatusEvents* s) { s->ColumnChanged(source, column); });
    }
};

template <class T, class TPoint>
class CInformationEventsImpl : public TPoint {
public:
    void fire_NameChanged(IUnknown* source, DWORD kind) {
        panekit::templates_detail::fire_each<ui::IInformationEvents>(
            *this, ui::IID_IInformationEvents,
            [&](ui::IInformationEvents* s) { s->NameChanged(source, kind); });
    }
    void fire_IconChanged(IUnknown* source, DWORD flags) {
        panekit::templates_detail::fire_each<ui::IInformationEvents>(
            *this, ui::IID_IInformationEvents,
            [&](ui::IInformationEvents* s) { s->IconChanged(source, flags); });
    }
};

template <class T, class TPoint>
class CNodeEvents2Impl : public TPoint {
public:
    void fire_Inserted(IUnknown* child) {
        panekit::templates_detail::fire_each<ui::INodeEvents2>(
            *this, ui::IID_INodeEvents2, [&](ui::INodeEvents2* s) { s->Inserted(child); });
    }
    void fire_Removed(IUnknown* child) {
        panekit::templates_detail::fire_each<ui::INodeEvents2>(
            *this, ui::IID_INodeEvents2, [&](ui::INodeEvents2* s) { s->Removed(child); });
    }
};

template <class T, class CDV = CComDynamicUnkArray>
using CProxyItemStatusEvents =
    CItemStatusEventsImpl<T, ProxyIConnectionPointImpl<T, &ui::IID_IItemStatusEvents, CDV>>;
template <class T, class CDV = CComDynamicUnkArray>
using CProxyInformationEvents =
    CInformationEventsImpl<T, ProxyIConnectionPointImpl<T, &ui::IID_IInformationEvents, CDV>>;
template <class T, class CDV = CComDynamicUnkArray>
using CProxyNodeEvents2 = CNodeEvents2Impl<T, ProxyIConnectionPointImpl<T, &ui::IID_INodeEvents2, CDV>>;
// The plain form: no counter, no hooks.
template <class T, class CDV = CComDynamicUnkArray>
using CItemStatusEvents = CItemStatusEventsImpl<T, IConnectionPointImpl<T, &ui::IID_IItemStatusEvents, CDV>>;

// ---------------------------------------------------------------------------------------------------------
// Server events onto the UI thread

// The sink of one subscription to the server event interface I of T's object. Its event methods (written
// in the derived class, which lists I in its COM map) may run on any thread: each only posts a work item
// with post(&T::handler, arguments...), and the handler runs on the UI thread. While attached the sink
// holds T's controlling unknown, so a work item can always take a reference on it; detach drops it.
template <class T, class I>
class CNotifySinkImpl : public CComObjectRootEx<CComMultiThreadModel>, public I {
public:
    // Connects to the events of owner's object; a failed connection leaves the cookie 0. UI thread.
    void attach(T* owner) {
        {
            std::lock_guard lock(m_mutex);
            m_owner = owner;
            m_hold = owner->GetControllingUnknown();
        }
        m_source = static_cast<IUnknown*>(owner->object());
        DWORD cookie = 0;
        if (FAILED(AtlAdvise(m_source.get(), static_cast<I*>(this), krx::com::uuid_of<I>(), &cookie)))
            cookie = 0;
        m_cookie = cookie;
    }

    // Disconnects when connected; later events answer E_UNEXPECTED. UI thread.
    void detach() {
        if (m_cookie != 0) {
            AtlUnadvise(m_source.get(), krx::com::uuid_of<I>(), m_cookie);
            m_cookie = 0;
        }
        m_source.reset();
        krx::com::com_ptr<IUnknown> hold;
        {
            std::lock_guard lock(m_mutex);
            m_owner = nullptr;
            hold = std::move(m_hold);
        }
    }

    DWORD cookie() const noexcept { return m_cookie; }
    bool attached() const {
        std::lock_guard lock(m_mutex);
        return m_owner != nullptr;
    }

protected:
    // From an event method: copies the arguments into a work item that runs (owner->*handler)(...) on the
    // UI thread, holding a reference on the owner. E_UNEXPECTED while detached; S_OK otherwise, even when
    // the item cannot be made or posted (the event is then lost, and an unposted item is deleted).
    template <class... Params, class... Args>
    HRESULT post(void (T::*handler)(Params...), Args&&... args) {
        krx::com::com_ptr<IUnknown> hold;
        T* owner = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (!m_owner)
                return E_UNEXPECTED;
            owner = m_owner;
            hold = m_hold;
        }
        com::ignore_errors([&] {
            auto* item = new work_item<void (T::*)(Params...), panekit::templates_detail::stored_t<Args>...>(
                std::move(hold), owner, handler, std::forward<Args>(args)...);
            if (FAILED(PostUserWorkItem(&run_item<std::remove_pointer_t<decltype(item)>>, item)))
                delete item;
        });
        return S_OK;
    }

private:
    template <class Handler, class... Stored>
    struct work_item {
        template <class... Args>
        work_item(krx::com::com_ptr<IUnknown> h, T* o, Handler f, Args&&... args)
            : hold(std::move(h)), owner(o), handler(f), arguments(std::forward<Args>(args)...) {}

        krx::com::com_ptr<IUnknown> hold;
        T* owner;
        Handler handler;
        std::tuple<Stored...> arguments;
    };

    template <class Item>
    static HRESULT run_item(void* context) {
        std::unique_ptr<Item> item(static_cast<Item*>(context));
        return com::guarded(
            [&] { std::apply([&](auto&... a) { (item->owner->*item->handler)(a...); }, item->arguments); });
    }

    mutable std::mutex m_mutex;
    T* m_owner = nullptr;
    krx::com::com_ptr<IUnknown> m_hold;
    krx::com::com_ptr<IUnknown> m_source;
    DWORD m_cookie = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Re-reading an object's settings at most once a second

// T::refresh() re-reads; T::is_live() says whether server events already bring every change.
template <class T, int Seconds = 1>
class refresh_timer {
public:
    // Forced: refresh and note the time. Otherwise nothing while live or within Seconds of the last
    // refresh; else refresh and note the time taken before it. A failed refresh notes nothing.
    void check(bool force) {
        T& self = static_cast<T&>(*this);
        if (force) {
            self.refresh();
            m_last_refresh = counter();
            return;
        }
        if (self.is_live())
            return;
        const LONGLONG now = counter();
        if (m_last_refresh != 0 && now <= m_last_refresh + frequency() * Seconds)
            return;
        self.refresh();
        m_last_refresh = now;
    }

    LONGLONG last_refresh() const noexcept { return m_last_refresh; }

private:
    static LONGLONG counter() {
        LARGE_INTEGER value{};
        QueryPerformanceCounter(&value);
        return value.QuadPart;
    }
    static LONGLONG frequency() {
        LARGE_INTEGER value{};
        QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }

    LONGLONG m_last_refresh = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Interfaces

// ui::IItemStatus. Hooks: get_status(LONG*) -> bool (false: no status), column_count() -> ULONG,
// column_name and column_text (ULONG, io::text::output_stream<WCHAR>&), column_value(ULONG, LONG*) -> bool.
template <class T, class I = ui::IItemStatus>
class IItemStatusImpl : public I {
public:
    HRESULT GetStatus(LONG* status) override {
        if (!status)
            return E_POINTER;
        return com::guarded([&] { return self().get_status(status) ? S_OK : S_FALSE; });
    }
    HRESULT GetColumnCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        return com::guarded([&] { *count = self().column_count(); });
    }
    HRESULT GetColumnName(ULONG column, WCHAR* buffer, ULONG length) override {
        return column_string(column, buffer, length,
                             [&](io::text::output_stream<WCHAR>& out) { self().column_name(column, out); });
    }
    HRESULT GetColumnText(ULONG column, WCHAR* buffer, ULONG length) override {
        return column_string(column, buffer, length,
                             [&](io::text::output_stream<WCHAR>& out) { self().column_text(column, out); });
    }
    HRESULT GetColumnValue(ULONG column, LONG* value) override {
        if (!value)
            return E_POINTER;
        return com::guarded([&]() -> HRESULT {
            if (column >= self().column_count())
                return E_INVALIDARG;
            return self().column_value(column, value) ? S_OK : S_FALSE;
        });
    }

    // Defaults: no status, no columns.
    bool get_status(LONG*) { return false; }
    ULONG column_count() { return 0; }
    void column_name(ULONG, io::text::output_stream<WCHAR>&) { throw not_implemented{}; }
    void column_text(ULONG, io::text::output_stream<WCHAR>&) { throw not_implemented{}; }
    bool column_value(ULONG, LONG*) { return false; }

private:
    T& self() { return static_cast<T&>(*this); }

    template <class Write>
    HRESULT column_string(ULONG column, WCHAR* buffer, ULONG length, Write&& write) {
        if (!buffer)
            return E_POINTER;
        return com::guarded([&]() -> HRESULT {
            if (column >= self().column_count())
                return E_INVALIDARG;
            io::text::output_stream<WCHAR> out(length, buffer);
            write(out);
            return S_OK;
        });
    }
};

// The menu items one QueryMenu call adds, by position, with ids from idFirst below idLast. An item whose
// id would reach idLast is left out with a trace: its id would be another part's, or nobody's.
class menu_builder {
public:
    menu_builder(HMENU menu, UINT* position, UINT id_first, UINT id_last) noexcept
        : m_menu(menu), m_position(position), m_first(id_first), m_last(id_last) {}

    // The item with id idFirst + offset and the MF_ flags; win32::error when the menu refuses it.
    void add(const WCHAR* text, UINT offset, UINT flags = 0) {
        if (offset >= m_last - m_first || m_last <= m_first) {
            WCHAR line[160];
            io::text::output_stream<WCHAR> out(line);
            com::ignore_errors([&] {
                out << u"panekit: menu item " << integer<unsigned long>{offset} << u" left out: id "
                    << integer<unsigned long>{m_first + offset} << u" reaches the range's end "
                    << integer<unsigned long>{m_last} << u"\n";
            });
            OutputDebugStringW(line);
            return;
        }
        insert(flags, m_first + offset, text);
    }
    // A separator (id 0); none in an empty range, which adds nothing.
    void add_separator() {
        if (m_last > m_first)
            insert(MF_SEPARATOR, 0, nullptr);
    }

    UINT id_first() const noexcept { return m_first; }
    UINT id_last() const noexcept { return m_last; }
    // The items added so far by this builder.
    UINT added() const noexcept { return m_added; }

private:
    void insert(UINT flags, UINT id, const WCHAR* text) {
        if (!InsertMenuW(m_menu, *m_position, MF_BYPOSITION | flags, id, text))
            throw win32::error(GetLastError());
        ++*m_position;
        ++m_added;
    }

    HMENU m_menu;
    UINT* m_position;
    UINT m_first;
    UINT m_last;
    UINT m_added = 0;
};

// ui::IMenu2 by menu kind. Hooks menu_items_0, _1, _4, _5, _6 (const MENUCONTEXT*, menu_builder&) add
// nothing by default; run_command_0, _1, _4, _5, _6 (const MENUCONTEXT*, UINT offset) raise
// not_implemented by default.
template <class T, class I = ui::IMenu2>
class IMenu2Impl : public I {
public:
    HRESULT QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT idFirst,
                      UINT idLast) override {
        if (!context || !menu || !position)
            return E_POINTER;
        return com::guarded([&]() -> HRESULT {
            menu_builder builder(menu, position, idFirst, idLast);
            switch (context->kind & 7) {
            case 0:
                self().menu_items_0(context, builder);
                return S_OK;
            case 1:
                self().menu_items_1(context, builder);
                return S_OK;
            case 4:
                self().menu_items_4(context, builder);
                return S_OK;
            case 5:
                self().menu_items_5(context, builder);
                return S_OK;
            case 6:
                self().menu_items_6(context, builder);
                return S_OK;
            default:
                return E_UNEXPECTED;
            }
        });
    }

    HRESULT ExecuteCommand(const MENUCONTEXT* context, UINT offset) override {
        if (!context)
            return E_POINTER;
        return com::guarded([&] {
            switch (context->kind & 7) {
            case 0:
                return self().run_command_0(context, offset);
            case 1:
                return self().run_command_1(context, offset);
            case 4:
                return self().run_command_4(context, offset);
            case 5:
                return self().run_command_5(context, offset);
            case 6:
                return self().run_command_6(context, offset);
            default:
                throw not_expected{};
            }
        });
    }

    void menu_items_0(const MENUCONTEXT*, menu_builder&) {}
    void menu_items_1(const MENUCONTEXT*, menu_builder&) {}
    void menu_items_4(const MENUCONTEXT*, menu_builder&) {}
    void menu_items_5(const MENUCONTEXT*, menu_builder&) {}
    void menu_items_6(const MENUCONTEXT*, menu_builder&) {}
    void run_command_0(const MENUCONTEXT*, UINT) { throw not_implemented{}; }
    void run_command_1(const MENUCONTEXT*, UINT) { throw not_implemented{}; }
    void run_command_4(const MENUCONTEXT*, UINT) { throw not_implemented{}; }
    void run_command_5(const MENUCONTEXT*, UINT) { throw not_implemented{}; }
    void run_command_6(const MENUCONTEXT*, UINT) { throw not_implemented{}; }

private:
    T& self() { return static_cast<T&>(*this); }
};

// ui::IUIObject: Refresh forces T's refresh_timer (T::refresh, then the time noted).
template <class T, class I = ui::IUIObject>
class IUIObjectImpl : public I {
public:
    HRESULT Refresh() override {
        return com::guarded([&] { static_cast<T&>(*this).check(true); });
    }
};

// ui::IViewable. Hooks: view_count() -> ULONG, create_view(ULONG, REFIID, void**) -> HRESULT,
// view_info(ULONG, DWORD, void**) -> HRESULT (E_NOTIMPL by default).
template <class T, class I = ui::IViewable>
class IViewableImpl : public I {
public:
    HRESULT GetViewCount(ULONG* count) override {
        if (!count)
            return E_NOTIMPL;
        return com::guarded([&] { *count = self().view_count(); });
    }
    HRESULT CreateView(ULONG index, REFIID riid, void** view) override {
        if (!view)
            return E_POINTER;
        *view = nullptr;
        return com::guarded([&]() -> HRESULT {
            if (index >= self().view_count())
                return E_UNEXPECTED;
            return self().create_view(index, riid, view);
        });
    }
    HRESULT GetViewInfo(ULONG index, DWORD flags, void** result) override {
        if (!result)
            return E_POINTER;
        return com::guarded([&]() -> HRESULT {
            if (index >= self().view_count())
                return E_UNEXPECTED;
            return self().view_info(index, flags, result);
        });
    }

    ULONG view_count() { return 0; }
    HRESULT create_view(ULONG, REFIID, void**) { return E_NOTIMPL; }
    HRESULT view_info(ULONG, DWORD, void**) { return E_NOTIMPL; }

private:
    T& self() { return static_cast<T&>(*this); }
};

// ui::IObjectProperties over the edited copy of an object's settings, reached through I. Hooks of
// TProperties: load() and save() (read and write the copy through server()), page_count() -> UINT,
// create_page(UINT) -> HPROPSHEETPAGE, on_initialize() -> HRESULT (S_OK by default). Pages call
// set_dirty.
template <class TProperties, class I>
class CBaseProperties : public ui::IObjectProperties {
public:
    using server_interface = I;

    HRESULT initialize(IUnknown* /*first*/, IUnknown* /*second*/, IUnknown* object) {
        m_dirty = false;
        if (!object)
            return E_POINTER;
        HRESULT hr = object->QueryInterface(krx::com::uuid_of<I>(), m_server.put_void());
        if (FAILED(hr))
            return hr;
        return com::guarded([&] { return self().on_initialize(); });
    }

    HRESULT Apply() override {
        return com::guarded([&] {
            self().save();
            m_dirty = false;
        });
    }
    HRESULT Revert() override {
        return com::guarded([&] {
            self().load();
            m_dirty = false;
        });
    }
    HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    HRESULT GetPages(UINT* count, HPROPSHEETPAGE* pages) override {
        if (!count || !pages)
            return E_POINTER;
        return com::guarded([&]() -> HRESULT {
            const UINT needed = self().page_count();
            if (*count < needed)
                return E_UNEXPECTED;
            for (UINT i = 0; i < needed; ++i) {
                pages[i] = self().create_page(i);
                if (!pages[i])
                    throw win32::error(GetLastError());
            }
            *count = needed;
            return S_OK;
        });
    }

    HRESULT on_initialize() { return S_OK; }
    UINT page_count() { return 0; }

    I* server() const {
        if (!m_server)
            throw bad_pointer{};
        return m_server.get();
    }
    bool dirty() const noexcept { return m_dirty; }
    void set_dirty(bool value = true) noexcept { m_dirty = value; }

private:
    TProperties& self() { return static_cast<TProperties&>(*this); }

    krx::com::com_ptr<I> m_server;
    bool m_dirty = false;
};

// ui::ICreateObjectProperties: a new TProperties (a CBaseProperties) over T's object. Hooks of T:
// default_first and default_second (IUnknown**) -> HRESULT supply a null argument (E_NOTIMPL by default,
// which leaves it null).
template <class T, class TProperties, class I = ui::ICreateObjectProperties>
class ICreateObjectPropertiesImpl : public I {
public:
    HRESULT CreateObjectProperties(IUnknown* first, IUnknown* second,
                                   ui::IObjectProperties** properties) override {
        if (!properties)
            return E_POINTER;
        *properties = nullptr;
        return com::guarded([&]() -> HRESULT {
            T& self = static_cast<T&>(*this);
            IUnknown* object = self.object();
            krx::com::com_ptr<typename TProperties::server_interface> server;
            HRESULT hr = object->QueryInterface(krx::com::uuid_of<typename TProperties::server_interface>(),
                                                server.put_void());
            if (FAILED(hr))
                return hr;
            krx::com::com_ptr<IUnknown> supplied_first(first), supplied_second(second);
            if (!second)
                self.default_second(supplied_second.put());
            if (!first)
                self.default_first(supplied_first.put());
            CComObject<TProperties>* created = nullptr;
            hr = CComObject<TProperties>::CreateInstance(&created);
            if (FAILED(hr))
                return hr;
            krx::com::com_ptr<IUnknown> hold(static_cast<ui::IObjectProperties*>(created));
            hr = created->initialize(supplied_first.get(), supplied_second.get(), object);
            if (FAILED(hr))
                return hr;
            return created->QueryInterface(ui::IID_IObjectProperties, reinterpret_cast<void**>(properties));
        });
    }

    HRESULT default_first(IUnknown**) { return E_NOTIMPL; }
    HRESULT default_second(IUnknown**) { return E_NOTIMPL; }
};

// ---------------------------------------------------------------------------------------------------------
// Names and icons, windows and views, persistence

namespace ui {

// Shows the error's text (1,024 characters at most) in a box under caption, with MB_ICONERROR.
inline void show_error(HWND owner, const WCHAR* caption, const ::error& e) {
    WCHAR text[1024];
    e.describe(text, 1024);
    MessageBoxW(owner, text, caption, MB_ICONERROR);
}

} // namespace ui

// ui::IInformation. Hooks: query_name and query_description (bool alternative, WCHAR* buffer, UINT
// length), query_programmatic_name (the same, not_implemented by default), query_icon (DWORD hints, int
// cx, int cy) -> HICON.
template <class T, class I = ui::IInformation>
class IInformationImpl : public I {
public:
    HRESULT QueryName(DWORD kind, WCHAR* buffer, UINT length) override {
        if (!buffer)
            return E_POINTER;
        return com::guarded([&] {
            const bool alternative = (kind & 0x80000000u) != 0;
            switch (kind & 0xFFFF) {
            case 0:
                self().query_name(alternative, buffer, length);
                return;
            case 1:
                self().query_description(alternative, buffer, length);
                return;
            case 2:
                self().query_programmatic_name(alternative, buffer, length);
                return;
            default:
                throw not_expected{};
            }
        });
    }

    HRESULT QueryIcon(DWORD flags, int cx, int cy, HICON* icon) override {
        if (!icon)
            return E_POINTER;
        return com::guarded([&] {
            if (flags & 1)
                throw not_implemented{};
            *icon = self().query_icon(flags & 0x30, cx, cy);
        });
    }

    void query_name(bool, WCHAR*, UINT) { throw not_implemented{}; }
    void query_description(bool, WCHAR*, UINT) { throw not_implemented{}; }
    void query_programmatic_name(bool, WCHAR*, UINT) { throw not_implemented{}; }
    HICON query_icon(DWORD, int, int) { throw not_implemented{}; }

    // The string id of the deliverable's own resources; win32::error when none is loaded.
    static void load_string(UINT id, WCHAR* buffer, UINT length) {
        if (LoadStringW(panekit::templates_detail::own_module(), id, buffer, static_cast<int>(length)) == 0)
            throw win32::error(GetLastError());
    }
    // The icon id at cx x cy, shared (never destroyed by the caller); win32::error when there is none.
    static HICON load_icon(UINT id, int cx, int cy) {
        HANDLE icon = LoadImageW(panekit::templates_detail::own_module(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                 cx, cy, LR_SHARED);
        if (!icon)
            throw win32::error(GetLastError());
        return static_cast<HICON>(icon);
    }

private:
    T& self() { return static_cast<T&>(*this); }
};

namespace panekit::templates_detail {

template <class T, class R>
class filter_information : public IInformationImpl<T> {
public:
    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        load(alternative ? R::long_name : R::name, buffer, length);
    }
    void query_description(bool alternative, WCHAR* buffer, UINT length) {
        load(alternative ? R::long_description : R::description, buffer, length);
    }
    void query_programmatic_name(bool, WCHAR* buffer, UINT length) { load(R::type_name, buffer, length); }
    HICON query_icon(DWORD, int cx, int cy) { return IInformationImpl<T>::load_icon(R::icon, cx, cy); }

private:
    // A buffer of no characters cannot hold the terminator.
    static void load(UINT id, WCHAR* buffer, UINT length) {
        if (length == 0)
            com::raise(E_INVALIDARG, nullptr);
        IInformationImpl<T>::load_string(id, buffer, length);
    }
};

} // namespace panekit::templates_detail

// The class UI of an event filter: it only names and shows the filter (ui::IInformation). R, a class of the
// plug-in's own, names the ids of its resources: static constexpr UINT name, long_name, description,
// long_description (the alternative wordings; a plug-in with one gives the same ids), type_name and icon.
template <class R>
class CFilterClassUI : public CComObjectRootEx<CComSingleThreadModel>,
                       public CClassUI<CFilterClassUI<R>>,
                       public panekit::templates_detail::filter_information<CFilterClassUI<R>, R> {
public:
    BEGIN_COM_MAP(CFilterClassUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
};

// The instance UI of every filter object: the class UI's faces; it asks nothing of the object and keeps
// nothing of it.
template <class R>
class CFilterInstanceUI : public CComObjectRootEx<CComSingleThreadModel>,
                          public CInstanceUI<CFilterInstanceUI<R>>,
                          public panekit::templates_detail::filter_information<CFilterInstanceUI<R>, R> {
public:
    BEGIN_COM_MAP(CFilterInstanceUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    HRESULT bind(IUnknown*) { return S_OK; }
};

// ui::IWindow over T's window.
template <class T, class I = ui::IWindow>
class IWindowImpl : public I {
public:
    HRESULT GetWindow(HWND* window) override {
        if (!window)
            return E_POINTER;
        *window = m_window;
        return S_OK;
    }

protected:
    HWND m_window = nullptr;
};

// ui::IView: the window comes from T's hook create_window (HWND parent, const RECT&, DWORD style) ->
// HWND, which its toolkit part implements; the style is T::window_style() (WS_CHILD | WS_CLIPCHILDREN by
// default) without WS_VISIBLE, so a view is always made hidden and its host shows it.
template <class T, class I = ui::IView>
class IViewImpl : public IWindowImpl<T, I> {
public:
    HRESULT Create(IUnknown* site, HWND parent, const RECT* rect, HWND* window) override {
        if (!site || !rect || !window)
            return E_POINTER;
        *window = nullptr;
        return com::guarded([&]() -> HRESULT {
            HRESULT hr = site->QueryInterface(ui::IID_IViewSite, m_site.put_void());
            if (FAILED(hr))
                return hr;
            T& self = static_cast<T&>(*this);
            HWND made = self.create_window(parent, *rect, self.window_style() & ~WS_VISIBLE);
            if (!made) {
                m_site.reset();
                return E_UNEXPECTED;
            }
            this->m_window = made;
            *window = made;
            return S_OK;
        });
    }

    HRESULT Destroy() override {
        return com::guarded([&] {
            if (HWND window = std::exchange(this->m_window, nullptr))
                DestroyWindow(window);
            m_site.reset();
        });
    }

    DWORD window_style() { return WS_CHILD | WS_CLIPCHILDREN; }
    HWND create_window(HWND, const RECT&, DWORD) { return nullptr; }

    // The host's site, from Create to Destroy; null otherwise.
    ui::IViewSite* site() const noexcept { return m_site.get(); }

private:
    krx::com::com_ptr<ui::IViewSite> m_site;
};

// IPersistStream over T's hooks load_from (IStream*), save_to (IStream*), size_max() -> ULONGLONG and
// its class id class_id() -> const CLSID&.
template <class T>
class IPersistStreamImpl : public IPersistStream {
public:
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        return com::guarded([&] { *clsid = self().class_id(); });
    }
    HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override {
        if (!stream)
            return E_POINTER;
        return com::guarded([&] {
            self().load_from(stream);
            m_dirty = false;
        });
    }
    HRESULT Save(IStream* stream, BOOL clear_dirty) override {
        if (!stream)
            return E_POINTER;
        return com::guarded([&] {
            self().save_to(stream);
            if (clear_dirty)
                m_dirty = false;
        });
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size)
            return E_POINTER;
        return com::guarded([&] { size->QuadPart = self().size_max(); });
    }

    void set_dirty(bool value = true) noexcept { m_dirty = value; }

    // Exactly count bytes; a short read is STG_E_INCOMPLETE, a short write STG_E_MEDIUMFULL, a failing
    // call its own HRESULT, each raised as com::error.
    static void read_exactly(IStream* stream, void* data, ULONG count) {
        ULONG done = 0;
        com::check(stream->Read(data, count, &done));
        if (done != count)
            com::raise(STG_E_INCOMPLETE, nullptr);
    }
    static void write_exactly(IStream* stream, const void* data, ULONG count) {
        ULONG done = 0;
        com::check(stream->Write(data, count, &done));
        if (done != count)
            com::raise(STG_E_MEDIUMFULL, nullptr);
    }

private:
    T& self() { return static_cast<T&>(*this); }

    bool m_dirty = true;
};

namespace ui {

// One command of a view control's table.
template <class T>
struct command_row {
    UINT id;
    UINT icon;         // icon resource id of the deliverable
    const WCHAR* text; // also the caption's "%s" when the command fails
    DWORD flags;
    void (T::*handler)(IWindow* owner, ULONG count, IUnknown** items);
};

// ui::command::IInterface from T's table, T::command_table() -> std::span<const command_row<T>>. A command
// that fails is shown to the user, not answered to the caller.
template <class T, class I = ui::command::IInterface>
class ICommandableImpl : public I {
public:
    HRESULT QueryState(DWORD flags, ULONG* count) override {
        if (!count)
            return E_POINTER;
        return com::guarded([&] {
            ULONG n = 0;
            for (const auto& row : T::command_table())
                if ((row.flags & flags) == flags)
                    ++n;
            *count = n;
        });
    }

    // One descriptor per matching row in table order, up to the capacity *count; the icons (12x12) are the
    // caller's to destroy.
    HRESULT QueryText(DWORD flags, ULONG* count, ui::command::descriptor* descriptors) override {
        if (!count || !descriptors)
            return E_POINTER;
        return com::guarded([&] {
            const ULONG capacity = *count;
            ULONG filled = 0;
            for (const auto& row : T::command_table()) {
                if (filled >= capacity)
                    break;
                if ((row.flags & flags) != flags)
                    continue;
                ui::command::descriptor& d = descriptors[filled++];
                d.id = row.id;
                d.icon = static_cast<HICON>(LoadImageW(panekit::templates_detail::own_module(),
                                                       MAKEINTRESOURCEW(row.icon), IMAGE_ICON, 12, 12, 0));
                d.text = row.text;
                d.flags = row.flags;
            }
            *count = filled;
        });
    }

    HRESULT Execute(IWindow* owner, UINT id, ULONG count, IUnknown** items) override {
        return com::guarded([&] {
            if (!owner || (count != 0 && !items))
                throw bad_pointer{};
            for (ULONG i = 0; i < count; ++i)
                if (!items[i])
                    throw bad_pointer{};
            const command_row<T>* found = nullptr;
            for (const auto& row : T::command_table())
                if (row.id == id) {
                    found = &row;
                    break;
                }
            if (!found)
                throw not_expected{};
            try {
                (static_cast<T&>(*this).*(found->handler))(owner, count, items);
            } catch (const ::error& e) {
                report(owner, *found, e);
            }
        });
    }

private:
    // "<text> Failed!" on the owner's window; without a window a warning beep, and the trace has the text.
    static void report(IWindow* owner, const command_row<T>& row, const ::error& e) {
        WCHAR caption[260];
        io::text::output_stream<WCHAR> out(caption);
        com::ignore_errors([&] { out << row.text << u" Failed!"; });
        HWND window = nullptr;
        if (SUCCEEDED(owner->GetWindow(&window)) && window) {
            show_error(window, caption, e);
            return;
        }
        MessageBeep(MB_ICONWARNING);
        WCHAR line[1024];
        io::text::output_stream<WCHAR> trace(line);
        com::ignore_errors([&] {
            WCHAR text[512];
            e.describe(text, 512);
            trace << u"panekit: " << caption << u" " << text << u"\n";
        });
        OutputDebugStringW(line);
    }
};

} // namespace ui
