// One XOLM node of the real server, read and changed by client processes: its security through
// ISecureObject2, and its stored configurations exported to and imported from the clients' files through
// IPersistStream.
#include "pel_server.h"

#include <krx/platform/registry_store.h>
#include <krx/testing/com_client.h>
#include <krx/testing/own_user_descriptor.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>
#include <win/handle.h>
#include <win/security.h>
#include <win/thread.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;
using bytes = std::vector<unsigned char>;

constexpr const char* node_name = "ryn:\\\\localhost\\pel:qx410l-127.250.0.7";
constexpr const char* dacl_info = "4"; // DACL_SECURITY_INFORMATION
constexpr const char* owner_and_dacl_info = "5";

// A self-relative descriptor owned by this process's user, whose DACL grants that user the rights.
bytes descriptor_granting(ACCESS_MASK rights) {
    bytes made = krx::testing::own_user_descriptor(rights);
    EXPECT_FALSE(made.empty()) << "no descriptor for this process's user";
    return made;
}

// The parts info names of a descriptor, as GetSecurity gives them.
bytes parts_of(bytes descriptor, SECURITY_INFORMATION info) {
    bytes parts(1024);
    DWORD length = 0;
    EXPECT_TRUE(GetPrivateObjectSecurity(descriptor.data(), info, parts.data(),
                                         static_cast<DWORD>(parts.size()), &length));
    parts.resize(length);
    return parts;
}

bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class node_in_server : public pel_test::pel_in_server {
protected:
    // One QX410L node, written by the model's own store code before the server starts.
    void write_node() {
        set_text(u"Software\\Tarnwick\\KRX\\3.0\\PEL", u"NetworkConfigs", u"1:M&C");
        tarnwick::timer::start_thread();
        {
            tarnwick::model_guard lock;
            tarnwick::transponder::object::apply_networks({{1, 1}});
            krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
            ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
            tarnwick::node::object* node = tarnwick::node::object::create({'4', 0x7FFA0007}, 1);
            node->set_name(u"hub");
            node->save();
            ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
        }
        tarnwick::timer::stop_thread();
        krx::platform::close_registry_hives();
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{node_name};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_node_client", all, {}, environment());
    }

    // The client's one line of output, which it must give with success.
    std::string answer(const std::vector<std::string>& args) {
        const auto result = client(args);
        EXPECT_EQ(result.exit_code, 0) << args[0] << ": " << result.err;
        return result.out.substr(0, result.out.find('\n'));
    }

    std::unique_ptr<child_process> start() {
        write_node();
        auto server = start_ryn();
        wait_for_start_up(*server);
        return server;
    }
};

TEST_F(node_in_server, a_security_change_from_one_process_is_what_the_next_reads_and_checks) {
    auto server = start();
    ASSERT_FALSE(HasFatalFailure());

    // Unguarded: a descriptor without parts.
    bytes empty(sizeof(SECURITY_DESCRIPTOR_RELATIVE));
    empty[0] = SECURITY_DESCRIPTOR_REVISION;
    empty[3] = SE_SELF_RELATIVE >> 8;
    EXPECT_EQ(answer({"security-read", dacl_info}), krx::testing::to_hex(empty));

    // Read, its own security, but no write: the next process reads the DACL and is refused a change.
    const bytes read_only = descriptor_granting(0x00000001 | READ_CONTROL);
    EXPECT_EQ(answer({"security-set", owner_and_dacl_info, krx::testing::to_hex(read_only)}), "ok");
    EXPECT_EQ(answer({"security-read", dacl_info}),
              krx::testing::to_hex(parts_of(read_only, DACL_SECURITY_INFORMATION)));
    const auto refused = client({"write-files", "first"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("failed CreateConfiguration 0x80070005"), std::string::npos) << refused.err;

    // The owner gives the whole access back; then the write passes.
    const bytes all = descriptor_granting(GENERIC_ALL);
    EXPECT_EQ(answer({"security-set", dacl_info, krx::testing::to_hex(all)}), "ok");
    EXPECT_EQ(answer({"write-files", "first"}), "ok");
    // The mapped rights of the generic one, as the node's mapping gives them.
    const std::string read_back = answer({"security-read", dacl_info});
    EXPECT_NE(read_back, krx::testing::to_hex(parts_of(read_only, DACL_SECURITY_INFORMATION)));

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

TEST_F(node_in_server, a_configuration_exported_to_a_client_file_imports_with_the_same_bytes) {
    auto server = start();
    ASSERT_FALSE(HasFatalFailure());

    // Files with line ends of both kinds, a zero byte and an empty one.
    const std::string first_file = "6c696e6520310d0a6c696e6520320a00ff0d0a";
    EXPECT_EQ(answer({"write-files", "first", "Param File=" + first_file, "empty.txt=", "routes.txt=0d0a"}),
              "ok");
    const std::string files = client({"files", "first"}).out;
    ASSERT_EQ(files, "Param File=" + first_file + "\nempty.txt=\nroutes.txt=0d0a\n");

    const std::string exported = root() + "/first.tarnwick-modem-config";
    EXPECT_EQ(answer({"export", "first", exported}), "ok");
    const bytes written = file_bytes(exported);
    ASSERT_GT(written.size(), first_file.size() / 2);

    // Saved again at once, the imported one is the same file, times included (reading the files later
    // changes the time it was last accessed).
    EXPECT_EQ(answer({"import", "new:second", exported}), "ok");
    const std::string again = root() + "/second.tarnwick-modem-config";
    EXPECT_EQ(answer({"export", "second", again}), "ok");
    EXPECT_EQ(krx::testing::to_hex(file_bytes(again)), krx::testing::to_hex(written));
    EXPECT_EQ(client({"files", "second"}).out, files);

    // A file cut short is refused, and the configuration stays as it was.
    const std::string cut = root() + "/cut.tarnwick-modem-config";
    {
        std::ofstream out(cut, std::ios::binary);
        out.write(reinterpret_cast<const char*>(written.data()),
                  static_cast<std::streamsize>(written.size() - 3));
    }
    const auto damaged = client({"import", "second", cut});
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_NE(damaged.err.find("failed Load"), std::string::npos) << damaged.err;
    EXPECT_EQ(client({"files", "second"}).out, files);

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
