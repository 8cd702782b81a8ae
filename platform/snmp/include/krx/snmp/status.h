// Status codes of SNMP requests and their texts: 0 success, an agent's error status (1 to 18) as it came,
// negative for failures on this side.
#pragma once

namespace krx::snmp {

namespace status {
constexpr int success = 0;
// An agent's error statuses.
constexpr int too_big = 1;
constexpr int no_such_name = 2;
constexpr int bad_value = 3;
constexpr int read_only = 4;
constexpr int gen_err = 5;
constexpr int no_access = 6;
constexpr int wrong_type = 7;
constexpr int wrong_length = 8;
constexpr int wrong_encoding = 9;
constexpr int wrong_value = 10;
constexpr int no_creation = 11;
constexpr int inconsistent_value = 12;
constexpr int resource_unavailable = 13;
constexpr int commit_failed = 14;
constexpr int undo_failed = 15;
constexpr int authorization_error = 16;
constexpr int not_writable = 17;
constexpr int inconsistent_name = 18;
// Failures on this side.
constexpr int failed = -1;       // the request could not be built or sent
constexpr int bad_response = -2; // a response with an error status outside 1 to 18
constexpr int timeout = -5;      // no response after every retry
constexpr int cancelled = -6;    // an asynchronous request its owner ended
constexpr int invalid = -10;     // a value read as another syntax than it holds
} // namespace status

// The text of a status; any other gets one general text.
const char* status_text(int status);

} // namespace krx::snmp
