// The console frame: the one class of the console program. A window with an item bar along the top, an
// optional tree pane on the left and the view pane on the right, split by a bar the operator drags, and an
// item bar of status panes along the bottom. Opened on a home object; a top-level frame keeps a history.
#pragma once

#include "item_bar.h"

#include <krx/com/ptr.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <tarnview/console_shared.h>
#include <tarnview/frame_layout.h>
#include <win/atlcom.h>
#include <win/objidl.h>

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

namespace tarnview {

class CFrame;
class frame_widget;

// {7970E7B4-83C3-459C-8860-D870CD45EDDC}: a view that answers it fills its pane without a border.
extern const IID IID_IFillPane;

// One pane of a frame: holds at most one view, made for an object through its instance UI, and the items
// of the object and the view in the top bar, the object's status columns in the bottom bar.
class view_site : public CComObjectRootEx<CComSingleThreadModel>,
                  public ui::IViewSite,
                  public ui::IMenu2,
                  public ui::IItemStatusEvents,
                  public bar_events {
public:
    BEGIN_COM_MAP(view_site)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IViewSite)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    END_COM_MAP()

    // ui::IViewSite
    HRESULT ViewGotFocus(IUnknown*) override { return S_OK; }
    HRESULT ViewLostFocus(IUnknown*) override { return S_OK; }
    HRESULT QueryHost(REFIID riid, void** result) override;
    HRESULT Reserved(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT OpenObject(IUnknown* object) override;
    HRESULT Navigate(IUnknown* object) override;
    HRESULT Notify(UINT, UINT) override { return S_OK; }

    // ui::IMenu2: the frame's.
    HRESULT QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT first, UINT last) override;
    HRESULT ExecuteCommand(const MENUCONTEXT* context, UINT offset) override;

    // ui::IItemStatusEvents
    HRESULT StatusChanged(IUnknown*, LONG) override;
    HRESULT ColumnChanged(IUnknown*, ULONG) override;

    void on_item_click(bool right, const QRect& at, const item_id& id) override;

    // Empties the pane, then shows x: a view as it is, or a view made for the object x. True when a view
    // was made for an object. Throws the HRESULT that stopped it (the pane then stays empty).
    bool set_object(IUnknown* x);
    // Stores the view's settings under the pane's object, removes the items and the view.
    void release_view();
    // Moves the view's window to the pane's rectangle.
    void place_view();

    bool has_view() const { return m_view != nullptr; }
    IUnknown* view() const { return m_view.get(); }
    IUnknown* object() const { return m_object.get(); }

    CFrame* frame = nullptr;
    int kind = 0;            // 0 tree pane, 1 view pane
    QWidget* pane = nullptr; // the pane's widget, which the view's window goes into
    HWND pane_window = nullptr;
    bar_group* top_group = nullptr;
    bar_group* bottom_group = nullptr;
    std::u16string error_text;
    bool bordered = false;

private:
    void create_view_for_object(IUnknown* object);
    void create_view_window(ui::IView* view, IStream* settings);
    void update_status();

    krx::com::com_ptr<ui::IView> m_view;
    HWND m_view_window = nullptr;
    krx::com::com_ptr<IUnknown> m_object;
    krx::com::com_ptr<ui::IItemStatus> m_status;
    DWORD m_status_cookie = 0;
};

class CFrame : public CComObjectRootEx<CComSingleThreadModel>,
               public IFrame,
               public ui::IMenu2,
               public ui::IWindow,
               public IPersistStream,
               public bar_events {
public:
    BEGIN_COM_MAP(CFrame)
    COM_INTERFACE_ENTRY(IFrame)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IWindow)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IPersistStream)
    END_COM_MAP()

    CFrame();
    ~CFrame();
    void FinalRelease();

    // A new frame, made and created with parent (null: top-level); one reference for the caller.
    static HRESULT make(CFrame* parent, CFrame** frame);

    // IFrame
    HRESULT ShowTree(BOOL show) override;
    HRESULT Open(IUnknown* object) override;
    HRESULT Navigate(IUnknown* object) override;
    HRESULT Show(BOOL show) override;

    // ui::IMenu2
    HRESULT QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT first, UINT last) override;
    HRESULT ExecuteCommand(const MENUCONTEXT* context, UINT offset) override;

    // ui::IWindow
    HRESULT GetWindow(HWND* window) override;

    // IPersistStream
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clear_dirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

    void on_item_click(bool right, const QRect& at, const item_id& id) override;

    // Appends object to the history and posts it to the frame (a null object is ignored).
    void navigate_to(IUnknown* object);
    // Opens object in a new child frame of this one, shown.
    HRESULT open_in_new_frame(IUnknown* object);

    // The frame's messages: WM_USER (a posted navigation) and WM_CLOSE.
    LRESULT on_message(UINT message, WPARAM wParam, LPARAM lParam);
    void close();
    // The splitter and the layout, for the frame's widget.
    void lay_out();
    bool tree_shown() const { return m_tree.has_view(); }
    split_position& split() { return m_split; }

    bool top_level() const { return m_top_level; }
    QWidget* widget() const;
    HWND window() const { return m_window; }
    IUnknown* home() const { return m_home.get(); }
    IUnknown* current() const { return m_current.get(); }
    const std::vector<krx::com::com_ptr<IUnknown>>& history() const { return m_history; }
    int history_index() const { return m_history_index; }
    const std::vector<CFrame*>& children() const { return m_children; }
    view_site& tree_pane() { return m_tree; }
    view_site& view_pane() { return m_view; }
    item_bar* top_bar() const { return m_top_bar; }
    item_bar* bottom_bar() const { return m_bottom_bar; }

private:
    friend class frame_widget;
    HRESULT create_frame(CFrame* parent);
    void on_navigate(IUnknown* object);
    void frame_menu(const QRect& at);
    void help_menu(const QRect& at);
    void home_menu(const QRect& at);
    void store_settings();
    void post_history_entry();

    krx::com::com_ptr<IUnknown> m_current;
    krx::com::com_ptr<IUnknown> m_home;
    krx::com::com_ptr<ui::IViewerEvents> m_tree_events;
    bool m_shown = false;
    bool m_navigating = false;
    bool m_top_level = false;
    std::vector<krx::com::com_ptr<IUnknown>> m_history;
    int m_history_index = 0;
    bar_group* m_frame_group = nullptr;
    CFrame* m_parent = nullptr;
    std::vector<CFrame*> m_children;
    bool m_dirty = true;

    HWND m_window = nullptr;
    QPointer<frame_widget> m_widget;
    item_bar* m_top_bar = nullptr;
    item_bar* m_bottom_bar = nullptr;
    QWidget* m_splitter = nullptr;
    int m_icon_size = 32;
    split_position m_split;
    CComObjectStackEx<view_site> m_tree;
    CComObjectStackEx<view_site> m_view;
};

// The frame class's class object: every CreateInstance makes a top-level frame; LockServer locks the
// program's module.
HRESULT make_frame_class_object(IUnknown** object);

} // namespace tarnview
