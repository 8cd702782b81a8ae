#include "switch_event.h"

#include "manager.h"

#include <foundation/io/errors.h>
#include <modulekit/binary_output.h>
#include <modulekit/log.h>

namespace onchannel {

namespace {

// Room for the entries; the end mark always fits after them.
constexpr std::size_t end_mark_size = 4;
constexpr std::size_t content_size = switch_event_size - end_mark_size;

// The description as the error writes it into 260 characters.
constexpr std::size_t description_size = 260;

void write_channel(io::binary::output& out, const switch_channel_record& c) {
    out << c.subnet_address << c.subnet_mask << c.old_type << c.old_bandwidth << c.old_frequency
        << c.old_bit_rate << c.old_power << c.new_type << c.new_bandwidth << c.new_frequency << c.new_bit_rate
        << c.new_power;
}

} // namespace

switch_event::switch_event() noexcept {
    io::binary::output out(m_buffer, content_size);
    out << std::uint32_t{0};
    m_size = out.cursor() - out.begin();
}

switch_event::~switch_event() {
    io::binary::output out(m_buffer + m_size, end_mark_size);
    out << std::uint32_t{0};
    if (m_suppressed)
        return;
    COnchannelManager* manager = COnchannelManager::instance();
    krx::log::post_event(switch_event_kind, m_buffer, m_size + end_mark_size, true,
                         manager ? manager->GetUnknown() : nullptr, event_source, switch_event_size);
}

void switch_event::phase(std::uint32_t phase, std::span<const switch_channel_record> channels) {
    const std::size_t needed = 8 + channels.size() * switch_channel_record_size;
    if (needed > content_size)
        throw io::overflow(static_cast<std::uint32_t>(needed), static_cast<std::uint32_t>(content_size));
    io::binary::output out(m_buffer, content_size);
    out << phase << static_cast<std::uint32_t>(channels.size());
    for (const switch_channel_record& channel : channels)
        write_channel(out, channel);
    m_size = out.cursor() - out.begin();
}

void switch_event::add_error(const error& failure) noexcept {
    WCHAR text[description_size];
    failure.describe(text, description_size);
    std::size_t length = 0;
    while (length < description_size && text[length])
        ++length;
    const std::size_t needed = 6 + length * sizeof(WCHAR);
    if (m_size + needed > content_size)
        return;
    io::binary::output out(m_buffer + m_size, content_size - m_size);
    out << static_cast<std::uint32_t>(E_FAIL) << static_cast<std::uint16_t>(length);
    for (std::size_t i = 0; i < length; ++i)
        out << static_cast<std::uint16_t>(text[i]);
    m_size += needed;
}

} // namespace onchannel
