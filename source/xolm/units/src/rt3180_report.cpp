#include <xolm/units/rt3180_report.h>

#include <xolm/unit/item_reader.h>

#include <foundation/io/errors.h>

namespace pel::rt3180 {

bool is_report(std::span<const std::uint8_t> datagram) {
    tarnwick::mcm::item_reader::require(datagram, 1);
    if (datagram[0] != 0)
        return false;
    tarnwick::mcm::item_reader::require(datagram, 2);
    return datagram[1] == 'I';
}

void walk_report(std::span<const std::uint8_t> datagram, tarnwick::parameters::RT3180::parameter_cache& cache,
                 bool& mod_enabled, report_handler& handler, report_elements& seen) {
    tarnwick::mcm::item_reader reader(datagram.subspan(2));
    for (std::uint8_t count = reader.item_count(); count > 0; --count) {
        const tarnwick::mcm::identity_item element = reader.next();
        switch (element.type) {
        case registration_element:
            seen.registration_asked = true;
            break;
        case heartbeat_element:
            seen.heartbeat = true;
            break;
        case transmitter_element: {
            tarnwick::mcm::item_reader::require(element.value, 1);
            const bool enabled = (element.value[0] & 0x10) == 0;
            if (enabled != mod_enabled) {
                mod_enabled = enabled;
                handler.mod_enabled_changed(enabled);
            }
            break;
        }
        case 66:
        case 67:
        case 68:
            tarnwick::parameters::RT3180::decode_report_element(cache, element.type, element.value);
            break;
        case 69:
            if (mod_enabled)
                handler.modulator_status(element.value);
            break;
        case 70:
            handler.demodulator_status(element.value);
            break;
        default:
            break;
        }
    }
}

} // namespace pel::rt3180
