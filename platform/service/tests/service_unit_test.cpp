// The unit writer's settings form and uninstall_service, on a scratch unit folder with a recording
// stand-in for systemctl first on PATH.
#include <krx/platform/service_unit.h>
#include <krx/testing/scratch.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class service_unit_folder : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_units);
        std::filesystem::create_directories(m_tools);
        ::setenv("KRX_SYSTEMD_DIR", m_units.c_str(), 1);
        const char* path = std::getenv("PATH");
        m_saved_path = path ? path : "";
        ::setenv("PATH", (m_tools + ":" + m_saved_path).c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KRX_SYSTEMD_DIR");
        ::setenv("PATH", m_saved_path.c_str(), 1);
    }

    // A systemctl that records its arguments and ends with status.
    void stand_in_systemctl(int status) {
        {
            std::ofstream script(m_tools + "/systemctl");
            script << "#!/bin/sh\necho \"$*\" >> '" << calls() << "'\nexit " << status << "\n";
        }
        std::filesystem::permissions(m_tools + "/systemctl", std::filesystem::perms::owner_all);
    }
    std::string calls() const { return m_dir.path() + "/calls"; }
    std::string unit(const std::string& name) const { return m_units + "/" + name; }

    krx::testing::scratch_dir m_dir{"krx-units"};
    std::string m_units = m_dir.path() + "/units";
    std::string m_tools = m_dir.path() + "/tools";
    std::string m_saved_path;
};

TEST_F(service_unit_folder, uninstall_service_stops_reads_the_account_and_removes_the_unit) {
    struct row {
        const char* name;
        std::string unit_text; // empty: no unit
        int systemctl;         // its exit status; -1: none on PATH
        std::size_t room;
        HRESULT result;
        std::string account;
        std::string called;
    };
    const std::string called = "stop --no-block krx-probe.service\n";
    const row rows[] = {
        {"a unit with its user", "[Service]\nExecStart=/bin/true\nUser=krx-svc\nGroup=krx\n", 0, 64, S_OK,
         "krx-svc", called},
        {"an account cut to the room", "[Service]\nUser=krx-svc\n", 0, 4, S_OK, "krx", called},
        {"a unit without a user", "[Service]\nExecStart=/bin/true\n", 0, 64, S_OK, "", called},
        {"a manager that refuses the stop", "[Service]\nUser=krx\n", 5, 64, S_OK, "krx", called},
        {"no manager at all", "[Service]\nUser=krx\n", -1, 64, S_OK, "krx", ""},
        {"no unit", "", 0, 64, HRESULT_FROM_WIN32(ERROR_SERVICE_DOES_NOT_EXIST), "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(calls());
        std::filesystem::remove(m_tools + "/systemctl");
        if (r.systemctl >= 0)
            stand_in_systemctl(r.systemctl);
        // Without a stand-in, no systemctl is found at all.
        ::setenv("PATH", r.systemctl >= 0 ? (m_tools + ":" + m_saved_path).c_str() : m_tools.c_str(), 1);
        if (!r.unit_text.empty())
            std::ofstream(unit("krx-probe.service")) << r.unit_text;

        WCHAR account[64];
        std::fill(std::begin(account), std::end(account), u'?');
        std::string context;
        EXPECT_EQ(krx::platform::uninstall_service("krx-probe.service", account, r.room, context), r.result);
        EXPECT_EQ(krx::platform::to_utf8(account), r.account);
        EXPECT_EQ(read_file(calls()), r.called);
        EXPECT_FALSE(std::filesystem::exists(unit("krx-probe.service")));
        if (FAILED(r.result)) {
            EXPECT_NE(context.find(unit("krx-probe.service")), std::string::npos) << context;
        }
    }
}

TEST_F(service_unit_folder, install_unit_writes_the_settings_given) {
    const krx::platform::unit_settings settings{"/opt/krx/bin/probe", "/var/lib/krx", "krx-svc", "krx"};
    std::string context;
    ASSERT_EQ(krx::platform::install_unit({"krx-probe.service",
                                           "ExecStart=\"@PROGRAM@\"\nUser=@USER@\nGroup=@GROUP@\n"
                                           "WorkingDirectory=@KRX_ROOT@\n"},
                                          settings, context),
              S_OK)
        << context;
    EXPECT_EQ(read_file(unit("krx-probe.service")),
              "ExecStart=\"/opt/krx/bin/probe\"\nUser=krx-svc\nGroup=krx\nWorkingDirectory=/var/lib/krx\n");
    // A unit that is there stays as it is.
    EXPECT_EQ(krx::platform::install_unit({"krx-probe.service", "other\n"}, settings, context), S_FALSE);
    EXPECT_EQ(read_file(unit("krx-probe.service")).substr(0, 9), "ExecStart");
}

} // namespace
