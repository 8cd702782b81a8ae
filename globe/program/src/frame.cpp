#include "frame.h"

#include "earth_view.h"
#include "network_service.h"

#include <krx/qt/application.h>
#include <win/winuser.h>

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>

namespace tarnglobe {

main_frame::main_frame(std::string data_folder) {
    setObjectName("tarnglobe");
    setWindowTitle("Tarnwick Map View");
    view_ = new earth_view(std::move(data_folder), this);
    setCentralWidget(view_);
    // Ctrl+N is taken and does nothing.
    auto* file_new = new QAction(this);
    file_new->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    addAction(file_new);
    resize(800, 600);
}

main_frame::~main_frame() {
    // The subscriptions go before the view the sites are drawn in.
    service_.reset();
    delete view_;
}

void main_frame::connect_network_service(IServiceProvider* server) {
    service_ = std::make_unique<network_service>(*view_, view_->add_menu(), [](const std::u16string& text) {
        MessageBoxW(nullptr, text.c_str(), u"Select Network Failed!", MB_OK | MB_ICONERROR);
    });
    service_->connect(server);
}

void main_frame::closeEvent(QCloseEvent* event) {
    event->accept();
    if (auto* app = krx::qt::application::instance())
        app->quit(quit_code);
}

} // namespace tarnglobe
