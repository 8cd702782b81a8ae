// zeph-ui: the billing log of one server's in-band switches from a dialog. The exit status is the
// command that closed the dialog (2); 3 without a display.
#include "main_dialog.h"

#include <krx/qt/application.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    bool display = false;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        display = display || (value && *value);
    }
    if (!display) {
        std::fprintf(stderr, "zeph-ui: the dialog needs a display (DISPLAY or QT_QPA_PLATFORM); zeph is the "
                             "console tool\n");
        return 3;
    }
    krx::qt::application app(argc, argv);
    return zeph_ui::run_main_dialog();
}
