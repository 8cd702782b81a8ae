#include <xolm/unit/buffer_pool.h>

#include <foundation/error.h>

#include <new>

namespace tarnwick::mcm {

buffer_ref::buffer_ref(const buffer_ref& other) noexcept : m_block(other.m_block) {
    if (m_block)
        m_block->references.fetch_add(1);
}

buffer_ref& buffer_ref::operator=(const buffer_ref& other) noexcept {
    if (other.m_block)
        other.m_block->references.fetch_add(1);
    reset();
    m_block = other.m_block;
    return *this;
}

buffer_ref& buffer_ref::operator=(buffer_ref&& other) noexcept {
    if (this != &other) {
        reset();
        m_block = other.m_block;
        other.m_block = nullptr;
    }
    return *this;
}

void buffer_ref::reset() noexcept {
    pool_block* block = m_block;
    m_block = nullptr;
    if (block)
        block->release();
}

datagram_buffer& buffer_ref::detach(std::uint16_t length) noexcept {
    pool_block* block = m_block;
    m_block = nullptr;
    block->length = length;
    return *block;
}

void pool_block::release() noexcept {
    if (references.fetch_sub(1) == 1)
        owner->release(this);
}

std::uint16_t buffer_ref::room() const noexcept {
    return m_block ? m_block->owner->room() : 0;
}

datagram::datagram(buffer_ref block) : buffer(std::move(block)) {
    begin = buffer.data();
    end = begin;
    limit = begin + buffer.room();
}

bool buffer_pool::create(std::size_t block_size, std::size_t block_count) {
    destroy();
    if (block_size <= block_header || block_size - block_header > 0xFFFF)
        return false;
    const std::size_t room = block_size - block_header;
    std::unique_ptr<std::uint8_t[]> rooms(new (std::nothrow) std::uint8_t[room * block_count]);
    if (!rooms)
        return false;
    std::unique_ptr<pool_block[]> blocks(new (std::nothrow) pool_block[block_count]);
    if (!blocks)
        return false;
    m_blocks = std::move(blocks);
    m_rooms = std::move(rooms);
    m_room = static_cast<std::uint16_t>(room);
    const std::lock_guard lock(m_free_lock);
    for (std::size_t i = block_count; i-- > 0;) {
        pool_block& block = m_blocks[i];
        block.owner = this;
        block.room = m_rooms.get() + i * room;
        block.next = m_free;
        m_free = &block;
    }
    return true;
}

void buffer_pool::destroy() noexcept {
    const std::lock_guard lock(m_free_lock);
    m_free = nullptr;
    m_blocks.reset();
    m_rooms.reset();
    m_room = 0;
}

buffer_ref buffer_pool::acquire() {
    buffer_ref taken = try_acquire(m_wait);
    if (taken.empty())
        throw generic_error(u"all bufferes in use");
    return taken;
}

buffer_ref buffer_pool::try_acquire(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_free_lock);
    if (!m_free && !m_returned.wait_for(lock, wait, [this] { return m_free != nullptr; }))
        return {};
    pool_block* block = m_free;
    m_free = block->next;
    block->next = nullptr;
    block->length = 0;
    block->references.store(1);
    return buffer_ref(block);
}

void buffer_pool::release(pool_block* block) noexcept {
    bool was_empty = false;
    {
        const std::lock_guard lock(m_free_lock);
        was_empty = m_free == nullptr;
        block->next = m_free;
        m_free = block;
    }
    if (was_empty)
        m_returned.notify_all();
}

namespace {

std::mutex initialise_lock;
long initialised = 0;

} // namespace

buffer_pool& buffer_pool::process() noexcept {
    // Never destroyed: a module whose timers and receiver still run when the process exits takes blocks
    // during the exit handlers, and a pool gone under its waiters would hold the exit up for ever.
    static buffer_pool* pool = new buffer_pool;
    return *pool;
}

void buffer_pool::initialise() {
    const std::lock_guard lock(initialise_lock);
    if (initialised++ == 0)
        process().create();
}

void buffer_pool::uninitialise() noexcept {
    const std::lock_guard lock(initialise_lock);
    if (initialised > 0 && --initialised == 0)
        process().destroy();
}

} // namespace tarnwick::mcm
