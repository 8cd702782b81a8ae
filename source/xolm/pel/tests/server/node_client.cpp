// A client of the running server that reads and changes one XOLM node's security and stored
// configurations, as the console's node pages do.
//
//   pel_node_client NODE security-read INFO         prints the parts INFO names of the node's descriptor
//                                                   (ISecureObject2::GetSecurity) in hex
//   pel_node_client NODE security-set INFO HEX      SetSecurity of those parts from the descriptor; "ok"
//   pel_node_client NODE write-files CONFIG [F=HEX ...]
//                                                   creates the stored configuration CONFIG with the files
//                                                   given; "ok"
//   pel_node_client NODE files CONFIG               prints the files of CONFIG, one "NAME=HEX" a line
//   pel_node_client NODE export CONFIG PATH         saves CONFIG into the file PATH (IPersistStream); "ok"
//   pel_node_client NODE import CONFIG PATH         loads the existing CONFIG (or a new one, "new:CONFIG")
//                                                   from the file PATH; "ok"
//
// NODE is the node's display name (ryn:\\host\pel:TYPE-ADDRESS); INFO a number. A failed step prints
// "failed <step> <hr> <error description>" on standard error, status 1.
#include <xolm/unit_config.h>
#include <xolm/xolm.h>
#include <system/krx.h>

#include <krx/com/file_stream_base.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <win/file.h>
#include <win/objbase.h>
#include <win/text.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using krx::com::com_ptr;
using krx::testing::fail;

namespace {

int read_security(ISecureObject2& node, SECURITY_INFORMATION info) {
    // The size first, then the bytes in a buffer of the size the server gave.
    ULONG needed = 0;
    BYTE none[1] = {};
    HRESULT hr = node.GetSecurity(info, none, 0, &needed);
    if (hr != HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER))
        return fail("GetSecurity size", hr);
    std::vector<unsigned char> bytes(needed);
    if (hr = node.GetSecurity(info, bytes.data(), needed, &needed); FAILED(hr))
        return fail("GetSecurity", hr);
    std::printf("%s\n", krx::testing::to_hex(bytes).c_str());
    return 0;
}

int set_security(ISecureObject2& node, SECURITY_INFORMATION info, const char* hex) {
    auto bytes = krx::testing::from_hex(hex);
    if (!bytes)
        return fail("hex", E_INVALIDARG);
    if (HRESULT hr = node.SetSecurity(info, bytes->data(), static_cast<ULONG>(bytes->size()), 0); FAILED(hr))
        return fail("SetSecurity", hr);
    std::printf("ok\n");
    return 0;
}

int write_files(IUnitConfigs& configs, const std::u16string& name, char** first, char** last) {
    std::vector<std::u16string> names;
    std::vector<std::vector<unsigned char>> contents;
    for (char** argument = first; argument != last; ++argument) {
        const char* equals = std::strchr(*argument, '=');
        auto bytes = krx::testing::from_hex(equals ? equals + 1 : "");
        if (!equals || !bytes)
            return fail("file argument", E_INVALIDARG);
        names.push_back(
            krx::platform::to_utf16(std::string(*argument, static_cast<std::size_t>(equals - *argument))));
        contents.push_back(std::move(*bytes));
    }
    std::vector<UNITCONFIG_FILE> items(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        items[i] = {static_cast<ULONG>(contents[i].size()), names[i].data(), contents[i].data()};
    std::u16string config_name = name;
    UNITCONFIG_FILES files{config_name.data(), static_cast<ULONG>(items.size()), items.data(), 0};
    com_ptr<IUnitConfig> config;
    if (HRESULT hr = configs.CreateConfiguration(name.c_str(), config.put()); FAILED(hr))
        return fail("CreateConfiguration", hr);
    if (HRESULT hr = config->WriteFiles(&files); FAILED(hr))
        return fail("WriteFiles", hr);
    std::printf("ok\n");
    return 0;
}

int print_files(IUnitConfigs& configs, const std::u16string& name) {
    com_ptr<IUnitConfig> config;
    if (HRESULT hr = configs.OpenConfiguration(name.c_str(), config.put()); FAILED(hr))
        return fail("OpenConfiguration", hr);
    UNITCONFIG_FILES files{};
    if (HRESULT hr = config->ReadFiles(&files); FAILED(hr))
        return fail("ReadFiles", hr);
    for (ULONG i = 0; i < files.Count; ++i) {
        const UNITCONFIG_FILE& file = files.Items[i];
        std::printf("%s=%s\n", krx::platform::to_utf8(file.Name ? file.Name : u"").c_str(),
                    krx::testing::to_hex(file.Data, file.Size).c_str());
        CoTaskMemFree(file.Name);
        CoTaskMemFree(file.Data);
    }
    CoTaskMemFree(files.Items);
    CoTaskMemFree(files.Name);
    return 0;
}

// The configuration's IPersistStream over the local file, which the server reads or writes through calls
// back to this process.
int transfer(IUnitConfigs& configs, const std::string& command, const std::u16string& name,
             const char* path) {
    const bool saving = command == "export";
    const bool fresh = !saving && name.starts_with(u"new:");
    com_ptr<IUnitConfig> config;
    if (HRESULT hr = fresh ? configs.CreateConfiguration(name.substr(4).c_str(), config.put())
                           : configs.OpenConfiguration(name.c_str(), config.put());
        FAILED(hr))
        return fail(fresh ? "CreateConfiguration" : "OpenConfiguration", hr);
    com_ptr<IPersistStream> persist;
    if (HRESULT hr = config->QueryInterface(IID_IPersistStream, persist.put_void()); FAILED(hr))
        return fail("QueryInterface IPersistStream", hr);
    const std::u16string file = krx::platform::to_utf16(path);
    com_ptr<IStream> stream;
    if (HRESULT hr = krx::com::file_stream_base::open(file.c_str(), saving ? GENERIC_WRITE : GENERIC_READ, 0,
                                                      nullptr, saving ? CREATE_ALWAYS : OPEN_EXISTING,
                                                      FILE_ATTRIBUTE_NORMAL, nullptr, stream.put());
        FAILED(hr))
        return fail("open " + std::string(path), hr);
    if (HRESULT hr = saving ? persist->Save(stream.get(), TRUE) : persist->Load(stream.get()); FAILED(hr))
        return fail(saving ? "Save" : "Load", hr);
    std::printf("ok\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: pel_node_client NODE security-read INFO|security-set INFO HEX|"
                             "write-files CONFIG [F=HEX ...]|files CONFIG|export CONFIG PATH|"
                             "import CONFIG PATH\n");
        return 2;
    }
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return fail("CoInitializeEx", hr);
    const std::u16string node_name = krx::platform::to_utf16(argv[1]);
    const std::string command = argv[2];
    if (command == "security-read" || command == "security-set") {
        com_ptr<ISecureObject2> node;
        std::string step;
        if (HRESULT hr = krx::testing::bind_name(node_name, node, &step); FAILED(hr))
            return fail(step + " node", hr);
        const auto info = static_cast<SECURITY_INFORMATION>(std::strtoul(argv[3], nullptr, 0));
        if (command == "security-read")
            return read_security(*node, info);
        return argc == 5 ? set_security(*node, info, argv[4]) : 2;
    }
    com_ptr<IUnitConfigs> configs;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(node_name, configs, &step); FAILED(hr))
        return fail(step + " node", hr);
    const std::u16string config = krx::platform::to_utf16(argv[3]);
    if (command == "write-files")
        return write_files(*configs, config, argv + 4, argv + argc);
    if (command == "files")
        return print_files(*configs, config);
    if ((command == "export" || command == "import") && argc == 5)
        return transfer(*configs, command, config, argv[4]);
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
}
