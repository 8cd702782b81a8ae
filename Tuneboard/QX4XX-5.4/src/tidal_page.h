// The 5.4 build's TIDAL page and the remote list dialog it opens.
#pragma once

#include <tuneboard/ui/page.h>

#include <memory>

namespace tuneboard::qx54_editor {

std::unique_ptr<ui::page> make_tidal_page(ui::page_site& site);

} // namespace tuneboard::qx54_editor
