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

#include <win/guid.h>
#include <win/types.h>

#include <cstddef>

namespace pelc {

// The event kinds, in the order of the plug-in's event table.
inline constexpr GUID KIND_RemovalRequested = krx::guid("074642C4-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_NodeInserted = krx::guid("69D511F1-FA5E-4CBE-A7CE-B568A245ACB2");
inline constexpr GUID KIND_NodeRemoved = krx::guid("F835CF20-07DA-47C6-A6F2-A05F09A50727");
inline constexpr GUID KIND_UnitSettingsSaved = krx::guid("074642CD-0303-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_AlarmStateChanged = krx::guid("020AE2B4-EA5B-4888-9B2A-260E7C48FF38");
inline constexpr GUID KIND_ConfigurationChanged = krx::guid("36128035-BD8D-4511-8270-D9BB9E71B402");
inline constexpr GUID KIND_NetworkRegistration = krx::guid("AE106691-48BD-4C47-9D79-6B4DEFA68E96");
inline constexpr GUID KIND_ParamFileWritten = krx::guid("2B1F337E-A155-44B1-8E81-353A9D5AA586");
inline constexpr GUID KIND_StatusChanged = krx::guid("88268FE2-8741-43CB-B521-EC2FB6BA202E");
inline constexpr GUID KIND_PortFailure = krx::guid("D115012C-6627-4006-95A6-2E10C12B2945");
inline constexpr GUID KIND_UnitReset = krx::guid("074642C0-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_SubnetReset = krx::guid("074642C1-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_SavedToFlash = krx::guid("074642C2-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_ForceRegistration = krx::guid("074642C3-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_UnitRemoved = krx::guid("074642C5-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_ModemDeclared = krx::guid("074642C6-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_UnitInserted = krx::guid("074642C7-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_NetworkIdAdded = krx::guid("074642C8-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_NetworkIdRemoved = krx::guid("074642C9-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_GlobalReinit = krx::guid("074642CB-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_ScanNetwork = krx::guid("074642CA-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_ManagerSettingsSaved = krx::guid("074642CC-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_UnitPropertiesSaved = krx::guid("074642CD-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_DevicePropertiesSaved = krx::guid("074642CE-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_ModemFlagToggled = krx::guid("074642CF-C9AD-4304-8261-598D4C2A00F9");
inline constexpr GUID KIND_DeviceUnavailable = krx::guid("074642D0-C9AD-4304-8261-598D4C2A00F9");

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
