// The module's name, registry key and data folder. A module names itself once, when it is constructed and
// before it calls anything else here; that also reads the install path and builds the data folder:
//
//     install path ("path" of HKEY_LOCAL_MACHINE\Software\Tarnwick\KRX\3.0, ending with a separator)
//     + "data\" + module name
//
// The data folder is kept in the system's backslash form; the file calls turn it into a Linux path
// (krx::platform::resolve_path), so "/opt/krx/" and "Demo" give the folder /opt/krx/data/Demo.
//
// The module name, the data folder and its length are one set per module, written at start-up and only
// read afterwards, so they take no lock.
#pragma once

#include <modulekit/registry_key.h>
#include <win/types.h>

#include <cstddef>

namespace krx::registry {

// The system key below HKEY_LOCAL_MACHINE, and its value that holds the install path.
inline constexpr const WCHAR* system_key_path = u"Software\\Tarnwick\\KRX\\3.0";
inline constexpr const WCHAR* install_path_value = u"path";

// Remembers `name` (not copied: it must live as long as the module), reads the install path and builds
// the data folder. _key::_error when the system key or its "path" cannot be read (open_key,
// query_value, bad_value_type); io::overflow when the data folder would pass 259 characters. The data
// folder is empty after a failure.
void set_module_name(const WCHAR* name);

// The data folder built by set_module_name (empty before it).
const WCHAR* data_folder() noexcept;

// system_key_path, a backslash and the module name, each piece cut to the room left: at most size - 1
// characters, always terminated (nothing at all when size is 0).
void module_key_path(WCHAR* buffer, std::size_t size) noexcept;

// Creates or opens, below HKEY_LOCAL_MACHINE with GENERIC_ALL, the module key or, when a sub-path format is
// given, the key the printf-style expansion of it names below the module key (win/format.h conversions).
// The whole path holds at most 2,047 characters: a longer one is io::overflow, never a shortened path.
// A failing create is _key::_error create_key with the full path.
void open_module_key(_key& key, const WCHAR* sub_path_format = nullptr, ...);

} // namespace krx::registry

namespace krx {

// The data folder into a buffer of size characters and, when a format is given, a backslash and its
// printf-style expansion. io::overflow when the result does not fit with its terminator; what fitted
// before the piece that did not stays, terminated.
void format_install_path(WCHAR* buffer, std::size_t size, const WCHAR* format = nullptr, ...);

template <std::size_t N, class... Args>
void format_install_path(WCHAR (&buffer)[N], const WCHAR* format = nullptr, Args... args) {
    format_install_path(buffer, N, format, args...);
}

} // namespace krx
