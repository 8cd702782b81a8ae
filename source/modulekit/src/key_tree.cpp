#include <modulekit/key_tree.h>

#include <foundation/error.h>
#include <modulekit/registry_key.h>

#include <algorithm>

namespace krx::registry {

namespace {

std::vector<std::u16string> sub_key_names(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_PATH];
        DWORD chars = MAX_PATH;
        if (RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return names;
        names.emplace_back(name, chars);
    }
}

} // namespace

key_tree key_tree::read(HKEY key) {
    key_tree tree;
    for (DWORD index = 0;; ++index) {
        WCHAR name[16384];
        DWORD chars = 16384;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueW(key, index, name, &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        value item{std::u16string(name, chars), type, std::vector<BYTE>(size)};
        DWORD read = size;
        LSTATUS status = RegQueryValueExW(key, item.name.c_str(), nullptr, &type, item.data.data(), &read);
        if (status != ERROR_SUCCESS)
            throw _key::_error(_key::_error::query_value, item.name.c_str(), status);
        item.data.resize(read);
        tree.values.push_back(std::move(item));
    }
    for (const std::u16string& name : sub_key_names(key))
        tree.keys.emplace_back(name, read(key, name.c_str()));
    return tree;
}

bool key_tree::read_value(HKEY key, const WCHAR* name, value& item) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    item.name = name;
    item.type = type;
    item.data.resize(size);
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, item.data.data(), &size);
    if (status != ERROR_SUCCESS)
        throw _key::_error(_key::_error::query_value, name, status);
    item.data.resize(size);
    return true;
}

key_tree key_tree::read(HKEY parent, const WCHAR* name) {
    _key sub;
    sub.open(parent, name, KEY_READ);
    return read(sub);
}

void key_tree::write(HKEY key) const {
    for (const value& item : values) {
        LSTATUS status = RegSetValueExW(key, item.name.c_str(), 0, item.type, item.data.data(),
                                        static_cast<DWORD>(item.data.size()));
        if (status != ERROR_SUCCESS)
            throw _key::_error(_key::_error::set_value, item.name.c_str(), status);
    }
    for (const auto& [name, tree] : keys)
        tree.write(key, name.c_str());
}

void key_tree::write(HKEY parent, const WCHAR* name) const {
    _key sub;
    sub.create(parent, name);
    write(sub);
}

bool same_key_name(std::u16string_view a, std::u16string_view b) noexcept {
    auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

} // namespace krx::registry
