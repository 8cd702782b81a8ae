// tarnwick::referenced: the reference count of the model's objects. The count starts at 0; the creator
// takes the first reference, and the object destroys itself when its last one goes.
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
        const std::uint32_t left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    referenced() noexcept = default;
    virtual ~referenced() = default;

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
