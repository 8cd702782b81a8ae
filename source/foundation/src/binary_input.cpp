#include <foundation/io/binary/alarm_change.h>
#include <foundation/io/binary/input.h>

#include <bit>
#include <limits>

namespace io::binary {

namespace {

// count UTF-16 code units, stored little-endian, into characters.
void read_units(input& in, WCHAR* destination, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        in.read(destination, 2 * count);
    } else {
        in.require(2 * count);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t unit;
            in >> unit;
            destination[i] = static_cast<WCHAR>(unit);
        }
    }
}

std::uint32_t clamp32(std::size_t count) noexcept {
    return count > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(count);
}

} // namespace

void input::fail(std::size_t count) const {
    throw underflow(clamp32(count), clamp32(remaining()));
}

void input::read_string(WCHAR (&buffer)[260]) {
    std::uint16_t count;
    *this >> count;
    if (count >= 260) {
        // The refused count is reported as the system always has: widened as a signed 16-bit number, and
        // 261 as the room.
        throw overflow(
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(count))), 261);
    }
    read_units(*this, buffer, count);
    buffer[count] = 0;
}

input& operator>>(input& in, data::node_identity& node) {
    in.require(5);
    in >> node.type.value >> node.address.value;
    return in;
}

input& operator>>(input& in, std::u16string& text) {
    std::uint16_t count;
    in >> count;
    // Checked before the string changes, so a short payload neither allocates nor clobbers it.
    in.require(2 * std::size_t{count});
    text.resize(count);
    read_units(in, text.data(), count);
    return in;
}

input& operator>>(input& in, alarm_change& record) {
    in >> record.unit_type.value >> record.old_state >> record.new_state >> record.flag_count;
    if (record.flag_count > alarm_change::max_flags)
        throw overflow(record.flag_count, static_cast<std::uint32_t>(alarm_change::max_flags));
    in.read(record.old_flags, record.flag_count);
    in.read(record.new_flags, record.flag_count);
    return in;
}

} // namespace io::binary
