// krx2winlog: forwards every new event of a server's event log, rendered by the UI plug-ins, to the
// platform's event log. Runs as a service under the service manager, or in a console with a small menu;
// installs and removes its service unit and registers its event source.
#include "conduit.h"
#include "options.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/win32/error.h>
#include <krx/platform/service_unit.h>
#include <panekit/panekit.h>

#include <win/combaseapi.h>
#include <win/error.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/service.h>
#include <win/text.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>

namespace {

using krx::platform::to_utf16;
using krx::platform::to_utf8;
using namespace krx2winlog;

constexpr const char* program_name = "Krx2WinLog.exe";
constexpr const char* product_notice = "Tarnwick KRX event-log forwarder";
constexpr const char* version_text = "3.0.0.0";
constexpr const WCHAR* service_name = u"Krx2WinLog";
constexpr const char* unit_file_name = "krx-krx2winlog.service";
constexpr std::chrono::seconds start_delay{5};
constexpr std::chrono::seconds view_check_interval{5};

// After the server's unit; as the user who installed it (it needs no privilege); started again when it
// ends with a failure, such as a server that went away.
constexpr const char unit_template[] = R"([Unit]
Description=Krx Win32 Event Conduit
Requires=krx-ryn.service
After=krx-ryn.service

[Service]
Type=notify
ExecStart="@PROGRAM@"
Environment="KRX_ROOT=@KRX_ROOT@"
WorkingDirectory=@KRX_ROOT@
User=@USER@
Group=@GROUP@
Restart=on-failure
RestartSec=5
KillSignal=SIGTERM

[Install]
WantedBy=multi-user.target
)";

void print_usage() {
    std::fprintf(stderr,
                 "%s\n%s, KRX distribution: %s\n"
                 "-c : console mode\n"
                 "-l : load all events supported by local KRX drivers\n"
                 "-i : installs service into SCM and exit\n"
                 "-s {server ip or host name}: connect to a specific KRX; default is localhost\n"
                 "-u : uninstalls service from SCM and exit\n"
                 "-v : show version information\n",
                 program_name, product_notice, version_text);
}

std::string error_message(const error& e) {
    WCHAR text[260];
    e.describe(text, 260);
    std::string message = to_utf8(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

std::string hresult_text(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return error_message(com::error(hr, nullptr)) + " (" + code + ")";
}

// The conduit lives as long as the process: notifications may still arrive while it ends.
conduit& the_conduit() {
    static conduit& instance = *new conduit;
    return instance;
}

void check_registry(LSTATUS rc) {
    if (rc != ERROR_SUCCESS)
        win32::raise(static_cast<DWORD>(rc));
}

struct key_holder {
    HKEY key = nullptr;
    ~key_holder() {
        if (key)
            RegCloseKey(key);
    }
};

void set_text(HKEY key, const WCHAR* name, DWORD type, const std::u16string& text) {
    check_registry(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))));
}

// The event log's records of the source "KRX" in the log "Tarnwick".
void register_event_source() {
    std::u16string install_path;
    {
        key_holder product;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", 0, KEY_READ, &product.key) ==
            ERROR_SUCCESS) {
            WCHAR path[261] = {};
            DWORD type = 0;
            DWORD bytes = sizeof path - sizeof(WCHAR);
            check_registry(RegQueryValueExW(product.key, u"Path", nullptr, &type,
                                            reinterpret_cast<BYTE*>(path), &bytes));
            if (type != REG_SZ)
                win32::raise(ERROR_INVALID_DATA);
            install_path = path;
        }
    }
    key_holder log;
    check_registry(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                   u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Tarnwick", 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, GENERIC_ALL, nullptr, &log.key, nullptr));
    set_text(log.key, u"Description", REG_SZ, u"Log Source for KRX generated events");
    set_text(log.key, u"PrimaryModule", REG_SZ, u"KRX");
    static const WCHAR sources[] = u"KRX\0Tarnwick\0\0";
    check_registry(RegSetValueExW(log.key, u"Sources", 0, REG_MULTI_SZ,
                                  reinterpret_cast<const BYTE*>(sources), sizeof sources));
    set_text(log.key, u"File", REG_EXPAND_SZ, install_path + u"data\\Win32EventMsg.evt");
    key_holder source;
    check_registry(RegCreateKeyExW(log.key, u"KRX", 0, nullptr, REG_OPTION_NON_VOLATILE, GENERIC_ALL, nullptr,
                                   &source.key, nullptr));
    set_text(source.key, u"EventMessageFile", REG_EXPAND_SZ, install_path + u"bin\\RYN.ps.dll");
    const DWORD types = 7;
    check_registry(RegSetValueExW(source.key, u"TypesSupported", 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&types), sizeof types));
}

// The unit runs as the installing user: under sudo the user who called it, never root itself.
bool install_service() {
    try {
        register_event_source();
    } catch (const error& e) {
        std::fprintf(stderr, "%s: could not register the event source: %s\n", program_name,
                     error_message(e).c_str());
        return false;
    }
    krx::platform::unit_settings settings = krx::platform::current_unit_settings();
    if (settings.user == "root") {
        const char* invoker = std::getenv("SUDO_USER");
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (invoker && *invoker)
            ::getpwnam_r(invoker, &entry, buffer.data(), buffer.size(), &found);
        if (!found || found->pw_uid == 0) {
            std::fprintf(stderr,
                         "%s: the service needs no privilege and does not run as root; install it as the "
                         "user it should run as\n",
                         program_name);
            return false;
        }
        settings.user = found->pw_name;
        group group_entry{};
        group* group_found = nullptr;
        std::vector<char> group_buffer(16384);
        ::getgrgid_r(found->pw_gid, &group_entry, group_buffer.data(), group_buffer.size(), &group_found);
        settings.group = group_found ? group_found->gr_name : std::to_string(found->pw_gid);
    }
    std::string context;
    const HRESULT hr =
        krx::platform::install_unit({unit_file_name, unit_template, "@PROGRAM@"}, settings, context);
    if (hr == S_FALSE) {
        std::fprintf(stderr, "%s: the service is installed already (%s/%s)\n", program_name,
                     krx::platform::unit_folder().c_str(), unit_file_name);
        return false;
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "%s: %s: %s\n", program_name, context.c_str(), hresult_text(hr).c_str());
        return false;
    }
    return true;
}

bool uninstall_service() {
    WCHAR account[256] = {};
    std::string context;
    const HRESULT hr = krx::platform::uninstall_service(unit_file_name, account, 256, context);
    if (FAILED(hr)) {
        std::fprintf(stderr, "%s: %s: %s\n", program_name, context.c_str(), hresult_text(hr).c_str());
        return false;
    }
    return true;
}

bool list_event_types() {
    try {
        the_conduit().load_event_types();
        return true;
    } catch (const error& e) {
        std::fprintf(stderr, "%s: could not list the event types: %s\n", program_name,
                     error_message(e).c_str());
        return false;
    }
}

// One word from standard input (text up to white space); false at its end.
bool read_word(std::string& word) {
    word.clear();
    int c;
    while ((c = std::getchar()) != EOF && std::isspace(c))
        ;
    while (c != EOF && !std::isspace(c)) {
        word += static_cast<char>(c);
        c = std::getchar();
    }
    return !word.empty();
}

void run_console_command(char command, const std::u16string& server) {
    conduit& c = the_conduit();
    switch (command) {
    case '1':
        c.connect(server);
        std::printf("Connected !!\n");
        break;
    case '2':
        c.disconnect();
        break;
    case '3':
        register_event_source();
        break;
    case '4':
        std::printf("%u events loaded\n", static_cast<unsigned>(c.load_event_types()));
        break;
    case 'g': {
        std::printf("\nEnter event id: ");
        std::fflush(stdout);
        std::string word;
        if (!read_word(word))
            return;
        char* end = nullptr;
        errno = 0;
        const unsigned long instance = std::strtoul(word.c_str(), &end, 10);
        if (word.empty() || *end || errno || word.front() == '-' || instance > 0xFFFFFFFFul) {
            std::fprintf(stderr, "'%s' is not a record number\n", word.c_str());
            return;
        }
        std::printf("%s\n", to_utf8(c.event_line(static_cast<ULONG>(instance))).c_str());
        break;
    }
    default:
        break;
    }
}

// The menu until a word holds "x" or standard input ends.
void console_mode(const std::u16string& server) {
    std::printf("%s started in console mode\n%s, KRX distribution: %s\n", program_name, product_notice,
                version_text);
    for (;;) {
        std::printf("1) Connect to Krx server (%s)\n"
                    "2) Disconnect from Krx\n"
                    "3) Create event source\n"
                    "4) Show all event types in current KRX installation.\n"
                    "g) Get event\n"
                    "x) Exit\n"
                    "enter command:",
                    to_utf8(server).c_str());
        std::fflush(stdout);
        std::string word;
        if (!read_word(word))
            break;
        try {
            run_console_command(word.front(), server);
        } catch (const error& e) {
            std::fprintf(stderr, "%s\n", error_message(e).c_str());
        }
        std::fflush(stdout);
        if (word.find('x') != std::string::npos)
            break;
    }
}

// The service's state, shared by its main and the control handler; never destroyed, as the service thread
// may still be leaving when the process ends.
struct service_state {
    std::mutex lock;
    std::mutex report_lock;
    std::condition_variable changed;
    bool stop = false;
    std::atomic<bool> failed{false};
    SERVICE_STATUS_HANDLE handle = nullptr;
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
    std::u16string server;

    // From the service's thread and the control handler's.
    void report(DWORD state, DWORD exit_code = 0) {
        std::lock_guard held(report_lock);
        status.dwCurrentState = state;
        status.dwWin32ExitCode = exit_code;
        status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
        SetServiceStatus(handle, &status);
    }
    // True when a stop arrived within the wait.
    template <class Duration>
    bool wait_for_stop(Duration wait) {
        std::unique_lock held(lock);
        return changed.wait_for(held, wait, [&] { return stop; });
    }
};

service_state& state() {
    static service_state& instance = *new service_state;
    return instance;
}

DWORD control_handler(DWORD control, DWORD, LPVOID, LPVOID) {
    service_state& s = state();
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        s.report(SERVICE_STOP_PENDING);
        std::lock_guard held(s.lock);
        s.stop = true;
        s.changed.notify_all();
    }
    return NO_ERROR;
}

void service_main(DWORD, LPWSTR*) {
    service_state& s = state();
    s.handle = RegisterServiceCtrlHandlerExW(service_name, control_handler, nullptr);
    if (!s.handle) {
        std::fprintf(stderr, "%s: could not register the service control handler\n", program_name);
        s.failed = true;
        return;
    }
    s.report(SERVICE_START_PENDING);
    // The server may still be starting.
    if (s.wait_for_stop(start_delay)) {
        s.report(SERVICE_STOPPED);
        return;
    }
    try {
        the_conduit().connect(s.server);
    } catch (const error& e) {
        std::fprintf(stderr, "%s: could not connect to the event log of %s: %s\n", program_name,
                     to_utf8(s.server).c_str(), error_message(e).c_str());
        s.failed = true;
        s.report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
        return;
    }
    std::fprintf(stderr, "%s: forwarding the events of %s\n", program_name, to_utf8(s.server).c_str());
    s.report(SERVICE_RUNNING);
    // Remoting tells nothing of a closed connection: a call on the view every few seconds notices a server
    // that is gone, and the service ends with a failure so that the service manager starts it again.
    while (!s.wait_for_stop(view_check_interval)) {
        const HRESULT hr = the_conduit().check_view();
        if (hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)) {
            std::fprintf(stderr, "%s: the server %s is gone: %s\n", program_name, to_utf8(s.server).c_str(),
                         hresult_text(hr).c_str());
            s.failed = true;
            s.report(SERVICE_STOPPED, RPC_S_SERVER_UNAVAILABLE);
            return;
        }
        if (FAILED(hr))
            std::fprintf(stderr, "%s: the event log view answered %s\n", program_name,
                         hresult_text(hr).c_str());
    }
    s.report(SERVICE_STOPPED);
}

// Outside the service manager ($NOTIFY_SOCKET unset) there is no service to run: the started line only.
int service_mode(const std::u16string& server) {
    std::printf("%s started in service mode\n", program_name);
    std::fflush(stdout);
    const char* notify = std::getenv("NOTIFY_SOCKET");
    if (!notify || !*notify)
        return 0;
    state().server = server;
    WCHAR name[] = u"Krx2WinLog";
    const SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        std::fprintf(stderr, "%s: could not start the service: %s\n", program_name,
                     error_message(win32::error(GetLastError())).c_str());
        return 1;
    }
    return state().failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    // A reader of standard output or error that has gone (a pipe, the journal's stream) fails the write
    // instead of ending the forwarder.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        print_usage();
        return 0;
    }
    const command_line line = parse_command_line(args);
    const std::u16string server = to_utf16(line.server);

    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr)) {
        std::fprintf(stderr, "%s: could not initialise COM: %s\n", program_name, hresult_text(hr).c_str());
        return 1;
    }
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_SECURE_REFS, nullptr);
    bool renders = line.mode != run_mode::none;
    for (action a : line.actions)
        renders = renders || a == action::list;
    if (renders) {
        if (HRESULT hr = InitPanekit(); FAILED(hr)) {
            std::fprintf(stderr, "%s: could not load the UI plug-ins: %s\n", program_name,
                         hresult_text(hr).c_str());
            return 1;
        }
    }

    bool failed = false;
    for (action a : line.actions) {
        switch (a) {
        case action::usage:
            print_usage();
            break;
        case action::version:
            std::printf("%s, KRX version: %s\n", product_notice, version_text);
            std::fflush(stdout);
            break;
        case action::install:
            failed = !install_service() || failed;
            break;
        case action::list:
            failed = !list_event_types() || failed;
            break;
        case action::uninstall:
            failed = !uninstall_service() || failed;
            break;
        }
    }
    int status = failed ? 1 : 0;
    if (line.mode == run_mode::console)
        console_mode(server);
    else if (line.mode == run_mode::service)
        status = service_mode(server);

    try {
        the_conduit().disconnect();
    } catch (const error& e) {
        // After a failure (a server that is gone) the unadvise fails as well; that says nothing new.
        if (status == 0)
            std::fprintf(stderr, "%s: %s\n", program_name, error_message(e).c_str());
    }
    std::fflush(stdout);
    CoUninitialize();
    TermPanekit();
    return status;
}
