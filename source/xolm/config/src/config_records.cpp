#include <xolm/config/config_records.h>

#include <foundation/com/error.h>
#include <win/combaseapi.h>

#include <algorithm>
#include <cstring>

namespace tarnwick::configuration {

void* allocate_records(std::size_t count, std::size_t size) {
    if (count == 0)
        return nullptr;
    void* block = CoTaskMemAlloc(count * size);
    if (!block)
        com::raise(E_OUTOFMEMORY, nullptr);
    std::memset(block, 0, count * size);
    return block;
}

LPWSTR copy_to_task_memory(const std::u16string& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        com::raise(E_OUTOFMEMORY, nullptr);
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

void fill_record(UNITCONFIG_FILE& record, const config_file& file) {
    record_guard guard(record);
    record.Name = to_co_task_string(file.name);
    if (!file.data.empty()) {
        record.Data = allocate_records<BYTE>(file.data.size());
        std::copy(file.data.begin(), file.data.end(), record.Data);
    }
    record.Size = static_cast<ULONG>(file.data.size());
    guard.release();
}

void free_record(UNITCONFIG_FILE_INFO& record) noexcept {
    CoTaskMemFree(record.Name);
    record = {};
}

void free_record(UNITCONFIG_FILE& record) noexcept {
    CoTaskMemFree(record.Name);
    CoTaskMemFree(record.Data);
    record = {};
}

void free_record(UNITCONFIG_FILES& record) noexcept {
    CoTaskMemFree(record.Name);
    for (ULONG index = 0; record.Items && index < record.Count; ++index)
        free_record(record.Items[index]);
    CoTaskMemFree(record.Items);
    record = {};
}

void free_record(UNITCONFIG_INFO& record) noexcept {
    CoTaskMemFree(record.Name);
    for (ULONG index = 0; record.Items && index < record.Count; ++index)
        free_record(record.Items[index]);
    CoTaskMemFree(record.Items);
    record = {};
}

} // namespace tarnwick::configuration
