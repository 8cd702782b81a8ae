// The about box: which build of the console runs. Modal to its owner; Close, Enter and Escape end it.
#pragma once

#include <win/winuser.h>

namespace tarnview {

inline constexpr char16_t version_line[] = u"3.6.7.2345";
inline constexpr char16_t notice_line[] =
    u"Tarnwick Network Browser. Copyright (C) Tarnwick. All rights reserved.";

void run_about_box(HWND owner);

} // namespace tarnview
