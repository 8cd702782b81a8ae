/*
 * Lets the frame add an Open command to the context menus of other objects and carry it out.
 * QueryMenu inserts the command, and ExecuteCommand later gets its offset in the group's id range.
 * Both switch on the same context kinds, so a kind that gains a command in one needs its case in
 * the other.
 */
#include "frame_parts.h"
#include "frame_widgets.h"

namespace tarnview {

// ---- ui::IMenu2, as the second additional context object of other objects' menus ----

HRESULT CFrame::QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT first, UINT) {
    if (!context || !menu || !position)
        return E_POINTER;
    switch (context->kind) {
    case 5: {
        // No selection, or more than one object, is no error: the menu just gets no Open.
        if (context->count != 1 || !context->objects || !context->objects[0])
            return S_OK;
        com_ptr<ui::IViewable> viewable;
        ULONG views = 0;
        if (SUCCEEDED(QueryInstanceUI(context->objects[0], ui::IID_IViewable, viewable.put_void())) &&
            SUCCEEDED(viewable->GetViewCount(&views)) && views > 0) {
            // The command's id is its offset 0 in the range the menu gives this group.
            InsertMenuW(menu, *position, MF_BYPOSITION | MF_STRING, first, u"Open");
            // Moves the caller's insert position past the new item, so what is inserted next
            // follows Open.
            ++*position;
        }
        return S_OK;
    }
    case 0:
    case 1:
    case 4:
    case 6:
        return S_OK;
    default:
        return E_UNEXPECTED;
    }
}

HRESULT CFrame::ExecuteCommand(const MENUCONTEXT* context, UINT offset) {
    if (!context)
        return E_POINTER;
    switch (context->kind) {
    case 5: {
        // Open is the group's sole command, so 0 is the one valid offset.
        if (offset != 0)
            return E_UNEXPECTED;
        HRESULT hr = S_OK;
        if (context->count != 1 || !context->objects || !context->objects[0]) {
            MessageBoxW(m_window, u"one and only one object must be selected to execute this command",
                        u"Open Object Failed", MB_OK | MB_ICONERROR);
            return S_OK;
        }
        hr = open_in_new_frame(context->objects[0]);
        // The failure is shown to the user here, and the caller still gets S_OK.
        if (FAILED(hr))
            error_box(m_window, hr, u"Open Object Failed");
        return S_OK;
    }
    case 0:
    case 1:
    case 4:
    case 6:
        return E_NOTIMPL;
    default:
        return E_UNEXPECTED;
    }
}

HRESULT CFrame::GetWindow(HWND* window) {
    if (!window)
        return E_POINTER;
    *window = m_window;
    return m_window ? S_OK : E_UNEXPECTED;
}

} // namespace tarnview
