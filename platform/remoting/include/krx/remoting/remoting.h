// Calls between processes of this machine over Unix stream sockets.
//
// Every process has one endpoint, the socket <pid>.sock in its user's own folder
// $KRX_ROOT/users/<uid>/remoting/ (0700, made and checked to be the user's), or in the shared folder
// $KRX_ROOT/run/remoting/ (0755) for a process that listens for every user (a service); it listens there once
// listen() is called, and a process that only calls out still names its objects by that path. A server
// listens also at a well-known endpoint of its AppID in the same folder, where activation (CoCreateInstance
// of a class registered under LocalServer32, in a process that links this library) finds it: the local
// servers of different users never meet, and no user can place a socket where another's clients look. A
// connection carries calls both ways, so a client's event sinks are called back over the connection it
// opened. The peer of a connection is identified by its socket credentials, and every incoming call runs with
// that user as the thread's caller (krx/platform/caller.h).
// Between machines the same runs over TLS (krx/remoting/tls.h: its endpoints, identities and settings).
//
// An interface pointer passed to another process travels as a reference to its owner (endpoint, object
// id, IID). The receiver gets one proxy per remote object; a reference that comes back to its owner is
// the original object; one passed on to a third process connects that process to the owner (which must
// listen for that). The owner keeps an object while any connection holds a reference to it, and releases
// what a connection held when it ends.
//
// An interface must be described in the process to travel: the standard ones always are, others by the
// generated <group>_register_interfaces(). One that is not is looked up once under
// HKEY_CLASSES_ROOT\Interface\{IID}\ProxyStubClsid32: asked for that class, the in-process server of it,
// a proxy/stub library, describes its interfaces.
//
// One message carries at most 64 MiB: a call whose inputs, or whose outputs, do not fit fails with
// E_OUTOFMEMORY.
//
// A call through a proxy whose connection is gone fails at once with
// HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), the code of a peer that cannot be reached; a call on an
// object that its owner disconnected (CoDisconnectObject) while the connection lives fails with
// RPC_E_DISCONNECTED.
#pragma once

#include <win/unknwn.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace krx::remoting {

// Who may connect to a socket a process listens on. own_user: the socket is 0600 in the user's own folder,
// and a peer of another user (the superuser included) is refused on accept. every_user: the socket is 0666
// in the shared folder; the objects decide what each caller may do.
enum class peers { own_user, every_user };

// This process's endpoint path.
std::string endpoint_path();
// The endpoint path of the process pid on this machine, which listens for who (own_user: one of this
// process's user).
std::string endpoint_path_of(unsigned long pid, peers who = peers::own_user);

// Starts listening at this process's endpoint, making its folder when needed. S_OK also when already
// listening; a failure of the folder or the socket as HRESULT_FROM_WIN32 of its error (ERROR_ACCESS_DENIED
// where another user holds the user's folder's name). A process listens for every user only when it says so
// before anything fixed its endpoint (a call made or served, endpoint_path()):
// E_UNEXPECTED otherwise.
HRESULT listen(peers who = peers::own_user);

// The well-known endpoint of a server keyed by id (its AppID, or the class id of a class without one),
// where activation looks for it: {id}.sock in the shared folder for a server of every user (a service), in
// this user's own folder for one of this process's user.
std::string class_endpoint_path(REFGUID id, peers who);
// Listens also at the well-known endpoint path. HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) when a running
// process listens there; a socket left by one that ended is replaced.
HRESULT listen_at(const std::string& path, peers who);
// Stops taking connections at every endpoint of the process and removes their sockets; open connections
// go on.
void stop_listening();
// The same for the one well-known endpoint path that listen_at took; the process's own endpoint stays.
void stop_listening_at(const std::string& path);

// Hooks that count the references other processes hold as locks on the server (a local server ends once
// it has been idle): lock runs when an object becomes held by another process, unlock once no process
// holds it any more. Install before listening; they run on any thread and must not call into remoting.
void set_server_lock(void (*lock)(), void (*unlock)());

// The class object of clsid in the process listening at endpoint, as a class that process registered with
// CoRegisterClassObject for CLSCTX_LOCAL_SERVER. HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) when nothing
// listens there; REGDB_E_CLASSNOTREG when the class is not registered there.
HRESULT get_class_object(const std::string& endpoint, REFCLSID clsid, REFIID iid, void** object);

// Whether a pointer of interface iid can pass between this process and others: the interface is described
// in the process, or the proxy/stub library registered for it (which this loads) describes it.
bool can_marshal(REFIID iid);
// Whether object stands for an object of another process (one of this runtime's proxies).
bool is_proxy(IUnknown* object);
// Has the owner of a proxy answer several interfaces in one call, so that asking the proxy for them later
// takes no round trip (a refused one answers E_NOINTERFACE then as well). Nothing for an object of this
// process or an interface already answered; a failed call leaves the interfaces to be asked one by one.
// The first such ask of an object that came with others in one message (an enumerator's batch) asks the
// same of those others in that call, up to 64 objects.
// A sink handed to a remote connection point through AtlAdvise or AdviseUI travels naming the point's
// events interface (krx::com::advising), so the point's own QueryInterface of the sink takes no call back.
void prefetch_interfaces(IUnknown* object, const IID* iids, std::size_t count);

// How many objects of this process are held by other processes, and how many connections are open; for
// tests and diagnostics.
std::size_t exported_object_count();
std::size_t connection_count();
// How many calls this thread has sent to other processes, QueryInterface and references included; for
// tests and diagnostics.
std::uint64_t calls_sent();
// How many writes this thread has made to its connections, the gathered requests of overlapped tasks
// (run_overlapped) counting once a write; for tests and diagnostics.
std::uint64_t writes_made();
// How many interface proxies of remote objects this process holds (a proxy that nobody holds is freed);
// for tests and diagnostics.
std::size_t interface_proxy_count();
// The resident bytes of the stacks this thread keeps for its next overlapped tasks (run_overlapped); for
// tests and diagnostics.
std::size_t pooled_stack_resident_bytes();

} // namespace krx::remoting

// Ends every remote reference to the object: its proxies in other processes fail with RPC_E_DISCONNECTED
// from then on, and the references they held are released. S_OK also when the object was never exported;
// E_INVALIDARG for null. The reserved argument must be 0.
HRESULT CoDisconnectObject(IUnknown* pUnk, DWORD dwReserved);
