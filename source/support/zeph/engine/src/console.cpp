/*
 * Collects text as UTF-8 bytes and hands them to write_all in one piece. An unbuffered writer
 * flushes after each write, a buffered one once 64 KiB have gathered, and the destructor flushes
 * the rest.
 */
#include <zeph/console.h>

#include <krx/platform/write_all.h>
#include <win/text.h>

namespace zeph {

namespace {

constexpr std::size_t flush_size = 64 * 1024;

} // namespace

console_writer::console_writer(int fd, bool buffered) : m_fd(fd), m_buffered(buffered) {}

console_writer::~console_writer() {
    flush();
}

void console_writer::write(std::u16string_view text) {
    m_buffer += krx::platform::to_utf8(text);
    if (!m_buffered || m_buffer.size() >= flush_size)
        flush();
}

void console_writer::flush() {
    if (!m_buffer.empty())
        krx::platform::write_all(m_fd, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

} // namespace zeph
