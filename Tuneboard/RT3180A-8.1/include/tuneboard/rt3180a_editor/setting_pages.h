// The RT3180A editor's setting pages: working mode, the unit page ("Tarnwick"), time, event log,
// identification, the three TIDAL pages, the two automatic switching pages, the three power-control
// pages, the three home state pages, WAN and Differentiated Services, LAN and OSPF. Pages with warning
// icons take their texts from the check.
//
//     if (auto made = make_setting_page(page::ntp, window, window.check())) add(std::move(made));
#pragma once

#include <tuneboard/rt3180a_editor/page_tree.h>
#include <tuneboard/ui/page.h>

#include <memory>

namespace tuneboard::rt3180a_editor {

// The page object of p, or null when p is not one of these pages.
std::unique_ptr<ui::page> make_setting_page(page p, ui::page_site& site, const configuration_check& check);
// The TIDAL pages (hub, remote, remote removal), or null for another page.
std::unique_ptr<ui::page> make_tidal_page(page p, ui::page_site& site, const configuration_check& check);
// The automatic switching and power-control pages, or null for another page.
std::unique_ptr<ui::page> make_switching_page(page p, ui::page_site& site, const configuration_check& check);
// Home State and the modulator's and demodulator's home state, or null for another page.
std::unique_ptr<ui::page> make_home_state_page(page p, ui::page_site& site, const configuration_check& check);
// Wide Area Network and Differentiated Services, or null for another page.
std::unique_ptr<ui::page> make_qos_page(page p, ui::page_site& site, const configuration_check& check);
// Local Area Network and OSPF, or null for another page.
std::unique_ptr<ui::page> make_network_page(page p, ui::page_site& site, const configuration_check& check);

} // namespace tuneboard::rt3180a_editor
