/*
 * Runs a frame after its creation: home object, tree, navigation, showing and closing. Navigation
 * has two steps: navigate_to records the object and posts it with a reference, and on_navigate
 * later takes that reference over and exchanges the view. A shown frame holds a reference to
 * itself, which Show(FALSE) or close gives up. Settings are kept under the home object, so they
 * are saved before the home or the views change.
 */
#include "frame_parts.h"
#include "frame_widgets.h"

namespace tarnview {

// ---- IFrame ----

HRESULT CFrame::ShowTree(BOOL show) {
    try {
        // Only the values 1 and 0 act; -1, for example, matches neither branch and returns S_OK
        // with nothing changed.
        if (show == TRUE && !tree_shown()) {
            CLSID clsid{};
            HRESULT hr = CLSIDFromProgID(u"Tarnwick.Tree.View.1", &clsid);
            com_ptr<ICreateInstanceFromUnknown> factory;
            if (SUCCEEDED(hr))
                hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, nullptr,
                                      IID_ICreateInstanceFromUnknown, factory.put_void());
            com_ptr<ui::IView> tree;
            if (SUCCEEDED(hr))
                hr = factory->CreateInstanceFromUnknown(m_home.get(), ui::IID_IView, tree.put_void());
            if (FAILED(hr))
                return hr;
            if (!tree)
                return E_POINTER;
            // The result is ignored: a tree without this interface leaves m_tree_events null,
            // which on_navigate tests.
            tree->QueryInterface(ui::IID_IViewerEvents, m_tree_events.put_void());
            m_tree.set_object(tree.get());
            lay_out();
            if (m_home)
                view_settings::Load(m_home.get(), tree.get());
        } else if (show == FALSE && tree_shown()) {
            m_tree_events.reset();
            if (m_home)
                view_settings::Save(m_home.get(), m_tree.view());
            m_tree.set_object(nullptr);
            lay_out();
        }
        return S_OK;
    } catch (HRESULT hr) {
        return hr;
    }
}

HRESULT CFrame::Open(IUnknown* object) {
    try {
        if (same_object(object, m_home.get()))
            return S_OK;
        if (m_home) {
            view_settings::Save(m_home.get(), GetUnknown());
            if (bar_item* item = m_frame_group->find_item(item_id::of(item_home_object)))
                item->remove();
        }
        m_home = com_ptr<IUnknown>(object);
        if (!object)
            return S_OK;
        m_frame_group->add_object_item(object, item_id::of(item_home_object), true, true, nullptr);
        // The home object is navigated to from here only when its stored settings fail to load.
        if (FAILED(view_settings::Load(object, GetUnknown())))
            Navigate(object);
        return S_OK;
    } catch (HRESULT hr) {
        return hr;
    }
}

HRESULT CFrame::Navigate(IUnknown* object) {
    navigate_to(object);
    return S_OK;
}

HRESULT CFrame::Show(BOOL show) {
    const bool wanted = show != FALSE;
    if (wanted == m_shown)
        return S_OK;
    if (m_widget) {
        m_widget->setVisible(wanted);
        if (wanted) {
            m_widget->raise();
            m_widget->activateWindow();
        }
    }
    // Set before the count changes, because the Release below may destroy the frame.
    m_shown = wanted;
    if (wanted)
        GetUnknown()->AddRef();
    else
        GetUnknown()->Release();
    return S_OK;
}

void CFrame::navigate_to(IUnknown* object) {
    if (!object)
        return;
    // Drops the entries ahead of the current one: with four entries and index 1, entries 2 and 3
    // go, the new one becomes entry 2 and the index 2.
    if (!m_history.empty())
        m_history.erase(m_history.begin() + m_history_index + 1, m_history.end());
    m_history.emplace_back(object);
    m_history_index = static_cast<int>(m_history.size()) - 1;
    // This reference travels in lParam to on_navigate, or to FinalRelease if the message is never
    // handled; a failed post returns it at once.
    object->AddRef();
    if (!PostMessageW(m_window, WM_USER, 0, reinterpret_cast<LPARAM>(object)))
        object->Release();
}

// Shows the entry at m_history_index again without changing the history. The history must not be
// empty and the index must lie inside it.
void CFrame::post_history_entry() {
    IUnknown* entry = m_history[static_cast<std::size_t>(m_history_index)].get();
    entry->AddRef();
    if (!PostMessageW(m_window, WM_USER, 0, reinterpret_cast<LPARAM>(entry)))
        entry->Release();
}

HRESULT CFrame::open_in_new_frame(IUnknown* object) {
    CFrame* frame = nullptr;
    if (HRESULT hr = make(this, &frame); FAILED(hr))
        return hr;
    frame->Open(object);
    frame->Navigate(object);
    // Show's self-reference keeps the frame alive past the Release below.
    frame->Show(TRUE);
    frame->Release();
    return S_OK;
}

LRESULT CFrame::on_message(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        close();
        return 0;
    }
    if (message == WM_USER && wParam == 0)
        on_navigate(reinterpret_cast<IUnknown*>(lParam));
    return 0;
}

void CFrame::on_navigate(IUnknown* posted) {
    com_ptr<IUnknown> object = com_ptr<IUnknown>::attach(posted);
    // Keeps the frame while its views are exchanged.
    com_ptr<IUnknown> self(GetUnknown());
    // Stays null when the object fails to open or is itself a view, since set_object returns true
    // only for a view it made.
    m_current.reset();
    m_view.error_text.clear();
    m_navigating = true;
    try {
        if (m_view.set_object(object.get()))
            m_current = object;
    } catch (HRESULT hr) {
        // E_NOINTERFACE leaves the pane empty without a message.
        if (hr != E_NOINTERFACE)
            m_view.error_text = error_text_of(hr, 1023);
    }
    m_navigating = false;
    if (m_view.pane)
        m_view.pane->update();
    if (m_tree_events)
        m_tree_events->ViewerChanged(object.get());
}

void CFrame::store_settings() {
    if (!m_home)
        return;
    view_settings::Save(m_home.get(), GetUnknown());
    if (tree_shown())
        view_settings::Save(m_home.get(), m_tree.view());
}

void CFrame::close() {
    com_ptr<IUnknown> self(GetUnknown());
    // Has to run before the views are released, since it saves the tree's settings from the live
    // view.
    store_settings();
    for (CFrame* child : std::exchange(m_children, {})) {
        child->m_parent = nullptr;
        child->close();
    }
    // Hands over the reference Show added, so none is added here; clearing m_shown keeps a second
    // close from giving it up twice.
    if (m_shown) {
        // The self-reference goes at the next idle moment, outside this frame's own handlers.
        the_module().defer_release(GetUnknown());
        m_shown = false;
        if (m_widget)
            m_widget->hide();
    }
    m_tree_events.reset();
    m_tree.release_view();
    m_view.release_view();
    lay_out();
}

} // namespace tarnview
