// The request loop: configuration, the listening socket, one work item per connection, the GET of the WSDL
// and the dispatcher that routes a request by the first element of its Body.
#include "connections.h"
#include "link.h"
#include "lom_ws.h"
#include "objects.h"

#include "lom.nsmap"
#include "soapH.h"

#include <win/registry.h>
#include <win/threadpool.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lom {

namespace {

connection_state& master_state() {
    static connection_state state;
    return state;
}

int (*runtime_parse)(struct soap*) = nullptr;
int (*runtime_parse_header)(struct soap*, const char*, const char*) = nullptr;

// Each request starts without credentials; the headers then give them.
int parse_request(struct soap* soap) {
    credentials_of(soap) = {};
    return runtime_parse(soap);
}

int parse_header(struct soap* soap, const char* key, const char* value) {
    if (!soap_tag_cmp(key, "Authorization")) {
        request_credentials& credentials = credentials_of(soap);
        if (!decode_basic_credentials(value ? value : "", credentials))
            credentials = {};
    }
    return runtime_parse_header(soap, key, value);
}

int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

bool decode_basic_credentials(std::string_view header, request_credentials& out) {
    constexpr std::string_view scheme = "basic";
    if (header.size() <= scheme.size() || header[scheme.size()] != ' ')
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if ((header[i] | 0x20) != scheme[i])
            return false;
    std::string_view encoded = header.substr(scheme.size());
    while (!encoded.empty() && encoded.front() == ' ')
        encoded.remove_prefix(1);
    while (!encoded.empty() && encoded.back() == ' ')
        encoded.remove_suffix(1);
    std::size_t padding = 0;
    while (padding < 2 && padding < encoded.size() && encoded[encoded.size() - 1 - padding] == '=')
        ++padding;
    if (encoded.empty() || encoded.size() % 4 != 0)
        return false;
    std::string decoded;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < encoded.size() - padding; ++i) {
        const int digit = base64_digit(encoded[i]);
        if (digit < 0)
            return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(digit);
        if (++count == 4) {
            decoded += static_cast<char>((bits >> 16) & 255);
            decoded += static_cast<char>((bits >> 8) & 255);
            decoded += static_cast<char>(bits & 255);
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {
        decoded += static_cast<char>((bits >> 10) & 255);
        decoded += static_cast<char>((bits >> 2) & 255);
    } else if (count == 2) {
        decoded += static_cast<char>((bits >> 4) & 255);
    } else if (count != 0) {
        return false;
    }
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    out.user = decoded.substr(0, colon);
    out.password = decoded.substr(colon + 1);
    return true;
}

request_credentials& credentials_of(struct soap* soap) {
    if (soap && soap->user)
        return static_cast<connection_state*>(soap->user)->credentials;
    thread_local request_credentials none;
    none = {};
    return none;
}

service_context& context() {
    static service_context ctx;
    return ctx;
}

void init_master(service_context& ctx) {
    if (ctx.master)
        return;
    ctx.master = soap_new1(SOAP_C_UTFSTRING);
    soap_set_namespaces(ctx.master, namespaces);
    ctx.master->authrealm = "lom-ws";
    // A client that has gone fails the write; it never ends the process.
    ctx.master->socket_flags = MSG_NOSIGNAL;
    master_state().service = &ctx;
    ctx.master->user = &master_state();
    runtime_parse = ctx.master->fparse;
    runtime_parse_header = ctx.master->fparsehdr;
    ctx.master->fparse = parse_request;
    ctx.master->fparsehdr = parse_header;
}

void configure(service_context& ctx) {
    init_master(ctx);
    use_remote_servers();
    HKEY key = nullptr;
    const LSTATUS status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, lom_key, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        throw error("cannot open the key " + std::string("Software\\Tarnwick\\Krx\\3.0\\LomWS") +
                    " (Win32 error " + std::to_string(status) + ")");
    try {
        if (!ctx.host.empty()) {
            add_server(parse_address(ctx.server_text));
        } else {
            ctx.host = read_string(key, u"host");
            ctx.port = static_cast<int>(read_dword(key, u"port"));
            read_dword(key, u"httpauthacl");
            if (read_server_list(key) == 0)
                throw error("LomWS has no KRX ip addresses in its configuration !");
        }
        load_users(key);
    } catch (...) {
        RegCloseKey(key);
        throw;
    }
    RegCloseKey(key);
    start_user_reload_watcher();
    start_ui_thread();
    bind_all();
}

namespace {

// The idle connections ended at once when descriptors run out.
constexpr std::size_t descriptor_batch = 16;

int wsdl_get_handler(struct soap* soap) {
    const char* query = std::strchr(soap->path, '?');
    if (!query || std::strcmp(query, "?wsdl") != 0)
        return SOAP_GET_METHOD;
    std::string path;
    DWORD status = 0;
    if (!read_install_path(path, status))
        return status == ERROR_TOO_MANY_OPEN_FILES || status == ERROR_NOT_ENOUGH_MEMORY ||
                       status == ERROR_OUTOFMEMORY
                   ? 503
                   : 404;
    path += "data/Lom/lom.wsdl";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file && (errno == EMFILE || errno == ENFILE) && close_idle_connections(descriptor_batch) > 0)
        file = std::fopen(path.c_str(), "rb");
    if (!file)
        // Only a file that is not there is not found; a system short of descriptors or memory is not.
        return errno == ENOENT || errno == ENOTDIR ? 404 : 503;
    soap->http_content = "text/xml";
    if (soap_response(soap, SOAP_FILE) == SOAP_OK) {
        char block[1024];
        std::size_t n = 0;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0)
            if (soap_send_raw(soap, block, n))
                break;
    }
    std::fclose(file);
    soap_end_send(soap);
    return SOAP_OK;
}

// Errors of accept(2) that a later accept may not meet again (the peer went, the system ran short).
bool transient_accept_error(int err) {
    switch (err) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

// A descriptor kept open to be given up when none is left: a connection then accepted with it is told
// that the service is unavailable, rather than left waiting.
int spare_descriptor() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// False without a spare descriptor.
bool refuse_one_connection(SOAP_SOCKET master, int& spare) {
    if (spare < 0)
        return false;
    ::close(spare);
    const int fd = ::accept4(master, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        static constexpr char answer[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        [[maybe_unused]] const ssize_t sent = ::send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
    spare = spare_descriptor();
    return true;
}

std::string fault_text(struct soap* soap) {
    char buffer[261] = "";
    soap_sprint_fault(soap, buffer, sizeof buffer);
    return buffer;
}

} // namespace

int run_server(service_context& ctx) {
    struct soap* soap = ctx.master;
    soap->recv_timeout = 60;
    soap->send_timeout = 60;
    soap->accept_timeout = 0;
    // Up to 100 requests on one HTTP/1.1 connection that the client keeps alive (the runtime serves one
    // more than its limit).
    soap_set_mode(soap, SOAP_IO_KEEPALIVE);
    soap->max_keep_alive = 99;
    soap->fget = wsdl_get_handler;
    soap->bind_flags = SO_REUSEADDR;
    // As many connections as the system lets the process hold.
    raise_descriptor_limit();
    int spare = spare_descriptor();

    if (!soap_valid_socket(soap_bind(soap, ctx.host.empty() ? nullptr : ctx.host.c_str(), ctx.port, 100))) {
        soap_print_fault(soap, stderr);
        log_line("socket bind failure(" + ctx.host + ":" + std::to_string(ctx.port) + ") - " +
                 fault_text(soap));
        return 1;
    }
    const std::string started = "LOM Web Service started: host: " + ctx.host +
                                ", port: " + std::to_string(ctx.port) + ", krx: " + ctx.server_text;
    log_line(started);
    std::fprintf(stderr, "%s\n", started.c_str());
    std::fprintf(stderr, "Socket connection successful %d\n", static_cast<int>(soap->master));
    std::fflush(stderr);

    for (int counter = 0;; ++counter) {
        const SOAP_SOCKET accepted = soap_accept(soap);
        if (!soap_valid_socket(accepted)) {
            if (ctx.stopping)
                return 0;
            const int err = soap->errnum;
            if (err != 0 && transient_accept_error(err)) {
                // Out of descriptors: the connections idle the longest make room, else the waiting client
                // is told the service is unavailable.
                if (err == EMFILE || err == ENFILE) {
                    if (close_idle_connections(descriptor_batch) == 0 &&
                        !refuse_one_connection(soap->master, spare))
                        Sleep(100);
                } else if (err == ENOBUFS || err == ENOMEM) {
                    Sleep(100);
                }
                soap->error = SOAP_OK;
                continue;
            }
            soap_print_fault(soap, stderr);
            log_line("socket failure!! LOM server shutting down");
            return 1;
        }
        const unsigned long ip = soap->ip;
        std::fprintf(stderr, "Thread %d accepts socket %d connection from IP %lu.%lu.%lu.%lu\n", counter,
                     static_cast<int>(accepted), (ip >> 24) & 255, (ip >> 16) & 255, (ip >> 8) & 255,
                     ip & 255);
        struct soap* copy = soap_copy(soap);
        if (!copy) {
            soap_force_closesock(soap);
            continue;
        }
        adopt_connection(copy, ctx);
        soap->socket = SOAP_INVALID_SOCKET;
    }
}

void stop_listening(service_context& ctx) {
    ctx.stopping = true;
    ctx.run_state = 1;
    // Wakes the accept loop, which then returns without a failure.
    if (ctx.master && soap_valid_socket(ctx.master->master))
        ::shutdown(ctx.master->master, SHUT_RDWR);
}

bool answer_no_message(struct soap* soap) {
    if (soap->error != SOAP_POST && soap->error != SOAP_POST_FILE)
        return false;
    soap->error = SOAP_OK;
    soap->keep_alive = 0;
    soap->version = 1;
    soap_sender_fault(soap, "The request is no SOAP message.", nullptr);
    soap_send_fault(soap);
    return true;
}

void serve_cgi(service_context& ctx) {
    // One request, as the connections serve theirs.
    struct soap* soap = ctx.master;
    if (soap_begin_serve(soap))
        answer_no_message(soap);
    else if (soap_serve_request(soap) && soap->error && soap->error < SOAP_STOP)
        soap_send_fault(soap);
    soap_destroy(soap);
    soap_end(soap);
}

} // namespace lom

namespace {

// enum-networks takes no parameter: whatever the Body holds is skipped (gSOAP's own handler for an operation
// without parameters refuses every request).
int serve_enum_networks(struct soap* soap) {
    soap->error = SOAP_OK;
    while (soap_peek_element(soap) == SOAP_OK)
        if (soap_ignore_element(soap))
            return soap->error;
    soap->error = SOAP_OK;
    data__named_entities response;
    response.soap_default(soap);
    if (soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap))
        return soap->error;
    soap->error = __code__enum_networks(soap, nullptr, response);
    if (soap->error)
        return soap->error;
    soap->encodingStyle = nullptr;
    soap_serializeheader(soap);
    response.soap_serialize(soap);
    if (soap_begin_count(soap))
        return soap->error;
    if ((soap->mode & SOAP_IO_LENGTH) &&
        (soap_envelope_begin_out(soap) || soap_putheader(soap) || soap_body_begin_out(soap) ||
         response.soap_put(soap, "data:enum-networks-response", "") || soap_body_end_out(soap) ||
         soap_envelope_end_out(soap)))
        return soap->error;
    if (soap_end_count(soap) || soap_response(soap, SOAP_OK) || soap_envelope_begin_out(soap) ||
        soap_putheader(soap) || soap_body_begin_out(soap) ||
        response.soap_put(soap, "data:enum-networks-response", "") || soap_body_end_out(soap) ||
        soap_envelope_end_out(soap) || soap_end_send(soap))
        return soap->error;
    return soap_closesock(soap);
}

} // namespace

// The dispatcher: the first element of the Body, compared in this order; anything else, an empty Body
// included, is served as enum-networks. Nothing is routed on SOAPAction.
extern "C" int soap_serve_request(struct soap* soap) {
    static constexpr struct {
        const char* tag;
        int (*serve)(struct soap*);
    } routes[] = {
        {"data:enum-hubs-request", soap_serve___code__enum_hubs},
        {"data:enum-hubs-status-request", soap_serve___code__enum_hubs_status},
        {"data:enum-remotes-request", soap_serve___code__enum_remotes},
        {"data:enum-remotes-status-request", soap_serve___code__enum_remotes_status},
        {"data:query-remote-status-request", soap_serve___code__query_remote_status},
        {"data:query-hub-status-request", soap_serve___code__query_hub_status},
        {"data:enum-pools-request", soap_serve___code__enum_pools},
        {"data:enum-satellites-request", soap_serve___code__enum_satellites},
        {"data:enum-modulators-request", soap_serve___code__enum_modulators},
        {"data:enum-modulators-status-request", soap_serve___code__enum_modulators_status},
        {"data:query-modulator-status-request", soap_serve___code__query_modulator_status},
        {"data:enum-demodulators-request", soap_serve___code__enum_demodulators},
        {"data:enum-demodulators-status-request", soap_serve___code__enum_demodulators_status},
        {"data:query-demodulator-status-request", soap_serve___code__query_demodulator_status},
        {"data:read-onchannel-policy-request", soap_serve___code__read_onchannel_policy},
        {"data:write-onchannel-policy-request", soap_serve___code__write_onchannel_policy},
        {"data:execute-onchannel-switch-request", soap_serve___code__execute_onchannel_switch},
        {"data:execute-offchannel-switch-request", soap_serve___code__execute_offchannel_switch},
        {"data:read-entity-property-source", soap_serve___code__read_entity_property},
        {"data:write-entity-property-source", soap_serve___code__write_entity_property},
        {"data:delete-entity-property-source", soap_serve___code__delete_entity_property},
    };
    soap_peek_element(soap);
    for (const auto& route : routes)
        if (!soap_match_tag(soap, soap->tag, route.tag))
            return route.serve(soap);
    soap->error = SOAP_OK;
    return serve_enum_networks(soap);
}
