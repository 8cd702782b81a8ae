// An offscreen image of the view's size for programs without a window (the benchmark): the application
// (offscreen unless QT_QPA_PLATFORM says otherwise) made when none exists, one paint of a model into the
// image, one plain fill of the same image with the paint's fade colour, and text measured in the default
// font.
#pragma once

#include "satellite_view_model.h"
#include "satellite_view_painter.h"

#include <memory>
#include <string>

namespace bandwidth_console::view {

class offscreen_canvas {
public:
    offscreen_canvas(int width, int height);
    ~offscreen_canvas();
    offscreen_canvas(const offscreen_canvas&) = delete;
    offscreen_canvas& operator=(const offscreen_canvas&) = delete;

    void paint(const model& m, const random_source& random);
    // The width in pixels of text in the application's default font, as a view measures its labels.
    static int text_width(const std::u16string& text);
    void plain_fill();
    const void* bits() const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

} // namespace bandwidth_console::view
