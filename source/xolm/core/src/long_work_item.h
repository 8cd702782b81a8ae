// Work items that may block for long (exchanges with units): run on a thread of the pool's own, counted as
// live events while they wait and run.
#pragma once

#include <xolm/core/ignore_errors.h>

#include <win/threadpool.h>

#include <memory>

namespace tarnwick {

template <class Item>
DWORD run_long_work_item(void* argument) {
    std::unique_ptr<Item> item(static_cast<Item*>(argument));
    ignore_errors([&] { item->run(); });
    return 0;
}

// Runs item->run() on the pool and destroys the item there; errors of the error hierarchy end it quietly.
// False, the item destroyed at once, when the pool refuses it.
template <class Item>
bool queue_long_work_item(std::unique_ptr<Item> item) noexcept {
    if (!QueueUserWorkItem(run_long_work_item<Item>, item.get(), WT_EXECUTELONGFUNCTION))
        return false;
    item.release();
    return true;
}

} // namespace tarnwick
