// The stored configurations of one unit: the bodies behind a unit's IUnitConfigs, and the list of open
// configurations that keeps one CUnitConfig per (unit, name).
//
// A stored configuration is the file
//     <install path>data\Tarnwick\<unit type label>-<a.b.c.d>, <name>.tarnwick-modem-config
// holding the configuration's persistent stream. Names that could reach outside that folder ('/', '\',
// ':', "..", control characters) or make the path too long are refused before any file is touched.
//
// Threading: the open list and the configurations' data are guarded by config_lock(); the registry and the
// folder listing are read without it.
#pragma once

#include <xolm/config/unit_config.h>

#include <memory>
#include <string>

namespace tarnwick::configuration {

inline constexpr const WCHAR* stored_folder = u"data\\Tarnwick\\";
inline constexpr const WCHAR* stored_extension = u".tarnwick-modem-config";

class unit_configs {
public:
    using unit_interface = CUnitConfig::unit_interface;

    explicit unit_configs(std::shared_ptr<const unit_interface> unit) : m_unit(std::move(unit)) {}

    // The IUnitConfigs methods, in slot order.
    HRESULT GetConfigurations(ULONG* count, UNITCONFIG_INFO** items);
    HRESULT OpenConfiguration(LPCWSTR name, IUnitConfig** config);
    HRESULT CreateConfiguration(LPCWSTR name, IUnitConfig** config);
    HRESULT RenameConfiguration(LPCWSTR from, LPCWSTR to);
    HRESULT DeleteConfiguration(LPCWSTR name);
    HRESULT EnumConfigurations(IUnknown** enumerator);

    // Throws generic_error when name cannot be a stored configuration's name: empty, or holding '/', '\',
    // ':', "..", or a control character.
    static void check_name(const std::u16string& name);

    // The stored file of (unit, name), after check_name; generic_error when the path would pass 259
    // characters. Reads the install path from the registry.
    static std::u16string file_path(const data::node_identity& unit, const std::u16string& name);

    // Writes config to its stored file (created or replaced).
    static void save(CUnitConfig& config);

    // config leaves the open list (when it is there). Under config_lock().
    static void forget(const CUnitConfig* config) noexcept;

    // Gives config a new name, as WriteFiles does: refused when another open configuration of the unit or
    // a stored file has that name. Under config_lock().
    static void rename_open(CUnitConfig& config, const std::u16string& name);

private:
    std::shared_ptr<const unit_interface> m_unit;
};

} // namespace tarnwick::configuration
