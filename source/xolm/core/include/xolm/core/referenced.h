// tarnwick::referenced: the reference count of the model's objects. The count starts at 0; the creator
// takes the first reference, and the object destroys itself when its last one goes. A release that may be
// the last goes through last_release, which a class whose destructor needs a lock overrides.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarnwick {

class referenced {
public:
    referenced(const referenced&) = delete;
    referenced& operator=(const referenced&) = delete;

    std::uint32_t add_ref() noexcept { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t release() noexcept {
        std::uint32_t held = m_references.load(std::memory_order_relaxed);
        while (held > 1) {
            if (m_references.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel,
                                                   std::memory_order_relaxed))
                return held - 1;
        }
        last_release();
        return 0;
    }

protected:
    referenced() noexcept = default;
    virtual ~referenced() = default;

    // The caller held what may be the last reference. By default: drop it and destroy the object when it
    // was the last. An override may first take the lock its destructor needs, or hand the reference to
    // another thread, and then call drop_reference.
    virtual void last_release() noexcept { drop_reference(); }
    // Drops one reference; destroys the object when it was the last.
    void drop_reference() noexcept {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    std::atomic<std::uint32_t> m_references{0};
};

// A referenced object that implements interfaces whose add_ref and release are pure (timer callbacks,
// event sinks): their calls go to the one count.
template <class... Interfaces>
class referenced_impl : public referenced, public Interfaces... {
public:
    void add_ref() noexcept override { referenced::add_ref(); }
    void release() noexcept override { referenced::release(); }

protected:
    referenced_impl() noexcept = default;
    ~referenced_impl() override = default;
};

} // namespace tarnwick
