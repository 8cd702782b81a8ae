// The shell's parts as a test plays them: the notification area and the sound, recorded.
#pragma once

#include <linkboss/main_window.h>

#include <win/text.h>

#include <string>
#include <vector>

namespace linkboss_testing {

// The notification area as the window uses it.
class fake_tray final : public linkboss::tray_host {
public:
    // One balloon as the window asked for it, kept in call order so that a test can check its
    // texts, flags and duration afterwards.
    struct balloon {
        std::u16string title;
        std::u16string text;
        DWORD flags;
        UINT milliseconds;
    };
    void add(const std::u16string& tip) override {
        added = true;
        // The first tip joins the same list as the later ones: tips.front() is the tip given on
        // adding, tips.back() the one shown now.
        tips.push_back(tip);
    }
    void set_tip(const std::u16string& tip) override { tips.push_back(tip); }
    void show_balloon(const std::u16string& title, const std::u16string& text, DWORD flags,
                      UINT milliseconds) override {
        balloons.push_back({title, text, flags, milliseconds});
    }
    void remove() override { removed = true; }
    // A fixed point, so the real pointer plays no part in a test.
    POINT cursor() override { return {640, 700}; }
    void quit() override { quitted = true; }

    // Empty until a tip was given, since back() must not be called on an empty vector.
    std::string tip() const { return tips.empty() ? "" : krx::platform::to_utf8(tips.back()); }

    bool added = false;
    bool removed = false;
    bool quitted = false;
    std::vector<std::u16string> tips;
    std::vector<balloon> balloons;
};

class fake_sound final : public linkboss::alarm_sound {
public:
    void play(const std::u16string& file) override { plays.push_back(file); }
    void stop() override { ++stops; }
    std::vector<std::u16string> plays;
    // Counts the calls to stop, whether or not anything was played before.
    int stops = 0;
};

} // namespace linkboss_testing
