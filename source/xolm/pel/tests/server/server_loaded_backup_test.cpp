// A store of many nodes in the real server, backed up and restored by a client process: the backup holds
// the same bytes each time and the store's export after a restore is the one after the restore before it.
#include "pel_server.h"

#include <krx/platform/registry_store.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>

#include <string>
#include <vector>

namespace {

using namespace ryn_test;

constexpr std::uint32_t node_count = 250;

class loaded_backup_in_server : public pel_test::pel_in_server {
protected:
    // The nodes as the module stores them, written by the model's own store code in this process before
    // the server starts.
    void write_nodes() {
        set_text(u"Software\\Tarnwick\\KRX\\3.0\\PEL", u"NetworkConfigs", u"1:M&C");
        tarnwick::timer::start_thread();
        {
            tarnwick::model_guard lock;
            tarnwick::transponder::object::apply_networks({{1, 1}});
            krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
            ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
            for (std::uint32_t i = 0; i < node_count; ++i) {
                const std::uint32_t address = 0x7FFA0000u | (i / 250) << 8 | (i % 250 + 1);
                tarnwick::node::object* node = tarnwick::node::object::create({'4', address}, 1);
                node->set_name(u"node " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
                node->save();
            }
            ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
        }
        tarnwick::timer::stop_thread();
        krx::platform::close_registry_hives();
    }

    krx::testing::program_result backup_client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_backup_client", all, {}, environment());
    }

    // The backup of all modules in hex.
    std::string backup_all() {
        const auto result = backup_client({"backup-all"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out.substr(0, result.out.find('\n'));
    }

    void restore_all(const std::string& hex) {
        const auto result = backup_client({"restore-all", hex});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "ok\n");
    }

    std::string exported() {
        const std::string file = root() + "/export.reg";
        const auto result = krxreg({"export", "HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\KRX\\3.0", file});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return read_file(file);
    }
};

TEST_F(loaded_backup_in_server, a_backup_restores_to_the_same_store) {
    ASSERT_NO_FATAL_FAILURE(write_nodes());
    auto server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));

    const std::string first = backup_all();
    // Each node's record holds its key's text; all of them are in the stream.
    ASSERT_GT(first.size(), 2u * node_count * 20);
    // The first restore stores the nodes the server's way; from then on a backup and its restore change
    // nothing.
    restore_all(first);
    const std::string before = exported();
    EXPECT_NE(before.find("qx410l-127.250.0.250"), std::string::npos);
    const std::string second = backup_all();
    EXPECT_EQ(second, first);
    restore_all(second);
    EXPECT_EQ(exported(), before);
    EXPECT_EQ(backup_all(), first);

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
