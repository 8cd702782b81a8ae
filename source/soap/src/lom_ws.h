// The web service's parts: the log, the configuration store, the user table, the link to the active server,
// the request loop and the operations' frame.
#pragma once

#include <win/error.h>
#include <win/registry.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct soap;

namespace lom {

// An error of the service: its text goes to the client as a fault and to the log.
class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char version_text[] = "3.6.7.2345";
inline constexpr char16_t lom_key[] = u"Software\\Tarnwick\\Krx\\3.0\\LomWS";
inline constexpr char no_active_server[] = "Active Krx Server not available. Try again later.";

// ---- the log (data/Lom/lom-ws-log.txt below the install path) ----
// The install path (value Path of Software\Tarnwick\KRX\3.0, ending in '/'); false when it cannot be read.
bool read_install_path(std::string& path, DWORD& status);
void set_install_path(const std::string& path);
const std::string& install_path();
// Appends "<date and time>\t<text>\n" to the log; one lock, one open per line.
void log_line(std::string_view text);

// ---- the registry ----
// Throws error with the text and Win32 code when a value is missing or of another type or size.
std::string read_string(HKEY key, const char16_t* name);
DWORD read_dword(HKEY key, const char16_t* name);

// ---- users ----
void load_users(HKEY lom);
// Starts the thread that reloads the table when the named event is signalled.
void start_user_reload_watcher();
bool authentication_enabled();
// The credentials are the whole bytes decoded from the request's basic credentials.
bool authenticate(std::string_view user, std::string_view password);
bool has_privilege(std::string_view user, std::string_view password, std::uint32_t bit);
std::uint32_t privileges_of(std::string_view user, std::string_view password);
bool may_see_network(std::string_view user, std::string_view password, std::string_view network);
// True for admin with its password: it sees every network.
bool sees_every_network(std::string_view user, std::string_view password);
inline constexpr char16_t reload_event_name[] = u"Halmoor_LomWs_UserDB_Update";

// ---- the link to the active server ----
// A dotted IPv4 address (first number in the most significant byte); throws error when text is not one.
std::uint32_t parse_address(std::string_view text);
std::string dotted(std::uint32_t address);
// Reads the sub-key Krx of the program's key; the number of servers configured.
std::size_t read_server_list(HKEY lom);
void add_server(std::uint32_t address);
// Binds every configured server; one that fails is bound again on work items until it answers (1 s later,
// then doubling up to 10 s apart).
void bind_all();
bool has_active_server();

// ---- panekit's UI thread: InitPanekit and its queue; stop_ui_thread ends and joins it ----
void start_ui_thread();
void stop_ui_thread();

// ---- the request loop ----
// The basic credentials of the request being served, decoded from its Authorization header whole (a NUL
// byte stays part of the name or the password); empty when it sent none or they cannot be decoded.
struct request_credentials {
    std::string user;
    std::string password;
};
// The credentials of the request on soap (an empty record for a context the request loop did not make).
request_credentials& credentials_of(::soap* soap);
// Decodes the value of an Authorization header; false when it is no well-formed basic credentials.
bool decode_basic_credentials(std::string_view header, request_credentials& out);

struct service_context {
    int port = 8080;
    std::string host;
    std::string server_text;
    ::soap* master = nullptr;
    std::atomic<int> run_state{1};
    std::atomic<bool> stopping{false}; // set by the stop control before it shuts the listening socket
};
service_context& context();

void configure(service_context& ctx);
// Binds and accepts until the listening socket closes: 0 when a stop was requested, else a failure status.
int run_server(service_context& ctx);
// The stop control: marks the stop and shuts the listening socket.
void stop_listening(service_context& ctx);
// Serves one request on standard input and output.
void serve_cgi(service_context& ctx);
// After soap_begin_serve failed: a POST whose body is no SOAP message, which the runtime leaves to a handler
// of other posts that the service has none of, is answered with a SOAP 1.1 client fault that ends the
// connection; false for any other failure.
bool answer_no_message(struct soap* soap);
// Makes the master context (UTF-8 texts, the dispatcher's namespaces).
void init_master(service_context& ctx);

} // namespace lom
