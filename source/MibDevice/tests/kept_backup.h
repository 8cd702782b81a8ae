// The manager's backup beside the bytes the settings and the units write afresh, without any record the
// manager or a unit keeps between backups: the two must match after every change.
#pragma once

#include <manager.h>

#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mibdevice::testing {

inline std::vector<std::uint8_t> content_of(IStream* stream) {
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (!bytes.empty())
        stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    return bytes;
}

inline krx::com::com_ptr<IStream> new_stream() {
    IStream* raw = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    return krx::com::com_ptr<IStream>::attach(raw);
}

inline std::vector<std::uint8_t> manager_backup(CManager& manager) {
    krx::com::com_ptr<IStream> stream = new_stream();
    EXPECT_EQ(manager.Backup(0, stream.get()), S_OK);
    return content_of(stream.get());
}

inline std::vector<std::uint8_t> fresh_backup(CManager& manager) {
    SNMP_MANAGER_DATA data{};
    EXPECT_EQ(manager.ReadSettings(&data), S_OK);
    CoTaskMemFree(data.Text1);
    CoTaskMemFree(data.Text2);
    std::vector<std::uint8_t> out;
    const auto u32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    for (LONG value : {data.Guardband, data.StatusPollInterval, data.FullPollInterval, data.PollTimeout})
        u32(static_cast<std::uint32_t>(value));
    CManager::ObjectLock lock(&manager);
    u32(static_cast<std::uint32_t>(manager.units().size()));
    for (const auto& unit : manager.units()) {
        u32(unit->address());
        u32(static_cast<std::uint32_t>(unit->unit_type()));
        krx::com::com_ptr<IStream> record = new_stream();
        unit->backup(false, record.get());
        const std::vector<std::uint8_t> bytes = content_of(record.get());
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

} // namespace mibdevice::testing
