#include <krx/qt/testing/qt_test.h>
#include <krx/testing/scratch.h>

#include <QApplication>
#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QImage>
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace krx::qt::testing {

application& app() {
    static int argc = 1;
    static char name[] = "krx-qt-test";
    static char* argv[] = {name, nullptr};
    // Ends with the test program's run, before the exit handlers take Qt's own globals.
    struct holder final : ::testing::Environment {
        std::unique_ptr<application> the;
        void TearDown() override { the.reset(); }
    };
    static holder* kept = nullptr;
    if (!kept) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        kept = new holder;
        kept->the = std::make_unique<application>(argc, argv);
        ::testing::AddGlobalTestEnvironment(kept);
    }
    return *kept->the;
}

void when(std::function<bool()> ready, std::function<void()> act) {
    auto* timer = new QTimer(&app().qt());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready = std::move(ready), act = std::move(act)] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start(10);
}

bool process_until(const std::function<bool()>& condition, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    for (;;) {
        if (condition())
            return true;
        app().process_events();
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

QWidgetList shown_windows() {
    QWidgetList shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << w;
    return shown;
}

std::string save_grab(QWidget* widget, const std::string& name) {
    // KRX_QT_GRABS keeps them in a folder of one's choice, to be looked at after the run.
    static krx::testing::scratch_dir folder("krx-qt-grabs");
    const char* kept = std::getenv("KRX_QT_GRABS");
    std::string dir = kept && *kept ? std::string(kept) : folder.path();
    std::filesystem::create_directories(dir);
    std::string path = dir + "/" + name + ".png";
    widget->grab().toImage().save(QString::fromStdString(path));
    return path;
}

} // namespace krx::qt::testing
