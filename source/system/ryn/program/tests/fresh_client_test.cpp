// Processes that start fresh after the registration run.sh does (the proxy libraries and the event log
// module registered with krxregsvr, the Services value, ryn -Service): nothing is loaded beforehand in the
// server or in its clients, yet every interface they pass is found through its registration.
#include "server_process.h"

#include <modulekit/service_contract.h>
#include <win/registry.h>
#include <win/text.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ryn_test {
namespace {

const char* const proxy_libraries[] = {"KRX.ps.so",       "RYN.ps.so",          "PELPS.so",
                                       "MibDevice.ps.so", "bandwidth-proxy.so", "network-proxy.so",
                                       "subnet-proxy.so"};

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

// The IIDs (upper case, braced) of the interfaces the interface files in folder describe, by name.
// The interfaces with methods that the interface files describe (bodiless declarations carry no calls).
std::map<std::string, std::string> described_in(const std::vector<std::filesystem::path>& files) {
    static const std::regex declaration(
        R"(interface\s+(\w+)\s*:\s*\w+\s+uuid\(([0-9A-Fa-f-]{36})\)\s*methods\s+\d+\s*\{)");
    std::map<std::string, std::string> found;
    for (const auto& path : files) {
        std::ifstream file(path);
        if (!file)
            throw std::runtime_error("cannot read " + path.string());
        std::stringstream text;
        text << file.rdbuf();
        const std::string content = text.str();
        for (std::sregex_iterator it(content.begin(), content.end(), declaration), end; it != end; ++it) {
            std::string iid = (*it)[2];
            for (char& c : iid)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            found[(*it)[1]] = "{" + iid + "}";
        }
    }
    return found;
}

struct interface_row {
    std::string iid;
    std::string name;
    std::string library;
};

// Every row under HKEY_CLASSES_ROOT\Interface whose proxy/stub class is served by one of the libraries.
std::vector<interface_row> proxy_library_rows() {
    std::vector<interface_row> rows;
    HKEY interfaces = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Interface", 0, KEY_READ, &interfaces) != ERROR_SUCCESS)
        return rows;
    for (DWORD index = 0;; ++index) {
        char16_t iid[64] = {};
        DWORD length = 64;
        if (RegEnumKeyExW(interfaces, index, iid, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        const std::u16string key = std::u16string(u"Interface\\") + iid;
        std::u16string name, ps_class, server;
        if (!read_text(HKEY_CLASSES_ROOT, key, u"", name) ||
            !read_text(HKEY_CLASSES_ROOT, key + u"\\ProxyStubClsid32", u"", ps_class) ||
            !read_text(HKEY_CLASSES_ROOT, u"CLSID\\" + ps_class + u"\\InprocServer32", u"", server))
            continue;
        const std::string file = std::filesystem::path(krx::platform::to_utf8(server)).filename().string();
        for (const char* library : proxy_libraries) {
            if (file == library)
                rows.push_back({krx::platform::to_utf8(iid), krx::platform::to_utf8(name), library});
        }
    }
    RegCloseKey(interfaces);
    return rows;
}

// The answers of a fresh probe process for the IIDs: IID -> whether it can pass between processes.
std::map<std::string, bool> probe(const std::vector<std::string>& iids,
                                  const std::map<std::string, std::string>& env) {
    std::map<std::string, bool> answers;
    const auto result = krx::testing::run_program("ryn_interface_probe", iids, {}, env);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    for (const std::string& line : lines_of(result.out)) {
        const auto space = line.find(' ');
        if (space != std::string::npos)
            answers[line.substr(0, space)] = line.substr(space + 1) == "yes";
    }
    return answers;
}

class ryn_fresh_client : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        // As run.sh registers on its first run.
        set_install_path();
        for (const char* library : proxy_libraries) {
            const auto result = krx::testing::run_program(
                "krxregsvr", {(library_folder() / library).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        const auto result = krx::testing::run_program(
            "krxregsvr", {(library_folder() / "Tallog.so").string()}, {}, environment());
        ASSERT_EQ(result.exit_code, 0) << result.err;
        set_service(u"Tallog", CLSID_EventLogService_text);
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    }
};

TEST_F(ryn_fresh_client, reads_the_event_log_of_the_running_server_and_is_notified) {
    auto server = start_ryn();
    krx::testing::program_result client;
    // The server takes calls once its start-up is done; until then the binding fails, and until its modules
    // are loaded the event log is not among its services.
    ASSERT_TRUE(wait_until([&] {
        client = krx::testing::run_program("ryn_event_log_client", {"ryn:\\\\localhost"}, {}, environment());
        return client.exit_code == 0 ||
               (client.err.find("failed BindToObject") == std::string::npos &&
                client.err.find("failed QueryService 0x80004005") == std::string::npos);
    })) << client.err
        << server->err();
    ASSERT_EQ(client.exit_code, 0) << client.err << server->err();
    // An event without data arrives with an allocated empty block, as the log keeps it.
    EXPECT_EQ(lines_of(client.out), (std::vector<std::string>{"event fresh client 1 block",
                                                              "event fresh client 0 block", "notified"}))
        << client.err;
}

// Each interface a proxy library registers is described in a fresh process by the library its row names,
// and the standard interfaces by the runtime itself, without any row.
TEST_F(ryn_fresh_client, every_described_interface_of_the_proxy_libraries_passes_between_processes) {
    const std::filesystem::path source = KRX_SOURCE_DIR;
    // The files whose proxies and stubs the libraries carry.
    const auto carried = described_in(
        {source / "source/modulekit/idl/service_contract.idl", source / "source/system/idl/krx.idl",
         source / "source/system/idl/ryn.idl", source / "source/system/idl/ip_model.idl",
         source / "source/subnet/idl/subnet.idl", source / "source/xolm/idl/xolm_shared.idl",
         source / "source/xolm/idl/xolm.idl", source / "source/xolm/idl/unit_config.idl",
         source / "source/redundancy/idl/redundancy_shared.idl",
         source / "source/MibDevice/idl/mib_device.idl",
         source / "source/MibDevice/idl/mib_device_shared.idl"});
    const auto standard = described_in(
        {source / "platform/remoting/src/standard.idl", source / "platform/remoting/src/ole.idl"});
    ASSERT_TRUE(standard.count("IServiceProvider"));
    ASSERT_TRUE(standard.count("IConnectionPointContainer"));

    const std::vector<interface_row> rows = proxy_library_rows();
    std::set<std::string> described;
    for (const auto& [name, iid] : carried)
        described.insert(iid);
    std::vector<std::string> asked;
    std::set<std::string> row_names;
    for (const interface_row& row : rows) {
        row_names.insert(row.name);
        if (described.count(row.iid))
            asked.push_back(row.iid);
    }
    // The interfaces that other processes call on the server have rows.
    for (const char* name :
         {"IEventLog", "IEventLogService", "IEventLogService2", "IEventLogView", "IEnumEvent",
          "IEventLogViewEvents", "IObjectService", "IObjectServiceEvents", "IRynMoniker"})
        EXPECT_TRUE(row_names.count(name)) << name << " has no Interface row";
    // Every described interface of the libraries has its row.
    for (const auto& [name, iid] : carried)
        EXPECT_TRUE(row_names.count(name)) << name << " is described but has no Interface row";
    for (const auto& [name, iid] : standard)
        asked.push_back(iid);

    const auto answers = probe(asked, environment());
    for (const std::string& iid : asked) {
        const auto answer = answers.find(iid);
        EXPECT_TRUE(answer != answers.end() && answer->second) << iid << " cannot pass between processes";
    }
    // Rows of interfaces that no interface file describes yet cannot carry calls; their count is kept.
    RecordProperty("rows", static_cast<int>(rows.size()));
    RecordProperty("undescribed_rows", static_cast<int>(rows.size() - (asked.size() - standard.size())));
}

} // namespace
} // namespace ryn_test
