// The properties behind a server's sheet: an edited copy of the server's data, its status and up time,
// shown on the pages "Status", "Redundancy" and "Traps" and written back in one WriteData.
#pragma once

#include <panekit/templates.h>

#include <system/ryn.h>

namespace ryn_ui {

// The label of a server's local state ("(invalid)" for a state it does not know).
const WCHAR* local_status_label(RYN_SERVER_STATUS status);

// The registry key and value of the community a new trap destination starts with ("tundra" without one).
inline constexpr const WCHAR* console_settings_key = u"Software\\Tarnwick\\KRX\\3.0\\Console";
inline constexpr const WCHAR* trap_community_value = u"DefaultTrapCommunity";

// Task-memory copies of trap destinations: the target's community freed first; a null community stays null.
void assign_destination(SNMP_DESTINATION& target, const SNMP_DESTINATION& source);
void free_destination(SNMP_DESTINATION& destination) noexcept;

class CRynProperties : public CComObjectRootEx<CComSingleThreadModel>,
                       public CBaseProperties<CRynProperties, IObjectService> {
public:
    BEGIN_COM_MAP(CRynProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void FinalRelease() {
        free_data();
        free_status();
    }

    // Status, data and up time, in that order, each checked.
    void load();
    void save();
    UINT page_count() { return 3; }
    HPROPSHEETPAGE create_page(UINT index);

    void free_data() noexcept;
    void free_status() noexcept;

    RYN_DATA data{};
    RYN_STATUS status{};
    UINT uptime = 0;
};

} // namespace ryn_ui
