// The process's pool of unit datagram buffers: fixed blocks allocated once, handed out by counted reference
// and returned when the last reference goes. No datagram is allocated on the heap.
//
//     tarnwick::mcm::datagram d(tarnwick::mcm::buffer_pool::process().acquire());
//     tarnwick::mcm::datagram_writer w(d, 'C');
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include <xolm/unit/datagram_buffer.h>

namespace tarnwick::mcm {

class buffer_pool;

// One block of a pool: its bookkeeping and its datagram room. As a datagram_buffer it shows the datagram
// received into its room (the first length bytes) and counts references with the block's own count.
struct pool_block final : datagram_buffer {
    void add_ref() noexcept override { references.fetch_add(1); }
    void release() noexcept override;
    const std::uint8_t* data() const noexcept override { return room; }
    std::size_t size() const noexcept override { return length; }

    pool_block* next = nullptr;
    std::atomic<std::uint32_t> references{0};
    buffer_pool* owner = nullptr;
    std::uint8_t* room = nullptr;
    std::uint16_t length = 0;
};

// A counted reference to one pool block, or empty. Copying adds a reference; destroying or overwriting
// drops one; the block returns to its pool when the count reaches 0.
class buffer_ref {
public:
    buffer_ref() noexcept = default;
    buffer_ref(const buffer_ref& other) noexcept;
    buffer_ref(buffer_ref&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    buffer_ref& operator=(const buffer_ref& other) noexcept;
    buffer_ref& operator=(buffer_ref&& other) noexcept;
    ~buffer_ref() { reset(); }

    void reset() noexcept;
    bool empty() const noexcept { return m_block == nullptr; }
    // The block's datagram room; null when empty.
    std::uint8_t* data() const noexcept { return m_block ? m_block->room : nullptr; }
    // Bytes of room of the block; 0 when empty.
    std::uint16_t room() const noexcept;
    // The references the block has now; 0 when empty.
    std::uint32_t use_count() const noexcept { return m_block ? m_block->references.load() : 0; }

    // Hands this reference over as the datagram_buffer of the first length bytes of the room; the receiver
    // of the interface releases it. The reference becomes empty. Not on an empty reference.
    datagram_buffer& detach(std::uint16_t length) noexcept;

private:
    friend class buffer_pool;
    explicit buffer_ref(pool_block* adopted) noexcept : m_block(adopted) {}

    pool_block* m_block = nullptr;
};

// A datagram being built or received in one block: begin, end (one past the last byte), limit.
struct datagram {
    explicit datagram(buffer_ref block);

    std::span<const std::uint8_t> bytes() const noexcept { return {begin, end}; }
    std::size_t capacity() const noexcept { return static_cast<std::size_t>(limit - begin); }

    std::uint8_t* begin;
    std::uint8_t* end;
    std::uint8_t* limit;
    buffer_ref buffer;
};

// A received datagram handed on to other code: the block and the datagram's place in its room.
struct datagram_ref {
    std::span<const std::uint8_t> bytes() const noexcept { return {buffer.data() + offset, length}; }

    buffer_ref buffer;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
};

// One expected reply of a multicast exchange: empty until the unit's reply came.
struct reply_slot {
    buffer_ref reply;
    std::uint32_t length = 0;
    // Host order.
    std::uint32_t address = 0;
    bool received = false;
};

class buffer_pool {
public:
    static constexpr std::size_t default_block_size = 2048;
    static constexpr std::size_t default_block_count = 2048;
    // The bookkeeping that each block's size includes before its room.
    static constexpr std::size_t block_header = 8;
    static constexpr std::chrono::milliseconds default_wait{5000};

    // An empty pool; acquire waits at most wait for a block to come back.
    explicit buffer_pool(std::chrono::milliseconds wait = default_wait) noexcept : m_wait(wait) {}
    ~buffer_pool() { destroy(); }
    buffer_pool(const buffer_pool&) = delete;
    buffer_pool& operator=(const buffer_pool&) = delete;

    // Allocates count blocks of block_size bytes (room block_size - 8), all free. False, leaving the pool
    // empty, when the memory cannot be had or the size leaves no room.
    bool create(std::size_t block_size = default_block_size, std::size_t block_count = default_block_count);
    // Frees the blocks; no reference to them may be left.
    void destroy() noexcept;

    // A free block with one reference. When none is free, waits for one to come back; throws
    // generic_error "all bufferes in use" when none came within the wait.
    buffer_ref acquire();
    // A free block, or an empty reference when none came back within wait.
    buffer_ref try_acquire(std::chrono::milliseconds wait);
    // How long acquire waits.
    std::chrono::milliseconds wait() const noexcept { return m_wait; }

    // Bytes of datagram room per block; 0 while the pool is empty.
    std::uint16_t room() const noexcept { return m_room; }

    // The process's pool, created by the first initialise and emptied by the matching last uninitialise;
    // the object itself outlives the process's exit handlers.
    static buffer_pool& process() noexcept;
    static void initialise();
    static void uninitialise() noexcept;

private:
    friend class buffer_ref;
    friend struct pool_block;
    void release(pool_block* block) noexcept;

    const std::chrono::milliseconds m_wait;
    std::unique_ptr<pool_block[]> m_blocks;
    std::unique_ptr<std::uint8_t[]> m_rooms;
    std::uint16_t m_room = 0;

    std::mutex m_free_lock;
    std::condition_variable m_returned;
    pool_block* m_free = nullptr;
};

// A free block at once; when none is free, one waited for as acquire waits, inside leave(body), which runs
// body with the caller's lock left. For code that holds a lock which the holders of blocks may need before
// they give them back: waiting with it held would keep both waiting for the pool's whole wait.
template <class Leave>
buffer_ref acquire_leaving(buffer_pool& pool, Leave&& leave) {
    buffer_ref block = pool.try_acquire(std::chrono::milliseconds(0));
    if (block.empty())
        leave([&] { block = pool.acquire(); });
    return block;
}

} // namespace tarnwick::mcm
