// lom-ws: the web service's command line and its modes.
#include "lom_ws.h"

#include "unit_template.h"

#include <krx/platform/service_unit.h>
#include <win/service.h>
#include <win/synch.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Install and uninstall both use this name, so a unit installed under an earlier name is not found
// once it changes.
constexpr char unit_file_name[] = "krx-lom-ws.service";

void usage() {
    for (const char* line : {"lom-ws ", "-install {host-ip krx-ip port-num path} : installs lom-ws service",
                             "-uninstall : uninstalls lom-ws service", "-cgi : process request as CGI",
                             "-c {host krx port} : run in console mode"}) {
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }
}

// The C library's atoi: leading blanks, a sign, digits; anything else gives 0.
int to_port(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    // The bound stops the loop at most one digit past 2^32, so value cannot overflow. " 8081x"
    // gives 8081, "abc" gives 0; no port range is checked here.
    while (*text >= '0' && *text <= '9' && value < 0x100000000LL)
        value = value * 10 + (*text++ - '0');
    return static_cast<int>(negative ? -value : value);
}

// Needs argc of at least 5, which each caller checks. Without the values ctx keeps its defaults,
// such as port 8080, until configure runs.
void take_values(lom::service_context& ctx, char** argv) {
    ctx.host = argv[2];
    ctx.server_text = argv[3];
    ctx.port = to_port(argv[4]);
}

void shutdown_steps() {
    Sleep(125);
}

// A configuration or server error that ends a console or CGI run.
[[noreturn]] void fail(const std::string& text) {
    lom::log_line("main_thread() exception: " + text);
    std::fprintf(stderr, "lom-ws: %s\n", text.c_str());
    // Exits without unwinding the stack. The UI thread's object is never destroyed, so leaving
    // while that thread runs does not end in std::terminate.
    std::exit(EXIT_FAILURE);
}

// One record for service_start and the control handler: each changes some fields and then reports
// the whole of it.
SERVICE_STATUS status{};
SERVICE_STATUS_HANDLE status_handle = nullptr;

DWORD service_control_handler(DWORD control, DWORD, void*, void* context) {
    auto& ctx = *static_cast<lom::service_context*>(context);
    switch (control) {
    case SERVICE_CONTROL_STOP:
        status.dwWin32ExitCode = 0;
        // Sets ctx.stopping before it shuts the socket, so that main_thread takes the end of
        // run_server for a requested stop and not for a failure.
        lom::stop_listening(ctx);
        status.dwCheckPoint = 0;
        status.dwWaitHint = 0;
        status.dwCurrentState = SERVICE_STOPPED;
        break;
    case SERVICE_CONTROL_INTERROGATE:
        break;
    default:
        status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        status.dwServiceSpecificExitCode = control;
        status.dwCurrentState = SERVICE_STOPPED;
        break;
    }
    SetServiceStatus(status_handle, &status);
    return NO_ERROR;
}

// Runs on its own detached thread, where an escaping exception would end the process without a log
// line; so it is caught, logged and turned into result 1.
void main_thread(lom::service_context& ctx) {
    lom::log_line("main_thread( " + ctx.server_text + ")");
    int result = 0;
    try {
        lom::configure(ctx);
        result = lom::run_server(ctx);
    } catch (const std::exception& e) {
        lom::log_line(std::string("main_thread() exception: ") + e.what());
        result = 1;
    }
    // A server that cannot serve ends the process with a failure, so that the service manager restarts it.
    if (result != 0 && !ctx.stopping)
        std::_Exit(EXIT_FAILURE);
}

void service_start(DWORD, LPWSTR*) {
    auto& ctx = lom::context();
    lom::log_line("--> ServiceStart()");
    status =
        SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
    // The last argument comes back as the handler's context pointer. status is filled before this,
    // as a control may arrive as soon as the handler is registered.
    status_handle = RegisterServiceCtrlHandlerExW(u"LomWS", service_control_handler, &ctx);
    if (!status_handle) {
        lom::log_line("ServiceStart() cannot register its control handler");
        return;
    }
    // std::ref is needed because std::thread copies its arguments and a service_context, which
    // holds atomics, cannot be copied.
    std::thread(main_thread, std::ref(ctx)).detach();
    ctx.run_state = 4;
    // Reported once the thread is started, not once the port is bound; a later failure in
    // configure or run_server shows as the process ending.
    status.dwCurrentState = SERVICE_RUNNING;
    SetServiceStatus(status_handle, &status);
    lom::log_line("<-- ServiceStart()");
}

// Turns the result of an install or uninstall into the exit status; any success code, S_FALSE
// included, gives 0.
int report(HRESULT hr, const std::string& context) {
    if (SUCCEEDED(hr))
        return 0;
    std::fprintf(stderr, "lom-ws: %s (0x%08X)\n", context.c_str(), static_cast<unsigned>(hr));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // A client or a CGI reader that goes away fails the write; the process goes on.
    std::signal(SIGPIPE, SIG_IGN);
    auto& ctx = lom::context();
    std::string path;
    DWORD failure = 0;
    // Comes before any logging, because log_line builds its file name from the install path; a
    // failure here can only go to standard error.
    if (!lom::read_install_path(path, failure)) {
        std::fprintf(stderr, "One or more KRX components were not installed or configured correctly.");
        return failure ? 1 : 0;
    }
    lom::set_install_path(path);

    std::string line = std::string("!!!!! LOM Web Services (") + lom::version_text + ") :";
    for (int i = 1; i < argc; ++i)
        line += std::string(argv[i]) + " ";
    lom::log_line(line);

    if (argc < 2) {
        usage();
        return 0;
    }
    const std::string mode = argv[1];
    if (mode == "-s") {
        if (argc >= 5)
            take_values(ctx, argv);
        lom::log_line("Entering Windows service mode");
        // The service table takes a pointer to writable text, so the name lives in a string and
        // not in a literal. The null entry ends the table.
        std::u16string name = u"Lom WS Service";
        const SERVICE_TABLE_ENTRYW table[] = {{name.data(), service_start}, {nullptr, nullptr}};
        // Blocks while the service runs; service_start is called on another thread. The UI thread
        // is stopped only after this returns.
        StartServiceCtrlDispatcherW(table);
        lom::stop_ui_thread();
        shutdown_steps();
        return 0;
    }
    if (mode == "-install") {
        std::string context;
        const HRESULT hr =
            krx::platform::install_unit({unit_file_name, unit_template_text, "@PROGRAM@"}, context);
        return report(hr, context);
    }
    if (mode == "-uninstall") {
        std::string context;
        return report(krx::platform::remove_unit(unit_file_name, context), context);
    }
    if (mode == "-c") {
        // The three values come together or not at all: "-c host" has argc 3 and prints the usage,
        // while "-c" alone runs with what configure finds. The -s and -cgi modes ignore an
        // incomplete set.
        if (argc == 3 || argc == 4) {
            usage();
            return 0;
        }
        if (argc >= 5)
            take_values(ctx, argv);
        try {
            lom::configure(ctx);
        } catch (const std::exception& e) {
            fail(e.what());
        }
        const int result = lom::run_server(ctx);
        lom::stop_ui_thread();
        shutdown_steps();
        return result == 0 ? 0 : EXIT_FAILURE;
    }
    if (mode == "-cgi") {
        if (argc >= 5)
            take_values(ctx, argv);
        try {
            lom::configure(ctx);
        } catch (const std::exception& e) {
            fail(e.what());
        }
        lom::serve_cgi(ctx);
        lom::stop_ui_thread();
        shutdown_steps();
        return 0;
    }
    // An unknown mode ends with 0, leaving only the command line in the log.
    shutdown_steps();
    return 0;
}
