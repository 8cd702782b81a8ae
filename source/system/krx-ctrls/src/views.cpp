/*
 * Implements three COM views, for parameters, lists and trees, on top of row models that hold the
 * content. Each view asks for its installed window maker when a window is wanted, and commands,
 * menus and saved state are then routed to the model. The parameter view owns its rows and has
 * them without a window; the list and tree views reach theirs through rows(), which can be null,
 * and each method decides what that means. Menu handlers catch errors and show them in a message
 * box, while the command-table handlers let them pass to their caller.
 */
#include "views.h"

#include <modulekit/class_registration.h>
#include <krx/platform/this_module.h>
#include <win/ocidl.h>

#include <algorithm>

namespace krx_ctrls {

// Used both by type_library and by the registration module in update(), so the two name the same
// library.
const GUID LIBID_KrxCtrls = {0xD47CD43F, 0xAD1C, 0x4E3D, {0xA0, 0xDC, 0xA2, 0xA6, 0x90, 0x0D, 0x2F, 0x33}};
const krx::com::type_library_info type_library{LIBID_KrxCtrls, 1, 0, u"KRX-Ctrls", nullptr};

namespace {

// The module's strings and icons (res/krx_ctrls.krc).
constexpr UINT string_parameter_view = 101;
constexpr UINT string_parameter_view_description = 102;
constexpr UINT string_list_view = 103;
constexpr UINT string_list_view_description = 104;
constexpr UINT string_tree_view = 105;
constexpr UINT icon_parameter_view = 204;
constexpr UINT icon_list_view = 206;
constexpr UINT icon_tree_view = 207;
constexpr UINT icon_refresh = 212;
constexpr UINT icon_apply = 213;
constexpr UINT icon_revert = 214;

// Gives null for a null owner, and also when GetWindow leaves the handle unset, so the result can
// go straight to a message box, which then simply has no owner.
HWND owner_window(ui::IWindow* owner) {
    HWND window = nullptr;
    if (owner)
        owner->GetWindow(&window);
    return window;
}

// Both arguments are captured by reference, so the bytes and the position must outlive the reader.
// The position moves with each read and the count is cut at the end: with 6 bytes and at = 4, a
// request for 4 copies 2 and sets at to 6, and the next request returns 0.
stream_reader reader_of(const std::vector<std::uint8_t>& bytes, std::size_t& at) {
    return [&bytes, &at](void* buffer, std::size_t size) {
        const std::size_t n = std::min(size, bytes.size() - at);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, static_cast<std::uint8_t*>(buffer));
        at += n;
        return n;
    };
}

// Shared by the UpdateRegistry methods of the three views, which differ only in class name and
// keys.
HRESULT update(const char16_t* class_name, const krx::modulekit::class_keys& keys, BOOL do_register) {
    const ATL::registration_module module{krx::platform::this_module(), LIBID_KrxCtrls,
                                          &krx::modulekit::add_empty_app_id};
    return krx::modulekit::update_class(module, class_name, keys, do_register);
}

} // namespace

HRESULT CParameterView::UpdateRegistry(BOOL do_register) {
    return update(u"CParameterView", ParameterView_class_keys, do_register);
}

// The configuration's events, for its view: a sink of its own, so that the configuration's reference
// does not keep the view alive.
class parameter_events_sink : public CComObjectRootEx<CComSingleThreadModel>,
                              public ui::config::IConfigurationEvents {
public:
    BEGIN_COM_MAP(parameter_events_sink)
    COM_INTERFACE_ENTRY(ui::config::IConfigurationEvents)
    END_COM_MAP()

    HRESULT Changed() override { return view ? view->Changed() : S_OK; }

    // A plain pointer that holds no reference. CParameterView::unadvise sets it to null before the
    // view goes, after which a late Changed answers S_OK and does nothing.
    CParameterView* view = nullptr;
};

// Events are cut off first, so the configuration cannot call into a view that is being torn down.
// The window is dropped here too, for a view released without Destroy.
void CParameterView::FinalRelease() {
    unadvise();
    m_window.reset();
}

// Copes with any partly connected state: no point, a point without a cookie, or no sink. A cookie
// of 0 means that no advise is in force, so a second call does nothing.
void CParameterView::unadvise() {
    if (m_point && m_cookie)
        m_point->Unadvise(m_cookie);
    m_point.reset();
    m_cookie = 0;
    // The sink can outlive this call if the configuration still holds a reference, so its back
    // pointer is cleared here. That must come before m_sink is reset, because m_sink_object is a
    // bare pointer to the object m_sink keeps alive.
    if (m_sink_object)
        m_sink_object->view = nullptr;
    m_sink_object = nullptr;
    m_sink.reset();
}

// Replaces the configuration, and null clears it. The interface is queried before anything is
// changed, so an object that does not support it leaves the old configuration, rows and event
// connection as they were.
HRESULT CParameterView::SetConfiguration(IUnknown* configuration) {
    krx::com::com_ptr<ui::config::IConfiguration> wanted;
    if (configuration) {
        if (HRESULT hr = configuration->QueryInterface(ui::config::IID_IConfiguration, wanted.put_void());
            FAILED(hr))
            return hr;
    }
    unadvise();
    m_configuration = wanted;
    // A configuration whose rows cannot be read shows none.
    try {
        m_rows.build(wanted.get());
    } catch (const ::error&) {
    }
    if (!wanted)
        return S_OK;
    krx::com::com_ptr<IConnectionPointContainer> points;
    CComObject<parameter_events_sink>* sink = nullptr;
    // Events are optional: if the object has no connection points, or any later step fails, the
    // rows are still shown and the method still returns S_OK, but changes are not announced to
    // this view.
    if (SUCCEEDED(wanted->QueryInterface(IID_IConnectionPointContainer, points.put_void())) && points &&
        SUCCEEDED(points->FindConnectionPoint(ui::config::IID_IConfigurationEvents, m_point.put())) &&
        SUCCEEDED(CComObject<parameter_events_sink>::CreateInstance(&sink))) {
        // CreateInstance hands back an object whose reference count is zero, so m_sink takes hold
        // of it before Advise, whose own AddRef and Release could otherwise destroy it.
        m_sink = krx::com::com_ptr<IUnknown>(sink->GetUnknown());
        m_sink_object = sink;
        sink->view = this;
        if (FAILED(m_point->Advise(sink->GetUnknown(), &m_cookie)))
            m_cookie = 0;
    }
    return S_OK;
}

HRESULT CParameterView::SetColumnWidths(LONG name_width, LONG value_width) {
    m_rows.set_program_widths(static_cast<int>(name_width), static_cast<int>(value_width));
    return S_OK;
}

// Reached through parameter_events_sink when the configuration reports a change. An error from the
// rows stops here, so the configuration always gets S_OK.
HRESULT CParameterView::Changed() {
    try {
        m_rows.changed();
    } catch (const ::error&) {
    }
    return S_OK;
}

HRESULT CParameterView::QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT idFirst,
                                  UINT idLast) {
    if (!context || !menu || !position)
        return E_POINTER;
    // The low three bits of kind say what the menu is for. Another kind of menu, or a view without
    // a configuration, is no error: nothing is added.
    if ((context->kind & 7) != MENU_KIND_OBJECT || !m_configuration)
        return S_OK;
    LONG flags = 0;
    if (HRESULT hr = m_configuration->GetFlags(&flags); FAILED(hr))
        return hr;
    // The order fixes the command numbers, which ExecuteCommand receives as its offset. The first
    // three entries depend on the configuration's flags, the last on whether a row is selected.
    const struct {
        bool offered;
        const WCHAR* text;
    } items[] = {
        {(flags & 0x1) != 0, u"Apply"},
        {(flags & 0x2) != 0, u"Revert"},
        {(flags & 0x4) != 0, u"Refresh"},
        {m_rows.selected() != nullptr, u"Dirty Selected"},
    };
    // An item keeps its number even when earlier ones are left out. With flags 0x5, no selection
    // and idFirst 100, Apply gets 100 and Refresh gets 102, while the position advances by only 2.
    // idLast is exclusive: with idLast 102, Refresh would be skipped.
    for (UINT offset = 0; offset < 4; ++offset) {
        if (!items[offset].offered || idFirst + offset >= idLast)
            continue;
        if (!InsertMenuW(menu, *position, MF_BYPOSITION | MF_STRING, idFirst + offset, items[offset].text))
            return HRESULT_FROM_WIN32(GetLastError());
        ++*position;
    }
    return S_OK;
}

HRESULT CParameterView::ExecuteCommand(const MENUCONTEXT* context, UINT offset) {
    if (!context || !context->owner)
        return E_POINTER;
    // The window is fetched before the command runs because a failure needs it as the parent of
    // the error box; if it cannot be had, nothing is executed.
    HWND owner = nullptr;
    if (HRESULT hr = context->owner->GetWindow(&owner); FAILED(hr))
        return hr;
    if ((context->kind & 7) != MENU_KIND_OBJECT || offset > 3)
        return E_UNEXPECTED;
    // Indexed by offset, so the order must match both the switch below and the items in QueryMenu.
    // The check above keeps the offset within 0 to 3.
    static const WCHAR* const captions[] = {u"Apply Failed", u"Revert Failed", u"Refresh Failed",
                                            u"Dirty Selection Failed"};
    try {
        switch (offset) {
        case 0:
            apply();
            break;
        case 1:
            m_rows.revert();
            break;
        case 2:
            m_rows.refresh();
            break;
        default:
            m_rows.dirty_selected();
            break;
        }
    } catch (const ::error& e) {
        ui::show_error(owner, captions[offset], e);
    }
    return S_OK;
}

// Drops the window before the base class finishes; from then on own_window() returns null and
// repaint() does nothing.
HRESULT CParameterView::Destroy() {
    m_window.reset();
    return IViewImpl<CParameterView>::Destroy();
}

// The reader can only return a byte count, so a stream failure is remembered on the side and looks
// like the end of the data to the rows. It takes precedence over the result of load, which would
// only tell of the missing bytes.
void CParameterView::load_from(IStream* stream) {
    HRESULT failure = S_OK;
    const stream_reader read = [&](void* buffer, std::size_t size) -> std::size_t {
        ULONG got = 0;
        if (HRESULT hr = stream->Read(buffer, static_cast<ULONG>(size), &got); FAILED(hr)) {
            failure = hr;
            return 0;
        }
        return got;
    };
    const HRESULT hr = m_rows.load(read);
    com::check(FAILED(failure) ? failure : hr);
}

void CParameterView::save_to(IStream* stream) {
    const auto bytes = m_rows.save();
    write_exactly(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
}

// The table is static because the returned span only points at it. Rows 0 to 2 have the same
// numbers as the menu commands; Dirty Selected is offered in the menu alone.
std::span<const ui::command_row<CParameterView>> CParameterView::command_table() {
    static const ui::command_row<CParameterView> rows[] = {
        {0, icon_apply, u"Apply", 0x8001, &CParameterView::apply_command},
        {1, icon_revert, u"Revert", 0x8001, &CParameterView::revert_command},
        {2, icon_refresh, u"Refresh", 0x8001, &CParameterView::refresh_command},
    };
    return rows;
}

// Used by both the menu and the command table. Problems that the rows return as text are shown
// here as a warning, whereas thrown errors go on to the caller.
void CParameterView::apply() {
    const std::u16string problems = m_rows.apply();
    if (!problems.empty())
        MessageBoxW(own_window(), problems.c_str(), u"Unable to apply", MB_ICONWARNING);
}

void CParameterView::apply_command(ui::IWindow*, ULONG, IUnknown**) {
    apply();
}

void CParameterView::revert_command(ui::IWindow*, ULONG, IUnknown**) {
    m_rows.revert();
}

void CParameterView::refresh_command(ui::IWindow*, ULONG, IUnknown**) {
    m_rows.refresh();
}

// Text the rows reject with an error is reported in a message box, and the exception does not
// travel back to the caller.
void CParameterView::commit_text(const std::u16string& text) {
    try {
        m_rows.commit_text(text);
    } catch (const ::error& e) {
        ui::show_error(own_window(), u"Bad Input", e);
    }
}

void CParameterView::commit_option(LONG highlighted) {
    try {
        m_rows.commit_option(highlighted);
    } catch (const ::error&) {
        // The rows keep what they showed.
    }
}

void CParameterView::query_name(bool, WCHAR* buffer, UINT length) {
    load_string(string_parameter_view, buffer, length);
}

void CParameterView::query_description(bool, WCHAR* buffer, UINT length) {
    load_string(string_parameter_view_description, buffer, length);
}

HICON CParameterView::query_icon(DWORD, int cx, int cy) {
    return load_icon(icon_parameter_view, cx, cy);
}

// Returns null if no maker is installed or the maker yields nothing. The window is given the
// address of m_rows and this view, so it must not outlive them; Destroy and FinalRelease both drop
// it.
HWND CParameterView::create_window(HWND parent, const RECT& rect, DWORD) {
    const parameter_window_maker make = installed_parameter_window_maker();
    if (!make)
        return nullptr;
    m_window = make({&m_rows, parent, rect, this});
    return m_window ? m_window->handle() : nullptr;
}

HWND CParameterView::own_window() const {
    return m_window ? m_window->handle() : nullptr;
}

void CParameterView::repaint() {
    if (m_window)
        m_window->repaint();
}

void CParameterView::set_scroll_size(int width, int height) {
    if (m_window)
        m_window->set_scroll_size(width, height);
}

// Passes the size of the content on to the site; without a site it is dropped.
void CParameterView::content_size(int width, int height) {
    if (ui::IViewSite* view_site = site())
        view_site->Notify(static_cast<UINT>(width), static_cast<UINT>(height));
}

void CParameterView::focus_changed(bool got_focus) {
    if (ui::IViewSite* view_site = site())
        got_focus ? view_site->ViewGotFocus(static_cast<ui::IView*>(this))
                  : view_site->ViewLostFocus(static_cast<ui::IView*>(this));
}

HRESULT CTreeView::UpdateRegistry(BOOL do_register) {
    return update(u"CTreeView", TreeView_class_keys, do_register);
}

HRESULT CTreeView::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_TreeView;
    return S_OK;
}

// A stream error is returned as it came. Data that ends early or is otherwise not accepted,
// without such an error, gives STG_E_INCOMPLETE. The dirty mark is cleared only after a full load.
HRESULT CTreeView::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    HRESULT failure = S_OK;
    const stream_reader read = [&](void* buffer, std::size_t size) -> std::size_t {
        ULONG got = 0;
        if (HRESULT hr = stream->Read(buffer, static_cast<ULONG>(size), &got); FAILED(hr)) {
            failure = hr;
            return 0;
        }
        return got;
    };
    if (load_expansion(*this, read) != load_result::loaded)
        return FAILED(failure) ? failure : STG_E_INCOMPLETE;
    m_dirty = false;
    return S_OK;
}

HRESULT CTreeView::Save(IStream* stream, BOOL clear_dirty) {
    if (!stream)
        return E_POINTER;
    const std::vector<std::uint8_t> bytes = save_expansion(*this);
    ULONG written = 0;
    if (HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written); FAILED(hr))
        return hr;
    // A stream may accept fewer bytes and still report success, so the count is compared as well.
    // On either failure the dirty mark stays set, and the state still counts as unsaved.
    if (written != bytes.size())
        return STG_E_MEDIUMFULL;
    if (clear_dirty)
        m_dirty = false;
    return S_OK;
}

HRESULT CTreeView::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = 256;
    return S_OK;
}

std::span<const ui::command_row<CTreeView>> CTreeView::command_table() {
    static const ui::command_row<CTreeView> rows[] = {
        {0, icon_refresh, u"Refresh", 0x8001, &CTreeView::refresh_command},
    };
    return rows;
}

// Does nothing when there are no rows or no top row. The model can throw a bare HRESULT, which is
// passed to com::raise because run_command_0 catches only ::error.
void CTreeView::refresh() {
    tree_model* model = rows();
    if (!model || !model->top())
        return;
    try {
        model->refresh_top();
    } catch (HRESULT hr) {
        com::raise(hr, nullptr);
    }
}

void CTreeView::refresh_command(ui::IWindow*, ULONG, IUnknown**) {
    refresh();
}

void CTreeView::query_name(bool, WCHAR* buffer, UINT length) {
    load_string(string_tree_view, buffer, length);
}

// The tree view has no description string among the ids above, so this throws instead of filling
// the buffer.
void CTreeView::query_description(bool, WCHAR*, UINT) {
    throw not_implemented{};
}

HICON CTreeView::query_icon(DWORD, int cx, int cy) {
    return load_icon(icon_tree_view, cx, cy);
}

// The 0 given here is the offset that run_command_0 accepts; the two must change together.
void CTreeView::menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
    menu.add(u"Refresh", 0);
}

void CTreeView::run_command_0(const MENUCONTEXT* context, UINT offset) {
    if (offset != 0)
        return;
    try {
        refresh();
    } catch (const ::error& e) {
        ui::show_error(owner_window(context->owner), u"Refresh Failed", e);
    }
}

// Builds the window, then restores the scroll position and connects the callbacks, and only then
// subscribes to the host. A missing maker or a null window ends it early, with no subscription
// made.
HWND CTreeView::create_window(HWND parent, const RECT& rect, DWORD) {
    const tree_window_maker make = installed_tree_window_maker();
    if (!make)
        return nullptr;
    m_window = make({m_root.get(), m_source, parent, rect});
    if (!m_window)
        return nullptr;
    // The flag doubles as the index: m_position[0] is the horizontal position and m_position[1]
    // the vertical one.
    for (bool vertical : {false, true})
        m_window->rows().set_scroll_position(vertical, m_position[vertical]);
    // A new selection asks the site to navigate to its object.
    m_window->rows().on_navigate = [this](IUnknown* object) {
        if (ui::IViewSite* view_site = site())
            view_site->Navigate(object);
    };
    // A row's menu: its object's commands in the context of its parent's object, then the view's and the
    // site's.
    m_window->rows().on_context_menu = [this](IUnknown* object, IUnknown* context) {
        // Errors from the menu are shown here, so they do not escape into the window code that
        // made the call.
        try {
            com::check(ContextMenuEx(static_cast<ui::IView*>(this), object, context,
                                     static_cast<ui::IView*>(this), site(), nullptr, nullptr));
        } catch (const ::error& e) {
            ui::show_error(m_window ? m_window->handle() : nullptr, u"Context Menu Failed", e);
        }
    };
    // The host's viewer events, when the site names a host; a failed advise is ignored.
    if (ui::IViewSite* view_site = site()) {
        // The host is held only within this block; what remains is the cookie, and Destroy asks
        // the site for the host again. A cookie of 0 means not subscribed.
        krx::com::com_ptr<IUnknown> host;
        if (SUCCEEDED(view_site->QueryHost(IID_IUnknown, host.put_void())) && host &&
            FAILED(AtlAdvise(host.get(), static_cast<ui::IViewerEvents*>(this), ui::IID_IViewerEvents,
                             &m_host_cookie)))
            m_host_cookie = 0;
    }
    return m_window->handle();
}

// The window goes first, then the host subscription, then the base class. If the host can no
// longer be reached, the cookie is just cleared, so a repeated call does not try again.
HRESULT CTreeView::Destroy() {
    m_window.reset();
    if (m_host_cookie) {
        // Only while the site still names its host.
        krx::com::com_ptr<IUnknown> host;
        if (ui::IViewSite* view_site = site();
            view_site && SUCCEEDED(view_site->QueryHost(IID_IUnknown, host.put_void())) && host)
            AtlUnadvise(host.get(), ui::IID_IViewerEvents, m_host_cookie);
        m_host_cookie = 0;
    }
    return IViewImpl<CTreeView>::Destroy();
}

HRESULT CListView::UpdateRegistry(BOOL do_register) {
    return update(u"CListView", ListView_class_keys, do_register);
}

HRESULT CListView::Destroy() {
    m_window.reset();
    return IViewImpl<CListView>::Destroy();
}

// Unlike the other two views, this one also needs its container, and returns null without it.
HWND CListView::create_window(HWND parent, const RECT& rect, DWORD) {
    const list_window_maker make = installed_list_window_maker();
    if (!make || !m_container)
        return nullptr;
    m_window = make({m_container.get(), m_source, parent, rect, this});
    if (!m_window)
        return nullptr;
    // State that Load received before there was a window is applied to the new rows here. It is
    // then cleared, since from now on Save takes the state from the rows themselves.
    if (!m_pending_stream.empty()) {
        std::size_t at = 0;
        m_window->rows().load(reader_of(m_pending_stream, at));
        m_pending_stream.clear();
    }
    return m_window->handle();
}

HRESULT CListView::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_ListView;
    return S_OK;
}

// Works with or without a window. With rows the stream goes straight into them; without, the state
// is kept in m_pending_stream until create_window. A stream failure takes precedence over the
// model's own result.
HRESULT CListView::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    HRESULT failure = S_OK;
    const stream_reader read = [&](void* buffer, std::size_t size) -> std::size_t {
        ULONG got = 0;
        if (HRESULT hr = stream->Read(buffer, static_cast<ULONG>(size), &got); FAILED(hr)) {
            failure = hr;
            return 0;
        }
        return got;
    };
    HRESULT hr = S_OK;
    if (list_model* model = rows()) {
        hr = model->load(read);
    } else {
        // Kept as the boundaries a list without rows would hold, for the window to apply.
        list_model kept(
            nullptr, *m_source, nullptr, [](std::u16string_view) { return 0; }, 0);
        // Bytes kept from an earlier Load go in first, so the new stream is applied on top of them
        // and not on top of a blank model.
        if (!m_pending_stream.empty()) {
            std::size_t at = 0;
            kept.load(reader_of(m_pending_stream, at));
        }
        hr = kept.load(read);
        // The model's own saved form is stored, not the raw input, so that create_window and Save
        // can use it as it stands.
        m_pending_stream = kept.save();
    }
    return FAILED(failure) ? failure : hr;
}

HRESULT CListView::Save(IStream* stream, BOOL) {
    if (!stream)
        return E_POINTER;
    // The source is chosen in order: the live rows, then the state waiting for a window, then a
    // fixed four-byte state for a view that has neither.
    std::vector<std::uint8_t> bytes;
    if (list_model* model = rows())
        bytes = model->save();
    else if (!m_pending_stream.empty())
        bytes = m_pending_stream;
    else
        bytes = {1, 0, list_model::first_boundary, 0};
    ULONG written = 0;
    if (HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written); FAILED(hr))
        return hr;
    // Success from Write does not prove that all bytes were taken, so a short count is reported as
    // a full medium.
    return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT CListView::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = 1024;
    return S_OK;
}

// A view without rows reports FALSE and not an error.
HRESULT CListView::HasSelection(BOOL* selected) {
    if (!selected)
        return E_POINTER;
    *selected = rows() && rows()->has_selection() ? TRUE : FALSE;
    return S_OK;
}

// Without rows there is nothing to update, and the notice is answered with S_OK.
HRESULT CListView::Inserted(IUnknown* child) {
    if (list_model* model = rows())
        model->inserted(child);
    return S_OK;
}

HRESULT CListView::Removed(IUnknown* child) {
    if (list_model* model = rows())
        model->removed(child);
    return S_OK;
}

HRESULT CListView::QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT idFirst,
                             UINT idLast) {
    if (!context || !menu || !position)
        return E_POINTER;
    // idLast is exclusive, so an empty range such as 100 to 100 has no room for the item and the
    // menu is left alone.
    if ((context->kind & 7) != MENU_KIND_OBJECT || idFirst >= idLast)
        return S_OK;
    if (!InsertMenuW(menu, *position, MF_BYPOSITION | MF_STRING, idFirst, u"Refresh"))
        return HRESULT_FROM_WIN32(GetLastError());
    ++*position;
    return S_OK;
}

HRESULT CListView::ExecuteCommand(const MENUCONTEXT* context, UINT offset) {
    if (!context)
        return E_POINTER;
    // Refresh sits at idFirst in QueryMenu, so 0 is the only valid offset.
    if ((context->kind & 7) != MENU_KIND_OBJECT || offset != 0)
        return E_UNEXPECTED;
    try {
        refresh_and_lay_out();
    } catch (const ::error& e) {
        // The view's own window is preferred as parent; the owner from the context is used only
        // when there is no window, and it may be null.
        ui::show_error(m_window ? m_window->handle() : owner_window(context->owner),
                       u"Command Execution Failed", e);
    }
    return S_OK;
}

std::span<const ui::command_row<CListView>> CListView::command_table() {
    static const ui::command_row<CListView> rows[] = {
        {0, icon_refresh, u"Refresh", 0x8001, &CListView::refresh_command},
    };
    return rows;
}

// Having no rows is an error here, unlike in the tree view's refresh. The layout follows the
// refresh because it has to work on the new rows, and com::check keeps it from running after a
// failed one.
void CListView::refresh_and_lay_out() {
    list_model* model = rows();
    if (!model)
        throw not_expected{};
    com::check(model->refresh());
    model->layout();
}

// Errors are not caught here, in contrast to ExecuteCommand; they go to whoever runs the command
// table.
void CListView::refresh_command(ui::IWindow*, ULONG, IUnknown**) {
    refresh_and_lay_out();
}

void CListView::query_name(bool, WCHAR* buffer, UINT length) {
    load_string(string_list_view, buffer, length);
}

void CListView::query_description(bool, WCHAR* buffer, UINT length) {
    load_string(string_list_view_description, buffer, length);
}

HICON CListView::query_icon(DWORD, int cx, int cy) {
    return load_icon(icon_list_view, cx, cy);
}

void CListView::focus_changed(bool got_focus) {
    if (ui::IViewSite* view_site = site())
        got_focus ? view_site->ViewGotFocus(static_cast<ui::IView*>(this))
                  : view_site->ViewLostFocus(static_cast<ui::IView*>(this));
}

void CListView::content_size(int width, int height) {
    if (ui::IViewSite* view_site = site())
        view_site->Notify(static_cast<UINT>(width), static_cast<UINT>(height));
}

// The list navigates on a double click, while the tree does so as soon as the selection changes.
void CListView::item_double_click(IUnknown* object) {
    if (ui::IViewSite* view_site = site())
        view_site->Navigate(object);
}

// The container is passed as the context of the clicked object, in the place where the tree passes
// the parent row's object.
void CListView::item_context_menu(IUnknown* object) {
    ContextMenuEx(static_cast<ui::IView*>(this), object, m_container.get(), static_cast<ui::IView*>(this),
                  site(), nullptr, nullptr);
}

// Without a window the box has no parent but still appears.
void CListView::show_error(const std::u16string& caption, const std::u16string& text) {
    MessageBoxW(m_window ? m_window->handle() : nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
}

} // namespace krx_ctrls
