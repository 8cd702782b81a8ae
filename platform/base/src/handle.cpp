#include <win/error.h>
#include <win/handle.h>

#include <mutex>
#include <unordered_map>

namespace krx::platform {

namespace {

struct handle_table {
    std::mutex lock;
    std::unordered_map<ULONG_PTR, std::shared_ptr<kernel_object>> objects;
    ULONG_PTR next = 1;
};

handle_table& table() {
    static handle_table* t = new handle_table; // never destroyed: handles may be closed during exit
    return *t;
}

} // namespace

HANDLE insert_handle(std::shared_ptr<kernel_object> object) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    ULONG_PTR value = t.next++ * 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<kernel_object> lookup_handle(HANDLE handle) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<ULONG_PTR>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

} // namespace krx::platform

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<krx::platform::kernel_object> object; // released outside the table's lock
    {
        auto& t = krx::platform::table();
        std::lock_guard guard(t.lock);
        auto it = t.objects.find(reinterpret_cast<ULONG_PTR>(handle));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        t.objects.erase(it);
    }
    return TRUE;
}
