#include "community.h"
#include "objects.h"

#include <krx/platform/path.h>
#include <modulekit/module_path.h>
#include <win/registry.h>

#include <krx/platform/sealed_data.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace sparehold {

namespace {

std::mutex key_mutex;

// The module's sealing key, made on first use, readable and writable by its owner only.
krx::platform::sealing_key module_key() {
    std::lock_guard lock(key_mutex);
    std::u16string folder = krx::registry::data_folder();
    if (folder.empty())
        throw generic_error(u"The communities cannot be protected: the module's data folder is not known.");
    std::filesystem::path directory = krx::platform::resolve_path(folder);
    std::filesystem::path file = directory / "community.key";
    krx::platform::sealing_key key{};
    std::ifstream in(file, std::ios::binary);
    if (in) {
        in.read(reinterpret_cast<char*>(key.data()), static_cast<std::streamsize>(key.size()));
        if (in.gcount() == static_cast<std::streamsize>(key.size()))
            return key;
        throw generic_error(u"The key that protects the communities is damaged.");
    }
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    if (!krx::platform::random_bytes(key.data(), key.size()))
        throw generic_error(u"No random key could be made to protect the communities.");
    std::filesystem::path temporary = directory / "community.key.new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw generic_error(u"The key that protects the communities cannot be written.");
        std::filesystem::permissions(temporary,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
        out.write(reinterpret_cast<const char*>(key.data()), static_cast<std::streamsize>(key.size()));
        out.flush();
        if (!out)
            throw generic_error(u"The key that protects the communities cannot be written.");
    }
    std::filesystem::rename(temporary, file);
    return key;
}

std::vector<unsigned char> seal(const std::string& text) {
    std::vector<unsigned char> sealed = krx::platform::seal_data(module_key(), text);
    if (sealed.empty())
        throw generic_error(u"The community could not be protected.");
    return sealed;
}

std::string open_sealed(const std::vector<unsigned char>& sealed) {
    std::string text;
    if (!krx::platform::open_sealed_data(module_key(), sealed, text))
        throw generic_error(u"A protected community does not open with this server's key.");
    return text;
}

} // namespace

void write_community(krx::registry::_key& key, const WCHAR* name, const std::string& community) {
    // At most 1023 characters, as the text form holds.
    std::vector<unsigned char> sealed = seal(community.size() > 1023 ? community.substr(0, 1023) : community);
    LSTATUS status =
        RegSetValueExW(key.get(), name, 0, REG_BINARY, sealed.data(), static_cast<DWORD>(sealed.size()));
    if (status != ERROR_SUCCESS)
        throw krx::registry::_key::_error(krx::registry::_key::_error::set_value, name, status);
}

std::string read_community(const krx::registry::_key& key, const WCHAR* name) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS && type == REG_BINARY) {
        std::vector<unsigned char> sealed(size);
        status = RegQueryValueExW(key.get(), name, nullptr, &type, sealed.data(), &size);
        if (status != ERROR_SUCCESS)
            throw krx::registry::_key::_error(krx::registry::_key::_error::query_value, name, status);
        sealed.resize(size);
        return open_sealed(sealed);
    }
    WCHAR text[260];
    key.query_string(name, text, 260);
    return to_ansi(text);
}

} // namespace sparehold
