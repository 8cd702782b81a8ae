// One lock shared by the live objects of a class: the first object that enters makes it, the last that
// leaves frees it. Entering, leaving and taking the lock are safe from any thread.
//
//     struct unit_object { unit_object() { class_lock<unit_object>::enter_class(); } ... };
//     class_lock<unit_object>::guard hold;
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

namespace tarnwick {

template <class Class>
class class_lock {
public:
    // An object of the class begins or ends.
    static void enter_class() {
        const std::lock_guard<std::mutex> hold(state().guard);
        if (state().count++ == 0)
            state().lock = std::make_shared<std::recursive_mutex>();
    }
    static void leave_class() noexcept {
        const std::lock_guard<std::mutex> hold(state().guard);
        if (state().count > 0 && --state().count == 0)
            state().lock.reset();
    }
    static std::size_t live_objects() noexcept {
        const std::lock_guard<std::mutex> hold(state().guard);
        return state().count;
    }

    // Holds the class's lock while it lives; the lock outlives the last object's leave while held.
    class guard {
    public:
        guard() : m_lock(current()) {
            if (m_lock)
                m_lock->lock();
        }
        ~guard() {
            if (m_lock)
                m_lock->unlock();
        }
        guard(const guard&) = delete;
        guard& operator=(const guard&) = delete;

    private:
        std::shared_ptr<std::recursive_mutex> m_lock;
    };

private:
    struct shared_state {
        std::mutex guard;
        std::size_t count = 0;
        std::shared_ptr<std::recursive_mutex> lock;
    };
    static shared_state& state() noexcept {
        static shared_state s;
        return s;
    }
    static std::shared_ptr<std::recursive_mutex> current() {
        const std::lock_guard<std::mutex> hold(state().guard);
        return state().lock;
    }
};

} // namespace tarnwick
