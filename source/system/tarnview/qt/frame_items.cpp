/*
 * Answers clicks on the frame's numbered bar items: some open a menu at the clicked item, the
 * others change what the frame shows. on_item_click gets the item's rectangle in screen
 * coordinates and hands it to the menu methods. The frame and help menus are built for one use,
 * tracked until a choice is made, and destroyed before the chosen command is acted on.
 */
#include "frame_parts.h"
#include "frame_widgets.h"

namespace tarnview {

// ---- Items ----

void CFrame::on_item_click(bool, const QRect& at, const item_id& id) {
    if (id.what != item_id::kind::number)
        return;
    switch (id.number) {
    case item_menu:
        frame_menu(at);
        break;
    case item_home:
        navigate_to(m_home.get());
        break;
    case item_forward:
        // The cast makes an empty history give -1 instead of a wrapped unsigned value. With three
        // entries the index stops at 2.
        if (m_history_index < static_cast<int>(m_history.size()) - 1) {
            ++m_history_index;
            post_history_entry();
        }
        break;
    case item_back:
        if (!m_history.empty() && m_history_index > 0) {
            --m_history_index;
            post_history_entry();
        }
        break;
    case item_home_object:
        home_menu(at);
        break;
    case item_help:
        help_menu(at);
        break;
    default:
        break;
    }
}

void CFrame::frame_menu(const QRect& at) {
    HMENU menu = CreatePopupMenu();
    if (m_top_level) {
        AppendMenuW(menu, MF_STRING | (tree_shown() ? MF_CHECKED : MF_UNCHECKED), command_show_tree,
                    u"&Show Tree");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuW(menu, MF_STRING, command_close, u"&Close");
    const UINT chosen = track(menu, at.bottomLeft() + QPoint(0, 1), m_window);
    DestroyMenu(menu);
    // A dismissed menu gives 0, which matches neither command. WM_CLOSE is posted, not sent, so
    // the click handling can return before the frame closes.
    if (chosen == command_show_tree)
        ShowTree(tree_shown() ? FALSE : TRUE);
    else if (chosen == command_close)
        PostMessageW(m_window, WM_CLOSE, 0, 0);
}

void CFrame::help_menu(const QRect& at) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, command_about, u"&About");
    const UINT chosen = track(menu, at.bottomRight() + QPoint(1, 1), m_window);
    DestroyMenu(menu);
    if (chosen == command_about) {
        // Holds a reference so that the frame outlives the box, during which messages may be
        // handled.
        com_ptr<IUnknown> self(GetUnknown());
        run_about_box(m_window);
    }
}

void CFrame::home_menu(const QRect& at) {
    com_ptr<ui::IWindow> owner;
    GetUnknown()->QueryInterface(ui::IID_IWindow, owner.put_void());
    const QPoint corner = on_screen(at.bottomLeft());
    const POINT point{corner.x(), corner.y()};
    com_ptr<IUnknown> self(GetUnknown());
    HRESULT hr = ContextMenuEx(owner.get(), m_home.get(), nullptr, nullptr, GetUnknown(), nullptr, &point);
    if (FAILED(hr))
        error_box(m_window, hr, u"Context Menu Failed");
}

} // namespace tarnview
