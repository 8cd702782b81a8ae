// The class of the peer program of the bound-thread tests: its class object is an IThreadPeer.
#pragma once

#include "thread_interfaces.h"

inline constexpr CLSID CLSID_ThreadPeer = {0xD58FB742, 0x9844, 0x45DA, {0xA7, 0x0B, 0x70, 0x21, 0xD5, 0xE9, 0xC8, 0x6C}};
