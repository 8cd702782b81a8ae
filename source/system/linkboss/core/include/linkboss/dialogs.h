// The two dialogs of linkboss, modal on the UI thread through the `ui` layer.
#pragma once

#include <linkboss/model.h>
#include <linkboss/settings.h>

#include <win/types.h>

#include <string>

namespace linkboss {

// The connect dialog over the servers chosen before (ServerList of the user's store). After OK: the chosen
// text, moved to the front of the list, which is stored. The button that ended it (IDOK, IDCANCEL), -1 when
// it cannot be shown.
INT_PTR run_connect_dialog(HWND owner, std::u16string& chosen);

// The properties dialog over settings; after OK they hold what the operator set. A repeat timer that is
// not a number above 0 is refused beside its field, and the dialog stays open.
INT_PTR run_properties_dialog(HWND owner, alarm_settings& settings);

inline constexpr const char16_t* timer_refused = u"Enter a period of 1 ms or more.";

} // namespace linkboss
