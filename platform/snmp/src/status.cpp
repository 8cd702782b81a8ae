#include <krx/snmp/status.h>

#include <iterator>

namespace krx::snmp {

namespace {

// Indexed by the agent's error status.
constexpr const char* error_status_texts[] = {
    "SNMP: Success",
    "SNMP: Cannot process request, response too big",
    "SNMP: Variable does not exist",
    "SNMP: Cannot modify variable, bad value",
    "SNMP: Cannot modify object, Read Only",
    "SNMP: Cannot modify object, general error",
    "SNMP: Cannot access variable, no access",
    "SNMP: Cannot create or modify variable, wrong type",
    "SNMP: Cannot create or modify variable, wrong length",
    "SNMP: Cannot create or modify variable, wrong encoding",
    "SNMP: Cannot create or modify variable, wrong value",
    "SNMP: Cannot create variable, creation not allowed",
    "SNMP: Cannot create or modify variable, inconsistent value",
    "SNMP: Cannot create or modify variable, resource unavailable",
    "SNMP: Cannot create or modify variable, commit failed",
    "SNMP: Cannot create or modify variable, undo failed",
    "SNMP: Cannot perform operation, authorization error",
    "SNMP: Cannot create or modify variable, not writable",
    "SNMP: Cannot create variable, inconsistent name",
};

} // namespace

const char* status_text(int status) {
    if (status >= 0 && status < static_cast<int>(std::size(error_status_texts)))
        return error_status_texts[status];
    switch (status) {
    case status::failed:
        return "SNMP request could not be sent";
    case status::bad_response:
        return "SNMP response with an unknown error status";
    case status::timeout:
        return "SNMP request timed out";
    case status::invalid:
        return "SNMP value of another syntax";
    default:
        return "SNMP: Unknown status";
    }
}

} // namespace krx::snmp
