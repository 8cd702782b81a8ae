// The firmware 5.4 build's editing run and its window: the shared run over this build's configuration
// (nothing cleared after reading; the question before a store that leaves Tarnwick addressing) and a
// property sheet of tabs in place of the page tree, its tab set fixed at opening from the image.
//
//     tuneboard::ui::dialog_face face(tuneboard::qx54_editor::edit);
//     HRESULT hr = tuneboard::qx54_editor::edit_configuration(face, parent, "Configuration", unit);
#pragma once

#include <tuneboard/ui/run.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuneboard::ui {
class page;
}

namespace tuneboard::qx54_editor {

// The sheet's tabs, in the order they are added.
enum class tab {
    access,
    admin,
    compression,
    des,
    dpc,
    home,
    igmp,
    maintenance,
    managed_switch,
    network,
    qos,
    routing,
    smtp,
    snmp,
    tidal,
    switching,
    tarnwick,
    vlan,
};

// The tabs an image opens with, in order.
std::vector<tab> tab_set(const image& img);
std::u16string_view tab_text(tab t);

// S_OK when a changed text was stored, S_FALSE when nothing was, else the failure (see ui::edit_document).
HRESULT edit_configuration(ui::run_face& face, HWND parent, const char* title, IUnitConfig* unit) noexcept;

// The modal sheet without Apply: one tab a page, made by make when the sheet opens, in the order given;
// true when it ended with OK.
using page_maker = std::function<std::unique_ptr<ui::page>(tab)>;
bool run_sheet(HWND owner, const std::string& caption, std::span<const tab> tabs, const page_maker& make);

// The property sheet over the working configuration, its tabs those of the image as opened; true for OK.
bool edit(HWND owner, const std::string& caption, configuration& config);

} // namespace tuneboard::qx54_editor
