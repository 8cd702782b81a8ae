// The ids of UiTestTree (ui_test_tree/), the stand-in module whose objects the UI tests show, and of
// UiTestPlugin (ui_test_plugin/), which names them. Test tree only, never installed.
//
// The service object, "uitest:ui-test", is a container of the items "alpha", "beta" and "gamma" and the
// folder "folder", which holds "delta" and "epsilon". Every object names itself "uitest:<name>" (a moniker
// that binds back to it in the server) and answers IPersist with its class. Items have an alarm count
// (IAlarmStatus) and a security descriptor (ISecureObject2). Clients steer them through interfaces the
// proxy libraries carry: an item's own IAlarmStatusEvents::AlarmCountChanged sets its count and tells its
// sinks (a negative count is refused: E_INVALIDARG with the text "An alarm count is never negative.");
// the folder's IContainer::Insert adds an object (CanInsert answers S_OK once the string "Hold" of the
// service's IStringTableProperty is gone), its own IContainerEvents::Removed takes one out; both are told
// to the folder's sinks. The service's backup is a length and 8,192 bytes; for an operator's backup or
// restore (not a synchronisation or safety copy) the second half is written or read once "Hold" is gone. The
// string "Sinks:<name>" of that table is the number of sinks connected to the item's alarm-count
// notifications, "Held" the number of calls waiting for "Hold" to go.
#pragma once

#include <win/guid.h>

namespace panekit_test {

inline constexpr CLSID CLSID_UiTestTree = {
    0x3F1D6B20, 0x7C4E, 0x4E0A, {0x9B, 0x51, 0x2D, 0x8E, 0x6A, 0x10, 0x00, 0x01}};
// The service's class as the registry writes it, under the server's Services key.
inline constexpr char16_t CLSID_UiTestTree_text[] = u"{3F1D6B20-7C4E-4E0A-9B51-2D8E6A100001}";
inline constexpr CLSID CLSID_UiTestMoniker = {
    0x3F1D6B20, 0x7C4E, 0x4E0A, {0x9B, 0x51, 0x2D, 0x8E, 0x6A, 0x10, 0x00, 0x02}};
inline constexpr CLSID CLSID_UiTestItem = {
    0x3F1D6B20, 0x7C4E, 0x4E0A, {0x9B, 0x51, 0x2D, 0x8E, 0x6A, 0x10, 0x00, 0x03}};
inline constexpr CLSID CLSID_UiTestFolder = {
    0x3F1D6B20, 0x7C4E, 0x4E0A, {0x9B, 0x51, 0x2D, 0x8E, 0x6A, 0x10, 0x00, 0x04}};
// The category that the registration files the item and folder classes under: what the tree's "Insert
// Object..." asks the server's categories manager for.
inline constexpr GUID CATID_UiTestObjects = {
    0x3F1D6B20, 0x7C4E, 0x4E0A, {0x9B, 0x51, 0x2D, 0x8E, 0x6A, 0x10, 0x00, 0x06}};
// The kind of UiTestPlugin's text-only events: the payload is the text.
inline constexpr GUID KIND_UiTestText = {
    0x3F1D6B20, 0x7C4E, 0x4E0A, {0x9B, 0x51, 0x2D, 0x8E, 0x6A, 0x10, 0x00, 0x05}};

} // namespace panekit_test
