/*
 * Plays the alarm's wave file through QSoundEffect, which may load it in the background. play()
 * calls load(), which checks the file, hands it to Qt and starts a time limit; loaded() takes Qt's
 * status and starts a play that was waiting. Failures meet in fail(), which stores the reason and
 * reports it once until it changes or a sound starts.
 */
#include "wave_sound.h"

#include <krx/platform/path.h>
#include <win/text.h>

#include <QApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace linkboss {

namespace {

// Qt's decoder waits for ever on a file that is not a whole wave file: only a RIFF file of form WAVE whose
// format chunk comes before a data chunk that the file holds whole goes to it (anything else it still cannot
// decode is caught by the load limit).
bool is_wave_file(const std::string& path, std::string& why) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = "cannot open " + path;
        return false;
    }
    // Wave files store numbers lowest byte first; the cast through unsigned char stops bytes from
    // 0x80 up from spreading their sign.
    const auto u32 = [](const char* p) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
    };
    char header[12] = {};
    file.read(header, sizeof header);
    bool format = false;
    bool whole = file.gcount() == sizeof header && std::string_view(header, 4) == "RIFF" &&
                 std::string_view(header + 8, 4) == "WAVE";
    if (whole) {
        file.seekg(0, std::ios::end);
        const auto size = static_cast<std::uint64_t>(file.tellg());
        std::uint64_t at = sizeof header;
        whole = false;
        char chunk[8];
        // Each turn needs a whole 8-byte chunk header inside the file; at and length are 64-bit,
        // so a huge length cannot wrap the sum.
        while (!whole && at + sizeof chunk <= size && file.seekg(static_cast<std::streamoff>(at)) &&
               file.read(chunk, sizeof chunk)) {
            const std::uint64_t length = u32(chunk + 4);
            const std::string_view id(chunk, 4);
            if (id == "fmt ")
                format = length >= 16;
            else if (id == "data")
                whole = format && length > 0 && at + sizeof chunk + length <= size;
            // Only the first data chunk counts, so a format chunk after it does not help.
            if (id == "data")
                break;
            // Chunks of odd length are followed by a padding byte: a length of 5 moves on by 8 + 5
            // + 1 = 14.
            at += sizeof chunk + length + (length & 1);
        }
    }
    if (!whole)
        why = path + " is not a wave file";
    return whole;
}

} // namespace

wave_sound::wave_sound(std::function<void(const std::string&)> report, int load_limit_ms)
    : m_effect(std::make_unique<QSoundEffect>()), m_load_limit(std::make_unique<QTimer>()),
      m_load_limit_ms(load_limit_ms), m_report(std::move(report)) {
    if (!m_report)
        m_report = [](const std::string& why) {
            std::fprintf(stderr, "linkboss: the alarm sound cannot play: %s\n", why.c_str());
        };
    m_load_limit->setSingleShot(true);
    QObject::connect(m_load_limit.get(), &QTimer::timeout, [this] {
        if (m_state == state::loading)
            fail(krx::platform::resolve_path(m_file) + " cannot be decoded");
    });
    QObject::connect(m_effect.get(), &QSoundEffect::statusChanged, [this] { loaded(); });
}

wave_sound::~wave_sound() = default;

void wave_sound::load(const std::u16string& file) {
    // The same name is not loaded twice, even after a failure. The empty state is let through
    // because m_file starts out empty, and a first empty name must still be reported.
    if (file == m_file && m_state != state::empty)
        return;
    m_file = file;
    m_pending = false;
    m_error.clear();
    m_load_limit->stop();
    m_effect->stop();
    if (file.empty()) {
        m_effect->setSource(QUrl());
        fail("no wave file is set");
        return;
    }
    const std::string path = krx::platform::resolve_path(file);
    std::string why;
    if (!is_wave_file(path, why)) {
        m_effect->setSource(QUrl());
        fail(why);
        return;
    }
    // Set before setSource, because loaded() ignores a status change in any other state.
    m_state = state::loading;
    m_load_limit->start(m_load_limit_ms);
    m_effect->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    // Asks at once as well: a source Qt already holds may be ready without a further signal.
    loaded();
}

void wave_sound::loaded() {
    if (m_state != state::loading)
        return;
    switch (m_effect->status()) {
    case QSoundEffect::Ready:
        m_load_limit->stop();
        m_state = state::ready;
        if (m_pending)
            start();
        break;
    case QSoundEffect::Error:
        fail(krx::platform::resolve_path(m_file) + " cannot be decoded");
        break;
    default:
        break;
    }
}

void wave_sound::play(const std::u16string& file) {
    load(file);
    // Remembered until loaded() sees the sound ready; stop() or loading another file cancels it.
    if (m_state == state::loading)
        m_pending = true;
    else if (m_state == state::ready)
        start();
    else
        QApplication::beep();
}

void wave_sound::start() {
    m_pending = false;
    if (!has_output()) {
        fail("no audio output device");
        return;
    }
    m_error.clear();
    // Forgetting the last reason lets the same failure be reported again after a sound has
    // started.
    m_reported.clear();
    m_effect->play();
}

void wave_sound::fail(std::string why) {
    m_load_limit->stop();
    // A missing output device leaves the decoded sound ready, so a later play can try again
    // without loading.
    if (m_state != state::ready)
        m_state = state::failed;
    // Copied before it is cleared, so that a play waiting for the load still gets the bell.
    const bool pending = m_pending;
    m_pending = false;
    m_error = std::move(why);
    if (m_error != m_reported) {
        m_reported = m_error;
        m_report(m_error);
    }
    if (pending || m_state == state::ready)
        QApplication::beep();
}

void wave_sound::stop() {
    m_pending = false;
    m_effect->stop();
}

wave_sound::state wave_sound::current() const {
    return m_state;
}

const std::string& wave_sound::error() const {
    return m_error;
}

bool wave_sound::playing() const {
    return m_effect->isPlaying();
}

bool wave_sound::has_output() {
    return !QMediaDevices::audioOutputs().isEmpty();
}

} // namespace linkboss
