/*
 * Hosts one view in a pane of the frame and fills the bar groups that belong to it. set_object
 * first tears down the old view, then either uses the given object as a view itself or has the
 * object create one. The view gets this site as its host, and its calls for the host, for
 * navigation and for menus are passed on to the frame. Status events rebuild the bottom group from
 * the status object. Failures to create a view or its window leave these methods as a thrown
 * HRESULT.
 */
#include "frame_parts.h"
#include "frame_widgets.h"

namespace tarnview {

// ---- The view site ----

HRESULT view_site::QueryHost(REFIID riid, void** result) {
    // The calls passed on to the frame fail with E_UNEXPECTED while the site has none.
    if (!frame)
        return E_UNEXPECTED;
    return frame->GetUnknown()->QueryInterface(riid, result);
}

HRESULT view_site::OpenObject(IUnknown* object) {
    if (!frame)
        return E_UNEXPECTED;
    frame->open_in_new_frame(object);
    return S_OK;
}

HRESULT view_site::Navigate(IUnknown* object) {
    if (!frame)
        return E_UNEXPECTED;
    // Only a top-level frame changes its own content; from any other frame the object opens in a
    // new one.
    if (frame->top_level())
        frame->navigate_to(object);
    else
        frame->open_in_new_frame(object);
    return S_OK;
}

HRESULT view_site::QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT first, UINT last) {
    if (!frame)
        return E_UNEXPECTED;
    return frame->QueryMenu(context, menu, position, first, last);
}

HRESULT view_site::ExecuteCommand(const MENUCONTEXT* context, UINT offset) {
    if (!frame)
        return E_UNEXPECTED;
    return frame->ExecuteCommand(context, offset);
}

HRESULT view_site::StatusChanged(IUnknown*, LONG) {
    update_status();
    return S_OK;
}

HRESULT view_site::ColumnChanged(IUnknown*, ULONG) {
    update_status();
    return S_OK;
}

void view_site::on_item_click(bool, const QRect& at, const item_id& id) {
    // Items whose id is not an object, such as numbered ones, have no context menu here.
    if (id.what != item_id::kind::object || !frame)
        return;
    com_ptr<ui::IWindow> owner;
    frame->GetUnknown()->QueryInterface(ui::IID_IWindow, owner.put_void());
    const QPoint corner = on_screen(at.bottomLeft());
    const POINT point{corner.x(), corner.y()};
    HRESULT hr =
        ContextMenuEx(owner.get(), id.object.get(), nullptr, nullptr, frame->GetUnknown(), nullptr, &point);
    if (FAILED(hr))
        error_box(frame->window(), hr, u"Context Menu Failed");
}

bool view_site::set_object(IUnknown* x) {
    // Comes first even for a null object, so set_object with null empties the pane.
    release_view();
    if (!x)
        return false;
    com_ptr<ui::IView> view;
    if (SUCCEEDED(x->QueryInterface(ui::IID_IView, view.put_void())) && view) {
        create_view_window(view.get(), nullptr);
    } else {
        create_view_for_object(x);
    }
    if (m_status) {
        // The panels are filled once by hand, as events report later changes only.
        update_status();
        AdviseUI(m_status.get(), static_cast<ui::IItemStatusEvents*>(this), ui::IID_IItemStatusEvents,
                 &m_status_cookie);
    }
    return m_object != nullptr;
}

void view_site::release_view() {
    if (bottom_group)
        bottom_group->clear();
    // The subscription ends while the status object is still held, since the cookie is of use only
    // with that object.
    if (m_status) {
        if (m_status_cookie)
            UnadviseUI(m_status.get(), ui::IID_IItemStatusEvents, m_status_cookie);
        m_status_cookie = 0;
        m_status.reset();
    }
    if (top_group)
        top_group->clear();
    // Settings are saved before Destroy, while the view still has its state. A view that was given
    // directly has no m_object, so nothing is saved for it.
    if (m_object) {
        if (m_view)
            view_settings::Save(m_object.get(), m_view.get());
        m_object.reset();
    }
    if (m_view) {
        m_view->Destroy();
        m_view.reset();
        m_view_window = nullptr;
    }
    bordered = false;
    if (pane)
        pane->update();
}

void view_site::create_view_for_object(IUnknown* object) {
    com_ptr<ui::IViewable> viewable;
    HRESULT hr = QueryInstanceUI(object, ui::IID_IViewable, viewable.put_void());
    com_ptr<ui::IView> view;
    if (SUCCEEDED(hr))
        hr = viewable->CreateView(0, ui::IID_IView, view.put_void());
    if (FAILED(hr))
        throw hr;
    com_ptr<IStream> settings;
    view_settings::Open(object, view.get(), settings.put());

    // The object and its bar item are set before the window exists. The handler below takes both
    // back if the window cannot be created. The frame's home object gets no item here.
    m_object = com_ptr<IUnknown>(object);
    bar_item* object_item = nullptr;
    if (top_group && frame && !same_object(object, frame->home()))
        top_group->add_object_item(object, item_id::of(object), true, true, &object_item);
    try {
        create_view_window(view.get(), settings.get());
    } catch (HRESULT) {
        if (object_item)
            object_item->remove();
        m_object.reset();
        throw;
    }
    // Reached with m_status empty only if the view offered no status of its own: the view's comes
    // before the object's.
    if (!m_status)
        QueryInstanceUI(object, ui::IID_IItemStatus, m_status.put_void());
}

void view_site::create_view_window(ui::IView* view, IStream* settings) {
    com_ptr<IUnknown> fill;
    // A view that answers for IID_IFillPane covers the whole pane; any other leaves one pixel
    // around it for the edge the pane paints.
    bordered = FAILED(view->QueryInterface(IID_IFillPane, fill.put_void()));
    const QRect area = pane ? pane->rect() : QRect();
    // QRect's right and bottom are inclusive, RECT's are exclusive. A 200 by 100 pane gives 0, 0,
    // 200, 100, and 1, 1, 199, 99 with the edge.
    RECT r{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    if (bordered)
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    HWND window = nullptr;
    HRESULT hr = view->Create(static_cast<ui::IViewSite*>(this), pane_window, &r, &window);
    if (FAILED(hr))
        throw hr;
    m_view = com_ptr<ui::IView>(view);
    m_view_window = window;
    com_ptr<ui::IMenu2> menu;
    com_ptr<ui::IInformation> information;
    view->QueryInterface(ui::IID_IMenu2, menu.put_void());
    view->QueryInterface(ui::IID_IInformation, information.put_void());
    if (!m_status)
        view->QueryInterface(ui::IID_IItemStatus, m_status.put_void());
    if (menu && information && top_group)
        top_group->add_object_item(view, item_id::of(view), true, true, nullptr);
    // Stored settings are loaded after Create, so the view already has its window then. A failed
    // load is ignored and the view stays.
    com_ptr<IPersistStream> persist;
    if (settings && SUCCEEDED(view->QueryInterface(IID_IPersistStream, persist.put_void())))
        persist->Load(settings);
    if (QWidget* widget = krx::qt::widget_of(window))
        widget->show();
    if (pane)
        pane->update();
}

void view_site::place_view() {
    if (!pane)
        return;
    if (QWidget* widget = krx::qt::widget_of(m_view_window)) {
        const QRect area = pane->rect();
        // Has to leave the same one-pixel edge as create_view_window.
        widget->setGeometry(bordered ? area.adjusted(1, 1, -1, -1) : area);
    }
    pane->update();
}

void view_site::update_status() {
    // Old panels go even when there is no status to replace them.
    if (bottom_group)
        bottom_group->clear();
    if (!m_status || !bottom_group)
        return;
    ULONG count = 0;
    if (m_status->GetColumnCount(&count) != S_OK)
        return;
    for (ULONG i = 0; i < count; ++i) {
        WCHAR name[260] = {};
        WCHAR text[260] = {};
        // A column whose name or text cannot be read is skipped, but the others keep their column
        // index as id.
        if (m_status->GetColumnName(i, name, 260) != S_OK || m_status->GetColumnText(i, text, 260) != S_OK)
            continue;
        bottom_group->add_item({}, {}, {}, status_text(name, text), item_id::of(static_cast<int>(i)), false,
                               true);
    }
}

} // namespace tarnview
