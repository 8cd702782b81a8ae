// The console program's registration: its AppID and the frame class (ProgIDs, class key, local server).
#pragma once

#include <win/error.h>
#include <win/guid.h>

namespace tarnview {

// {28B44EDA-DA4F-4EB9-9373-4EC685D08769}: the program's AppID.
extern const GUID APPID_TarnView;
// {36B3BD7F-9C55-11D3-B110-00105A202838}: the type library id the frame class names (none is embedded).
extern const GUID LIBID_TarnView;

// The AppID's keys, then the frame class's; the result of the class's registration.
HRESULT register_server();
// The frame class's keys, then the AppID's; the result of the class's removal.
HRESULT unregister_server();

} // namespace tarnview
