// tarnwick::node::qos_rule: one QoS rule of a node, its protocol labels, and its one-line text form as the
// node store keeps it:
//
//     true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false, true
//
// Every field and separator is required, matched exactly, without skipping white space; a failure throws
// the error of what did not fit and leaves the position undefined.
#pragma once

#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <foundation/io/type_name.h>
#include <foundation/labels/general.h>
#include <foundation/labels/option.h>

#include <cstdint>

namespace tarnwick::node {

struct qos_rule {
    // The traffic class a rule matches; the value is the label's position in protocol_labels.
    enum protocol : std::int32_t {
        none,
        udp,
        tcp,
        icmp,
        rtp,
        rtp_voice,
        rtp_video,
        rtp_signal,
        ftp,
        http,
        telnet,
        smtp,
        snmp,
        sap,
        oracle,
        citrix,
        sql,
        all_ip,
        all_non_ip,
        all,
    };

    bool Enabled = false;
    std::uint32_t DestinationAddress = 0;
    std::uint8_t SourceMask = 0;
    std::uint16_t SourcePortMin = 0;
    std::uint16_t SourcePortMax = 0;
    std::uint32_t SourceAddress = 0;
    std::uint8_t DestinationMask = 0;
    std::uint16_t DestinationPortMin = 0;
    std::uint16_t DestinationPortMax = 0;
    protocol Protocol = none;
    std::uint8_t Priority = 0;
    std::int64_t MinBW = 0; // bit/s
    std::int64_t MaxBW = 0; // bit/s
    bool Filter = false;
    bool WRED = false;

    friend bool operator==(const qos_rule&, const qos_rule&) = default;
};

// The twenty protocol labels, value = position.
inline constexpr labels::table protocol_labels{labels::qos_protocol_options};

// Matches the rules with the wanted one's addresses, ports and protocol; the prefix lengths, Enabled,
// Priority, the rates and the two flags take no part.
struct qos_rule_key_match {
    qos_rule wanted;

    bool operator()(const qos_rule& other) const noexcept {
        return other.DestinationAddress == wanted.DestinationAddress &&
               other.SourceAddress == wanted.SourceAddress && other.SourcePortMin == wanted.SourcePortMin &&
               other.SourcePortMax == wanted.SourcePortMax &&
               other.DestinationPortMin == wanted.DestinationPortMin &&
               other.DestinationPortMax == wanted.DestinationPortMax && other.Protocol == wanted.Protocol;
    }
};

} // namespace tarnwick::node

template <>
struct labels::options_for<tarnwick::node::qos_rule::protocol> {
    static constexpr labels::table options = tarnwick::node::protocol_labels;
};

template <>
struct io::type_name<tarnwick::node::qos_rule::protocol> {
    static constexpr const char* value = "enum tarnwick::node::qos_rule::protocol";
};

namespace io::text {

// The protocol's label, or "(invalid)" for a value that no label has.
output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, tarnwick::node::qos_rule::protocol value);

// The label at a position of the table; data::invalid_option<protocol> for a position outside it.
output_stream<WCHAR>& write_protocol_at(output_stream<WCHAR>& out, std::int32_t position);

// The label that matches the most characters at the reading position (letters without case, any leading
// part of a label); on a tie the earlier label, except that a label matched whole wins over labels matched
// only as far. Consumes the matched characters; io::expected_type<protocol> when none matches.
template <>
struct reader<tarnwick::node::qos_rule::protocol> {
    static tarnwick::node::qos_rule::protocol read(input& in);
};

output_stream<WCHAR>& operator<<(output_stream<WCHAR>& out, const tarnwick::node::qos_rule& value);

template <>
struct reader<tarnwick::node::qos_rule> {
    static tarnwick::node::qos_rule read(input& in);
};

} // namespace io::text
