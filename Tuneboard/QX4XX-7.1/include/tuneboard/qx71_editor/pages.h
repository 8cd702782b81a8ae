// The 7.1 editor's pages (each over the page framework) and the warnings pass.
#pragma once

#include <tuneboard/config_text.h>
#include <tuneboard/remote_table.h>
#include <tuneboard/ui/dialog_page.h>

#include <array>
#include <memory>
#include <span>
#include <string>

namespace tuneboard::qx71_editor {

// Working Mode: dialog 304 (Tarnwick, model 52/53), 305 (Tarnwick, others), 306 (no Tarnwick, 52/53),
// 307 (no Tarnwick, others).
std::unique_ptr<ui::dialog_page> make_working_mode_page(ui::page_site& site, int dialog);
std::unique_ptr<ui::dialog_page> make_tarnwick_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_network_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_managed_switch_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_vlan_page(ui::page_site& site);
// The VLAN page of another build: its table's offset, and whether "Enable VLAN" is on this page.
struct vlan_layout {
    std::size_t table_at = 12540;
    bool enable_box = true;
};
std::unique_ptr<ui::dialog_page> make_vlan_page(ui::page_site& site, const vlan_layout& layout);
std::unique_ptr<ui::dialog_page> make_igmp_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_igmp_server_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_igmp_client_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_route_list_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_qos_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_qos_rule_page(ui::page_site& site);
// DiffServ Rules in its data-rate or percentage form.
std::unique_ptr<ui::dialog_page> make_diffserv_page(ui::page_site& site, bool percentage);
std::unique_ptr<ui::dialog_page> make_qos_vlan_rule_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_tos_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_admin_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_access_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_des_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_snmp_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_smtp_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_maintenance_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_compression_page(ui::page_site& site);

// The pages as the firmware 5.4 build has them: its key descriptors and offsets, the HDLC addressing mode
// (offset 154, 1 to 5) in place of the working mode, no warning icons, and the checks of the warnings pass
// refused at apply instead, at the failing field.
struct older_build {
    const build* definition = nullptr;
    std::size_t routes_at = 0;
    std::size_t transmit_keys_at = 0;
    std::size_t receive_keys_at = 0;
};
std::unique_ptr<ui::dialog_page> make_route_list_page(ui::page_site& site, const older_build& layout);
std::unique_ptr<ui::dialog_page> make_admin_page(ui::page_site& site, const older_build& layout);
std::unique_ptr<ui::dialog_page> make_access_page(ui::page_site& site, const older_build& layout);
std::unique_ptr<ui::dialog_page> make_des_page(ui::page_site& site, const older_build& layout);
std::unique_ptr<ui::dialog_page> make_snmp_page(ui::page_site& site, const older_build& layout);
std::unique_ptr<ui::dialog_page> make_smtp_page(ui::page_site& site, const older_build& layout);
std::unique_ptr<ui::dialog_page> make_maintenance_page(ui::page_site& site, const older_build& layout);
std::unique_ptr<ui::dialog_page> make_tidal_hub_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_tidal_remote_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_tidal_expansion_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_remote_removal_page(ui::page_site& site);
// The hub page's fields (1302, 1479, 1472, 1283, the slot, time and address fields) and the remote removal
// fields (1184, 1185, 1197, 1188) over a TIDAL block at block_at (4328 here), for a build's own TIDAL page.
void load_tidal_hub_fields(ui::dialog_base& page, const image& img, std::size_t block_at);
void load_remote_removal(ui::dialog_base& page, const image& img, std::size_t block_at);
// The removal rules and their messages, the controls read whatever their enabled state.
void read_remote_removal(ui::dialog_base& page, image& img, std::size_t block_at);
// The remote list pages of the allocation methods Fixed, Dynamic Slot and Dynamic Cycle; Entry Channel; GIR.
std::unique_ptr<ui::dialog_page> make_tidal_remote_list_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_entry_channel_remote_list_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_gir_remote_list_page(ui::page_site& site);
// The older build's one remote list, its kind fixed by its opener: the table at table_at of the site's
// working image, the GIR figures given; 30 rows (100 for Entry Channel), every new entry of switch type 64,
// fixed column widths.
enum class remote_list_kind { tidal, entry_channel, gir };
struct single_remote_list {
    remote_list_kind kind = remote_list_kind::tidal;
    std::size_t table_at = 0;
    tidal::bandwidth figures;
};
std::unique_ptr<ui::dialog_page> make_single_remote_list_page(ui::page_site& site,
                                                              const single_remote_list& form);
std::unique_ptr<ui::dialog_page> make_home_state_page(ui::page_site& site);
// The page of transmit or receive record `unit` (0 to 3) of the home-state block.
std::unique_ptr<ui::dialog_page> make_modulator_page(ui::page_site& site, std::size_t unit);
std::unique_ptr<ui::dialog_page> make_demodulator_page(ui::page_site& site, std::size_t unit);
// The home-state coding lists: the combo texts and the code of each item, in item order.
struct code_list {
    std::span<const char* const> names;
    std::span<const std::uint16_t> codes;
};
struct coding_lists {
    code_list modulation, fec, code_rate;
};
// The full lists, and the short ones of the receive side of models other than 52 and 53.
const coding_lists& full_coding_lists();
const coding_lists& short_coding_lists();
std::unique_ptr<ui::dialog_page> make_dpc_page(ui::page_site& site, bool expansion);
std::unique_ptr<ui::dialog_page> make_dpc_calibration_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_switching_page(ui::page_site& site);
std::unique_ptr<ui::dialog_page> make_application_page(ui::page_site& site);
// The hub's (TIDAL slot capacity) or the remote's (SCPC step up and down) load switching page.
std::unique_ptr<ui::dialog_page> make_load_page(ui::page_site& site, bool remote);
std::unique_ptr<ui::dialog_page> make_hitless_page(ui::page_site& site);
// The hitless controls (1519, 1520, the lock boxes 1535 to 1538 and edits 1539 to 1542, "Defaults" 1543)
// over the 24-byte hitless record at `at`, for the page and for another build's dialog.
void fill_hitless(ui::dialog_base& d, const image& img, std::size_t at);
bool hitless_command(ui::dialog_base& d, int id, WORD code);
void read_hitless(ui::dialog_base& d, image& img, std::size_t at);

// The MAC address text of the pages: exactly 17 characters scanning as six "%02X" fields joined by "-".
std::array<std::uint8_t, 6> read_mac_text(const std::string& text);

// The warnings pass over the working image: every text it owns, empty for none.
struct warning_texts {
    std::array<std::string, 2> tarnwick; // multicast management address, carrier inhibit time
    std::string network;                 // DHCP relay address
    std::array<std::string, 6> admin;    // admin, read-only, read-write user name; their passwords
    std::array<std::string, 4> access;   // ACCESS_CLIENT 0 to 3
    std::string maintenance;             // Imagebeam address
    std::string smtp;
    std::array<std::string, 2> snmp;         // SNMP_TRAP_DEST, SNMP_TRAP_DEST_2
    std::string qos;                         // minimum bandwidths against the first modulator's transmit rate
    std::array<std::string, 4> tidal_hub;    // slot, minimum slot, burst-map address, DPC outbound address
    std::string tidal_remote;                // burst-map address
    std::array<std::string, 4> modulators;   // the L-band frequency of each transmit record
    std::array<std::string, 4> demodulators; // and of each receive record
    std::string hub_load;                    // the switch delay
    std::array<std::string, 2> remote_load;  // step-up and step-down delays
};
// `previous` gives the minimum slot warning an allocation method outside 0 to 4 keeps.
warning_texts compute_warnings(const image& img, const std::string& previous_min_slot = {});

// The QoS page's warning: the minimum bandwidths of the mode's rules against the first modulator's home
// transmit rate (empty while QoS is not enabled).
std::string qos_warning(const image& img);

// An address that is 0.0.0.0 or whose first octet is 10 to 126 or 128 to 223.
bool acceptable_address(const ipv4& address);

} // namespace tuneboard::qx71_editor
