#include <xolm/core/global_event.h>

#include <algorithm>

namespace tarnwick {

namespace {

std::vector<global_event_sink*>& registry() noexcept {
    static std::vector<global_event_sink*> receivers;
    return receivers;
}

} // namespace

namespace detail {
const std::vector<global_event_sink*>& receivers() noexcept {
    return registry();
}
} // namespace detail

void register_receiver(global_event_sink* receiver) {
    registry().push_back(receiver);
    receiver->add_ref();
}

void unregister_receiver(global_event_sink* receiver) noexcept {
    auto& all = registry();
    auto at = std::find(all.begin(), all.end(), receiver);
    if (at == all.end())
        return;
    all.erase(at);
    receiver->release();
}

} // namespace tarnwick
