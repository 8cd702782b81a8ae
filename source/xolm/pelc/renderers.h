// The renderers of the equipment server's 26 event kinds: each decodes the payload with a bounded reader and
// writes one line of coloured text, and (all but two) an XML fragment. They read only constant tables and
// may run on any thread.
//
//     COLORREF colour;
//     HRESULT hr = pelc::events[1].colored_text(&kind, size, payload, buffer, 260, &colour);
//
// A short payload, a count too large or a buffer too small answers an error HRESULT; the colour is then
// left alone. Nothing is read past the payload and nothing is written past the buffer's length.
#pragma once

#include <panekit/plugin.h>
#include <xolm/xolm.h>

#include <win/guid.h>
#include <win/types.h>

#include <cstddef>

namespace pelc {

// The event kinds, in the order of the plug-in's event table.
using ::KIND_AlarmStateChanged;
using ::KIND_ConfigurationChanged;
using ::KIND_DevicePropertiesSaved;
using ::KIND_DeviceUnavailable;
using ::KIND_ForceRegistration;
using ::KIND_GlobalReinit;
using ::KIND_ManagerSettingsSaved;
using ::KIND_ModemDeclared;
using ::KIND_ModemFlagToggled;
using ::KIND_NetworkIdAdded;
using ::KIND_NetworkIdRemoved;
using ::KIND_NetworkRegistration;
using ::KIND_NodeInserted;
using ::KIND_NodeRemoved;
using ::KIND_ParamFileWritten;
using ::KIND_PortFailure;
using ::KIND_RemovalRequested;
using ::KIND_SavedToFlash;
using ::KIND_ScanNetwork;
using ::KIND_StatusChanged;
using ::KIND_SubnetReset;
using ::KIND_UnitInserted;
using ::KIND_UnitPropertiesSaved;
using ::KIND_UnitRemoved;
using ::KIND_UnitReset;
using ::KIND_UnitSettingsSaved;

inline constexpr std::size_t event_count = 26;

// The event table's rows: kind, XML renderer (null for the port failure and the unavailable device), no
// text renderer, the coloured-text renderer, no label.
extern const panekit::event_row events[event_count];

// The colours of the texts (0x00BBGGRR).
inline constexpr COLORREF light_cyan = 0xFFFF80;
inline constexpr COLORREF light_yellow = 0x80FFFF;
inline constexpr COLORREF orange = 0x0080FF;
inline constexpr COLORREF green = 0x00FF00;
inline constexpr COLORREF red = 0x0000FF;
inline constexpr COLORREF grey = 0xC0C0C0;

} // namespace pelc
