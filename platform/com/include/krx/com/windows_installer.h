// The function a module or UI plug-in names in its entry points to install its views' window makers (a
// toolkit's windows), run once before the first class object or table is handed out, so before any of
// its classes makes a window.
#pragma once

namespace krx::com {

using windows_installer = void (*)() noexcept;

inline void no_windows() noexcept {}

// Runs the installer the first time, from whichever entry point comes first.
template <windows_installer Install>
inline void install_windows_once() noexcept {
    static const bool installed = (Install(), true);
    (void)installed;
}

} // namespace krx::com
