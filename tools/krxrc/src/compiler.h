// The resource compiler: a resource script (*.krc) to the C++ source of its tables (krx/ui/resources.h),
// compiled into the module that owns the resources and registered when it loads.
//
// A script is UTF-8, one statement a line; "#" starts a comment; texts are in double quotes with the
// escapes \" \\ \n \t; ids and numbers are decimal (or 0x hexadecimal) or names given by `define`:
//
//     define IDS_NAME 1
//     string IDS_NAME "Alarm"
//     icon 100 "server16.png"                    a PNG file beside the script; its size from its header
//     bitmap 140 "banner.png"                    a PNG picture of any size (LoadImageW, IMAGE_BITMAP)
//     menu 200
//         popup "Server"
//             item 10 "Refresh"
//             separator
//             item 11 "Start" grayed checked
//         end
//     end
//     dialog 300 "Rename" 0 0 100 40 DS_MODALFRAME|WS_CAPTION
//         edit 301 "" 5 5 50 12 WS_TABSTOP|ES_AUTOHSCROLL
//         button IDOK "OK" 5 20 40 14 WS_TABSTOP
//     end
//
// Control kinds: label, edit, button, check, radio, group, combo, list, report, icon, ipaddress, datetime,
// progress. An icon's text "#id" names the module's icon it shows, or its bitmap with SS_BITMAP. Styles are
// names of the Win32 style constants (WS_, DS_, ES_, BS_, CBS_, LVS_, SS_, DTS_) or numbers joined by "|";
// every control is WS_CHILD | WS_VISIBLE besides. IDOK, IDCANCEL, IDYES, IDNO and IDC_STATIC (-1) are known.
// A control of a resizable dialog may end in "follow:" and any of move_x, move_y, size_x, size_y joined by
// "|": how it follows the dialog's size (krx::ui::anchor_*).
//
// The names a script defines also come out as a header of constants (`inline constexpr int IDS_NAME = 1;`),
// so the module's code and its script share one definition of each id.
//
// The names a script defines also come out as a header of constants (`inline constexpr int IDS_NAME = 1;`),
// so the module's code and its script share one definition of each id.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace krxrc {

struct result {
    bool ok = false;
    std::string source;                        // the generated C++ source
    std::string header;                        // the script's defined names as constants
    std::string error;                         // "script:line: message" when not ok
    std::vector<std::filesystem::path> inputs; // the files the script read (for the build's dependencies)
};

// Compiles the script's text; files it names are looked for beside `script` (its path, also used in
// messages).
result compile(const std::string& text, const std::filesystem::path& script);

} // namespace krxrc
