// The errors of SNMP requests that the driver objects throw: snmp_error carries the request's status,
// snmp_timeout_error is the one of a request that no answer came for. Their text is the status text of
// krx::snmp::status_text, without a leading "SNMP++: ".
#pragma once

#include <foundation/error.h>

#include <memory>

namespace mibdevice {

struct snmp_error : error_impl<snmp_error> {
    explicit snmp_error(int snmp_status) : status(snmp_status) {}

    void write_message(io::text::write_range& out) const noexcept;

    int status;
};

struct snmp_timeout_error : snmp_error {
    snmp_timeout_error();

    std::unique_ptr<error> clone() const override { return clone_of(*this); }
};

// 0 passes; -5 throws snmp_timeout_error, any other status snmp_error.
void check_snmp_status(int status);

} // namespace mibdevice
