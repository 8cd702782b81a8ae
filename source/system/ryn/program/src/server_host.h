// Running the server: as a service (a foreground daemon that SIGTERM or SIGINT stops) when the AppID
// carries LocalService, otherwise as a local server that ends once idle.
#pragma once

namespace ryn::program {

// The process's exit status.
int run_server();

} // namespace ryn::program
