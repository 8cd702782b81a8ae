// Windows, message queues, resources, menus, message boxes and the dialog face of the `ui` layer.
//
// Message-only windows live on per-thread queues, as on Windows: a window belongs to the thread that created
// it, posted and sent messages go to that thread's queue, and only that thread dispatches them. A queue is
// made on a thread's first call that needs one and ends with the thread (its windows with it). Every queue
// has a manual-reset event, signalled while messages wait in it, that a main loop polls (krx/ui/queue.h).
//
// Windows that are seen (dialogs, property sheets, boxes, pop-ups) are drawn by the toolkit's backend
// (krx/ui/backend.h); their controls are reached here by id, through the dialog face.
#pragma once

#include <win/types.h>

#define CALLBACK
#define WINAPI

using HWND = struct HWND__*;
using HMENU = struct HMENU__*;
using HICON = struct HICON__*;
using HBITMAP = struct HBITMAP__*;
using HCURSOR = HICON;
using HBRUSH = struct HBRUSH__*;
using HGDIOBJ = void*;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct SIZE {
    LONG cx;
    LONG cy;
};

// Resource names: an integer id in the low word of a pointer, or a string.
inline constexpr bool IS_INTRESOURCE(const void* name) {
    return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0;
}
inline LPWSTR MAKEINTRESOURCEW(ULONG_PTR id) {
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id)));
}

inline constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(MAKELONG(low, high));
}
inline constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(MAKELONG(low, high));
}

// ---- Window classes and message-only windows ----

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCTW = CREATESTRUCTW*;

// The parent that makes a window message-only.
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3));

// A class is known by its name (compared without regard to case) and the module that registered it. The
// atom, or 0 with ERROR_CLASS_ALREADY_EXISTS for a name the module registered already, or
// ERROR_INVALID_PARAMETER without a name or a window procedure.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
// FALSE with ERROR_CANNOT_FIND_WND_CLASS when the module registered no such class.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);

// Creates a message-only window (parent HWND_MESSAGE) of a registered class on the calling thread, sending
// it WM_NCCREATE and WM_CREATE with a CREATESTRUCTW (-1 from WM_CREATE, or FALSE from WM_NCCREATE, makes
// the creation fail). Any other parent fails with ERROR_NOT_SUPPORTED: windows that are seen come from the
// backend. Null on failure (ERROR_CANNOT_FIND_WND_CLASS for an unknown class). Handles are never reused.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY and WM_NCDESTROY, then the handle is invalid and messages still queued for it are dropped.
// Only the owning thread may destroy a window (ERROR_ACCESS_DENIED otherwise).
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// The id of the window's thread (0 for an invalid window), and its process id through processId.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWLP_USERDATA = -21;
// The window's procedure, instance, id or user data (or a LONG_PTR of its extra bytes at a non-negative
// offset). Set answers the value before; 0 with ERROR_INVALID_WINDOW_HANDLE or ERROR_INVALID_INDEX.
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);

// What a window procedure does with a message it does not handle: TRUE for WM_NCCREATE, 0 for any other.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Messages and queues ----

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Queues a message for the window's thread; from any thread. A null window posts a thread message to the
// calling thread. FALSE with ERROR_INVALID_WINDOW_HANDLE for an invalid window.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a thread message (hwnd null); FALSE with ERROR_INVALID_THREAD_ID when that thread has no queue.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure: directly on the window's own thread; from another thread, the message waits
// in the window's queue ahead of posted ones and the caller blocks until that thread has run it, serving
// messages sent to its own queue meanwhile. 0 for an invalid window, or when the window's thread ends first.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// The next posted message for the calling thread (window null: any of its windows and thread messages;
// else that window's; with messages between filterMin and filterMax when either is not 0), running the
// messages sent to the thread first. GetMessageW waits and answers 0 for WM_QUIT, -1 with
// ERROR_INVALID_WINDOW_HANDLE for a window that is not the thread's; PeekMessageW does not wait.
BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
// Nothing to translate: no keyboard reaches a message-only window.
BOOL TranslateMessage(const MSG* msg);
// Runs the window procedure of msg's window; 0 for a thread message or a window destroyed meanwhile.
LRESULT DispatchMessageW(const MSG* msg);

// ---- Styles, controls and notifications ----

inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_CENTER = 0x0800;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_NUMBER = 0x2000;
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD SS_ICON = 0x0003;
inline constexpr DWORD SS_BITMAP = 0x000E;
// A label drawn as an etched horizontal line along its top, no text.
inline constexpr DWORD SS_ETCHEDHORZ = 0x0010;
// A label drawn as an etched vertical line along its left side, no text.
inline constexpr DWORD SS_ETCHEDVERT = 0x0011;
inline constexpr DWORD SS_TYPEMASK = 0x001F;
inline constexpr DWORD SS_SUNKEN = 0x1000;
// A static image control's picture: wParam the icon (STM_SETICON), or the type (IMAGE_ICON, IMAGE_BITMAP)
// and lParam the handle (STM_SETIMAGE); each answers the one it had.
inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr UINT STM_GETICON = 0x0171;
inline constexpr UINT STM_SETIMAGE = 0x0172;
inline constexpr UINT STM_GETIMAGE = 0x0173;

inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;

// Notification codes of WM_COMMAND (high word of wParam).
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD CBN_EDITCHANGE = 5;
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;

inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;

inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
inline constexpr UINT BST_INDETERMINATE = 2;

inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr LRESULT CB_ERRSPACE = -2;

// WM_HELP's lParam: the control (or menu) that asked for help.
inline constexpr int HELPINFO_WINDOW = 0x0001;
inline constexpr int HELPINFO_MENUITEM = 0x0002;
struct HELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
};

// The header of every WM_NOTIFY.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;

// ---- Dialogs and the dialog face ----
//
// A dialog is a window of the calling thread whose procedure is the caller's dialog procedure, with a
// window for each control of its template; the backend draws them. Messages sent to a control go to the
// backend, which keeps the control's state (text, check, items, selection) and sends the dialog
// WM_COMMAND and WM_NOTIFY as the user works it. A dialog procedure answers TRUE for a message it handled
// (a value for the sender in DWLP_MSGRESULT), FALSE to leave it to the default: the default gives the
// dialog's own WM_SETTEXT and WM_GETTEXT (its caption) to the backend and answers 0 to the rest.

using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Offsets of a dialog's own window values (GetWindowLongPtrW / SetWindowLongPtrW).
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LRESULT));
inline constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));

// A modal dialog from the module's template: WM_INITDIALOG (lParam = param), then the backend runs it
// until EndDialog; the dialog is then destroyed. The result given to EndDialog; -1 when it cannot be shown
// (no backend, no such template: ERROR_RESOURCE_NAME_NOT_FOUND).
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM param);
// A modeless dialog from the module's template, destroyed with DestroyWindow. Null when it cannot be made.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM param);
// Ends a modal dialog with result (the backend's loop returns); a modeless one only records it.
BOOL EndDialog(HWND dialog, INT_PTR result);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
HWND GetParent(HWND window);
// The texts of controls, through WM_SETTEXT and WM_GETTEXT. GetDlgItemTextW copies at most max - 1
// characters, terminates, and answers the count; 0 for an unknown control.
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int max);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR text, int max);
int GetWindowTextLengthW(HWND window);

// The keyboard focus of the calling thread: SetFocus answers the window that had it (null for none).
HWND SetFocus(HWND window);
HWND GetFocus();
// The window's rectangle in screen coordinates, from the backend; FALSE without one.
BOOL GetWindowRect(HWND window, LPRECT rect);

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
// The previous visibility; EnableWindow answers whether the window was disabled.
BOOL ShowWindow(HWND window, int command);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL IsWindowVisible(HWND window);
// Has the backend paint the window now; FALSE for an invalid window.
BOOL UpdateWindow(HWND window);
// The backend's dialog base units: the width in the low word, the height in the high word (8 x 16 without
// a backend). A horizontal dialog unit is width / 4 pixels, a vertical one height / 8.
LONG GetDialogBaseUnits();

// ---- Message boxes ----

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_RETRYCANCEL = 0x0005;
inline constexpr UINT MB_ICONERROR = 0x0010;
inline constexpr UINT MB_ICONHAND = MB_ICONERROR;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONWARNING = 0x0030;
inline constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr UINT MB_DEFBUTTON2 = 0x0100;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

// The backend's answer (IDOK, IDYES, ...). Without a backend the box goes to the trace (standard error)
// with its caption and text, and the answer is 0.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// The sound of a box of that type (MB_ICONWARNING, ...; 0xFFFFFFFF a simple beep), through the backend.
// Without a backend nothing sounds; TRUE all the same.
BOOL MessageBeep(UINT type);

// ---- Menus ----

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_DEFAULT = 0x1000;
inline constexpr UINT MFT_STRING = MF_STRING;
inline constexpr UINT MFT_RADIOCHECK = 0x0200;
inline constexpr UINT MFT_SEPARATOR = MF_SEPARATOR;
inline constexpr UINT MFS_GRAYED = 0x0003;
inline constexpr UINT MFS_CHECKED = MF_CHECKED;
inline constexpr UINT MFS_DEFAULT = MF_DEFAULT;
inline constexpr UINT MIIM_STATE = 0x0001;
inline constexpr UINT MIIM_ID = 0x0002;
inline constexpr UINT MIIM_SUBMENU = 0x0004;
inline constexpr UINT MIIM_DATA = 0x0020;
inline constexpr UINT MIIM_STRING = 0x0040;
inline constexpr UINT MIIM_FTYPE = 0x0100;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};
using LPMENUITEMINFOW = MENUITEMINFOW*;
using LPCMENUITEMINFOW = const MENUITEMINFOW*;

// Menus belong to the process (any thread may use them) until DestroyMenu, which also destroys their
// popups. An invalid menu fails with ERROR_INVALID_MENU_HANDLE.
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// Inserts before the item at position (MF_BYPOSITION; a position past the end appends) or before the item
// with that command; with MF_POPUP, newItem is the popup's HMENU.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR text);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR newItem, LPCWSTR text);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
// Removes an item; DeleteMenu also destroys its popup, RemoveMenu leaves it.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// -1 for an invalid menu.
int GetMenuItemCount(HMENU menu);
// The command at a position; (UINT)-1 for a popup, a separator's 0, or a position past the end.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// Copies at most max - 1 characters of the item's text; max 0 answers the length. 0 for no such item.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int max, UINT flags);
// The item's MF_* flags (for a popup, its item count in the high byte); (UINT)-1 for no such item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The previous state (MF_GRAYED/MF_DISABLED, MF_CHECKED), (DWORD)-1 for no such item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// Shows a popup menu through the backend: with TPM_RETURNCMD the chosen command (0 for none); otherwise
// TRUE, and the choice is posted to owner as WM_COMMAND. 0 without a backend.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void* params);
// A menu of the module's resources, a copy the caller destroys; null with ERROR_RESOURCE_NAME_NOT_FOUND.
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);

// ---- Strings and images of a module's resources (krx/ui/resources.h) ----

// The string with that id: copies at most max - 1 characters, terminates, answers the count. max 0: buffer
// is taken as a const WCHAR** that receives a pointer to the string itself (not terminated by contract;
// here it is), and the answer is its length. 0 with ERROR_RESOURCE_NAME_NOT_FOUND for no such string.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max);

inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT LR_DEFAULTCOLOR = 0x0000;
inline constexpr UINT LR_DEFAULTSIZE = 0x0040;
inline constexpr UINT LR_SHARED = 0x8000;

// An icon of the module: the image of exactly width x height, else the smallest larger one, else the
// largest. 0 x 0 takes the icon's first image, or 32 x 32 with LR_DEFAULTSIZE. With LR_SHARED the same
// image gives the same handle every time, and DestroyIcon leaves it; without, each call gives a new handle
// for DestroyIcon. Null with ERROR_RESOURCE_NAME_NOT_FOUND for no such icon.
// IMAGE_BITMAP: a bitmap of the module at its own size, one handle for it whatever the size and flags,
// living as long as the module. Other types fail with ERROR_NOT_SUPPORTED.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
