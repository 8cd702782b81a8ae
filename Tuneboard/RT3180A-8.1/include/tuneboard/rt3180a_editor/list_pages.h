// The six list pages (static routes, ARP, ToS rules, the three remote lists): one page over list_model
// with its Add, Remove, Modify, Clear and move buttons, and each list's add and modify dialogs. A page
// loads its rows from the image on every visit and writes them back packed on apply.
#pragma once

#include <tuneboard/rt3180a_editor/page_tree.h>
#include <tuneboard/ui/page.h>

#include <memory>

namespace tuneboard::rt3180a_editor {

namespace list_ids {
inline constexpr int list = 1206;
inline constexpr int add = 1093;
inline constexpr int remove = 1009;
inline constexpr int modify = 1010;
inline constexpr int up = 1116; // the up-down control's two arrows
inline constexpr int down = 1117;
inline constexpr int clear = 1012;
} // namespace list_ids

// The page of a list, or null for a page that is no list.
std::unique_ptr<ui::page> make_list_page(page p, ui::page_site& site);

} // namespace tuneboard::rt3180a_editor
