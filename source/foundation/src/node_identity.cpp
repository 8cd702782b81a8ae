#include <foundation/data/node_identity.h>

#include <string_view>

namespace io::text {

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, enumeration<unit_type_base_traits> type) {
    if (const WCHAR* label = type.label()) {
        const std::u16string_view text(label);
        return out.write(text.data(), text.size());
    }
    return out.write(labels::invalid_label, sizeof labels::invalid_label - 1);
}

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, data::ipv4_address address) {
    return write_dotted_quad(out, address.value);
}

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const data::node_identity& node) {
    out << node.type << '-';
    return out << node.address;
}

} // namespace io::text
