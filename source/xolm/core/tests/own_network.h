// Moves the calling thread, and the threads and sockets it makes from then on, into a network namespace
// of its own with only its loopback interface, up. Tests that bind fixed ports or send multicast run
// there, apart from every other test on the machine.
#pragma once

namespace xolm_test {

// False when namespaces may not be made here (the caller skips).
bool enter_own_network();

// The process's namespace of its own, entered on the first call: the test calls it before it starts a
// thread, so that the threads and programs it starts work there too. With multicast_route, datagrams to
// every multicast group go out over the loopback interface (the route is added on the first call that asks
// for it). False when the namespace or the route cannot be made: the test skips with no_own_network.
bool in_own_network(bool multicast_route = false);
inline constexpr bool with_multicast_route = true;
inline constexpr const char* no_own_network = "cannot make a network namespace here";

} // namespace xolm_test
