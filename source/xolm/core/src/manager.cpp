#include <xolm/core/manager.h>

#include <atomic>

namespace tarnwick {

namespace {
std::atomic<manager*> g_manager{nullptr};
} // namespace

manager* current_manager() noexcept {
    return g_manager.load(std::memory_order_acquire);
}

void set_manager(manager* installed) noexcept {
    g_manager.store(installed, std::memory_order_release);
}

} // namespace tarnwick
