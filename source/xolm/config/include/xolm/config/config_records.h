// The UNITCONFIG_* records in task memory: copies out of a configuration, and the freeing of what a record
// holds (its strings and arrays, with CoTaskMemFree), for callers and for the methods that fill them.
#pragma once

#include <xolm/config/unit_config.h>

#include <cstddef>
#include <string>

namespace tarnwick::configuration {

// A zeroed task-memory array of count records (null for 0); com::error E_OUTOFMEMORY when it cannot be had.
void* allocate_records(std::size_t count, std::size_t size);
template <class T>
T* allocate_records(std::size_t count) {
    return static_cast<T*>(allocate_records(count, sizeof(T)));
}

// A task-memory copy of text; com::error E_OUTOFMEMORY.
LPWSTR copy_to_task_memory(const std::u16string& text);

// The file's size, name and a copy of its data; on failure the record is left empty.
void fill_record(UNITCONFIG_FILE& record, const config_file& file);

// Frees what the record holds and zeroes it.
void free_record(UNITCONFIG_FILE_INFO& record) noexcept;
void free_record(UNITCONFIG_FILE& record) noexcept;
void free_record(UNITCONFIG_FILES& record) noexcept;
void free_record(UNITCONFIG_INFO& record) noexcept;

// Frees a record being filled unless release() was called.
template <class Record>
class record_guard {
public:
    explicit record_guard(Record& record) : m_record(record) { m_record = Record{}; }
    ~record_guard() {
        if (m_armed)
            free_record(m_record);
    }
    record_guard(const record_guard&) = delete;
    record_guard& operator=(const record_guard&) = delete;
    void release() noexcept { m_armed = false; }

private:
    Record& m_record;
    bool m_armed = true;
};

} // namespace tarnwick::configuration
