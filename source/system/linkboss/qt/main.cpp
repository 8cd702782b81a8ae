// linkboss: the tray monitor of one server. One instance per user: a second start signals the first and
// ends with 0.
#include "tray_icon.h"
#include "wave_sound.h"

#include <linkboss/main_window.h>
#include <linkboss/settings.h>
#include <linkboss/single_instance.h>

#include <krx/qt/application.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/winuser.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    linkboss::single_instance instance;
    // The constructor has already signalled the first instance, so nothing is left to do.
    if (instance.result() == linkboss::single_instance::start::second)
        return 0;
    bool display = false;
    // One variable with a value is enough; one set to an empty text counts as unset. The test
    // comes before the application object is made, so a start without a display ends with a
    // message and status 3.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        display = display || (value && *value);
    }
    if (!display) {
        std::fprintf(stderr, "linkboss: the tray monitor needs a display (DISPLAY or QT_QPA_PLATFORM)\n");
        return 3;
    }
    krx::qt::application app(argc, argv);
    // Handled only once the application object exists, since a message box is shown.
    if (instance.result() == linkboss::single_instance::start::failed) {
        MessageBoxW(nullptr, u"Internal Error Occured\nCreateEvent failed\nplease contact tech support",
                    u"KRX Connection Manager", MB_OK | MB_ICONERROR);
        // Linux keeps 8 bits of a status: the error's code goes to standard error.
        std::fprintf(stderr, "linkboss: the single-instance event could not be made (error %lu)\n",
                     static_cast<unsigned long>(instance.error()));
        return 1;
    }
    const std::u16string install_path = linkboss::read_install_path();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IDENTIFY,
                         nullptr, EOAC_SECURE_REFS, nullptr);
    int code = 0;
    {
        // The window is declared last so that it is destroyed first, before the tray and the sound
        // it was given.
        linkboss::tray_icon tray([&] { app.quit(0); });
        linkboss::wave_sound sound;
        linkboss::main_window window(tray, sound, install_path);
        if (!window.create())
            return 1;
        // The handle exists only after create(); the tray drops clicks until it has one, and
        // watch() starts the thread that posts later starts to it.
        tray.set_window(window.handle());
        instance.watch(window.handle());
        code = app.exec();
    }
    CoUninitialize();
    return code;
}
