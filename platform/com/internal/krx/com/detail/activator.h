// The seam of activation: every way of reaching a class object is an activator, and CoGetClassObject
// asks the ones that the class context and the server info select. Remoting adds its activators here
// (local servers in other processes, servers on other hosts) without changing any caller.
#pragma once

#include <win/objbase.h>

#include <string>
#include <string_view>
#include <thread>

namespace krx::com::detail {

struct activation_request {
    const CLSID& clsid;
    DWORD context;            // the CLSCTX bits asked for
    std::u16string_view host; // empty: this machine
};

class activator {
public:
    virtual ~activator() = default;
    // The class object for iid. REGDB_E_CLASSNOTREG when this activator does not serve the class, so
    // that the next one is asked; any other failure ends the activation.
    virtual HRESULT get_class_object(const activation_request& request, REFIID iid, void** object) = 0;
};

// Class objects the process registered itself (CoRegisterClassObject).
activator& registered_classes();
// The classes the runtime serves itself (the component categories manager, generic composites).
activator& builtin_classes();
// In-process servers registered under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32.
activator& inproc_servers();

// How activation reaches server processes of this machine and other hosts: the remoting runtime's, installed
// by CoInitializeEx or by the first activation that needs it (install_server_connector).
struct server_connector {
    // The well-known endpoint of the server keyed by id (an AppID, or the class id of a class without
    // one): of the service that serves every user, or of the caller's own user's server.
    std::string (*endpoint_of)(REFGUID id, bool service);
    // The class object of clsid at endpoint: HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) when nothing
    // listens there, REGDB_E_CLASSNOTREG when the class is not registered there.
    HRESULT (*get_class_object)(const std::string& endpoint, REFCLSID clsid, REFIID iid, void** object);
    // The class object of clsid in the server on another host, over TLS: RPC_S_SERVER_UNAVAILABLE as an
    // HRESULT when nothing answers there, E_ACCESSDENIED when the secure connection is refused.
    HRESULT (*get_remote_class_object)(std::u16string_view host, REFCLSID clsid, REFIID iid, void** object);
    // Ends an outgoing call that the thread waits in (of nested ones, one that a pool thread waits in last)
    // with RPC_E_CALL_CANCELED, as if its reply had come; a reply that comes later is passed over. False
    // when the thread waits in none.
    bool (*cancel_call)(std::thread::id thread);
};
void set_server_connector(const server_connector* connector);
// Installs the remoting runtime's connector unless one is installed: the runtime's in the process, else the
// one of the runtime library beside this one, which is loaded for it. Without either, no server process is
// reachable.
void install_server_connector();

// The installed connector's cancel_call; false without a connector.
bool cancel_outgoing_call(std::thread::id thread) noexcept;

// Lets CLSIDFromString take ProgIDs (CLSIDFromProgID).
void install_progid_lookup();

// Leaves the text of a failed activation as the thread's error information.
void set_activation_error(const std::u16string& text);

} // namespace krx::com::detail
