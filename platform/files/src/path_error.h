// The last error for a failed call on a path.
#pragma once

#include <win/types.h>

#include <string>

namespace krx::platform {

// As set_last_error_from_errno, except that a missing entry is ERROR_PATH_NOT_FOUND when its folder is
// missing too (ERROR_FILE_NOT_FOUND when only the last component is), as callers tell the two apart.
DWORD set_path_error(int err, const std::string& path);

} // namespace krx::platform
