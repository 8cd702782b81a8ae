// The pointer of an X display moved, pressed and released as a user does, through the display's XTest
// extension (libXtst, loaded when first used): the events reach the programs on that display as real ones.
#pragma once

#include <string>

namespace krx::qt::testing {

class xtest_pointer {
public:
    // X's button numbers: 1 left, 2 middle, 3 right, 4 and 5 the wheel's notches forward and back.
    enum button : unsigned { left = 1, middle = 2, right = 3, wheel_forward = 4, wheel_back = 5 };

    // Raises std::runtime_error when the display cannot be opened or has no XTest.
    explicit xtest_pointer(const std::string& display);
    ~xtest_pointer();
    xtest_pointer(const xtest_pointer&) = delete;
    xtest_pointer& operator=(const xtest_pointer&) = delete;

    // Screen coordinates of the display's first screen; each call is flushed to the server.
    void move(int x, int y);
    void press(button b);
    void release(button b);
    // A notch of the wheel (a press and a release of button 4 or 5).
    void notch(button b);
    // Moves every top-level window of that title to x,y of the screen, as a window manager would place it
    // (a test's display has none); false when no window has the title.
    bool move_window(const std::string& title, int x, int y);

private:
    struct library;
    library* lib_;
    void* display_;
};

} // namespace krx::qt::testing
