// The table rows of the firmware 7.1 build: readers and writers of the route, QoS, VLAN, remote and
// type-of-service rows.
#pragma once

#include <tuneboard/image.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tuneboard::qx71::rows {

void read_route(image& img, std::int32_t slot, std::string_view value);
void read_route_hdlc(image& img, std::int32_t slot, std::string_view value);
void read_route_compression(image& img, std::int32_t slot, std::string_view value);
void read_qos_rule(image& img, std::size_t offset, std::string_view value);
void read_qos_switch(image& img, std::int32_t slot, std::string_view value);
void read_qos_vlan(image& img, std::int32_t slot, std::string_view value);
void read_vlan(image& img, std::int32_t slot, std::string_view value);
void read_remote(image& img, std::int32_t slot, std::string_view value);
void read_policies(image& img, std::int32_t slot, std::string_view value);
void read_entry_rates(image& img, std::int32_t slot, std::string_view value);
void read_tos(image& img, std::string_view value);

// A line's head ("KEY#n" and its padding) for the key and element.
using head_fn = std::string (*)(std::uint8_t key, std::int32_t element);

void write_routes(const image& img, head_fn head, std::vector<std::string>& lines); // Rt, then HDLC
void write_route_compression(const image& img, head_fn head, std::vector<std::string>& lines); // BW
void write_qos_rules(const image& img, head_fn head, std::vector<std::string>& lines);
void write_qos_default(const image& img, head_fn head, std::vector<std::string>& lines);
void write_qos_switches(const image& img, head_fn head, std::vector<std::string>& lines);
void write_qos_vlans(const image& img, head_fn head, std::vector<std::string>& lines);
void write_vlans(const image& img, head_fn head, std::vector<std::string>& lines);
void write_remotes(const image& img, head_fn head, std::vector<std::string>& lines);
void write_policies(const image& img, head_fn head, std::vector<std::string>& lines);
void write_entry_rates(const image& img, head_fn head, std::vector<std::string>& lines);
void write_tos(const image& img, head_fn head, std::vector<std::string>& lines);

} // namespace tuneboard::qx71::rows
