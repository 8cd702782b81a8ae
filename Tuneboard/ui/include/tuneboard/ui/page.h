// A page of the editor window: the three operations through which the window drives it, and the site
// through which the page calls the window back.
#pragma once

#include <tuneboard/config_text.h>
#include <win/winuser.h>

namespace tuneboard::ui {

class page {
public:
    virtual ~page() = default;
    // Makes the page's window as a child of the editor window, placed at the area; once, on the first visit.
    virtual HWND create(HWND parent, const RECT& area) = 0;
    // Reads the controls back into the working image; false when a field was refused (the page has shown
    // why and keeps the focus on it).
    virtual bool apply() = 0;
    // Loads the controls from the working image; on every visit.
    virtual void fill() = 0;
};

class page_site {
public:
    virtual ~page_site() = default;
    virtual configuration& parameter_image() = 0;
    // The image the pages edit; a build whose stores are not a configuration gives its own.
    virtual image& working_image() { return parameter_image().working(); }
    // The warnings pass: every page's warning texts and the tree's marks again.
    virtual void refresh_warnings() = 0;
    virtual void working_mode_changed(int mode) = 0;
    virtual void tidal_type_changed(int type) = 0;
    virtual void qos_mode_changed(int mode, int kind) = 0;
};

} // namespace tuneboard::ui

#include <memory>

namespace tuneboard::ui {

// A page without controls whose apply always succeeds: the place of a page this build does not edit yet.
std::unique_ptr<page> make_blank_page();

} // namespace tuneboard::ui
