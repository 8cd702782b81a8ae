// The main frame: one top-level window without a menu bar around the earth view, and the network service
// of the server the connect dialog bound.
#pragma once

#include <win/servprov.h>

#include <QMainWindow>

#include <memory>
#include <string>

namespace tarnglobe {

class earth_view;
class network_service;

class main_frame : public QMainWindow {
public:
    // Closing the window ends the loop with quit_code.
    static constexpr int quit_code = 1;

    explicit main_frame(std::string data_folder);
    ~main_frame() override;

    earth_view& view() { return *view_; }
    // The network service through the bound server: the network buttons filled, its events followed.
    // Raises.
    void connect_network_service(IServiceProvider* server);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class frame_ui;

    // The context menus: the site's commands with its parent's, or those of the shown network's UI at a
    // clicked point; the frame's "View" menu in both (alone without a network).
    void site_menu(void* key);
    void globe_menu(float longitude, float latitude);
    void show_menu(IUnknown* object, IUnknown* context);

    earth_view* view_;
    HWND window_ = nullptr;
    frame_ui* ui_;
    std::unique_ptr<network_service> service_;
};

} // namespace tarnglobe
