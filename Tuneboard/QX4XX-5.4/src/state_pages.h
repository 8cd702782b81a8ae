// The 5.4 build's Home, DPC and Switching pages (the Switching page opens the hitless dialog).
#pragma once

#include <tuneboard/ui/page.h>

#include <memory>

namespace tuneboard::qx54_editor {

std::unique_ptr<ui::page> make_home_page(ui::page_site& site);
std::unique_ptr<ui::page> make_dpc_page(ui::page_site& site);
std::unique_ptr<ui::page> make_switching_page(ui::page_site& site);

} // namespace tuneboard::qx54_editor
