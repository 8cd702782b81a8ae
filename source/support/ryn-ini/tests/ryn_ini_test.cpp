// ryn-ini's command words in-process, and the real program: refused command lines, and as root on a
// scratch KRX_ROOT and unit folder with recording stand-ins for useradd, userdel and systemctl first on
// PATH, inside a PID namespace of its own (the program ends every ryn, tarnview and linkboss it sees).
#include "command_line.h"

#include <krx/qt/testing/probe_client.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <system/ryn_server.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <cstdlib>

#include <unistd.h>

namespace {

using krx::testing::program_result;
using krx::testing::run_program;

TEST(ryn_ini_words, grammar) {
    struct row {
        std::vector<std::string> words;
        bool accepted;
        bool gui = false, install = true, account = true, terminate = false, status = true;
        std::string domain = {}, user = "krx";
    };
    const row rows[] = {
        {{}, true, true},
        {{"-install"}, true, false, false},
        {{"-INSTALL", "-account"}, true, false, false, false},
        {{"+terminate"}, true, false, true, true, true},
        {{"+terminate", "x"}, false},
        {{"-install", "krx", "pw"}, false},
        {{"+gui"}, false},
        {{"+status"}, false},
        {{"+install", "krx-svc"}, false},
        {{"+install", "krx-svc", "pw", "more"}, false},
        {{"+Install", "krx-svc", "pw"}, true, false, true, true, false, true, "", "krx-svc"},
        {{"krx-svc", "pw"}, true, false, true, true, false, true, "", "krx-svc"},
        {{"-status", "+gui", "svc", "pw"}, true, true, true, true, false, false, "", "svc"},
        {{"CORP\\svc", "pw"}, true, false, true, true, false, true, "CORP", "svc"},
        {{"CORP\\svc\\x", "pw"}, false},
        {{"Root", "pw"}, false},
        {{"9lives", "pw"}, false},
        {{"a_very_long_user_name_beyond_32_chars", "pw"}, false},
        {{"+install", "+bogus", "svc", "pw"}, false},
        {{"+", "svc", "pw"}, false},
        {std::vector<std::string>(33, "-install"), false},
        {{"svc", std::string(260, 'p')}, false},
    };
    for (const row& r : rows) {
        std::string words;
        for (const auto& w : r.words)
            words += "'" + w.substr(0, 40) + "' ";
        SCOPED_TRACE(words);
        std::string refused;
        const auto o = ryn_ini::parse_command_line(r.words, refused);
        ASSERT_EQ(o.has_value(), r.accepted) << refused;
        if (!o) {
            EXPECT_FALSE(refused.empty());
            continue;
        }
        EXPECT_EQ(o->gui, r.gui);
        EXPECT_EQ(o->install, r.install);
        EXPECT_EQ(o->account, r.account);
        EXPECT_EQ(o->terminate, r.terminate);
        EXPECT_EQ(o->status, r.status);
        EXPECT_EQ(o->domain, r.domain);
        EXPECT_EQ(o->user, r.user);
    }
}

// Command lines refused or answered before anything is done.
TEST(ryn_ini_program, command_lines_without_work) {
    struct row {
        std::vector<std::string> words;
        int status;
        std::string out_has;
        std::string err_has;
    };
    const row rows[] = {
        {{"--help"}, 0, "Usage: ryn-ini", ""},
        {{}, 2, "", "the configuration dialog needs a display"},
        {{"-status", "+gui", "svc", "pw"}, 2, "", "the configuration dialog needs a display"},
        {{"+gui"},
         1,
         "",
         "error occured: bad arguments: an installation takes the account word and the password word"},
        {{"+terminate", "now"}, 1, "", "error occured: bad arguments: 'now' follows +terminate"},
        {{"+install", "Admin", "pw"}, 1, "", "bad arguments: the user name 'Admin' is not of the form"},
        {{"+frobnicate"}, 1, "", "bad arguments: unknown option '+frobnicate'"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.words.empty() ? "(none)" : r.words.front());
        // Without a display: the tests' own environment names the offscreen platform.
        std::vector<std::string> args = {"-u",
                                         "QT_QPA_PLATFORM",
                                         "-u",
                                         "DISPLAY",
                                         "-u",
                                         "WAYLAND_DISPLAY",
                                         krx::testing::build_program("ryn-ini")};
        args.insert(args.end(), r.words.begin(), r.words.end());
        const program_result result = run_program("/usr/bin/env", args);
        EXPECT_EQ(result.exit_code, r.status) << result.err;
        EXPECT_NE(result.out.find(r.out_has), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(r.err_has), std::string::npos) << result.err;
    }
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

const std::string app_id = "HKCR\\AppID\\" + krx::platform::to_utf8(APPID_Ryn_text);
const std::string password = "N0t-To-Be-Seen";

// A scratch installation: KRX_ROOT with the store, data, and a program folder the account must not get;
// a unit folder; stand-ins that append "NAME ARGS" to calls and fail while fail-NAME exists.
class scratch_site {
public:
    scratch_site() {
        std::filesystem::create_directories(root() + "/data/modules/sub");
        std::filesystem::create_directories(root() + "/bin");
        std::filesystem::create_directories(units());
        std::filesystem::create_directories(tools());
        write_file(root() + "/data/modules/sub/settings", "x");
        write_file(root() + "/bin/program", "x");
        for (const char* tool : {"useradd", "userdel", "systemctl"}) {
            write_file(tools() + "/" + tool, "#!/bin/sh\necho \"" + std::string(tool) + " $*\" >> '" +
                                                 calls() + "'\n[ ! -e '" + tools() + "/fail-" + tool +
                                                 "' ]\n");
            std::filesystem::permissions(tools() + "/" + tool, std::filesystem::perms::owner_all);
        }
        krxreg({"set", "HKLM\\Software\\Tarnwick\\KRX\\3.0", "path", "REG_SZ", root() + "/"});
        krxreg({"set", app_id, "", "REG_SZ", "RYN"});
    }

    std::string root() const { return m_dir.path() + "/root"; }
    std::string units() const { return m_dir.path() + "/units"; }
    std::string tools() const { return m_dir.path() + "/tools"; }
    std::string calls() const { return m_dir.path() + "/calls"; }
    std::map<std::string, std::string> env() const {
        const char* path = std::getenv("PATH");
        return {{"KRX_ROOT", root()},
                {"KRX_SYSTEMD_DIR", m_units_override.empty() ? units() : m_units_override},
                {"PATH", tools() + ":" + (path ? path : "/usr/bin:/bin")}};
    }
    void set_units_folder(const std::string& folder) { m_units_override = folder; }

    program_result krxreg(const std::vector<std::string>& args) const {
        auto r = run_program("krxreg", args, {}, env());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r;
    }
    // ryn-ini in a PID namespace of its own.
    program_result ryn_ini(std::vector<std::string> words) const {
        words.insert(words.begin(), {"--pid", "--fork", "--kill-child", "--mount-proc",
                                     krx::testing::build_program("ryn-ini")});
        return run_program("/usr/bin/unshare", words, {}, env());
    }

    // Everything the program may change: the ACLs under KRX_ROOT (the store's passing -wal and -shm files
    // aside), the product and class keys, the unit folder.
    std::string state() const {
        std::string acls = run_program("/usr/bin/getfacl", {"-R", "-p", root()}).out;
        std::stringstream in(acls), kept;
        std::string section, line;
        auto flush = [&] {
            if (section.find("-wal\n") == std::string::npos && section.find("-shm\n") == std::string::npos)
                kept << section;
            section.clear();
        };
        while (std::getline(in, line)) {
            if (line.empty())
                flush();
            else
                section += line + "\n";
        }
        flush();
        std::string units_text;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(units(), ec))
            units_text += e.path().filename().string() + ":\n" + read_file(e.path().string());
        return kept.str() + krxreg({"export", "HKLM\\Software"}).out + units_text;
    }

private:
    krx::testing::scratch_dir m_dir{"ryn-ini"};
    std::string m_units_override;
};

// Root, getfacl, and PID namespaces that this process may make.
bool can_run_as_root() {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/getfacl") ||
        !std::filesystem::exists("/usr/bin/unshare"))
        return false;
    static const bool namespaces =
        run_program("/usr/bin/unshare", {"--pid", "--fork", "--kill-child", "--mount-proc", "/bin/true"})
            .exit_code == 0;
    return namespaces;
}

// A pre-existing account: used as it is, the store and data granted (programs not), the server's unit
// under the account; the removal takes it all back and keeps the account. The password is seen nowhere.
TEST(ryn_ini_program, installs_and_removes_the_service) {
    if (!can_run_as_root())
        GTEST_SKIP() << "needs root, getfacl and PID namespaces";
    scratch_site site;
    const std::string before = site.state();

    program_result r = site.ryn_ini({"+install", "nobody", password});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "Configuring the Tarnwick Managment System\n");
    const std::string unit = read_file(site.units() + "/krx-ryn.service");
    EXPECT_NE(unit.find("\nUser=nobody\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nExecStart=\"" + krx::testing::build_program("ryn") + "\"\n"), std::string::npos)
        << unit;
    EXPECT_NE(unit.find("\nRestart=on-failure\nRestartForceExitStatus=SIGHUP SIGINT SIGTERM SIGPIPE\n"),
              std::string::npos)
        << unit;
    const std::string data_acl = run_program("/usr/bin/getfacl", {"-p", site.root() + "/data/modules"}).out;
    EXPECT_NE(data_acl.find("\nuser:nobody:rwx\n"), std::string::npos) << data_acl;
    EXPECT_NE(data_acl.find("\ndefault:user:nobody:rwx\n"), std::string::npos) << data_acl;
    const std::string file_acl =
        run_program("/usr/bin/getfacl", {"-p", site.root() + "/data/modules/sub/settings"}).out;
    EXPECT_NE(file_acl.find("\nuser:nobody:rw-\n"), std::string::npos) << file_acl;
    const std::string root_acl = run_program("/usr/bin/getfacl", {"-p", site.root()}).out;
    EXPECT_NE(root_acl.find("\nuser:nobody:rwx\n"), std::string::npos) << root_acl;
    EXPECT_EQ(root_acl.find("default:"), std::string::npos) << root_acl;
    for (const char* program : {"/bin", "/bin/program"}) {
        const std::string acl = run_program("/usr/bin/getfacl", {"-p", site.root() + program}).out;
        EXPECT_EQ(acl.find("nobody"), std::string::npos) << acl;
    }
    const std::string app = site.krxreg({"query", app_id}).out;
    EXPECT_NE(app.find("LocalService  REG_SZ  RYN"), std::string::npos) << app;
    EXPECT_NE(app.find("LaunchPermission  REG_BINARY"), std::string::npos) << app;
    const std::string installed = site.state();
    EXPECT_EQ(installed.find(password), std::string::npos);
    EXPECT_EQ(read_file(site.calls()), "");

    r = site.ryn_ini({"-install"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("the account nobody stays: this installer did not create it"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(site.calls()), "systemctl stop --no-block krx-ryn.service\n");
    // The launch permission stays, without the account's entry.
    std::string after = site.state();
    const auto permission = after.find("\"LaunchPermission\"=hex:");
    ASSERT_NE(permission, std::string::npos) << after;
    after.erase(permission, after.find("\n\n", permission) - permission + 1);
    EXPECT_EQ(after, before);
}

// A failure at each step leaves everything as it was, an account this run made deleted again and a
// pre-existing one kept.
TEST(ryn_ini_program, a_failed_installation_leaves_the_state_before) {
    if (!can_run_as_root())
        GTEST_SKIP() << "needs root, getfacl and PID namespaces";
    struct row {
        const char* step;
        std::string account;
        std::function<void(scratch_site&)> setup;
        std::string calls;
    };
    const std::string made =
        "useradd --system --user-group --no-create-home --home-dir /nonexistent --shell "
        "/usr/sbin/nologin --comment Tarnwick Management System Service Account krx-ini-new\n";
    const row rows[] = {
        {"Query RYN executable path.", "nobody",
         [](scratch_site& s) {
             s.krxreg({"delete", "HKLM\\Software\\Tarnwick\\KRX\\3.0", "path"});
         },
         ""},
        {"Create service account.", "krx-ini-new",
         [](scratch_site& s) { write_file(s.tools() + "/fail-useradd", ""); }, made},
        // The stand-in makes no account: it does not resolve, and the one this run "made" goes again.
        {"Set account log on as service privilidge.", "krx-ini-new", [](scratch_site&) {},
         made + "userdel krx-ini-new\n"},
        {"Grant registry & file system security.", "nobody",
         [](scratch_site& s) {
             std::filesystem::remove_all(s.root() + "/data");
             std::filesystem::create_directory_symlink("/sys/kernel/mm", s.root() + "/data");
         },
         ""},
        {"Configure RYN as service.", "nobody",
         [](scratch_site& s) {
             s.krxreg({"delete", app_id});
         },
         ""},
        {"Configure RYN DCOM security.", "nobody",
         [](scratch_site& s) {
             s.krxreg(
                 {"set", "HKLM\\Software\\Microsoft\\Ole", "DefaultLaunchPermission", "REG_BINARY", "0102"});
         },
         ""},
        {"Install RYN into service control manager.", "nobody",
         [](scratch_site& s) { s.set_units_folder(s.units() + "/missing"); }, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.step);
        scratch_site site;
        r.setup(site);
        const std::string before = site.state();
        const program_result result = site.ryn_ini({"+install", r.account, password});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find(std::string("Install Service: ") + r.step + "\n"), std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find(password), std::string::npos);
        EXPECT_EQ(site.state(), before);
        EXPECT_EQ(read_file(site.calls()), r.calls);
    }
}

// A second installation fails before it changes anything, so the first stays whole; a removal without a
// service changes nothing.
TEST(ryn_ini_program, a_second_installation_keeps_the_first) {
    if (!can_run_as_root())
        GTEST_SKIP() << "needs root, getfacl and PID namespaces";
    scratch_site site;
    ASSERT_EQ(site.ryn_ini({"+install", "nobody", password}).exit_code, 0);
    const std::string installed = site.state();
    const program_result again = site.ryn_ini({"+install", "daemon", password});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(
        again.err.find("Install Service: Install RYN into service control manager.\nThe specified service "
                       "already exists. (0x80070431)"),
        std::string::npos)
        << again.err;
    EXPECT_EQ(site.state(), installed);

    scratch_site empty;
    const std::string before = empty.state();
    const program_result removal = empty.ryn_ini({"-install"});
    EXPECT_EQ(removal.exit_code, 1);
    EXPECT_NE(removal.err.find("Uninstall Service: Uninstall RYN from service control manager.\n"),
              std::string::npos)
        << removal.err;
    EXPECT_EQ(empty.state(), before);
}

// +terminate ends the processes of the three names (one that ignores SIGTERM by SIGKILL after the grace)
// and leaves others; without root or CAP_KILL it ends nothing.
TEST(ryn_ini_program, terminate_ends_the_systems_programs) {
    if (!can_run_as_root())
        GTEST_SKIP() << "needs root, getfacl and PID namespaces";
    krx::testing::scratch_dir dir("ryn-ini-terminate");
    const std::string d = dir.path();
    // Each waits until its program is in place (and linkboss has SIGTERM ignored) before ryn-ini looks.
    const std::string script =
        "d=" + d +
        "\nfor n in ryn tarnview linkboss keeper; do cp /bin/sleep $d/$n; done\n"
        "$d/ryn 600 & a=$!\n"
        "$d/tarnview 600 & b=$!\n"
        "sh -c 'trap \"\" TERM; exec '$d'/linkboss 600' & c=$!\n"
        "$d/keeper 600 & k=$!\n"
        "placed() { [ \"$(readlink /proc/$1/exe)\" = \"$d/$2\" ]; }\n"
        "ignores_term() { i=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$1/status); "
        "[ $(( 0x$i & 0x4000 )) -ne 0 ]; }\n"
        "until placed $a ryn && placed $b tarnview && placed $c linkboss && placed $k keeper "
        "&& ignores_term $c; do sleep 0.01; done\n" +
        krx::testing::build_program("ryn-ini") +
        " +terminate; echo \"status $?\"\n"
        "wait $a; echo \"ryn $?\"; wait $b; echo \"tarnview $?\"; wait $c; echo \"linkboss $?\"\n"
        "kill -0 $k && echo keeper running; kill $k; wait $k\n";
    const program_result r = run_program(
        "/usr/bin/unshare", {"--pid", "--fork", "--kill-child", "--mount-proc", "/bin/sh", "-c", script});
    EXPECT_EQ(r.out, "status 0\nryn 143\ntarnview 143\nlinkboss 137\nkeeper running\n") << r.err;

    // The unprivileged user must reach the program: a build folder inside a private one (a clone in a
    // home or scratch folder of mode 0700) keeps it out.
    const std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                "--inh-caps=-all", krx::testing::build_program("ryn-ini")};
    std::vector<std::string> help = as_nobody;
    help.push_back("--help");
    if (run_program("/usr/bin/setpriv", help).exit_code == 127)
        GTEST_SKIP() << "the build folder is out of an unprivileged user's reach";
    std::vector<std::string> terminate = {"--pid", "--fork", "--kill-child", "--mount-proc",
                                          "/usr/bin/setpriv"};
    terminate.insert(terminate.end(), as_nobody.begin(), as_nobody.end());
    terminate.push_back("+terminate");
    const program_result refused = run_program("/usr/bin/unshare", terminate);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("ending the programs needs root or CAP_KILL"), std::string::npos)
        << refused.err;
}

// ---- the dialog, offscreen through the probe

using krx::qt::testing::probe_client;
using krx::qt::testing::widget_tree;

constexpr const char* dialog_title = "KRX Service Configuration";

// Sets environment variables for the programs this test starts, and restores them.
class environment_override {
public:
    explicit environment_override(std::map<std::string, std::string> values) {
        values.emplace("QT_QPA_PLATFORM", "offscreen");
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~environment_override() {
        for (const auto& [name, value] : m_saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    environment_override(const environment_override&) = delete;
    environment_override& operator=(const environment_override&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The controls of the dialog as the dump shows them: checked, enabled and text by control id.
struct control_state {
    std::string id;
    std::optional<bool> checked;
    bool enabled;
    std::optional<std::string> text = {};
};

const krx::qt::testing::widget_node* dialog_of(const widget_tree& tree) {
    for (const auto& window : tree.windows)
        if (window.title() == dialog_title && window.class_name != "QMessageBox")
            return &window;
    return nullptr;
}

bool shows(const widget_tree& tree, const std::vector<control_state>& expected) {
    const auto* dialog = dialog_of(tree);
    if (!dialog)
        return false;
    for (const control_state& c : expected) {
        const auto* control = dialog->find(c.id);
        if (!control || control->enabled() != c.enabled || (c.checked && control->checked() != c.checked) ||
            (c.text && control->text() != *c.text))
            return false;
    }
    return true;
}

std::string screenshot_folder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto folder =
        std::filesystem::path(krx::testing::build_program("ryn-ini")).parent_path().parent_path() /
        "screenshots" / "ryn-ini" / test->name();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return folder.string();
}

// With no words: the defaults, the enabling rules as the action, the domain and the account option change,
// and the passwords that must agree while an account is made. Cancel ends it having done nothing.
TEST(ryn_ini_dialog, follows_the_action_the_domain_and_the_account_option) {
    krx::testing::scratch_dir scratch("ryn-ini-dialog");
    probe_client probe(scratch.path() + "/probe.sock");
    environment_override env(probe.environment());
    const std::string shots = screenshot_folder();
    krx::testing::peer_process program("ryn-ini");
    ASSERT_TRUE(probe.wait_connected());

    // The dialog's control ids: 1003/1004 the action, 1005 the account option, 1000 user, 1006 domain,
    // 1001/1002 the password and its confirmation.
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        return shows(t, {{"1003", true, true, "Install As Service"},
                         {"1004", false, true, "Uninstall As Service"},
                         {"1005", true, true, "Create/Delete Account"},
                         {"1000", std::nullopt, true, "krx"},
                         {"1006", std::nullopt, true, ""},
                         {"1001", std::nullopt, true, ""},
                         {"1002", std::nullopt, true, ""}});
    })) << probe.last_dump().text;
    EXPECT_TRUE(probe.grab(dialog_title, shots + "/opened.png"));

    // A domain: a domain account is never made, so the option reads off and cannot be changed.
    ASSERT_TRUE(probe.type(dialog_title + std::string("/1006"), "CORP"));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        return shows(t,
                     {{"1005", false, false, "Create/Delete Account"}, {"1006", std::nullopt, true, "CORP"}});
    })) << probe.last_dump().text;
    EXPECT_TRUE(probe.grab(dialog_title, shots + "/domain.png"));
    // Cleared again, the option is back as it was.
    ASSERT_TRUE(probe.key(dialog_title + std::string("/1006"), "Ctrl+A"));
    ASSERT_TRUE(probe.key(dialog_title + std::string("/1006"), "Backspace"));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        return shows(t, {{"1005", true, true, "Create/Delete Account"}, {"1006", std::nullopt, true, ""}});
    })) << probe.last_dump().text;

    // Passwords that differ keep the dialog open while the account is to be made.
    ASSERT_TRUE(probe.type(dialog_title + std::string("/1001"), "one"));
    ASSERT_TRUE(probe.type(dialog_title + std::string("/1002"), "two"));
    ASSERT_TRUE(probe.click(dialog_title + std::string("/1")));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        for (const auto& window : t.windows)
            if (window.class_name == "QMessageBox" && window.title() == dialog_title)
                for (const auto& child : window.children)
                    if (child.text() == "Passwords do not match!")
                        return true;
        return false;
    })) << probe.last_dump().text;
    ASSERT_TRUE(probe.key("", "Return"));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return t.windows.size() == 1 && dialog_of(t); }))
        << probe.last_dump().text;

    // Uninstalling: only the account option stays to choose; the confirmation follows the option too.
    // On its mark: the button's centre may lie past its text, where a click does not reach it.
    krx::qt::testing::click_options on_mark;
    on_mark.at = krx::qt::testing::point{6, 8};
    ASSERT_TRUE(probe.click(dialog_title + std::string("/1004"), on_mark));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        return shows(t, {{"1004", true, true, "Uninstall As Service"},
                         {"1005", true, true, "Create/Delete Account"},
                         {"1000", std::nullopt, false, "krx"},
                         {"1006", std::nullopt, false, ""}});
    })) << probe.last_dump().text;
    const auto* password = dialog_of(probe.last_dump())->find("1001");
    ASSERT_TRUE(password);
    EXPECT_FALSE(password->enabled());
    EXPECT_FALSE(dialog_of(probe.last_dump())->find("1002")->enabled());
    EXPECT_TRUE(probe.grab(dialog_title, shots + "/uninstall.png"));

    ASSERT_TRUE(probe.click(dialog_title + std::string("/2")));
    EXPECT_EQ(program.finish(), 0);
}

// +gui -install opens on the removal; an account word on the line fills the user field. A user name of
// the wrong form is refused by OK with its reason, the dialog staying open.
TEST(ryn_ini_dialog, opens_as_the_words_set_it_and_refuses_a_bad_user_name) {
    struct row {
        std::vector<std::string> words;
        std::vector<control_state> shown;
    };
    const row rows[] = {
        {{"+gui", "-install"},
         {{"1004", true, true}, {"1000", std::nullopt, false, "krx"}, {"1006", std::nullopt, false, ""}}},
        {{"+gui", "CORP\\svc", "pw"},
         {{"1003", true, true},
          {"1000", std::nullopt, true, "svc"},
          {"1006", std::nullopt, true, "CORP"},
          {"1005", false, false},
          {"1001", std::nullopt, true, ""}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.words[1]);
        krx::testing::scratch_dir scratch("ryn-ini-dialog");
        probe_client probe(scratch.path() + "/probe.sock");
        environment_override env(probe.environment());
        krx::testing::peer_process program("ryn-ini", r.words);
        ASSERT_TRUE(probe.wait_connected());
        ASSERT_TRUE(probe.wait_for([&](const widget_tree& t) { return shows(t, r.shown); }))
            << probe.last_dump().text;
        ASSERT_TRUE(probe.click(dialog_title + std::string("/2")));
        EXPECT_EQ(program.finish(), 0);
    }

    krx::testing::scratch_dir scratch("ryn-ini-dialog");
    probe_client probe(scratch.path() + "/probe.sock");
    environment_override env(probe.environment());
    krx::testing::peer_process program("ryn-ini");
    ASSERT_TRUE(probe.wait_connected());
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return dialog_of(t) != nullptr; }));
    ASSERT_TRUE(probe.key(dialog_title + std::string("/1000"), "Ctrl+A"));
    ASSERT_TRUE(probe.type(dialog_title + std::string("/1000"), "Admin"));
    ASSERT_TRUE(probe.click(dialog_title + std::string("/1")));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) {
        for (const auto& window : t.windows)
            if (window.class_name == "QMessageBox")
                for (const auto& child : window.children)
                    if (child.text().find("The user name 'Admin' is not of the form") != std::string::npos)
                        return true;
        return false;
    })) << probe.last_dump().text;
    ASSERT_TRUE(probe.key("", "Return"));
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return t.windows.size() == 1 && dialog_of(t); }))
        << probe.last_dump().text;
    ASSERT_TRUE(probe.click(dialog_title + std::string("/2")));
    EXPECT_EQ(program.finish(), 0);
}

// OK installs with what the dialog shows: the server's unit under the chosen (existing) account.
TEST(ryn_ini_dialog, ok_installs_for_the_account_shown) {
    if (!can_run_as_root())
        GTEST_SKIP() << "needs root, getfacl and PID namespaces";
    scratch_site site;
    krx::testing::scratch_dir scratch("ryn-ini-dialog");
    probe_client probe(scratch.path() + "/probe.sock");
    std::map<std::string, std::string> values = site.env();
    for (const auto& [name, value] : probe.environment())
        values[name] = value;
    environment_override env(values);
    krx::testing::peer_process program("/usr/bin/unshare", {"--pid", "--fork", "--kill-child", "--mount-proc",
                                                            krx::testing::build_program("ryn-ini")});
    ASSERT_TRUE(probe.wait_connected());
    ASSERT_TRUE(probe.wait_for([](const widget_tree& t) { return dialog_of(t) != nullptr; }));
    ASSERT_TRUE(probe.key(dialog_title + std::string("/1000"), "Ctrl+A"));
    ASSERT_TRUE(probe.type(dialog_title + std::string("/1000"), "nobody"));
    ASSERT_TRUE(probe.click(dialog_title + std::string("/1")));
    EXPECT_EQ(program.finish(), 0);
    const std::string unit = read_file(site.units() + "/krx-ryn.service");
    EXPECT_NE(unit.find("\nUser=nobody\n"), std::string::npos) << unit;
    EXPECT_EQ(read_file(site.calls()), "") << "an existing account is used as it is";
}

} // namespace
