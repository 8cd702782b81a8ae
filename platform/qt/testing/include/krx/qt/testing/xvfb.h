// A private X server for tests that need a real display (GL through Mesa's software renderer): Xvfb picks a
// free display number itself, so test programs running at once never share one.
#pragma once

#include <string>
#include <sys/types.h>

namespace krx::qt::testing {

class xvfb {
public:
    // Starts Xvfb with one screen of the given size and waits (bounded) until it accepts connections;
    // raises std::runtime_error when it does not.
    explicit xvfb(int width = 1280, int height = 1024);
    ~xvfb();
    xvfb(const xvfb&) = delete;
    xvfb& operator=(const xvfb&) = delete;

    // ":N"
    const std::string& display() const { return display_; }
    // Sets DISPLAY for this process.
    void export_display() const;

private:
    void stop();

    pid_t pid_ = -1;
    std::string display_;
};

} // namespace krx::qt::testing
