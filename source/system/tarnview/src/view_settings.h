// The view settings cache: per user, what each view saved of each object, as binary values under
// HKEY_CURRENT_USER\SOFTWARE\Tarnwick\KRX\3.0\ViewSettingsCache\<view class>. The value of an object is
// named by its moniker's display name; the value of its class (the class entry, for objects with no entry
// of their own yet) by the class's ProgID or braced id.
#pragma once

#include <win/objidl.h>

#include <string>

namespace tarnview::view_settings {

// Stores view's IPersistStream data under the object's entry and under its class's; S_OK unless the view
// has no IPersistStream or class id.
HRESULT Save(IUnknown* object, IUnknown* view);
// Loads view from the object's entry, else from its class's; the lookup's failure when neither exists.
HRESULT Load(IUnknown* object, IUnknown* view);
// The stored settings as a read stream, without loading them.
HRESULT Open(IUnknown* object, IUnknown* view, IStream** stream);

// The key's and the values' names: the ProgID of clsid, else its braced form.
std::u16string class_name(REFCLSID clsid);
// The whole key path, cut to 259 characters.
std::u16string key_path(REFCLSID view_class);

} // namespace tarnview::view_settings
