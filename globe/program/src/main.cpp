// tarnglobe: the networks of one management server on a globe. The server is chosen in the connect
// dialog; the exit status is 1 after the window was closed, 255 after Cancel or a failure shown in
// "Error Occured!", 0 when the window cannot be made, 2 for a bad command line.
#include "connect.h"
#include "frame.h"

#include <foundation/error.h>
#include <krx/qt/application.h>
#include <modulekit/module_path.h>
#include <panekit/panekit.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage_text =
    "usage: tarnglobe [--help]\n"
    "Shows the networks of a management server on a globe. The server is chosen in the connect dialog;\n"
    "the recent names are kept per user. The program takes no arguments.\n"
    "  --help  this text\n";

constexpr int exit_bad_command_line = 2;
constexpr int exit_no_window = 0;
constexpr int exit_failed = -1;

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// <install path>data/TarnGlobe, where the models are read; empty when the install path is not set.
std::string data_folder() {
    try {
        krx::registry::set_module_name(u"TarnGlobe");
        return krx::platform::to_utf8(krx::registry::data_folder());
    } catch (...) {
        return {};
    }
}

int run_main_window(krx::qt::application& app) {
    tarnglobe::main_frame frame(data_folder());
    frame.show();
    int result = exit_failed;
    if (const auto name = tarnglobe::run_connect_dialog())
        if (auto server = tarnglobe::connect_server(*name)) {
            try {
                frame.connect_network_service(server.get());
                result = app.exec();
            } catch (const error& e) {
                WCHAR text[260];
                e.describe(text, std::size(text));
                MessageBoxW(nullptr, text, u"Error Occured!", MB_OK | MB_ICONERROR);
                result = exit_failed;
            }
        }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        std::fprintf(stderr, "tarnglobe: unknown argument '%s' (the program takes none; --help for more)\n",
                     argv[i]);
        return exit_bad_command_line;
    }
    if (!has_display()) {
        std::fputs("tarnglobe: the window needs a display (DISPLAY or QT_QPA_PLATFORM)\n", stderr);
        return exit_no_window;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_SECURE_REFS, nullptr);
    int code = exit_failed;
    {
        krx::qt::application app(argc, argv);
        InitPanekit();
        code = run_main_window(app);
        TermPanekit();
    }
    CoUninitialize();
    return code;
}
