// A unit's stored configurations in its sheet: the page "Configurations" over the unit's IUnitConfigs (the
// list read again on every activation; new, delete, properties with rename, edit, backup from the unit,
// restore to it with the write options, whole configurations exported and imported through the server's
// IPersistStream), and the sheet of one configuration whose page exports and imports its files as raw
// bytes. The list's column widths are kept per user.
#pragma once

#include <win/prsht.h>
#include <win/time.h>
#include <win/unknwn.h>

#include <string>

namespace pelc {

// The page over the unit's IUnitConfigs, owned by the sheet it is given to; the request's error is
// raised when the unit has none, and null comes back when the page cannot be made.
HPROPSHEETPAGE create_configs_page(IUnknown* unit);

// A UTC time in local time (TZ honoured) as "3/7/2006 2:05PM": no leading zeros, two-digit minutes, a
// 12-hour clock.
std::u16string configuration_date(const SYSTEMTIME& utc);

} // namespace pelc
