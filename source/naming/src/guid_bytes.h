// A GUID in its stored memory layout: the 32-bit and two 16-bit parts little-endian, then the 8 bytes.
#pragma once

#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/guid.h>

#include <cstring>

namespace naming {

inline void write_guid(com::stream_writer& out, const GUID& guid) {
    BYTE bytes[16];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(guid.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        bytes[4 + i] = static_cast<BYTE>(guid.Data2 >> (8 * i));
        bytes[6 + i] = static_cast<BYTE>(guid.Data3 >> (8 * i));
    }
    std::memcpy(bytes + 8, guid.Data4, 8);
    out.write_exact(bytes, sizeof bytes);
}

inline GUID read_guid(com::stream_reader& in) {
    BYTE bytes[16];
    in.read_exact(bytes, sizeof bytes);
    GUID guid{};
    for (int i = 0; i < 4; ++i)
        guid.Data1 |= static_cast<DWORD>(bytes[i]) << (8 * i);
    guid.Data2 = static_cast<WORD>(bytes[4] | bytes[5] << 8);
    guid.Data3 = static_cast<WORD>(bytes[6] | bytes[7] << 8);
    std::memcpy(guid.Data4, bytes + 8, 8);
    return guid;
}

} // namespace naming
