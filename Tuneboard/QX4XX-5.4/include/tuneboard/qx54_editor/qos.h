// The 5.4 build's QoS tab (one page whose list follows the QoS mode: the rules, the twelve DiffServ
// classes or the QoS VLAN rules) and its Type of Service dialog over a copy of the whole image.
#pragma once

#include <tuneboard/ui/page.h>

#include <memory>

namespace tuneboard::qx54_editor {

std::unique_ptr<ui::page> make_qos_page(ui::page_site& site);

// The type-of-service table edited on a copy of the site's whole image: OK makes the copy the image and
// answers true; Cancel drops every change made in the dialog and in its entry dialogs.
bool edit_type_of_service(HWND owner, ui::page_site& site);

} // namespace tuneboard::qx54_editor
