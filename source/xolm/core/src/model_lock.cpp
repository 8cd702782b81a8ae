#include <xolm/core/model_lock.h>

namespace tarnwick {

CRITICAL_SECTION& model_lock() noexcept {
    // Initialised on first use, so objects built by static initialisers may take it too.
    static CRITICAL_SECTION* section = [] {
        auto* created = new CRITICAL_SECTION;
        InitializeCriticalSection(created);
        return created;
    }();
    return *section;
}

} // namespace tarnwick
