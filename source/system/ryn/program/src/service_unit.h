// The server's systemd unit: the embedded template, filled in and written by the shared unit writer.
#pragma once

#include <krx/platform/service_unit.h>

#include <string>
#include <string_view>

namespace ryn::program {

inline constexpr char unit_file_name[] = "krx-ryn.service";

using krx::platform::current_unit_settings;
using krx::platform::unit_folder;
using krx::platform::unit_settings;

// The server's template with @RYN_PROGRAM@, @KRX_ROOT@, @USER@ and @GROUP@ replaced (see the shared writer).
bool fill_unit_template(std::string_view text, const unit_settings& settings, std::string& unit,
                        std::string& refused);

HRESULT install_unit(std::string& context);
HRESULT remove_unit(std::string& context);

} // namespace ryn::program
