// The ids of TreeViewBench, the server module of the tree view's benchmark over the socket (bench only,
// registered by the benchmark alone). Its service object, a container, holds "folder", a container of
// 10,000 distinct items "item-0" to "item-9999" of UiTestTree's classes, so that UiTestPlugin gives them
// their UI. Every object names itself "treebench:<name>", a moniker that binds back to it in the server;
// items have an alarm count and folders tell their sinks of inserts and removals, as the real ones do.
#pragma once

#include <win/guid.h>

namespace tree_view_bench {

inline constexpr int child_count = 10'000;

inline constexpr CLSID CLSID_TreeViewBench = {
    0x7A3C0E10, 0x5B2D, 0x4C8E, {0xA1, 0xF4, 0x3E, 0x9D, 0x2B, 0x70, 0x00, 0x01}};
inline constexpr char16_t CLSID_TreeViewBench_text[] = u"{7A3C0E10-5B2D-4C8E-A1F4-3E9D2B700001}";
inline constexpr CLSID CLSID_TreeViewBenchMoniker = {
    0x7A3C0E10, 0x5B2D, 0x4C8E, {0xA1, 0xF4, 0x3E, 0x9D, 0x2B, 0x70, 0x00, 0x02}};

} // namespace tree_view_bench
