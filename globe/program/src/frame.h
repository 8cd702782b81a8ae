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
    earth_view* view_;
    std::unique_ptr<network_service> service_;
};

} // namespace tarnglobe
