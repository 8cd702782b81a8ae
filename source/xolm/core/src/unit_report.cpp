#include <xolm/core/unit_report.h>

#include <xolm/core/alarm_bits.h>

#include <win/debug.h>

namespace tarnwick::node {

namespace {

constexpr std::uint8_t unit_item_kind = 1;
constexpr std::uint8_t unit_item_index = 0;

bool is_unit_item(const report_item& item) noexcept {
    return item.kind == unit_item_kind && item.index == unit_item_index;
}

std::optional<unit_report> dropped(const char16_t* why) noexcept {
    OutputDebugStringW(why);
    return std::nullopt;
}

} // namespace

std::optional<unit_report> unit_report::read(std::span<const std::uint8_t> payload) noexcept {
    if (payload.size() < items_offset)
        return dropped(u"Status report dropped: shorter than its header\n");
    const unit_report report(payload);
    const std::size_t alarm_bytes = alarm_bytes_of(report.unit_type());
    std::size_t at = items_offset;
    for (std::size_t i = 0; i < report.item_count(); ++i) {
        if (payload.size() - at < item_header)
            return dropped(u"Status report dropped: an item runs past its end\n");
        const std::size_t length = payload[at + 3] == 0 ? item_header : payload[at + 3];
        if (length < item_header)
            return dropped(u"Status report dropped: an item is shorter than its header\n");
        if (payload.size() - at < length)
            return dropped(u"Status report dropped: an item runs past its end\n");
        const report_item item = report.item_at(at);
        if (is_unit_item(item) && item.data.size() < unit_item_lead + alarm_bytes)
            return dropped(u"Status report dropped: its unit item lacks alarm words\n");
        at += length;
    }
    return report;
}

std::uint32_t unit_report::address() const noexcept {
    return static_cast<std::uint32_t>(m_payload[0]) << 24 | static_cast<std::uint32_t>(m_payload[1]) << 16 |
           static_cast<std::uint32_t>(m_payload[2]) << 8 | m_payload[3];
}

report_item unit_report::item_at(std::size_t offset) const noexcept {
    const std::size_t length = m_payload[offset + 3] == 0 ? item_header : m_payload[offset + 3];
    const std::span<const std::uint8_t> bytes = m_payload.subspan(offset, length);
    return {bytes[0], bytes[1], bytes[2], bytes, bytes.subspan(item_header)};
}

std::optional<report_item> unit_report::first_item(std::uint8_t index) const noexcept {
    std::optional<report_item> found;
    for_each_item([&](const report_item& item) {
        if (!found && item.index == index)
            found = item;
    });
    return found;
}

std::optional<report_item> unit_report::unit_item() const noexcept {
    std::optional<report_item> found;
    for_each_item([&](const report_item& item) {
        if (!found && is_unit_item(item))
            found = item;
    });
    return found;
}

std::span<const std::uint8_t> unit_report::alarm_data() const noexcept {
    const std::optional<report_item> item = unit_item();
    if (!item)
        return {};
    return item->data.subspan(unit_item_lead, alarm_bytes_of(unit_type()));
}

} // namespace tarnwick::node
