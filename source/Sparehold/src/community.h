// The strips' SNMP communities at rest: each value is sealed (AES-256-GCM) with a key that only the
// server's user can read, in the module's data folder, and stored as REG_BINARY; a REG_SZ value is plain
// text written earlier and still reads.
#pragma once

#include <modulekit/registry_key.h>

#include <string>

namespace sparehold {

void write_community(krx::registry::_key& key, const WCHAR* name, const std::string& community);
// The community of a value: sealed or plain. A missing value or one of another type raises the key
// wrapper's errors; a sealed value that does not open raises an error that says so.
std::string read_community(const krx::registry::_key& key, const WCHAR* name);

} // namespace sparehold
