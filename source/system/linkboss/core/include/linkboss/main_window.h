// The tray monitor's hidden window: a message-only window on the UI thread that owns the connection to one
// server, the alarm, the timers and the menu. The tray icon and the sound are the shell's (tray_host,
// alarm_sound), so that the window runs the same under a test's fake backend.
#pragma once

#include <linkboss/model.h>
#include <linkboss/settings.h>

#include <win/types.h>
#include <win/winuser.h>

#include <functional>
#include <memory>
#include <string>

struct IObjectService;

namespace linkboss {

// What the window asks of the notification area.
class tray_host {
public:
    virtual ~tray_host() = default;
    virtual void add(const std::u16string& tip) = 0;
    virtual void set_tip(const std::u16string& tip) = 0;
    // flags 1 information, 3 error.
    virtual void show_balloon(const std::u16string& title, const std::u16string& text, DWORD flags,
                              UINT milliseconds) = 0;
    virtual void remove() = 0;
    // Where the menu opens: the mouse pointer on the screen.
    virtual POINT cursor() = 0;
    // The window is gone: the program ends.
    virtual void quit() = 0;
};

// The alarm sound: play starts the file once (asynchronously), stop silences what plays.
class alarm_sound {
public:
    virtual ~alarm_sound() = default;
    virtual void play(const std::u16string& file) = 0;
    virtual void stop() = 0;
};

// Messages and ids of the window.
inline constexpr WPARAM alarm_update = 99;   // WM_USER, lParam the count
inline constexpr WPARAM tray_notify = 100;   // WM_USER, lParam the mouse message
inline constexpr UINT_PTR sound_timer = 100; // WM_TIMER
inline constexpr UINT_PTR attach_timer = 101;
inline constexpr UINT mouse_left_down = 0x0201;
inline constexpr UINT mouse_double_click = 0x0203;
inline constexpr UINT mouse_right_down = 0x0204;
inline constexpr UINT balloon_milliseconds = 15000;

enum command : int {
    command_acknowledge = 101,
    command_connect = 102,
    command_disconnect = 103,
    command_properties = 104,
    command_exit = 105,
};

class main_window {
public:
    // install_path: the prefix of the default wave file. Both hosts outlive the window.
    main_window(tray_host& tray, alarm_sound& sound, std::u16string install_path);
    ~main_window();
    main_window(const main_window&) = delete;
    main_window& operator=(const main_window&) = delete;

    // Makes the message-only window on the calling thread (it runs start-up); false when it cannot.
    bool create();
    HWND handle() const;

    // How a display name becomes the server's object service: by default its moniker is parsed and bound.
    using binder = std::function<HRESULT(const std::u16string& name, IObjectService** server)>;
    void set_binder(binder bind);

    // State, for the shell's and the tests' eyes.
    bool connected() const;
    bool ringing() const;
    bool alarm_attached() const;
    const std::u16string& server_name() const;
    const redundancy& held() const;
    const alarm_settings& settings() const;

    struct impl;

private:
    std::unique_ptr<impl> m;
};

} // namespace linkboss
