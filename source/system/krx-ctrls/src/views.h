// The classes of KRX-Ctrls: the parameter view (a plain class factory) and the tree and list views, which
// only their class objects make, bound to an object (ICreateInstanceFromUnknown). All apartment-threaded
// and not aggregatable.
#pragma once

#include <krx-ctrls/expansion_stream.h>
#include <krx-ctrls/krx_ctrls.h>
#include <krx-ctrls/parameter_model.h>
#include <krx-ctrls/view_windows.h>
#include <krx/com/ptr.h>
#include <panekit/templates.h>
#include <krx/com/type_library.h>
#include <modulekit/class_info.h>
#include <win/atlfactory.h>
#include <win/objidl.h>

namespace krx_ctrls {

// LIBID {D47CD43F-AD1C-4E3D-A0DC-A2A6900D2F33}, version 1.0: the class keys' TypeLib.
extern const GUID LIBID_KrxCtrls;
extern const krx::com::type_library_info type_library;

// The class object of a view made bound to an object. Answers IUnknown and ICreateInstanceFromUnknown
// only, so that CoCreateInstance of its class fails. accept_null: whether a null object makes a view
// (the tree view then has no root).
template <class View, bool accept_null>
class bound_view_factory : public CComObjectRootEx<CComSingleThreadModel>, public ICreateInstanceFromUnknown {
public:
    BEGIN_COM_MAP(bound_view_factory)
    COM_INTERFACE_ENTRY(ICreateInstanceFromUnknown)
    END_COM_MAP()

    void SetVoid(void*) {}

    HRESULT CreateInstanceFromUnknown(IUnknown* object, REFIID riid, void** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (!object && !accept_null)
            return E_POINTER;
        CComObject<View>* view = nullptr;
        if (HRESULT hr = CComObject<View>::CreateInstance(&view); FAILED(hr))
            return hr;
        view->AddRef();
        view->bind(object);
        HRESULT hr = view->QueryInterface(riid, result);
        view->Release();
        return hr;
    }
};

class parameter_events_sink;

// The parameter view: the rows of its configuration (kept whether or not a window shows them), its
// commands and menu items over them, the groups' expanded flags as its stream, and its window made by the
// toolkit part.
class CParameterView : public CComObjectRootEx<CComSingleThreadModel>,
                       public CComCoClass<CParameterView, &CLSID_ParameterView>,
                       public IPersistStreamImpl<CParameterView>,
                       public IInformationImpl<CParameterView>,
                       public ui::ICommandableImpl<CParameterView>,
                       public IViewImpl<CParameterView>,
                       public ui::config::IConfigurationEvents,
                       public IParameterView,
                       public ui::IMenu2,
                       public provide_class_info_impl,
                       private parameter_model::observer,
                       private parameter_window_events {
public:
    DECLARE_NOT_AGGREGATABLE(CParameterView)

    BEGIN_COM_MAP(CParameterView)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::command::IInterface)
    COM_INTERFACE_ENTRY(ui::IView)
    COM_INTERFACE_ENTRY2(ui::IWindow, ui::IView)
    COM_INTERFACE_ENTRY(ui::config::IConfigurationEvents)
    COM_INTERFACE_ENTRY(IParameterView)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    CParameterView() : m_rows(this) {}
    void FinalRelease();

    static HRESULT UpdateRegistry(BOOL do_register);

    parameter_model& rows() { return m_rows; }

    // IParameterView
    HRESULT SetConfiguration(IUnknown* configuration) override;
    HRESULT SetColumnWidths(LONG name_width, LONG value_width) override;

    // IConfigurationEvents: every parameter reloaded, validated and read again; rows that cannot be read
    // are emptied.
    HRESULT Changed() override;

    // IMenu2: Apply, Revert and Refresh as the configuration offers them, Dirty Selected with a selection.
    HRESULT QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT idFirst,
                      UINT idLast) override;
    HRESULT ExecuteCommand(const MENUCONTEXT* context, UINT offset) override;

    // IView: the window goes before the template lets the site go.
    HRESULT Destroy() override;

    // Hooks of the templates.
    const CLSID& class_id() const { return CLSID_ParameterView; }
    void load_from(IStream* stream);
    void save_to(IStream* stream);
    ULONGLONG size_max() const { return 256; }
    static std::span<const ui::command_row<CParameterView>> command_table();
    void apply_command(ui::IWindow* owner, ULONG count, IUnknown** items);
    void revert_command(ui::IWindow* owner, ULONG count, IUnknown** items);
    void refresh_command(ui::IWindow* owner, ULONG count, IUnknown** items);
    void query_name(bool alternative, WCHAR* buffer, UINT length);
    void query_description(bool alternative, WCHAR* buffer, UINT length);
    HICON query_icon(DWORD hints, int cx, int cy);
    HWND create_window(HWND parent, const RECT& rect, DWORD style);

    // Apply with its problem list shown in a box instead, owned by the view's window.
    void apply();
    // The edited row's text: "Bad Input" shown when it does not read; or its highlighted option.
    void commit_text(const std::u16string& text) override;
    void commit_option(LONG highlighted) override;

private:
    void focus_changed(bool got_focus) override;
    HWND own_window() const;
    void unadvise();

    // parameter_model::observer
    void repaint() override;
    void set_scroll_size(int width, int height) override;
    void content_size(int width, int height) override;

    parameter_model m_rows;
    krx::com::com_ptr<ui::config::IConfiguration> m_configuration;
    // The sink advised on the configuration (held through its IUnknown), and the object behind it.
    krx::com::com_ptr<IUnknown> m_sink;
    parameter_events_sink* m_sink_object = nullptr;
    krx::com::com_ptr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    std::unique_ptr<parameter_window> m_window;
};

// The tree view: its stream, its name and icon, its Refresh command and menu item, and its window (the
// rows of its root) made by the toolkit part. Before a window shows the root the stream saves and loads
// the positions only.
class CTreeView : public CComObjectRootEx<CComSingleThreadModel>,
                  public IPersistStream,
                  public ui::ICommandableImpl<CTreeView>,
                  public IInformationImpl<CTreeView>,
                  public IMenu2Impl<CTreeView>,
                  public IViewImpl<CTreeView>,
                  public ui::IViewerEvents,
                  public ITreeView,
                  public provide_class_info_impl,
                  private expansion_tree {
public:
    using _ClassFactoryClass = bound_view_factory<CTreeView, true>;

    BEGIN_COM_MAP(CTreeView)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(ui::command::IInterface)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IView)
    COM_INTERFACE_ENTRY2(ui::IWindow, ui::IView)
    COM_INTERFACE_ENTRY(ui::IViewerEvents)
    COM_INTERFACE_ENTRY(ITreeView)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    void bind(IUnknown* root) { m_root = krx::com::com_ptr<IUnknown>(root); }
    IUnknown* root() const { return m_root.get(); }
    // The instance UIs the rows are read from; panekit's unless a test gives its own.
    void use_source(instance_ui_source& source) { m_source = &source; }
    // The rows while the window exists, else null.
    tree_model* rows() const { return m_window ? &m_window->rows() : nullptr; }

    // IPersistStream
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clear_dirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

    // IView: the window goes, and the host's viewer events are let go, before the template lets the
    // site go.
    HRESULT Destroy() override;

    // IViewerEvents of the host, advised while the window exists: accepted, nothing done.
    HRESULT ViewerChanged(void*) override { return S_OK; }

    // Hooks of the templates.
    static std::span<const ui::command_row<CTreeView>> command_table();
    void refresh_command(ui::IWindow* owner, ULONG count, IUnknown** items);
    void query_name(bool alternative, WCHAR* buffer, UINT length);
    void query_description(bool alternative, WCHAR* buffer, UINT length);
    HICON query_icon(DWORD hints, int cx, int cy);
    void menu_items_0(const MENUCONTEXT* context, menu_builder& menu);
    void run_command_0(const MENUCONTEXT* context, UINT offset);
    void run_command_4(const MENUCONTEXT*, UINT) {}
    DWORD window_style() { return WS_CHILD; }
    HWND create_window(HWND parent, const RECT& rect, DWORD style);

private:
    // Refreshes the top row deeply; failed insertions shown once in the rows' error box.
    void refresh();

    // expansion_tree: the rows' while the window exists, else the positions only.
    item top_item() const override { return rows() ? rows()->top_item() : nullptr; }
    item first_child(item parent) const override { return rows() ? rows()->first_child(parent) : nullptr; }
    item next_sibling(item current) const override {
        return rows() ? rows()->next_sibling(current) : nullptr;
    }
    bool is_expanded(item current) const override { return rows() && rows()->is_expanded(current); }
    void expand(item current) override {
        if (rows())
            rows()->expand(current);
    }
    std::int32_t scroll_position(bool vertical) const override {
        return rows() ? rows()->scroll_position(vertical) : m_position[vertical];
    }
    void set_scroll_position(bool vertical, std::int32_t position) override {
        if (rows())
            rows()->set_scroll_position(vertical, position);
        m_position[vertical] = position;
    }

    krx::com::com_ptr<IUnknown> m_root;
    instance_ui_source* m_source = &instance_ui_source::panekit();
    std::unique_ptr<tree_window> m_window;
    // The connection to the host's viewer events (0: none).
    DWORD m_host_cookie = 0;
    bool m_dirty = true;
    std::int32_t m_position[2] = {0, 0};
};

// The list view: the children of its container as rows with status tiles, in a window the toolkit part
// makes; its stream holds the column boundaries.
class CListView : public CComObjectRootEx<CComSingleThreadModel>,
                  public IInformationImpl<CListView>,
                  public ui::ICommandableImpl<CListView>,
                  public IViewImpl<CListView>,
                  public IPersistStream,
                  public ui::IViewSelection,
                  public ui::INodeEvents2,
                  public IListView,
                  public ui::IMenu2,
                  public provide_class_info_impl,
                  private list_window_events {
public:
    using _ClassFactoryClass = bound_view_factory<CListView, false>;

    BEGIN_COM_MAP(CListView)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::command::IInterface)
    COM_INTERFACE_ENTRY(ui::IView)
    COM_INTERFACE_ENTRY2(ui::IWindow, ui::IView)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(ui::IViewSelection)
    COM_INTERFACE_ENTRY(ui::INodeEvents2)
    COM_INTERFACE_ENTRY(IListView)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    void bind(IUnknown* container) { m_container = krx::com::com_ptr<IUnknown>(container); }
    void use_source(instance_ui_source& source) { m_source = &source; }
    // The rows while the window exists, else null.
    list_model* rows() const { return m_window ? &m_window->rows() : nullptr; }

    // IView: the window goes before the template lets the site go.
    HRESULT Destroy() override;

    // IPersistStream: the column boundaries (kept until the window exists).
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clear_dirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

    // IViewSelection: whether a row is selected.
    HRESULT HasSelection(BOOL* selected) override;
    HRESULT GetSelection(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT SetSelection(DWORD) override { return E_NOTIMPL; }

    // INodeEvents2 of the container, as the rows' own sink hears them.
    HRESULT Inserted(IUnknown* child) override;
    HRESULT Removed(IUnknown* child) override;
    HRESULT Changed(IUnknown*) override { return S_OK; }

    // IMenu2: "Refresh" for the view as the menu's object.
    HRESULT QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT idFirst,
                      UINT idLast) override;
    HRESULT ExecuteCommand(const MENUCONTEXT* context, UINT offset) override;

    // Hooks of the templates.
    static std::span<const ui::command_row<CListView>> command_table();
    void refresh_command(ui::IWindow* owner, ULONG count, IUnknown** items);
    void query_name(bool alternative, WCHAR* buffer, UINT length);
    void query_description(bool alternative, WCHAR* buffer, UINT length);
    HICON query_icon(DWORD hints, int cx, int cy);
    HWND create_window(HWND parent, const RECT& rect, DWORD style);

private:
    // Refresh, then a layout pass; com::error when the rows cannot be read.
    void refresh_and_lay_out();

    // list_window_events
    void focus_changed(bool got_focus) override;
    void content_size(int width, int height) override;
    void item_double_click(IUnknown* object) override;
    void item_context_menu(IUnknown* object) override;
    void show_error(const std::u16string& caption, const std::u16string& text) override;

    krx::com::com_ptr<IUnknown> m_container;
    instance_ui_source* m_source = &instance_ui_source::panekit();
    std::unique_ptr<list_window> m_window;
    // A stream loaded before the window existed, applied once it is filled.
    std::vector<std::uint8_t> m_pending_stream;
};

} // namespace krx_ctrls
