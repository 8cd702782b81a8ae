#include "views.h"

#include <modulekit/class_registration.h>
#include <modulekit/this_module.h>

#include <algorithm>

namespace krx_ctrls {

const GUID LIBID_KrxCtrls = {0xD47CD43F, 0xAD1C, 0x4E3D, {0xA0, 0xDC, 0xA2, 0xA6, 0x90, 0x0D, 0x2F, 0x33}};
const krx::com::type_library_info type_library{LIBID_KrxCtrls, 1, 0, u"KRX-Ctrls", nullptr};

namespace {

// The module's strings and icons (res/krx_ctrls.krc).
constexpr UINT string_list_view = 103;
constexpr UINT string_list_view_description = 104;
constexpr UINT string_tree_view = 105;
constexpr UINT icon_list_view = 206;
constexpr UINT icon_tree_view = 207;
constexpr UINT icon_refresh = 212;

HWND owner_window(ui::IWindow* owner) {
    HWND window = nullptr;
    if (owner)
        owner->GetWindow(&window);
    return window;
}

stream_reader reader_of(const std::vector<std::uint8_t>& bytes, std::size_t& at) {
    return [&bytes, &at](void* buffer, std::size_t size) {
        const std::size_t n = std::min(size, bytes.size() - at);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, static_cast<std::uint8_t*>(buffer));
        at += n;
        return n;
    };
}

HRESULT update(const char16_t* class_name, const krx::modulekit::class_keys& keys, BOOL do_register) {
    const ATL::registration_module module{krx::modulekit::this_module(), LIBID_KrxCtrls,
                                          &krx::modulekit::add_empty_app_id};
    return krx::modulekit::update_class(module, class_name, keys, do_register);
}

} // namespace

HRESULT CParameterView::UpdateRegistry(BOOL do_register) {
    return update(u"CParameterView", ParameterView_class_keys, do_register);
}

HRESULT CParameterView::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_ParameterView;
    return S_OK;
}

HRESULT CParameterView::SetConfiguration(IConfiguration* configuration) {
    m_configuration = krx::com::com_ptr<IUnknown>(reinterpret_cast<IUnknown*>(configuration));
    return S_OK;
}

HRESULT CParameterView::SetColumnWidths(LONG name_width, LONG value_width) {
    m_name_width = name_width;
    m_value_width = value_width;
    return S_OK;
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

void CTreeView::query_description(bool, WCHAR*, UINT) {
    throw not_implemented{};
}

HICON CTreeView::query_icon(DWORD, int cx, int cy) {
    return load_icon(icon_tree_view, cx, cy);
}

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

HWND CTreeView::create_window(HWND parent, const RECT& rect, DWORD) {
    const tree_window_maker make = installed_tree_window_maker();
    if (!make)
        return nullptr;
    m_window = make({m_root.get(), m_source, parent, rect});
    if (!m_window)
        return nullptr;
    for (bool vertical : {false, true})
        m_window->rows().set_scroll_position(vertical, m_position[vertical]);
    return m_window->handle();
}

HRESULT CTreeView::Destroy() {
    m_window.reset();
    return IViewImpl<CTreeView>::Destroy();
}

HRESULT CListView::UpdateRegistry(BOOL do_register) {
    return update(u"CListView", ListView_class_keys, do_register);
}

HRESULT CListView::Destroy() {
    m_window.reset();
    return IViewImpl<CListView>::Destroy();
}

HWND CListView::create_window(HWND parent, const RECT& rect, DWORD) {
    const list_window_maker make = installed_list_window_maker();
    if (!make || !m_container)
        return nullptr;
    m_window = make({m_container.get(), m_source, parent, rect, this});
    if (!m_window)
        return nullptr;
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
        if (!m_pending_stream.empty()) {
            std::size_t at = 0;
            kept.load(reader_of(m_pending_stream, at));
        }
        hr = kept.load(read);
        m_pending_stream = kept.save();
    }
    return FAILED(failure) ? failure : hr;
}

HRESULT CListView::Save(IStream* stream, BOOL) {
    if (!stream)
        return E_POINTER;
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
    return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT CListView::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = 1024;
    return S_OK;
}

HRESULT CListView::HasSelection(BOOL* selected) {
    if (!selected)
        return E_POINTER;
    *selected = rows() && rows()->has_selection() ? TRUE : FALSE;
    return S_OK;
}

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
    if ((context->kind & 7) != MENU_KIND_OBJECT || offset != 0)
        return E_UNEXPECTED;
    try {
        refresh_and_lay_out();
    } catch (const ::error& e) {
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

void CListView::refresh_and_lay_out() {
    list_model* model = rows();
    if (!model)
        throw not_expected{};
    com::check(model->refresh());
    model->layout();
}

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

void CListView::item_double_click(IUnknown* object) {
    if (ui::IViewSite* view_site = site())
        view_site->Navigate(object);
}

void CListView::item_context_menu(IUnknown* object) {
    ContextMenuEx(static_cast<ui::IView*>(this), object, m_container.get(), static_cast<ui::IView*>(this),
                  site(), nullptr, nullptr);
}

void CListView::show_error(const std::u16string& caption, const std::u16string& text) {
    MessageBoxW(m_window ? m_window->handle() : nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
}

} // namespace krx_ctrls
