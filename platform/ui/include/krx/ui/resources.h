// The resources of a module, as krxrc compiles them from a resource script into the module itself: strings,
// PNG icons by id and size, PNG bitmaps by id, menus and dialog templates. The generated source registers its
// tables when the module loads; LoadStringW, LoadImageW, LoadMenuW, DialogBoxParamW and CreateDialogParamW
// find them by the module's handle (krx::platform::module_from_address).
#pragma once

#include <win/winuser.h>

#include <cstddef>
#include <span>

namespace krx::ui {

// What a control of a dialog template is; the backend draws each kind as its toolkit's nearest widget.
enum class control_kind : int {
    label,        // static text
    edit,         // one-line (or ES_MULTILINE) text field
    button,       // push button; IDOK and IDCANCEL end a dialog through its procedure
    check_box,    // BM_GETCHECK / BM_SETCHECK
    radio,        // a radio button of a group
    group_box,    // a frame with a caption
    combo_box,    // a drop-down list (CB_* messages)
    list_box,     // a list of strings
    report_list,  // a list view in report mode (LVM_* messages)
    icon,         // a static image: its text "#id" names the module's icon (SS_ICON) or bitmap (SS_BITMAP)
    ip_address,   // an IPv4 address of four octet fields (IPM_* messages, win/commctrl.h)
    date_time,    // a date or time picker (DTM_* messages, DTS_* styles, win/commctrl.h)
    progress_bar, // a bar filled by its position within its range (PBM_* messages, win/commctrl.h)
    up_down,      // two arrows, up over down, each click told as UDN_DELTAPOS (win/commctrl.h)
};

// How a control follows the size of a resizable dialog (WS_THICKFRAME), by the change of the dialog's
// width and height since it was made: it moves right or down, or grows in width or height. Bits of
// control_template::anchors.
inline constexpr DWORD anchor_move_x = 0x1;
inline constexpr DWORD anchor_move_y = 0x2;
inline constexpr DWORD anchor_size_x = 0x4;
inline constexpr DWORD anchor_size_y = 0x8;

// One control: its kind, id, text, window styles, place in dialog units and anchors.
struct control_template {
    control_kind kind;
    int id;
    const WCHAR* text;
    DWORD style;
    short x, y, cx, cy;
    DWORD anchors = 0;
};

struct dialog_template {
    const WCHAR* caption;
    DWORD style;
    short x, y, cx, cy;
    std::span<const control_template> controls;
};

struct string_resource {
    UINT id;
    const WCHAR* text;
};

// One PNG image of an icon; an icon may have several sizes.
struct icon_resource {
    UINT id;
    int size; // width and height in pixels
    const BYTE* png;
    std::size_t bytes;
};

// One PNG image of a bitmap, of any size.
struct bitmap_resource {
    UINT id;
    int width;
    int height;
    const BYTE* png;
    std::size_t bytes;
};

// A menu as rows in order, a popup's items following it one level deeper.
struct menu_item_resource {
    int depth;  // 0 for the items of the menu bar or of the top popup
    UINT id;    // the command; 0 for a popup or a separator
    UINT flags; // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED
    const WCHAR* text;
};

struct menu_resource {
    UINT id;
    std::span<const menu_item_resource> items;
};

struct dialog_resource {
    UINT id;
    dialog_template dialog;
};

struct module_resources {
    std::span<const string_resource> strings;
    std::span<const icon_resource> icons;
    std::span<const menu_resource> menus;
    std::span<const dialog_resource> dialogs;
    std::span<const bitmap_resource> bitmaps = {};
};

// Called by krxrc's generated source when its module loads: anchor is an address inside the module.
// The tables must live as long as the module (they are constant data of it).
void register_resources(const void* anchor, const module_resources* resources);

// The resources registered for a module (null: the running program), or null.
const module_resources* resources_of(HINSTANCE module);

} // namespace krx::ui

namespace krx::ui {

// What an icon handle shows, for the backend: its PNG and size, and the resource it was loaded from (its
// module's number of it). False for a handle that is no icon.
struct icon_image {
    UINT id;
    int size;
    std::span<const BYTE> png;
};
bool icon_of(HICON icon, icon_image& image);

// What a bitmap handle shows (LoadImageW with IMAGE_BITMAP); false for a handle that is no bitmap.
struct bitmap_image {
    UINT id;
    int width;
    int height;
    std::span<const BYTE> png;
};
bool bitmap_of(HBITMAP bitmap, bitmap_image& image);

} // namespace krx::ui
