// Moves the calling thread, and the threads and sockets it makes from then on, into a network namespace
// of its own with only its loopback interface, up. Tests that bind fixed ports or send multicast run
// there, apart from every other test on the machine.
#pragma once

namespace xolm_test {

// False when namespaces may not be made here (the caller skips).
bool enter_own_network();

} // namespace xolm_test
