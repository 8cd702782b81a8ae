// What the console client programs on the Qt backend share beside <panekit/testing/console_client.h>: the
// program's steps around a Qt application and its loop run until a condition holds; a view's site that
// takes every notice comes with it (<panekit/testing/view_site.h>).
//
//     return panekit::testing::run_qt_console(argv, [&](krx::qt::application& app) { drive(app, argv[1]); });
#pragma once

#include <panekit/panekit.h>
#include <panekit/testing/console_client.h>
#include <panekit/testing/view_site.h>
#include <panekit/ui.h>

#include <krx/qt/application.h>
#include <krx/testing/com_client.h>

#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>

namespace panekit::testing {

// Runs app's loop until condition holds, a minute at the most (false then).
inline bool run_until(krx::qt::application& app, const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 60000)
            return false;
        app.process_events();
        QThread::msleep(5);
    }
    return true;
}

// The program's steps (krx::testing::run_steps): the console's thread, a Qt application, panekit, then
// body; what the last remote releases' waits left queued runs before the application goes.
inline int run_qt_console(char** argv, const std::function<void(krx::qt::application&)>& body) {
    return krx::testing::run_steps([&] {
        start_console_thread(false);
        int qt_argc = 1;
        auto app = std::make_unique<krx::qt::application>(qt_argc, argv);
        krx::testing::check("InitPanekit", InitPanekit());
        body(*app);
        for (int i = 0; i < 10; ++i)
            app->process_events();
    });
}

} // namespace panekit::testing
