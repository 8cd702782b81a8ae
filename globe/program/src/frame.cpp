#include "frame.h"

#include <krx/qt/application.h>
#include <tarn3d/scene_view.h>
#include <tarnglobe/clock.h>

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>

namespace tarnglobe {

main_frame::main_frame(std::string data_folder) {
    setObjectName("tarnglobe");
    setWindowTitle("Tarnwick Map View");
    view_ = new tarn3d::scene_view(std::move(data_folder), this);
    view_->setObjectName("earth_view");
    planet_.set_up(view_->registry());
    main_.add(&planet_);
    main_.set_view(tarn3d::look_at_lh({0, 0, 3.5f}, {0, 0, 0}, {0, 1, 0}));
    main_.light_direction = tarn3d::sun_light_direction(utc_now());
    stars_.set_view(main_.camera.view);
    view_->add_layer(&stars_);
    view_->add_layer(&main_);
    setCentralWidget(view_);
    // Ctrl+N is taken and does nothing.
    auto* file_new = new QAction(this);
    file_new->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    addAction(file_new);
    resize(800, 600);
}

main_frame::~main_frame() {
    // The view and its GL resources go before the layers and visuals it draws.
    delete view_;
    planet_.earth_ = nullptr;
}

void main_frame::connect_network_service(IServiceProvider* server) {
    server_ = server;
}

void main_frame::closeEvent(QCloseEvent* event) {
    event->accept();
    if (auto* app = krx::qt::application::instance())
        app->quit(quit_code);
}

} // namespace tarnglobe
