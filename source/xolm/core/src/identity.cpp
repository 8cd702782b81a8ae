#include <xolm/core/identity.h>

#include <xolm/unit/datagram_writer.h>
#include <xolm/unit/item_reader.h>

#include <foundation/io/errors.h>
#include <win/debug.h>

namespace tarnwick::node {

namespace {

constexpr std::size_t items_offset = 4;

enum tag : std::uint8_t {
    tag_presence = 0,
    tag_address = 1,
    tag_required = 2,
    tag_network = 3,
    tag_home_state = 66,
};

constexpr unsigned required_tags =
    1u << tag_presence | 1u << tag_address | 1u << tag_required | 1u << tag_network;

std::optional<identity> dropped(const char16_t* why) noexcept {
    OutputDebugStringW(why);
    return std::nullopt;
}

} // namespace

std::optional<identity> identity::read(std::span<const std::uint8_t> payload) noexcept {
    if (payload.size() < items_offset)
        return dropped(u"Identity dropped: shorter than its header\n");
    identity result;
    // The unit type word comes in either byte order.
    result.unit_type = payload[1] == 0 ? payload[0] : payload[1];
    unsigned seen = 0;
    try {
        mcm::item_reader items(payload);
        for (unsigned i = 0; i < items.item_count(); ++i) {
            const mcm::identity_item item = items.next();
            const std::uint8_t item_tag = item.type;
            const std::size_t length = item.value.size();
            const std::uint8_t* value = item.value.data();
            switch (item_tag) {
            case tag_address:
                if (length < 8)
                    return dropped(u"Identity dropped: short address item\n");
                result.address = mcm::load_u32(value);
                result.address_item = {value, length};
                break;
            case tag_network:
                if (length < 2)
                    return dropped(u"Identity dropped: short network item\n");
                result.network_id = value[1];
                result.network_item = {value, length};
                break;
            case tag_home_state:
                if (length < home_state_size)
                    return dropped(u"Identity dropped: short home state item\n");
                result.home_state = {value, length};
                break;
            default:
                break;
            }
            if (item_tag < 32)
                seen |= 1u << item_tag;
        }
    } catch (const io::underflow&) {
        return dropped(u"Identity dropped: an item runs past its end\n");
    }
    if ((seen & required_tags) != required_tags)
        return dropped(u"Identity ignored: a required item is missing\n");
    return result;
}

} // namespace tarnwick::node
