// Property sheets and wizards: pages made from dialog templates, shown by the backend in one sheet. The
// layer runs the pages' protocol (PSN_* notifications, PSM_* messages); the backend shows the tabs and
// reports the user's page changes and buttons through krx/ui/backend.h's sheet calls.
#pragma once

#include <krx/ui/resources.h>
#include <win/winuser.h>

using HPROPSHEETPAGE = struct PROPSHEETPAGE_HANDLE__*;

struct PROPSHEETPAGEW;
using LPFNPSPCALLBACKW = UINT(CALLBACK*)(HWND, UINT, PROPSHEETPAGEW*);
using PFNPROPSHEETCALLBACK = int(CALLBACK*)(HWND, UINT, LPARAM);

inline constexpr DWORD PSP_DEFAULT = 0x0000;
inline constexpr DWORD PSP_DLGINDIRECT = 0x0001; // pResource is a krx::ui::dialog_template
inline constexpr DWORD PSP_USEHICON = 0x0002;
inline constexpr DWORD PSP_USETITLE = 0x0008;
inline constexpr DWORD PSP_USECALLBACK = 0x0080;
inline constexpr UINT PSPCB_ADDREF = 0;
inline constexpr UINT PSPCB_RELEASE = 1;
inline constexpr UINT PSPCB_CREATE = 2;

struct PROPSHEETPAGEW {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    union {
        LPCWSTR pszTemplate;
        const krx::ui::dialog_template* pResource;
    };
    union {
        HICON hIcon;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKW pfnCallback;
    UINT* pcRefParent;
    LPCWSTR pszHeaderTitle;
    LPCWSTR pszHeaderSubTitle;
};
using LPPROPSHEETPAGEW = PROPSHEETPAGEW*;
using LPCPROPSHEETPAGEW = const PROPSHEETPAGEW*;

inline constexpr DWORD PSH_DEFAULT = 0x0000;
inline constexpr DWORD PSH_PROPTITLE = 0x0001;
inline constexpr DWORD PSH_USEHICON = 0x0002;
inline constexpr DWORD PSH_PROPSHEETPAGE = 0x0008;
inline constexpr DWORD PSH_WIZARD = 0x0020;
inline constexpr DWORD PSH_NOAPPLYNOW = 0x0080;
inline constexpr DWORD PSH_USECALLBACK = 0x0100;

struct PROPSHEETHEADERW {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    union {
        HICON hIcon;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszCaption;
    UINT nPages;
    union {
        UINT nStartPage;
        LPCWSTR pStartPage;
    };
    union {
        LPCPROPSHEETPAGEW ppsp; // with PSH_PROPSHEETPAGE
        HPROPSHEETPAGE* phpage;
    };
    PFNPROPSHEETCALLBACK pfnCallback;
};
using LPCPROPSHEETHEADERW = const PROPSHEETHEADERW*;

// The sheet callback's messages, and the buttons of PSCB_BUTTONPRESSED (lParam).
inline constexpr UINT PSCB_INITIALIZED = 1;
inline constexpr UINT PSCB_PRECREATE = 2;
inline constexpr UINT PSCB_BUTTONPRESSED = 3;
inline constexpr int PSBTN_BACK = 0;
inline constexpr int PSBTN_NEXT = 1;
inline constexpr int PSBTN_FINISH = 2;
inline constexpr int PSBTN_OK = 3;
inline constexpr int PSBTN_APPLYNOW = 4;
inline constexpr int PSBTN_CANCEL = 5;

// Notifications to a page (WM_NOTIFY, from the sheet); a page answers through DWLP_MSGRESULT.
inline constexpr UINT PSN_SETACTIVE = static_cast<UINT>(-200);
inline constexpr UINT PSN_KILLACTIVE = static_cast<UINT>(-201); // TRUE: the page keeps the focus
inline constexpr UINT PSN_APPLY = static_cast<UINT>(-202);      // PSNRET_*
inline constexpr UINT PSN_RESET = static_cast<UINT>(-203);
inline constexpr UINT PSN_HELP = static_cast<UINT>(-205);
inline constexpr UINT PSN_WIZBACK = static_cast<UINT>(-206);     // -1: stay
inline constexpr UINT PSN_WIZNEXT = static_cast<UINT>(-207);     // -1: stay
inline constexpr UINT PSN_WIZFINISH = static_cast<UINT>(-208);   // non-zero: not finished
inline constexpr UINT PSN_QUERYCANCEL = static_cast<UINT>(-209); // TRUE: not cancelled
inline constexpr UINT PSN_GETOBJECT = static_cast<UINT>(-210);
inline constexpr UINT PSN_TRANSLATEACCELERATOR = static_cast<UINT>(-212);
inline constexpr UINT PSN_QUERYINITIALFOCUS = static_cast<UINT>(-213);
inline constexpr LRESULT PSNRET_NOERROR = 0;
inline constexpr LRESULT PSNRET_INVALID = 1;
inline constexpr LRESULT PSNRET_INVALID_NOCHANGEPAGE = 2;

struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};

// Messages to the sheet (a page's parent).
inline constexpr UINT PSM_SETCURSEL = WM_USER + 101;
inline constexpr UINT PSM_CHANGED = WM_USER + 104; // wParam: the page
inline constexpr UINT PSM_UNCHANGED = WM_USER + 109;
inline constexpr UINT PSM_SETWIZBUTTONS = WM_USER + 112;
inline constexpr UINT PSM_PRESSBUTTON = WM_USER + 113;
inline constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;
inline constexpr DWORD PSWIZB_BACK = 0x0001;
inline constexpr DWORD PSWIZB_NEXT = 0x0002;
inline constexpr DWORD PSWIZB_FINISH = 0x0004;
inline constexpr DWORD PSWIZB_DISABLEDFINISH = 0x0008;

// A page of its own (its callback gets PSPCB_ADDREF), to be given to PropertySheetW, which then owns it,
// or to DestroyPropertySheetPage (PSPCB_RELEASE). Null for a null or short record.
HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page);
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);

// A modal sheet: each page's dialog is made when the page is first shown (PSPCB_CREATE, then WM_INITDIALOG
// with lParam the page's record); OK and Apply ask the current page to be left (PSN_KILLACTIVE) and then
// every page made to apply (PSN_APPLY) before the sheet callback hears PSCB_BUTTONPRESSED; OK, Cancel
// (after PSN_QUERYCANCEL and PSN_RESET) and a wizard's Finish end it. Its pages are destroyed then
// (PSPCB_RELEASE). 1 when the pages applied, 0 when not, -1 when no sheet can be shown (no backend, no
// pages).
INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header);
