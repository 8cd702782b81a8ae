/*
 * Holds three window-making functions in file-local variables; one call replaces all three
 * together, and each getter returns the current one, which is null until something is installed,
 * so callers must test it.
 */
#include <krx-ctrls/view_windows.h>

namespace krx_ctrls {

namespace {

list_window_maker list_maker = nullptr;
tree_window_maker tree_maker = nullptr;
parameter_window_maker parameter_maker = nullptr;

} // namespace

void set_window_makers(list_window_maker list, tree_window_maker tree, parameter_window_maker parameters) {
    list_maker = list;
    tree_maker = tree;
    parameter_maker = parameters;
}

parameter_window_maker installed_parameter_window_maker() {
    return parameter_maker;
}

list_window_maker installed_list_window_maker() {
    return list_maker;
}

tree_window_maker installed_tree_window_maker() {
    return tree_maker;
}

} // namespace krx_ctrls
