// What the on-demand test server and its tests share.
#pragma once

#include <win/guid.h>

// The AppID under which the test classes are registered as a local server.
inline constexpr GUID APPID_OnDemandServer = {0x6B1C39A0, 0x54E2, 0x4F0B, {0x9A, 0x51, 0x2F, 0x3C, 0x2E, 0x7D, 0x1B, 0x10}};
