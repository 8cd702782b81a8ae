// tarnview: the operator's console, a local server of the frame class. It opens no window of its own:
// clients create frames by activation and drive them through IFrame; the process ends once the last one
// is gone.
#include "frame.h"

#include <krx/qt/application.h>
#include <krx/remoting/bound_thread.h>
#include <krx/remoting/remoting.h>
#include <panekit/panekit.h>
#include <tarnview/command_line.h>
#include <tarnview/module.h>
#include <tarnview/registration.h>
#include <tarnview/tarnview.h>
#include <win/combaseapi.h>
#include <win/message.h>
#include <win/objbase.h>
#include <win/text.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int exit_failed = 1;

void print_failure(const char* what, HRESULT hr) {
    WCHAR buffer[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(hr), 0, buffer, 512, nullptr);
    std::u16string text(buffer, length);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n'))
        text.pop_back();
    std::fprintf(stderr, "tarnview: %s: 0x%08X%s%s\n", what, static_cast<unsigned>(hr),
                 text.empty() ? "" : " ", krx::platform::to_utf8(text).c_str());
}

int registration(tarnview::action what) {
    const bool add = what == tarnview::action::register_server;
    const HRESULT hr = add ? tarnview::register_server() : tarnview::unregister_server();
    if (FAILED(hr)) {
        print_failure(add ? "cannot register the frame class" : "cannot remove the frame class", hr);
        return exit_failed;
    }
    return 0;
}

int serve(int& argc, char** argv) {
    krx::qt::application app(argc, argv);
    InitPanekit();
    tarnview::module& module = tarnview::the_module();

    // The class objects and the frames they make are the UI thread's, whose calls it takes in its loop.
    krx::remoting::serve_activation_requests();
    const auto who = krx::remoting::peers::own_user;
    const std::string class_endpoint = krx::remoting::class_endpoint_path(CLSID_Frame, who);
    // A console that cannot take its clients would only stay without a frame: it ends at once, and the
    // activation that started it fails at once.
    HRESULT listening = krx::remoting::listen(who);
    if (SUCCEEDED(listening))
        listening = krx::remoting::listen_at(class_endpoint, who);
    if (FAILED(listening)) {
        print_failure(("cannot listen for its user's clients at " + class_endpoint).c_str(), listening);
        krx::remoting::stop_listening();
        TermPanekit();
        return exit_failed;
    }

    krx::com::com_ptr<IUnknown> factory;
    DWORD cookie = 0;
    // Once idle, the console stops taking new clients, so that a later activation starts a new console; a
    // frame made in the meantime keeps this one serving until the count falls to zero again.
    std::function<void()> when_idle;
    when_idle = [&] {
        QMetaObject::invokeMethod(
            &app.qt(),
            [&] {
                krx::remoting::stop_listening_at(class_endpoint);
                if (cookie)
                    CoRevokeClassObject(std::exchange(cookie, 0));
                if (module.lock_count() == 0) {
                    app.quit(0);
                    return;
                }
                module.join_watcher();
                if (!module.start_watcher(when_idle))
                    app.quit(0);
            },
            Qt::QueuedConnection);
    };
    module.start_watcher(when_idle);

    // Deferred releases run when the outermost loop is about to wait, never inside a window's handler, a
    // modal loop or a wait in a call.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &app.qt(),
                     [&app, &module] {
                         if (module.has_deferred() && QThread::currentThread()->loopLevel() <= 1 &&
                             !app.waiting_in_call())
                             module.release_deferred();
                     });

    if (SUCCEEDED(tarnview::make_frame_class_object(factory.put())))
        CoRegisterClassObject(CLSID_Frame, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);

    const int code = app.exec();

    if (cookie)
        CoRevokeClassObject(cookie);
    factory.reset();
    krx::remoting::stop_listening();
    module.join_watcher();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    TermPanekit();
    return code;
}

} // namespace

int main(int argc, char** argv) {
    const tarnview::action what = tarnview::parse_command_line(std::vector<std::string>(argv, argv + argc));
    if (what == tarnview::action::help) {
        std::fputs(tarnview::usage_text, stdout);
        return 0;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_SECURE_REFS, nullptr);
    const int code = what == tarnview::action::serve ? serve(argc, argv) : registration(what);
    CoUninitialize();
    return code;
}
