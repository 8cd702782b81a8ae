// The table rows of the firmware 7.1 build and the builds of its family: readers and writers of the route,
// QoS, VLAN, remote and type-of-service rows, over the layout of a build.
#pragma once

#include <tuneboard/image.h>
#include <tuneboard/qx71.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tuneboard::qx71::rows {

void read_route(const layout& l, image& img, std::int32_t slot, std::string_view value);
void read_route_hdlc(const layout& l, image& img, std::int32_t slot, std::string_view value);
void read_route_compression(const layout& l, image& img, std::int32_t slot, std::string_view value);
void read_qos_rule(image& img, std::size_t offset, std::string_view value);
void read_qos_switch(const layout& l, image& img, std::int32_t slot, std::string_view value);
void read_qos_vlan(const layout& l, image& img, std::int32_t slot, std::string_view value);
void read_vlan(const layout& l, image& img, std::int32_t slot, std::string_view value);
void read_remote(const layout& l, image& img, std::int32_t slot, std::string_view value);
void read_policies(const layout& l, image& img, std::int32_t slot, std::string_view value);
void read_entry_rates(const layout& l, image& img, std::int32_t slot, std::string_view value);
void read_tos(const layout& l, image& img, std::string_view value);

// A line's head ("KEY#n" and its padding) for the key and element.
using head_fn = std::string (*)(std::uint8_t key, std::int32_t element);

void write_routes(const layout& l, const image& img, head_fn head,
                  std::vector<std::string>& lines); // Rt, then HDLC
void write_route_compression(const layout& l, const image& img, head_fn head,
                             std::vector<std::string>& lines); // BW
void write_qos_rules(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines);
void write_qos_default(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines);
void write_qos_switches(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines);
void write_qos_vlans(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines);
void write_vlans(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines);
void write_remotes(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines);
void write_policies(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines);
void write_entry_rates(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines);
void write_tos(const layout& l, const image& img, head_fn head, std::vector<std::string>& lines);

} // namespace tuneboard::qx71::rows
