// A connection to a remoting endpoint that writes and reads the bytes of the protocol itself, field by field:
// tests check the runtime against bytes written from the protocol, not only from our own encoder.
#pragma once

#include <win/guid.h>

#include <cstdint>
#include <string>
#include <vector>

namespace krx::remoting::testing {

// Sends a TLS client hello over the connected socket fd and closes it without waiting for the answer.
void hello_and_close(int fd);

// What a user saw of a server at a Unix socket: its greeting, which it sends first thing on every connection
// it takes, none, or no connection at all.
enum class greeting { greeted, none, unreachable };

// Connects as uid to the socket at path, from inside its folder so that the folders above it do not decide
// (the socket's folder and own mode, and the server, do), in a child process.
greeting greeting_as(unsigned uid, const std::string& path);

class raw_peer {
public:
    using bytes = std::vector<std::uint8_t>;

    // Connects to the Unix socket of endpoint; connected() tells whether it did.
    explicit raw_peer(const std::string& endpoint);
    ~raw_peer();
    raw_peer(const raw_peer&) = delete;
    raw_peer& operator=(const raw_peer&) = delete;
    bool connected() const { return m_ok; }

    // Fields, little-endian.
    static void u8(bytes& b, std::uint8_t v) { b.push_back(v); }
    static void u16(bytes& b, std::uint16_t v) { u8(b, v & 0xFF), u8(b, v >> 8); }
    static void u32(bytes& b, std::uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); }
    static void u64(bytes& b, std::uint64_t v) { u32(b, v & 0xFFFFFFFF), u32(b, v >> 32); }
    static void guid(bytes& b, const GUID& g) {
        u32(b, g.Data1), u16(b, g.Data2), u16(b, g.Data3);
        b.insert(b.end(), g.Data4, g.Data4 + 8);
    }
    static std::uint32_t le32(const bytes& b, std::size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
    }
    static std::uint64_t le64(const bytes& b, std::size_t at) {
        return le32(b, at) | std::uint64_t(le32(b, at + 4)) << 32;
    }

    // A message: the length of type and body, the type, the body.
    static bytes frame(std::uint8_t type, const bytes& body);
    // The greeting, naming an endpoint; a local peer must name its own process.
    static bytes hello(const std::string& name = own_endpoint());
    static std::string own_endpoint();
    // A call: call id, logical thread id, object id, interface, method slot, then the arguments.
    static bytes request(std::uint64_t call_id, std::uint64_t thread, std::uint64_t oid, const IID& iid,
                         std::uint32_t slot, const bytes& args = {});
    // The call of most tests: call id 1 on a logical thread of its own.
    static bytes request(std::uint64_t oid, const IID& iid, std::uint32_t slot, const bytes& args = {}) {
        return request(1, 0x55, oid, iid, slot, args);
    }

    bool send(const bytes& b);
    // The body of the next message (its type first), or empty when the connection ended.
    bytes receive();
    // The call id and HRESULT of the next reply (and the whole reply in message), skipping the server's
    // greeting; false when the connection ended first.
    bool next_reply(std::uint64_t& call_id, std::uint32_t& hr, bytes* message = nullptr);
    // The HRESULT of the next reply; 1 when the connection ended.
    std::uint32_t next_result();
    // Greets and takes the object id of the server's class object of clsid (one that is itself the object);
    // 0 when that fails.
    std::uint64_t open_class_object(const CLSID& clsid, const IID& iid);
    // Whether the server ends the connection (generously waited for).
    bool closed_by_server();

private:
    bool read(void* data, std::size_t n);

    int m_fd;
    bool m_ok;
};

} // namespace krx::remoting::testing
