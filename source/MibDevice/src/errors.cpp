#include "errors.h"

#include <krx/snmp/status.h>

namespace mibdevice {

void snmp_error::write_message(io::text::write_range& out) const noexcept {
    out.write(krx::snmp::status_text(status));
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
