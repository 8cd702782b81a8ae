// A unit's status report (the '?' datagram after its two header bytes), checked whole before anything of it
// is used: bytes 0-3 the unit's address (big-endian), 4 the network id, 5 the unit alarm count, 6 the alarm
// state, 7 the unit type, 8 the item count, then the items. An item is [kind][value][index][length] and its
// data; the length counts the four header bytes, 0 meaning 4. The unit item (kind 1, index 0) carries two
// bytes, then the alarm words of the unit type (unit word first, then one per device index).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick::node {

struct report_item {
    std::uint8_t kind;
    std::uint8_t value;
    std::uint8_t index;
    std::span<const std::uint8_t> bytes; // the whole item, header included
    std::span<const std::uint8_t> data;  // after the header
};

class unit_report {
public:
    // The report, or none (traced) when the header, an item, or the unit item's alarm words run past the end
    // of the datagram, or an item's length is shorter than its header.
    static std::optional<unit_report> read(std::span<const std::uint8_t> payload) noexcept;

    std::uint32_t address() const noexcept;
    std::uint8_t network_id() const noexcept { return m_payload[4]; }
    std::uint8_t unit_alarm_count() const noexcept { return m_payload[5]; }
    std::uint8_t alarm_state() const noexcept { return m_payload[6]; }
    std::uint8_t unit_type() const noexcept { return m_payload[7]; }
    std::size_t item_count() const noexcept { return m_payload[8]; }

    // The items in report order.
    template <class F>
    void for_each_item(F&& f) const {
        std::size_t at = items_offset;
        for (std::size_t i = 0; i < item_count(); ++i) {
            const report_item item = item_at(at);
            f(item);
            at += item.bytes.size();
        }
    }

    // The first item of the index, or none.
    std::optional<report_item> first_item(std::uint8_t index) const noexcept;
    // The unit item, or none.
    std::optional<report_item> unit_item() const noexcept;
    // The alarm words of the unit item (as many bytes as the unit type has); empty without a unit item.
    std::span<const std::uint8_t> alarm_data() const noexcept;

private:
    static constexpr std::size_t items_offset = 9;
    static constexpr std::size_t item_header = 4;
    static constexpr std::size_t unit_item_lead = 2;

    explicit unit_report(std::span<const std::uint8_t> payload) noexcept : m_payload(payload) {}
    // The item at an offset already checked.
    report_item item_at(std::size_t offset) const noexcept;

    std::span<const std::uint8_t> m_payload;
};

} // namespace tarnwick::node
