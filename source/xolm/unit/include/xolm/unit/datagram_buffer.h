// A received unit datagram shared by reference between its receiver and the events that carry it. Pool
// blocks implement it (buffer_ref::detach), so the reference count is the block's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

class datagram_buffer {
public:
    virtual void add_ref() noexcept = 0;
    virtual void release() noexcept = 0;
    virtual const std::uint8_t* data() const noexcept = 0;
    virtual std::size_t size() const noexcept = 0;

protected:
    ~datagram_buffer() = default;
};

} // namespace tarnwick
