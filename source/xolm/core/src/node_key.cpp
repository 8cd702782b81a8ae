#include <xolm/core/enumerations.h>
#include <xolm/core/node_key.h>

#include <foundation/integer.h>
#include <foundation/io/text/read.h>

namespace tarnwick {

node_key read_node_key(io::text::input& in) {
    node_key key;
    key.type = read_unit_type(in);
    io::text::require(in, '-');
    key.address = io::text::read_dotted_quad(in);
    return key;
}

void write_node_key(io::text::write_range& out, node_key key) noexcept {
    write_label<unit_type_base_traits>(out, key.type);
    out.write('-');
    write_dotted_quad(out, key.address);
}

network_entry read_network_entry(io::text::input& in) {
    network_entry entry;
    entry.id = io::text::read<integer<unsigned char>>(in).value;
    io::text::require(in, ':');
    entry.mode = read_mode(in);
    return entry;
}

void write_network_entry(io::text::write_range& out, network_entry entry) noexcept {
    out.write(std::uint32_t{entry.id});
    out.write(':');
    write_label<transponder::mode_traits>(out, entry.mode);
}

void write_dotted_quad(io::text::write_range& out, std::uint32_t address) noexcept {
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24)
            out.write('.');
        out.write((address >> shift) & 0xFFu);
    }
}

} // namespace tarnwick
