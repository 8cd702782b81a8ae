#include "manager_hooks.h"

namespace mibdevice {

std::unique_ptr<manager_hooks> make_manager_hooks() {
    return std::make_unique<manager_hooks>();
}

} // namespace mibdevice
