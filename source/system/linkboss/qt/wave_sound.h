// The alarm sound through Qt Multimedia: each play starts the wave file once, stop silences it. A file that
// cannot be played, or a machine without an audio output, is told once on standard error (again only when
// the reason changes) and the display's bell rings in its place, so that the alarm is never silent.
#pragma once

#include <linkboss/main_window.h>

#include <functional>
#include <memory>
#include <string>

class QSoundEffect;
class QTimer;

namespace linkboss {

class wave_sound final : public alarm_sound {
public:
    enum class state {
        empty,   // no file given yet
        loading, // the file is being read and decoded
        ready,   // decoded: it plays when an audio output exists
        failed,  // see error()
    };

    // report: where the reasons go (standard error by default); load_limit_ms: how long a file may take to
    // decode before it counts as undecodable.
    explicit wave_sound(std::function<void(const std::string&)> report = {}, int load_limit_ms = 10000);
    ~wave_sound() override;
    wave_sound(const wave_sound&) = delete;
    wave_sound& operator=(const wave_sound&) = delete;

    void play(const std::u16string& file) override;
    void stop() override;

    // Loads the file without playing it (play loads too).
    void load(const std::u16string& file);
    state current() const;
    // Why the last play or load could not sound; empty when it could.
    const std::string& error() const;
    // True while the sound effect plays.
    bool playing() const;
    // Whether the machine has an audio output to play on.
    static bool has_output();

private:
    void loaded();
    void fail(std::string why);
    void start();

    std::unique_ptr<QSoundEffect> m_effect;
    std::unique_ptr<QTimer> m_load_limit;
    int m_load_limit_ms;
    std::function<void(const std::string&)> m_report;
    std::u16string m_file;
    state m_state = state::empty;
    bool m_pending = false; // play once loaded
    std::string m_error;
    std::string m_reported;
};

} // namespace linkboss
