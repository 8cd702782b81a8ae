// Writes segment files byte by byte from the file format, for tests and benchmarks that need a large store
// at once: appending through the log makes every record durable, which takes a disk flush per event.
#pragma once

#include <win/guid.h>
#include <win/time.h>
#include <win/types.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tallog_test {

struct record_spec {
    ULONG instance;
    GUID kind;
    SYSTEMTIME time;
    std::vector<BYTE> data;
};

// Fills "%06X.tarnlog" files of 262,144 bytes in folder, numbered from 0, with the records in order; a record
// that would not fit with its end mark starts the next file. Returns the number of files.
inline int write_segments(const std::string& folder, const std::vector<record_spec>& records) {
    constexpr std::size_t file_size = 0x40000;
    std::vector<BYTE> file;
    int number = 0;
    auto start_file = [&] { file.assign({4, 0, 0, 1}); };
    auto finish_file = [&] {
        file.resize(file_size, 0);
        char name[32];
        std::snprintf(name, sizeof name, "/%06X.tarnlog", number++);
        std::ofstream(folder + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), file_size);
    };
    auto put = [&](std::vector<BYTE>& out, unsigned long long value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<BYTE>(value >> (8 * i)));
    };
    start_file();
    for (const record_spec& r : records) {
        std::vector<BYTE> record;
        put(record, r.instance, 4);
        put(record, r.kind.Data1, 4);
        put(record, r.kind.Data2, 2);
        put(record, r.kind.Data3, 2);
        record.insert(record.end(), r.kind.Data4, r.kind.Data4 + 8);
        for (WORD field : {r.time.wYear, r.time.wMonth, r.time.wDayOfWeek, r.time.wDay, r.time.wHour,
                           r.time.wMinute, r.time.wSecond, r.time.wMilliseconds})
            put(record, field, 2);
        put(record, 0, 2); // no source
        put(record, r.data.size(), 2);
        record.insert(record.end(), r.data.begin(), r.data.end());
        put(record, 0, 2); // no moniker
        put(record, 0, 2); // no SID
        if (file.size() + record.size() + 4 > file_size) {
            finish_file();
            start_file();
        }
        file.insert(file.end(), record.begin(), record.end());
    }
    finish_file();
    return number;
}

// A time that grows by one millisecond per step from 2020-01-01 00:00:00.000.
inline SYSTEMTIME time_of_step(unsigned long long step) {
    SYSTEMTIME t{};
    t.wYear = 2020;
    t.wMonth = 1;
    t.wDay = 1 + static_cast<WORD>(step / 86400000ull);
    unsigned long long ms = step % 86400000ull;
    t.wHour = static_cast<WORD>(ms / 3600000);
    t.wMinute = static_cast<WORD>(ms / 60000 % 60);
    t.wSecond = static_cast<WORD>(ms / 1000 % 60);
    t.wMilliseconds = static_cast<WORD>(ms % 1000);
    return t;
}

} // namespace tallog_test
