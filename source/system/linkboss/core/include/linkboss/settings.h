// What linkboss keeps in the registry: the servers chosen before and the alarm settings, per user
// (HKEY_CURRENT_USER), and the install path it reads from the machine store. Every failure is silent: a
// value that cannot be read takes its default, one that cannot be stored stays in memory only.
#pragma once

#include <linkboss/model.h>

#include <win/types.h>

#include <string>

namespace linkboss {

struct alarm_settings {
    DWORD enable = 0;   // non-zero: the alarm sounds
    DWORD timer = 5000; // milliseconds between repeats of the sound
    std::u16string wave_file;
    bool operator==(const alarm_settings&) const = default;
};

// Characters of AlarmWaveFile, its terminator not counted.
inline constexpr std::size_t wave_file_limit = 255;

// The value `path` of Software\Tarnwick\KRX\3.0 (HKEY_LOCAL_MACHINE); empty when it cannot be read.
std::u16string read_install_path();

// The install path and "sounds\Alarm.wav"; empty when that would not fit AlarmWaveFile.
std::u16string default_wave_file(std::u16string_view install_path);

alarm_settings load_alarm_settings(std::u16string_view install_path);
void store_alarm_settings(const alarm_settings& settings);

// ServerList of Software\Tarnwick\KRX\3.0; empty when it cannot be read.
server_list load_server_list();
// Written only when the key exists (it is not created).
void store_server_list(const server_list& list);

} // namespace linkboss
