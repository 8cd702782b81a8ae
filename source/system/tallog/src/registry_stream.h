// The event log's settings stream (registry_stream/registry_stream.h).
#pragma once

#include <registry_stream/registry_stream.h>

namespace tallog {
using krx::registry_stream;
} // namespace tallog
