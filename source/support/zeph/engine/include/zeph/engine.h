// The billing engine: turns the in-band switch events of a time window in a server's event log into billing
// lines, one per switch, grouped by subnet and sorted by satellite name. The caller fills the settings and
// the sink, then calls connect, run, next_session(1) and release; the console and the dialog tool both do.
//
//     zeph::billing_engine engine(console_out, console_err);
//     engine.settings.server = u"hub";
//     engine.sink = &file_sink;
//     engine.connect();
//     engine.run();
//     std::uint32_t next = engine.next_session(1);
//     engine.release();
#pragma once

#include <subnet/subnet.h>
#include <system/event_log.h>
#include <Onchannel/onchannel.h>

#include <krx/com/ptr.h>
#include <win/guid.h>
#include <win/time.h>
#include <win/servprov.h>
#include <win/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zeph {

// The in-band switch event kind.
inline constexpr GUID switch_event_kind = EVENT_OnchannelSwitch;

// One text stream of the program (its standard output or error): each call writes its text as it is.
class text_writer {
public:
    virtual void write(std::u16string_view text) = 0;

protected:
    ~text_writer() = default;
};

// Where the billing lines go.
class output_sink {
public:
    virtual output_sink& write(std::u16string_view text) = 0;

protected:
    ~output_sink() = default;
};

struct billing_settings {
    // Window length counted back from now, used only with days_given.
    std::uint16_t days = 1;
    // FILETIME ticks (UTC); end 0 means now.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // Host name or address of the server; none puts no host into the display name.
    std::optional<std::u16string> server = u"localhost";
    std::uint32_t session = 0;
    // The output file, for the callers.
    std::u16string path;
    bool days_given = false;
    bool localize = true;
    bool filter_home = false;
    bool echo = true;
    bool trace = false;
    bool group_break = false;
    bool transaction_id = false;
};

// One stored event of a group: what the lines need of it.
struct stored_event {
    SYSTEMTIME time{};
    ULONG instance = 0;
    std::vector<BYTE> data;
};

struct subnet_group {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    std::u16string antenna_name;
    std::u16string satellite_name = u"Unknown";
    krx::com::com_ptr<IManagedSubnet> subnet;
    std::vector<stored_event> events;
};

// "a.b.c.d/n": the octets from the most significant byte down, n from the lowest set bit of the mask.
std::u16string format_subnet(std::uint32_t address, std::uint32_t mask);

// The name written for a switch type: the five of the table, "SATELLITE" for 5, else the decimal value.
std::u16string switch_type_name(std::int32_t type);

class billing_engine {
public:
    // Trace lines go to out; error lines and the per-group summary go to err.
    billing_engine(text_writer& out, text_writer& err);
    virtual ~billing_engine();
    billing_engine(const billing_engine&) = delete;
    billing_engine& operator=(const billing_engine&) = delete;

    // Binds the server's object service, its subnet manager and event log, and opens the enumeration of
    // the window. Throws errors of the system's hierarchy.
    void connect();
    // Loads the events and, when that worked, writes the lines. Errors while writing reach the caller.
    void run();
    // The session number after a switch of that type.
    std::uint32_t next_session(std::int32_t type);
    // Drops the interfaces and the groups; safe after a failed connect.
    void release();

    // The steps of run, open for the tests: load_tallog_events reads the enumerator that connect opened,
    // 1 when it went well. use_enumerator stands for connect with an enumerator of the caller's (the
    // session counter seeded from the settings as connect does).
    int load_tallog_events();
    int store_tallog_event(const _EVENT& event);
    void write_billing_log();
    void use_enumerator(IEnumEvent* enumerator);

    const std::vector<subnet_group>& groups() const noexcept { return m_groups; }
    std::uint32_t session_counter() const noexcept { return m_session; }
    // The records the last load dropped with a notice (too short for what the lines read, or unreadable).
    std::size_t skipped_records() const noexcept { return m_skipped; }

    billing_settings settings;
    output_sink* sink = nullptr;

protected:
    // Fills the group's names from the server's services; the last HRESULT. Virtual for the tests.
    virtual HRESULT resolve_antenna_name(subnet_group& group);

    void trace(std::u16string_view text);
    void report(std::u16string_view text);

private:
    void set_event_filter(SYSTEMTIME& start, SYSTEMTIME& end) const;
    void create_subnet(std::uint32_t address, std::uint32_t mask, const _EVENT& event);

    text_writer& m_out;
    text_writer& m_err;
    krx::com::com_ptr<IServiceProvider> m_server;
    krx::com::com_ptr<IEventLogService> m_event_log;
    krx::com::com_ptr<ISubnetManager> m_subnet_manager;
    krx::com::com_ptr<IEnumEvent> m_enumerator;
    std::vector<subnet_group> m_groups;
    // While loading: the group of each address, by its place in m_groups.
    std::unordered_map<std::uint32_t, std::size_t> m_group_of;
    std::uint32_t m_session = 0;
    std::int32_t m_previous_type = 0;
    std::size_t m_skipped = 0;
};

} // namespace zeph
