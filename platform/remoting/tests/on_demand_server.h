// What the on-demand test server and its tests share.
#pragma once

#include <win/guid.h>

// The AppID under which the test classes are registered as a local server.
inline constexpr GUID APPID_OnDemandServer = krx::guid("6B1C39A0-54E2-4F0B-9A51-2F3C2E7D1B10");
