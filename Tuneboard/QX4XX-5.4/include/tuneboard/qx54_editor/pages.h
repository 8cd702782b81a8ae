// The 5.4 build's pages of the property sheet, over the page framework: Tarnwick, Network, Mngd Switch,
// VLAN (the 7.1 page on this build's table) and IGMP; the Routing, Admin, Access, SNMP, SMTP, Compression,
// DES and Maintenance tabs the 7.1 pages in this build's form; every other tab a blank page for now.
#pragma once

#include <tuneboard/qx54_editor/run.h>
#include <tuneboard/ui/page.h>

#include <memory>

namespace tuneboard::qx54_editor {

std::unique_ptr<ui::page> make_page(tab t, ui::page_site& site);

// The pages' site over the sheet's configuration: this build has no warnings pass and no tree to change.
class sheet_site final : public ui::page_site {
public:
    explicit sheet_site(configuration& config) : m_config(&config) {}
    configuration& parameter_image() override { return *m_config; }
    void refresh_warnings() override {}
    void working_mode_changed(int) override {}
    void tidal_type_changed(int) override {}
    void qos_mode_changed(int, int) override {}

private:
    configuration* m_config;
};

} // namespace tuneboard::qx54_editor
