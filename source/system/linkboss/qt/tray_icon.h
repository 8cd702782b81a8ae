// The notification area through QSystemTrayIcon: the window's tooltip, balloons and removal, and the
// icon's clicks posted to the window as its tray notifications.
#pragma once

#include <linkboss/main_window.h>

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace linkboss {

class tray_icon final : public tray_host {
public:
    // quit ends the program once the window is gone.
    explicit tray_icon(std::function<void()> quit);
    ~tray_icon() override;
    tray_icon(const tray_icon&) = delete;
    tray_icon& operator=(const tray_icon&) = delete;

    // Where the icon's clicks go: a double click opens a console, the context click the menu.
    void set_window(HWND window);
    QSystemTrayIcon& icon();

    void add(const std::u16string& tip) override;
    void set_tip(const std::u16string& tip) override;
    void show_balloon(const std::u16string& title, const std::u16string& text, DWORD flags,
                      UINT milliseconds) override;
    void remove() override;
    POINT cursor() override;
    void quit() override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::function<void()> m_quit;
    HWND m_window = nullptr;
};

} // namespace linkboss
