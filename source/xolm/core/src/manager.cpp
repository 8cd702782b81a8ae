/*
 * Keeps the installed manager in an atomic pointer, null until set_manager runs, so users of
 * current_manager must handle null. Switch requests are passed on to asr_task.
 */
#include <xolm/core/asr_task.h>
#include <xolm/core/manager.h>

#include <atomic>

namespace tarnwick {

namespace {
std::atomic<manager*> g_manager{nullptr};
} // namespace

void manager::relay_switch_request(std::span<const std::uint8_t> request, std::uint32_t /*address*/,
                                   std::uint16_t /*port*/) {
    asr_task::post(request);
}

manager* current_manager() noexcept {
    return g_manager.load(std::memory_order_acquire);
}

void set_manager(manager* installed) noexcept {
    // The release store pairs with the acquire load above; the replaced manager is not deleted
    // here.
    g_manager.store(installed, std::memory_order_release);
}

} // namespace tarnwick
