// The anchor of the console's list benchmarks: a bare QTreeView, offscreen, filled with one row per address
// (an icon and a name in the first column, "QX520L" and the address in the next ones; the first row named,
// the others without a name), timed from the start of the fill until the view has painted.
#pragma once

#include <string>
#include <vector>

namespace tree_view_anchor {

// Runs the QApplication of this process; false when the view never painted.
bool fill(int argc, char** argv, const std::vector<std::string>& addresses, const std::string& first_name,
          double& milliseconds);

} // namespace tree_view_anchor
