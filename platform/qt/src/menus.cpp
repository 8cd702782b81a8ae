/*
 * Shows a Win32 menu as a Qt popup: the HMENU is copied into a QMenu, submenus by recursion, and
 * each command keeps its id in its action's data. The call blocks until the popup closes and
 * returns the chosen id; the flags are ignored.
 */
#include "backend_private.h"

namespace krx::qt::detail {

UINT qt_backend::track_popup_menu(HMENU menu, UINT, int x, int y, HWND owner) {
    QMenu popup(parent_for(owner));
    popup.setObjectName(QStringLiteral("popup"));
    fill_menu(popup, menu);
    QAction* chosen = popup.exec(QPoint(x, y));
    // Zero stands for a popup closed without a choice, so a command needs a nonzero id to be
    // noticed.
    return chosen ? chosen->data().toUInt() : 0;
}

void qt_backend::fill_menu(QMenu& popup, HMENU menu) {
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        WCHAR text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        // A popup's state holds its item count in the high byte, which may carry MF_SEPARATOR's bit.
        if (state & MF_POPUP) {
            QMenu* sub = popup.addMenu(qs(text));
            fill_menu(*sub, GetSubMenu(menu, i));
            continue;
        }
        if (state & MF_SEPARATOR) {
            popup.addSeparator();
            continue;
        }
        QAction* action = popup.addAction(qs(text));
        action->setData(GetMenuItemID(menu, i));
        action->setEnabled(!(state & (MF_GRAYED | MF_DISABLED)));
        if (state & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}

} // namespace krx::qt::detail
