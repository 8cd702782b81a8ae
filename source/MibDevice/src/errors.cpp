/*
 * Keeps only the number of a request's status in the exception and looks its text up when the
 * message is written.
 */
#include "errors.h"

#include <krx/snmp/status.h>

#include <cstring>

namespace mibdevice {

void snmp_error::write_message(io::text::write_range& out) const noexcept {
    const char* text = krx::snmp::status_text(status);
    // sizeof counts the terminator, hence the - 1: 8 characters are compared and skipped.
    constexpr const char prefix[] = "SNMP++: ";
    if (std::strncmp(text, prefix, sizeof prefix - 1) == 0)
        text += sizeof prefix - 1;
    out.write(text);
}

snmp_timeout_error::snmp_timeout_error() : snmp_error(krx::snmp::status::timeout) {}

void check_snmp_status(int status) {
    if (status == krx::snmp::status::success)
        return;
    if (status == krx::snmp::status::timeout)
        throw snmp_timeout_error();
    throw snmp_error(status);
}

} // namespace mibdevice
