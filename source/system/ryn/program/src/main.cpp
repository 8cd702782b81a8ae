// ryn: the management server. Registers itself, or runs as a service or as a local server.
#include "command_line.h"
#include "failure_text.h"
#include "registration.h"
#include "server_host.h"

#include <win/objbase.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

int registration(HRESULT (*step)(std::string&)) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::string context;
    const HRESULT hr = step(context);
    CoUninitialize();
    if (FAILED(hr)) {
        ryn::program::print_failure(context, hr);
        return exit_failed;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace ryn::program;
    const command cmd = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    switch (cmd.what) {
    case action::help:
        std::fputs(usage_text, stdout);
        return 0;
    case action::bad_usage:
        std::fprintf(stderr, "%s\n", cmd.message.c_str());
        return exit_usage;
    case action::register_server:
        return registration(register_server);
    case action::unregister_server:
        return registration(unregister_server);
    case action::install_service:
        return registration(register_service);
    case action::run:
        break;
    }
    return run_server();
}
