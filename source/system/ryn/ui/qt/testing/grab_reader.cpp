/*
 * Scans part of an image column by column and reports the outermost columns that hold a dark
 * pixel.
 */
#include <ryn_ui/testing/grab_reader.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>

namespace ryn_ui_testing {

std::optional<std::pair<int, int>> dark_columns(const std::string& path, int x, int y, int width,
                                                int height) {
    const QImage image(QString::fromStdString(path));
    if (image.isNull())
        return std::nullopt;
    std::pair<int, int> found{-1, -1};
    // The rectangle is cut to the image; one wholly outside it leaves the loops empty and gives
    // {-1, -1}.
    const int right = std::min(x + width, image.width());
    const int bottom = std::min(y + height, image.height());
    for (int column = std::max(0, x); column < right; ++column)
        for (int row = std::max(0, y); row < bottom; ++row)
            if (image.pixelColor(column, row).lightness() < 100) {
                // One dark pixel settles a column: dark columns 12, 13 and 20 give {12, 20}.
                if (found.first < 0)
                    found.first = column;
                found.second = column;
                break;
            }
    return found;
}

} // namespace ryn_ui_testing
