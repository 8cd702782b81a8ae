// A probe's grab read back, for the tests that drive the console: where a text's letters lie in a part of
// it. Qt-free face over Qt's image reader.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace ryn_ui_testing {

// The first and the last x within the rectangle (x, y, width, height) of the PNG file at path that hold a
// dark pixel (letters on a light ground); {-1, -1} when none does; nullopt when the file cannot be read.
std::optional<std::pair<int, int>> dark_columns(const std::string& path, int x, int y, int width, int height);

} // namespace ryn_ui_testing
