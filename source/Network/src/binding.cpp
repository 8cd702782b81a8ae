#include "binding.h"

namespace network {

void binding_in_use::write_message(io::text::write_range& out) const noexcept {
    out.write("Binding value '");
    out.write(number);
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
    out.write(number);
    out.write("' was not found.");
}

} // namespace network
