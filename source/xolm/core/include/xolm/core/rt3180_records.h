// The wire forms of the RT3180 units' parameter groups that command 8 reads and writes, over the records of
// rt3180_layout.h.
//
//     tarnwick::query_parameter_groups(address, 0, tarnwick::unit_groups, rt3180::group_decoder(cache));
//     tarnwick::parameters::RT3180::encode(request, cache.modulator, 0);
#pragma once

#include <xolm/core/rt3180_layout.h>
#include <xolm/core/unit_exchanges.h>
#include <xolm/unit/buffer_pool.h>

#include <cstdint>
#include <span>

namespace tarnwick::parameters {

namespace RT3180 {

// Stores one group's data (wire form, without the leading record bytes) into the cache and sets the
// presence bit of every field the group carries. An unknown id is ignored; a length other than the group's
// throws generic_error "bad response length" before anything of it is stored.
void decode(parameter_cache& cache, std::uint8_t group, std::span<const std::uint8_t> data);

// decode of a reply's parameter-group record: its second byte is the group id, its data starts at the
// fourth. A record shorter than three bytes is a bad length.
void decode_record(parameter_cache& cache, std::span<const std::uint8_t> record);

// A decoder for query_parameter_groups that fills cache.
group_decoder make_group_decoder(parameter_cache& cache);

// Decodes an alarm element of the unit's report (66, 67, 68: groups 4, 33, 49), which comes without its
// presence flags: one 0xFF flag byte goes in front of groups 4 and 33, two in front of group 49. Other
// elements are ignored.
void decode_report_element(parameter_cache& cache, std::uint8_t element, std::span<const std::uint8_t> bytes);

// Builds a 'C' request into request with one command-8 write block (selector, group id, group data) per
// writable group of the record that has a present field, and closes it. A record that breaks a rule
// throws generic_error with the rule's text before anything is written; buffer_overflow when the request
// has no room.
void encode(mcm::datagram& request, const unit& record, std::uint8_t selector);
void encode(mcm::datagram& request, const modulator& record, std::uint8_t selector);
void encode(mcm::datagram& request, const demodulator& record, std::uint8_t selector);

inline constexpr const char16_t* bad_response_length_text = u"bad response length";
inline constexpr const char16_t* address_rule_text =
    u"The parameters 'Unit IP Address', 'Unit Subnet Mask' & 'Unit Default Gateway' must be valid";
inline constexpr const char16_t* trap_rule_text =
    u"The parameters 'Snmp Trap Community' & 'Snmp Trap Version' must be valid";
inline constexpr const char16_t* statistics_rule_text =
    u"The parameters 'Unread Statistics Flag', 'Log Item, Minimum EbNo', 'Log Item, Average EbNo' & 'Log "
    u"Item, Date/Time Stamp' must be valid";

} // namespace RT3180

} // namespace tarnwick::parameters
