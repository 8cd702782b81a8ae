// Simulated modem units in one process, each on its own IPv4 address: a command port that answers 'C'
// requests with 'D' replies, a multicast socket that answers the '@' and 'L' records addressed to the unit
// with 'A' replies, and unsolicited datagrams sent to the server on command. Every datagram received is
// logged with its time, sender and bytes. Commands come as text lines (see help_text).
#pragma once

#include "codec.h"
#include "flowcast.h"
#include "modem_model.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace unitsim {

// The commands, as `help` prints them.
extern const char* const command_help;

struct settings {
    std::uint16_t base_port = 49152;
    std::uint32_t server = 0x7F000001; // host order
    std::uint32_t group = 0xEF040506;  // 239.4.5.6
};

class simulator {
public:
    simulator(const settings& config, std::ostream& out);
    ~simulator();
    simulator(const simulator&) = delete;
    simulator& operator=(const simulator&) = delete;

    // Adds a unit; prints "error <reason>" and returns false when its sockets cannot be had.
    bool start_unit(std::uint32_t address, std::uint8_t network);
    // Makes a started unit an RT3180 or MOKA unit (or plain again).
    void set_model(std::uint32_t address, unit_model model);

    // Runs one command line; prints "ok <verb>" or "error <reason>". False once `quit` was given.
    bool execute(std::string_view line);

    // Serves the units and runs the script's lines, then the lines of input_fd (-1: none), until `quit`,
    // or until the input has ended with the script done and no late reply pending. Returns the exit status.
    int run(int input_fd, std::vector<std::string> script);

private:
    enum class reply_mode { normal, silent, late, reserved, letter, truncated, oversize };

    struct unit {
        std::uint32_t address = 0;
        std::uint8_t network = 1;
        int command_fd = -1;
        int multicast_fd = -1;
        std::map<std::uint8_t, bytes> items;
        // Reply items of the parameter reads (command 8) by their payload: group, parameter.
        std::map<std::pair<std::uint8_t, std::uint8_t>, bytes> parameters;
        reply_mode mode = reply_mode::normal;
        std::chrono::milliseconds delay{0};
        std::size_t oversize = 2041;
        unsigned skip = 0;
        // The command-port requests answered, and their blocks by command id (`count`).
        std::uint64_t answered = 0;
        std::map<std::uint8_t, std::uint64_t> answered_blocks;
        // An RT3180 or MOKA unit's state; none for a plain unit.
        std::optional<modem_model> model;
    };

    struct pending_send {
        std::chrono::steady_clock::time_point due;
        int fd;
        std::uint32_t to_address;
        std::uint16_t to_port;
        bytes data;
        std::uint32_t from;
    };

    bool add_unit(std::uint32_t address, std::uint8_t network, std::string& why);
    // The units a command names: one address, or `*` for all.
    std::vector<unit*> select(std::string_view which, std::string& why);
    void receive(unit& u, bool multicast);
    void answer_command(unit& u, std::span<const std::uint8_t> request, std::uint32_t from,
                        std::uint16_t port);
    void answer_records(unit& u, std::span<const std::uint8_t> request, std::uint32_t from,
                        std::uint16_t port);
    // Applies the unit's skip count and reply mode, then sends or queues the reply; false when it went
    // unanswered (skipped or silent).
    bool reply(unit& u, bytes data, std::uint32_t to, std::uint16_t port);
    void send_now(int fd, std::uint32_t from, std::uint32_t to, std::uint16_t port, const bytes& data);
    void flush_due();
    // The commands of RT3180 and MOKA units (simulator_models.cpp): false when verb is none of them.
    bool model_command(std::string_view verb, const std::vector<std::string_view>& w, std::string& why);
    // The model's answer to one block, when the unit has a model that knows the command.
    std::optional<bytes> model_answer(unit& u, const block& b);
    // Sends the periodic reports that are due; the time of the next one, if any.
    std::optional<std::chrono::steady_clock::time_point> send_periodic_reports();
    void log(std::string_view line);

    settings m_config;
    std::ostream& m_out;
    std::vector<std::unique_ptr<unit>> m_units;
    std::deque<pending_send> m_pending;
    flowcast::host m_files;
    std::chrono::steady_clock::time_point m_resume_script{};
    bool m_quit = false;
};

// Dotted IPv4 text to a host-order address; false when malformed.
bool parse_address(std::string_view text, std::uint32_t& address);
std::string address_text(std::uint32_t address);

} // namespace unitsim
