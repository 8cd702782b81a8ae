// The equipment server's announcement path in a running server, checked from a test of another module.
#pragma once

#include "server_process.h"

#include <map>
#include <string>

namespace pel_test {

// A unitsim unit at 127.0.0.2 (network 1, the units' port 49152) announces the node 127.0.1.1, and the
// equipment server of the server running on environment's store makes and names it. Fails the test
// otherwise, with the server's trace.
void expect_announcement_taken(const std::map<std::string, std::string>& environment,
                               ryn_test::child_process& server);

} // namespace pel_test
