// What generated proxies and stubs build on: the interface proxy base, an outgoing call, and the table of
// marshalled interfaces that the generated registration functions fill.
#pragma once

#include <krx/remoting/wire.h>
#include <win/unknwn.h>

#include <atomic>
#include <memory>

namespace krx::remoting {

class proxy_manager;
class interface_proxy;

// A stub: unpacks the arguments of method slot from in, calls it on object (a pointer to the interface),
// and packs the outputs into out when the call succeeded. False when the request is malformed; the method
// is then not called.
using stub_function = bool (*)(void* object, ULONG slot, reader& in, writer& out, HRESULT& result);
// A new proxy of the interface for the remote object of manager.
using proxy_factory = interface_proxy* (*)(proxy_manager& manager);

struct interface_entry {
    const char16_t* name;
    IID iid;
    ULONG method_count; // IUnknown's three included
    proxy_factory make_proxy;
    stub_function stub;
};

// Makes an interface marshallable in this process. A second entry for the same IID replaces the first.
void register_interface(const interface_entry& entry);

// The part every generated proxy shares: identity, reference counts and QueryInterface go to the manager
// of the remote object, one per remote object in the process. The manager frees a proxy that nobody holds
// any more and makes it again when it is asked for.
class interface_proxy {
public:
    // iid: of static storage (the interface's IID constant).
    interface_proxy(proxy_manager& manager, const IID& iid) : m_manager(manager), m_iid(&iid) {}
    virtual ~interface_proxy() = default;
    interface_proxy(const interface_proxy&) = delete;
    interface_proxy& operator=(const interface_proxy&) = delete;

    // The interface pointer this proxy hands out.
    virtual IUnknown* interface_pointer() = 0;
    const IID& iid() const { return *m_iid; }
    proxy_manager& manager() const { return m_manager; }

protected:
    HRESULT manager_query(REFIID iid, void** object);
    ULONG manager_add_ref();
    ULONG manager_release();

private:
    friend class proxy_manager;

    proxy_manager& m_manager;
    const IID* m_iid;
    // The references handed out through this proxy (each one also counts on the manager).
    std::atomic<ULONG> m_held{0};
};

// One call of a proxy: fill request(), then invoke(). invoke gives the transport's failure, or the
// method's HRESULT with the reply ready to read (and the remote error information set on the thread).
class outgoing_call {
public:
    outgoing_call(interface_proxy& proxy, ULONG slot);
    ~outgoing_call();
    outgoing_call(const outgoing_call&) = delete;
    outgoing_call& operator=(const outgoing_call&) = delete;

    writer& request() { return m_request; }
    HRESULT invoke();
    reader& reply() { return *m_reply; }
    // Whether the peer's reply carries outputs (a failed call has some only for [on_failure] outputs).
    bool has_outputs() const { return m_reply && m_reply->left() != 0; }
    // The reply did not decode: the connection is closed and the call fails.
    HRESULT reply_failed();

private:
    interface_proxy& m_proxy;
    ULONG m_slot;
    std::shared_ptr<connection> m_connection;
    writer m_request;
    std::vector<std::byte> m_reply_bytes;
    std::unique_ptr<reader> m_reply;
};

} // namespace krx::remoting
