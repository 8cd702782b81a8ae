// Where the system keeps its store and data: $KRX_ROOT, or ./var when it is not set.
#pragma once

#include <string>
#include <string_view>

namespace krx::platform {

std::string krx_root();

// A folder of this Unix user's own below KRX_ROOT: users/<euid>/<name>. users/ is open to every user and
// sticky, as /tmp; users/<euid>/ and the folder are 0700 and this user's.
std::string user_folder_path(std::string_view name);
// Makes KRX_ROOT/users/, open to every user and sticky, where missing, so that users who may not write
// KRX_ROOT can make their folders there, and this user's own folder in it, so that no other user takes its
// name first; false with errno set when either cannot be had.
bool make_users_folder();
// Makes the user's folder (and what lies above it) where missing and checks that it and users/<euid>/ are
// real folders of this user, closed to others (a mode that admits others is set back to 0700). Its path,
// or empty with errno set: EACCES when another user holds either name.
std::string make_user_folder(std::string_view name);

} // namespace krx::platform
