#include <krx/platform/root.h>

#include <cstdlib>

namespace krx::platform {

std::string krx_root() {
    const char* root = std::getenv("KRX_ROOT");
    return root && *root ? std::string(root) : std::string("./var");
}

} // namespace krx::platform
