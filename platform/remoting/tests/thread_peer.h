// The class of the peer program of the bound-thread tests: its class object is an IThreadPeer.
#pragma once

#include "thread_interfaces.h"

inline constexpr CLSID CLSID_ThreadPeer = krx::guid("D58FB742-9844-45DA-A70B-7021D5E9C86C");
