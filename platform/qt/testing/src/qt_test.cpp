#include <krx/qt/testing/qt_test.h>
#include <krx/testing/scratch.h>

#include <QApplication>
#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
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

QPointer<QTimer> when(std::function<bool()> ready, std::function<void()> act) {
    auto* timer = new QTimer(&app().qt());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready = std::move(ready), act = std::move(act)] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start(10);
    return timer;
}

QPointer<QTimer> when(std::function<QWidget*()> found, std::function<void(QWidget*)> act) {
    auto shown = std::make_shared<QWidget*>(nullptr);
    return when([found = std::move(found), shown] { return (*shown = found()) != nullptr; },
                [shown, act = std::move(act)] { act(*shown); });
}

void when_modal(QWidget* outer, std::function<void(QWidget*)> act) {
    when(
        [outer]() -> QWidget* {
            QWidget* shown = QApplication::activeModalWidget();
            return shown != outer ? shown : nullptr;
        },
        std::move(act));
}

QWidget* modal(const QString& title) {
    QWidget* shown = QApplication::activeModalWidget();
    return shown && shown->windowTitle() == title ? shown : nullptr;
}

QLabel* help_popup() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("help_popup") && top->isVisible())
            return qobject_cast<QLabel*>(top);
    return nullptr;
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
