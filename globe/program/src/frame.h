// The main frame: one top-level window without a menu bar around the earth view, and the server the
// connect dialog bound.
#pragma once

#include <krx/com/ptr.h>
#include <tarn3d/layers.h>
#include <tarn3d/scene.h>
#include <win/servprov.h>

#include <QMainWindow>

#include <string>

namespace tarn3d {
class scene_view;
}

namespace tarnglobe {

class main_frame : public QMainWindow {
public:
    // Closing the window ends the loop with quit_code.
    static constexpr int quit_code = 1;

    explicit main_frame(std::string data_folder);
    ~main_frame() override;

    tarn3d::scene_view& view() { return *view_; }
    // Takes its own reference to the bound server.
    void connect_network_service(IServiceProvider* server);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    tarn3d::star_layer stars_;
    tarn3d::main_layer main_;
    tarn3d::planet_visual planet_;
    tarn3d::scene_view* view_;
    krx::com::com_ptr<IServiceProvider> server_;
};

} // namespace tarnglobe
