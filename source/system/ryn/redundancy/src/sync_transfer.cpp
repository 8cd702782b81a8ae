// The full synchronisation of the redundancy link: the outgoing flow and its senders, the listener and
// its receivers, and the daily synchronisation's delay.
#include <redundancy/redundancy_link.h>

#include <foundation/com/error.h>
#include <foundation/win32/error.h>
#include <krx/com/file_stream_base.h>
#include <win/error.h>
#include <win/file.h>
#include <win/synch.h>
#include <win/winsock2.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace ryn {

namespace {

constexpr std::size_t chunk_size = 32768;
constexpr std::uint32_t backlog = 10;
constexpr std::uint32_t day_milliseconds = 86400000;

// A stream over a file handle the link opened itself (with its own flags); closing it closes the handle.
class handle_stream final : public krx::com::file_stream_base {
public:
    static IStream* over(HANDLE file) {
        auto* stream = new handle_stream;
        stream->AddRef();
        stream->attach(file);
        return stream;
    }

private:
    handle_stream() = default;
    ~handle_stream() override = default;
};

struct stream_release {
    void operator()(IStream* stream) const noexcept { stream->Release(); }
};
using stream_ptr = std::unique_ptr<IStream, stream_release>;

// Removes a synchronisation file when the last transfer that reads it has ended.
struct temp_file_owner {
    explicit temp_file_owner(std::u16string file_name) : name(std::move(file_name)) {}
    temp_file_owner(const temp_file_owner&) = delete;
    temp_file_owner& operator=(const temp_file_owner&) = delete;
    ~temp_file_owner() { DeleteFileW(name.c_str()); }

    std::u16string name;
};

class socket_guard {
public:
    explicit socket_guard(SOCKET s) noexcept : m_socket(s) {}
    socket_guard(const socket_guard&) = delete;
    socket_guard& operator=(const socket_guard&) = delete;
    ~socket_guard() {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
    }
    SOCKET get() const noexcept { return m_socket; }
    SOCKET release() noexcept { return std::exchange(m_socket, INVALID_SOCKET); }
    void close() noexcept {
        if (m_socket != INVALID_SOCKET)
            closesocket(release());
    }

private:
    SOCKET m_socket;
};

sockaddr_in address_of(std::uint32_t address, std::uint32_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<USHORT>(port));
    result.sin_addr.s_addr = htonl(address);
    return result;
}

[[noreturn]] void raise_socket_error() {
    throw win32::error(static_cast<DWORD>(WSAGetLastError()));
}

void set_timeouts(SOCKET s, DWORD milliseconds) {
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO})
        if (setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&milliseconds),
                       sizeof milliseconds) == SOCKET_ERROR)
            raise_socket_error();
}

void receive_exactly(SOCKET s, std::byte* data, std::size_t size) {
    while (size > 0) {
        const int got =
            recv(s, reinterpret_cast<char*>(data), static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
        if (got == SOCKET_ERROR)
            raise_socket_error();
        if (got == 0)
            throw transfer_cut{};
        data += got;
        size -= static_cast<std::size_t>(got);
    }
}

void send_all(SOCKET s, const std::byte* data, std::size_t size) {
    while (size > 0) {
        const int sent = send(s, reinterpret_cast<const char*>(data),
                              static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
        if (sent == SOCKET_ERROR)
            raise_socket_error();
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

void send_u32(SOCKET s, std::uint32_t value) {
    std::vector<std::byte> bytes;
    put_u32(bytes, value);
    send_all(s, bytes.data(), bytes.size());
}

std::u16string dotted(std::uint32_t address) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += std::to_string((address >> shift) & 0xFF);
        if (shift)
            text += '.';
    }
    return std::u16string(text.begin(), text.end());
}

} // namespace

// Keeps a transfer's socket in the link's list while the socket is open (declared after the socket's
// guard, so it leaves the list before the socket closes).
class redundancy_link::tracked_socket {
public:
    tracked_socket(redundancy_link* link, UINT_PTR s) : m_link(link), m_socket(s) {}
    tracked_socket(const tracked_socket&) = delete;
    tracked_socket& operator=(const tracked_socket&) = delete;
    ~tracked_socket() { release(); }
    void release() noexcept {
        if (m_link)
            m_link->untrack_socket(m_socket);
        m_link = nullptr;
    }

private:
    redundancy_link* m_link;
    UINT_PTR m_socket;
};

void sync_too_large::write_message(io::text::write_range& out) const noexcept {
    out.write("An incoming synchronization of ");
    out.write(static_cast<std::uint32_t>(given >> 20));
    out.write(" MiB passes the limit of ");
    out.write(static_cast<std::uint32_t>(limit >> 20));
    out.write(" MiB.");
}

void sync_no_space::write_message(io::text::write_range& out) const noexcept {
    out.write("An incoming synchronization of ");
    out.write(static_cast<std::uint32_t>(given >> 20));
    out.write(" MiB does not fit the ");
    out.write(static_cast<std::uint32_t>(free >> 20));
    out.write(" MiB free for temporary files.");
}

std::u16string sync_failure_record(sync_direction direction, const std::u16string& address,
                                   const std::u16string& error) {
    const bool outgoing = direction == sync_direction::outgoing;
    std::u16string text = outgoing ? u"Outgoing synchronization failed.\nDestination: "
                                   : u"Incoming synchronization failed.\nSource: ";
    text += address;
    text += u"\nError: ";
    text += error;
    return text;
}

std::uint32_t daily_sync_delay(std::uint32_t hour, std::uint32_t minute, const SYSTEMTIME& now_utc) noexcept {
    const std::int64_t day = day_milliseconds;
    const std::int64_t target =
        (static_cast<std::int64_t>(hour) * 3600000 + static_cast<std::int64_t>(minute) * 60000) % day;
    const std::int64_t now = now_utc.wHour * 3600000LL + now_utc.wMinute * 60000LL +
                             now_utc.wSecond * 1000LL + now_utc.wMilliseconds;
    std::int64_t delay = target - now;
    if (delay <= 0)
        delay += day;
    return static_cast<std::uint32_t>(delay);
}

std::uint32_t daily_sync_delay(std::uint32_t hour, std::uint32_t minute) noexcept {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    return daily_sync_delay(hour, minute, now);
}

std::u16string redundancy_link::make_temp_file(const WCHAR* prefix) const {
    std::u16string folder = m_options.temp_folder.u16string();
    if (folder.empty()) {
        WCHAR path[MAX_PATH] = {};
        if (!GetTempPathW(MAX_PATH, path))
            throw win32::error(GetLastError());
        folder = path;
    }
    WCHAR name[MAX_PATH] = {};
    if (!GetTempFileNameW(folder.c_str(), prefix, 0, name))
        throw win32::error(GetLastError());
    // GetTempFileNameW creates the file private to its owner: it will hold every module's data.
    return name;
}

std::uint64_t redundancy_link::free_temporary_space() const {
    std::u16string folder = m_options.temp_folder.u16string();
    if (folder.empty()) {
        WCHAR path[MAX_PATH] = {};
        if (!GetTempPathW(MAX_PATH, path))
            throw win32::error(GetLastError());
        folder = path;
    }
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        throw win32::error(GetLastError());
    return available.QuadPart;
}

void redundancy_link::run_transfer(std::function<void()> body) {
    {
        std::lock_guard guard(m_transfers_lock);
        ++m_transfers;
    }
    try {
        std::thread([this, body = std::move(body)]() mutable {
            body();
            body = nullptr; // what the transfer held goes before the link may
            std::lock_guard guard(m_transfers_lock);
            --m_transfers;
            m_transfers_done.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard guard(m_transfers_lock);
        --m_transfers;
        m_transfers_done.notify_all();
        throw;
    }
}

void redundancy_link::track_socket(UINT_PTR s) {
    std::lock_guard guard(m_transfers_lock);
    if (m_transfers_closing)
        throw not_expected{};
    m_transfer_sockets.push_back(s);
}

void redundancy_link::untrack_socket(UINT_PTR s) noexcept {
    std::lock_guard guard(m_transfers_lock);
    std::erase(m_transfer_sockets, s);
}

void redundancy_link::report_failure(sync_direction direction, std::uint32_t address,
                                     const error& e) noexcept {
    try {
        WCHAR text[1025] = {};
        e.describe(text, std::size(text));
        module_host* host;
        {
            std::lock_guard guard(m_lock);
            host = m_host;
        }
        if (host)
            host->synchronisation_failed(direction, dotted(address), text);
    } catch (...) {
        // Nothing is left to tell.
    }
}

// ---- outgoing

void redundancy_link::synchronize() {
    module_host* host;
    {
        std::lock_guard guard(m_lock);
        if (!m_file.is_open())
            throw not_expected{};
        host = m_host;
    }
    if (!host)
        throw not_expected{};

    auto owner = std::make_shared<temp_file_owner>(make_temp_file(u"dbt"));
    const HANDLE created = CreateFileW(owner->name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (created == INVALID_HANDLE_VALUE)
        throw win32::error(GetLastError());
    bool written = false;
    {
        stream_ptr stream(handle_stream::over(created));
        host->write_synchronisation(stream.get(), [this, &written](std::uint64_t sequence) {
            synchronisation_written(sequence);
            written = true;
        });
    }
    // A flow that never marked its point in the updates leaves the peers nothing to realign with.
    if (!written)
        throw not_expected{};

    std::vector<std::uint32_t> addresses;
    {
        std::lock_guard guard(m_lock);
        if (!m_file.enabled())
            return;
        for (std::size_t i = 0, count = m_file.peer_count(); i < count; ++i)
            if (m_file.peer(i).connected())
                addresses.push_back(m_file.peer(i).address());
    }
    for (std::uint32_t address : addresses) {
        const HANDLE file = CreateFileW(owner->name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            report_failure(sync_direction::outgoing, address, win32::error(GetLastError()));
            continue;
        }
        run_transfer([this, address, file, owner] { sync_sender(address, file); });
    }
}

void redundancy_link::sync_sender(std::uint32_t address, HANDLE file) {
    try {
        socket_guard s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (s.get() == INVALID_SOCKET)
            raise_socket_error();
        track_socket(s.get());
        tracked_socket tracked{this, s.get()};
        set_timeouts(s.get(), m_options.sync_timeout);
        // From the link's own address, so that the peer knows where it comes from.
        const sockaddr_in local = address_of(m_options.bind_address, 0);
        if (m_options.bind_address != 0 &&
            bind(s.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR)
            raise_socket_error();
        const sockaddr_in peer = address_of(address, m_options.sync_port);
        if (connect(s.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == SOCKET_ERROR)
            raise_socket_error();

        std::byte answer[4];
        receive_exactly(s.get(), answer, sizeof answer);
        const HRESULT result = static_cast<HRESULT>(get_u32(answer));
        if (FAILED(result))
            throw com::error(result, nullptr);

        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file, &size))
            throw win32::error(GetLastError());
        std::vector<std::byte> header;
        put_u64(header, static_cast<std::uint64_t>(size.QuadPart));
        send_all(s.get(), header.data(), header.size());

        std::vector<std::byte> chunk(chunk_size);
        for (std::uint64_t left = static_cast<std::uint64_t>(size.QuadPart); left > 0;) {
            const DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(left, chunk_size));
            DWORD read = 0;
            if (!ReadFile(file, chunk.data(), wanted, &read, nullptr) || read != wanted)
                throw not_expected{};
            send_all(s.get(), chunk.data(), read);
            left -= read;
        }
        shutdown(s.get(), SD_SEND);
    } catch (const error& e) {
        report_failure(sync_direction::outgoing, address, e);
    } catch (...) {
        report_failure(sync_direction::outgoing, address, not_expected{});
    }
    CloseHandle(file);
}

// ---- incoming

void redundancy_link::start_sync_listener() {
    std::lock_guard guard(m_lock);
    if (m_listen_socket != INVALID_SOCKET)
        throw sync_listener_running{};
    if (m_stopped)
        return;
    socket_guard s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (s.get() == INVALID_SOCKET)
        raise_socket_error();
    // A restarted server must get its port back while connections of the last run linger.
    const BOOL reuse = TRUE;
    setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    const sockaddr_in local = address_of(m_options.bind_address, m_options.sync_port);
    if (bind(s.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR ||
        listen(s.get(), backlog) == SOCKET_ERROR ||
        WSAEventSelect(s.get(), m_accept_event, FD_ACCEPT) == SOCKET_ERROR)
        raise_socket_error();
    ResetEvent(m_listener_stop);
    m_listen_socket = s.release();
    m_listener_thread = std::thread([this] { listener_thread(); });
}

void redundancy_link::stop_sync_listener() {
    {
        std::lock_guard guard(m_lock);
        if (m_listen_socket == INVALID_SOCKET)
            return;
    }
    SetEvent(m_listener_stop);
    if (m_listener_thread.joinable())
        m_listener_thread.join();
    std::lock_guard guard(m_lock);
    // The port must be free when this returns, so that a new listener can take it at once. The socket
    // layer may keep the descriptor of a socket with an event selection open for a moment after the
    // close; shutting the socket down first ends its listening now.
    shutdown(m_listen_socket, SD_BOTH);
    closesocket(m_listen_socket);
    m_listen_socket = INVALID_SOCKET;
}

void redundancy_link::listener_thread() {
    HANDLE handles[] = {m_listener_stop, m_accept_event};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (woke != WAIT_OBJECT_0 + 1)
            return;
        accept_connections();
    }
}

void redundancy_link::accept_connections() {
    WSANETWORKEVENTS events{};
    WSAEnumNetworkEvents(m_listen_socket, m_accept_event, &events);
    for (;;) {
        sockaddr_in from{};
        int from_size = sizeof from;
        const SOCKET accepted = accept(m_listen_socket, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (accepted == INVALID_SOCKET)
            return; // would block, or an error of this one connection
        const std::uint32_t address = ntohl(from.sin_addr.s_addr);
        bool allowed;
        {
            std::lock_guard guard(m_lock);
            allowed = m_file.is_open() && m_file.enabled() && m_file.find_peer(address) >= 0;
        }
        // A blocking socket of its own, without the listener's event selection.
        ULONG blocking = 0;
        if (!allowed || WSAEventSelect(accepted, nullptr, 0) == SOCKET_ERROR ||
            ioctlsocket(accepted, FIONBIO, &blocking) == SOCKET_ERROR) {
            closesocket(accepted);
            continue;
        }
        // One synchronisation at a time: a second one is refused here, before it costs a thread or a file.
        bool busy;
        {
            std::lock_guard guard(m_lock);
            busy = m_receiving;
            m_receiving = true;
        }
        if (busy) {
            socket_guard refused(accepted);
            set_timeouts(refused.get(), m_options.sync_timeout);
            try {
                send_u32(refused.get(), static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_BUSY)));
                shutdown(refused.get(), SD_SEND);
            } catch (const error&) {
                // The peer went already.
            }
            continue;
        }
        try {
            run_transfer([this, accepted, address] {
                sync_receiver(accepted, address);
                std::lock_guard guard(m_lock);
                m_receiving = false;
            });
        } catch (...) {
            closesocket(accepted); // no thread for it
            std::lock_guard guard(m_lock);
            m_receiving = false;
        }
    }
}

void redundancy_link::sync_receiver(UINT_PTR socket_value, std::uint32_t address) {
    // Only one restore at a time in the process.
    static std::mutex one_restore;
    socket_guard s(socket_value);
    try {
        track_socket(s.get());
        tracked_socket tracked{this, s.get()};
        set_timeouts(s.get(), m_options.sync_timeout);
        bool active;
        {
            std::lock_guard guard(m_lock);
            active = m_file.local_state() == state_bits_active;
        }
        if (active) {
            send_u32(s.get(), static_cast<std::uint32_t>(E_UNEXPECTED));
            shutdown(s.get(), SD_SEND);
            return;
        }
        send_u32(s.get(), static_cast<std::uint32_t>(S_OK));
        std::byte size_bytes[8];
        receive_exactly(s.get(), size_bytes, sizeof size_bytes);
        const std::uint64_t size = get_u64(size_bytes);
        if (size > m_options.max_sync_size)
            throw sync_too_large(size, m_options.max_sync_size);
        const std::uint64_t room = free_temporary_space();
        if (size > room)
            throw sync_no_space(size, room);

        const std::u16string name = make_temp_file(u"inc");
        const HANDLE file =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            DeleteFileW(name.c_str());
            throw win32::error(code);
        }
        stream_ptr stream(handle_stream::over(file));
        // Nameless from here on: a server killed during the transfer leaves no copy of the data behind.
        if (!DeleteFileW(name.c_str()))
            throw win32::error(GetLastError());

        std::vector<std::byte> piece(chunk_size);
        for (std::uint64_t left = size; left > 0;) {
            const int got = recv(s.get(), reinterpret_cast<char*>(piece.data()),
                                 static_cast<int>(std::min<std::uint64_t>(left, chunk_size)), 0);
            if (got == SOCKET_ERROR)
                raise_socket_error();
            if (got == 0)
                throw transfer_cut{};
            DWORD written = 0;
            if (!WriteFile(file, piece.data(), static_cast<DWORD>(got), &written, nullptr))
                throw win32::error(GetLastError());
            left -= static_cast<std::uint64_t>(got);
        }
        // The sender is done; it need not wait for the restore.
        tracked.release();
        s.close();

        // A stale stream is dropped here already: waiting for a reset marker that never comes would
        // hold the restore slot for nothing. The host checks again once it holds the activation mutex.
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
            throw win32::error(GetLastError());
        std::byte sequence_bytes[8];
        DWORD read = 0;
        if (ReadFile(file, sequence_bytes, sizeof sequence_bytes, &read, nullptr) &&
            read == sizeof sequence_bytes && is_stale_synchronisation(get_u64(sequence_bytes)))
            return;
        if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
            throw win32::error(GetLastError());

        std::lock_guard restoring(one_restore);
        module_host* host;
        {
            std::lock_guard guard(m_lock);
            host = m_host;
        }
        if (!host)
            throw not_expected{};
        host->restore_synchronisation(stream.get());
    } catch (const error& e) {
        report_failure(sync_direction::incoming, address, e);
    } catch (...) {
        report_failure(sync_direction::incoming, address, not_expected{});
    }
}

} // namespace ryn
