// The text forms the upgrade rewrites: policy applications and equipment-server monikers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace krx::dbmigrate {

// The six numbers of a moniker "pel:rt3180-A.B.C.D,KIND,N", each decimal with optional sign and leading
// zeros; nothing for any other form (trailing text included, which writing back would lose).
std::optional<std::array<int, 6>> parse_moniker(std::u16string_view text);
// The moniker text of six numbers, in decimal.
std::u16string format_moniker(const std::array<int, 6>& numbers);

// A policy application in the current form: five comma-separated fields without leading spaces, joined
// by ", ", the second field "true"/"false" becoming "Enabled"/"Disabled". Nothing when the text does not
// hold exactly five fields.
std::optional<std::u16string> reformat_policy_application(std::u16string_view text);

} // namespace krx::dbmigrate
