// The HTML Help calls of dialogs: text pop-ups under a control, and help topics. Shown by the backend;
// without one nothing is shown and the answer is null.
#pragma once

#include <win/winuser.h>

using COLORREF = DWORD;

inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
inline constexpr UINT HH_DISPLAY_TEXT_POPUP = 0x000E;
inline constexpr UINT HH_HELP_CONTEXT = 0x000F;

// A text pop-up: the text itself (idString 0, no instance) or topic idString of the help file.
struct HH_POPUP {
    int cbStruct;
    HINSTANCE hinst;
    UINT idString;
    LPCWSTR pszText;
    POINT pt;
    COLORREF clrForeground; // (COLORREF)-1: the default
    COLORREF clrBackground;
    RECT rcMargins; // -1 on a side: the default
    LPCWSTR pszFont;
};

// For HH_DISPLAY_TEXT_POPUP, data is an HH_POPUP*. The pop-up's window, or null.
HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);
