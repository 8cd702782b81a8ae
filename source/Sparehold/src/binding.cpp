#include "binding.h"

namespace sparehold {

std::u16string number_text(std::uint32_t value) {
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return text;
}

std::u16string signed_text(std::int32_t value) {
    if (value >= 0)
        return number_text(static_cast<std::uint32_t>(value));
    return u"-" + number_text(0u - static_cast<std::uint32_t>(value));
}

std::u16string address_text(std::uint32_t address) {
    return number_text(address >> 24) + u"." + number_text((address >> 16) & 0xFF) + u"." +
           number_text((address >> 8) & 0xFF) + u"." + number_text(address & 0xFF);
}

std::u16string outlet_binding_text(std::uint32_t address, std::int32_t port) {
    return address_text(address) + u"#" + signed_text(port);
}

namespace {

void write_text(io::text::write_range& out, const std::u16string& text) {
    out.write(text.c_str(), text.size());
}

} // namespace

void binding_in_use::write_message(io::text::write_range& out) const noexcept {
    out.write("Binding value '");
    write_text(out, value);
    out.write("' for a ");
    out.write(class_name);
    out.write("' is already in use.");
}

void instance_limit_exceeded::write_message(io::text::write_range& out) const noexcept {
    out.write("Exceeded limit of ");
    out.write(limit);
    out.write(" ");
    out.write(class_name);
    out.write(" instances.");
}

void binding_not_found::write_message(io::text::write_range& out) const noexcept {
    out.write("A ");
    out.write(class_name);
    out.write(" with the binding value of '");
    write_text(out, value);
    out.write("' was not found.");
}

} // namespace sparehold
