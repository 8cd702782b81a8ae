// The interface table: the interfaces this process marshals, from the libraries linked in and from the
// proxy/stub libraries registered for them.
#include "runtime.h"

#include "ole.h"
#include "standard.h"

#include <krx/com/detail/registry_key.h>

#include <krx/com/ptr.h>
#include <win/objbase.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace krx::remoting {

namespace {

struct interface_table {
    std::mutex lock;
    std::map<std::vector<std::uint8_t>, interface_entry> entries;
};

// Never destroyed: readers may still look up interfaces while the process exits.
interface_table& interfaces() {
    static auto* table = new interface_table;
    return *table;
}

std::vector<std::uint8_t> key_of(const IID& iid) {
    auto* p = reinterpret_cast<const std::uint8_t*>(&iid);
    return {p, p + sizeof(IID)};
}

thread_local bool t_registering_standard = false;

// Asks the proxy/stub library that HKEY_CLASSES_ROOT\Interface\{iid}\ProxyStubClsid32 names for that
// class, which makes the library describe its interfaces; each interface is looked up once. Callers that
// come while a look-up runs wait for it, so that they find what it described. Never destroyed, as the
// table: readers may still look up interfaces while the process exits.
void load_proxy_library(const IID& iid) {
    static auto* lock = new std::mutex;
    static auto* tried = new std::set<std::vector<std::uint8_t>>;
    std::lock_guard guard(*lock);
    if (!tried->insert(key_of(iid)).second)
        return;
    std::u16string text;
    CLSID proxy_class{};
    if (com::detail::read_text_value(HKEY_CLASSES_ROOT,
                                     u"Interface\\" + com::detail::guid_text(iid) + u"\\ProxyStubClsid32",
                                     nullptr, text) != ERROR_SUCCESS ||
        FAILED(CLSIDFromString(text.c_str(), &proxy_class)))
        return;
    // The class object itself is not needed: being asked for it, the library registers its interfaces.
    krx::com::com_ptr<IUnknown> factory;
    CoGetClassObject(proxy_class, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, factory.put_void());
}

} // namespace

namespace runtime {

void register_standard_interfaces() {
    static std::once_flag once;
    std::call_once(once, [] {
        t_registering_standard = true;
        standard_register_interfaces();
        ole_interfaces_register_interfaces();
        t_registering_standard = false;
    });
}

const interface_entry* find_interface(const IID& iid) {
    register_standard_interfaces();
    auto& table = interfaces();
    auto lookup = [&]() -> const interface_entry* {
        std::lock_guard guard(table.lock);
        auto it = table.entries.find(key_of(iid));
        return it == table.entries.end() ? nullptr : &it->second;
    };
    if (const interface_entry* entry = lookup())
        return entry;
    // Not linked in: the proxy library registered for the interface describes it once it is asked.
    load_proxy_library(iid);
    return lookup();
}

} // namespace runtime

void register_interface(const interface_entry& entry) {
    // The process's own entries come after the standard ones, so that they may replace them.
    if (!t_registering_standard)
        runtime::register_standard_interfaces();
    auto& table = interfaces();
    std::lock_guard guard(table.lock);
    table.entries[key_of(entry.iid)] = entry;
}

bool can_marshal(REFIID iid) {
    return runtime::find_interface(iid) != nullptr;
}

} // namespace krx::remoting
