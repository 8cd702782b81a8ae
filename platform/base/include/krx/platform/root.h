// Where the system keeps its store and data: $KRX_ROOT, or ./var when it is not set.
#pragma once

#include <string>

namespace krx::platform {

std::string krx_root();

} // namespace krx::platform
