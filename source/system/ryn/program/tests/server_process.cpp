/*
 * Runs the server and its helper programs as child processes against a registry store and folder
 * that belong to one test. The fixture points KRX_ROOT at a scratch folder before anything else,
 * so the registry helpers in this process and the programs it starts work on the same store.
 * Settings go in first, through direct registry calls or krxreg and krxregsvr; then the server
 * starts in the background, and tests poll its output files, since nothing signals progress
 * directly. Nearly every wait goes through one polling helper with a deadline. Fatal assertions in
 * the helpers leave only the helper itself, so callers that must stop wrap the call in
 * ASSERT_NO_FATAL_FAILURE.
 */
#include "server_process.h"

#include <own_network.h>

#include <krx/platform/registry_store.h>
#include <win/text.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace ryn_test {

// The condition is tested before the clock, so it runs at least once even with a zero wait, and
// once more after the last sleep. The deadline does not interrupt done(): a slow condition can
// overrun it.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A file that cannot be opened reads as empty text, so callers may poll an output file before the
// child has created it.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A newline at the end adds no empty last line: "a\nb\n" gives two lines, and empty text gives
// none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void delete_tree(HKEY parent, const std::u16string& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(parent, key.c_str(), 0, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS)
        return;
    // Index 0 is read each time because deleting a subkey moves the next one into its place; a
    // rising index would skip keys.
    for (;;) {
        WCHAR name[260];
        // In: the buffer's capacity in characters; out: the name's length without the terminator.
        // It has to be set again on each pass.
        DWORD chars = 260;
        if (RegEnumKeyExW(handle, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        delete_tree(handle, std::u16string(name, chars));
    }
    RegCloseKey(handle);
    // RegDeleteKeyW refuses a key that still has subkeys, so the children go first.
    RegDeleteKeyW(parent, key.c_str());
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character after the last hit, so overlapping matches count: "aa"
    // stands twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

void expect_once_each(const std::string& log, const std::vector<std::string>& texts) {
    for (const std::string& text : texts)
        EXPECT_EQ(count_of(log, text), 1u) << text << "\n" << log;
}

child_process::child_process(const std::string& program, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, const std::string& output_prefix)
    : m_out(output_prefix + ".out"), m_err(output_prefix + ".err") {
    std::string path = krx::testing::build_program(program);
    // execv takes pointers to writable characters. This copy owns them and must not change once
    // argv points into it.
    std::vector<std::string> copy = args;
    std::vector<char*> argv{path.data()};
    for (auto& arg : copy)
        argv.push_back(arg.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // The argument list is complete before the fork, so the child only has to set up its files,
    // environment and signals. If execv fails, the child leaves with 127 through _exit, which
    // neither runs the test's exit handlers nor flushes its copied buffers.
    m_pid = ::fork();
    if (m_pid == 0) {
        // The child creates the files, so out() and err() may be empty for a moment after the
        // constructor returns.
        const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        // The stop signals reach the server as they would from a service manager.
        sigset_t none;
        // A blocked signal mask and ignored signals both survive execv, so they are reset here,
        // before it.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        // As a shell starts it, whatever the test ignores: a write to a peer that is gone shows as it would.
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
}

child_process::~child_process() {
    // running() also reaps a child that has ended, so the kill goes only to a process whose pid is
    // still held.
    if (running()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void child_process::signal(int number) const {
    ::kill(m_pid, number);
}

bool child_process::running() {
    // A child can be reaped only once; after that the stored status answers and waitpid is not
    // called again.
    if (m_pid <= 0 || m_status >= 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == 0)
        return true;
    // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137, as a shell reports it.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

int child_process::wait_exit(std::chrono::milliseconds wait) {
    // For a child already reaped this returns at once with the stored status, so it can be called
    // repeatedly.
    if (!wait_until([this] { return !running(); }, wait)) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_status = -1;
        // With the pid cleared, later calls see no running process, and the destructor does not
        // signal a pid that the system may have given to another process.
        m_pid = -1;
        return -1;
    }
    return m_status;
}

std::string ip_program() {
    // The usual system folders are tried first, as they may not be on the PATH of an ordinary
    // user; the bare name is the fallback.
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(path, X_OK) == 0)
            return path;
    return "ip";
}

krx::testing::program_result ip(const std::vector<std::string>& args) {
    return krx::testing::run_program(ip_program(), args);
}

void server_fixture::SetUp() {
    const char* root = std::getenv("KRX_ROOT");
    m_saved_root = root ? root : "";
    m_root = std::make_unique<krx::testing::scratch_dir>("ryn-root");
    std::filesystem::create_directory(unit_folder());
    ::setenv("KRX_ROOT", m_root->path().c_str(), 1);
    // Closed after KRX_ROOT has changed, so that hives opened under the earlier root do not serve
    // this test.
    krx::platform::close_registry_hives();
    // The order of the tests matters: a test that did not ask for a network of its own never
    // enters one, while an optional one still tries and merely is not skipped. The skip returns
    // from this SetUp only.
    if (own_network && !in_own_network(own_network_multicast) && !own_network_optional)
        GTEST_SKIP() << xolm_test::no_own_network;
}

bool server_fixture::in_own_network(bool multicast_route) {
    return xolm_test::in_own_network(multicast_route);
}

void server_fixture::TearDown() {
    // The hives are closed while the scratch folder still exists; it is released last.
    krx::platform::close_registry_hives();
    ::setenv("KRX_ROOT", m_saved_root.c_str(), 1);
    m_root.reset();
}

std::map<std::string, std::string>
server_fixture::environment(const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> env{{"KRX_ROOT", root()}, {"KRX_SYSTEMD_DIR", unit_folder()}};
    // Entries in extra replace the defaults of the same name, so a test can redirect even KRX_ROOT
    // for one run.
    for (const auto& [name, value] : extra)
        env[name] = value;
    return env;
}

krx::testing::program_result server_fixture::run_ryn(const std::vector<std::string>& args,
                                                     const std::map<std::string, std::string>& extra) const {
    return krx::testing::run_program("ryn", args, {}, environment(extra));
}

std::unique_ptr<child_process> server_fixture::start_ryn(const std::map<std::string, std::string>& extra) {
    // Each start gets its own number, ryn-1, then ryn-2, so a restarted server does not truncate
    // the output of the one before.
    return std::make_unique<child_process>("ryn", std::vector<std::string>{}, environment(extra),
                                           root() + "/ryn-" + std::to_string(++m_runs));
}

std::filesystem::path build_folder() {
    // Two steps up from the program: from build/bin/ryn to build/bin to build.
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path();
}

void server_fixture::register_libraries(const std::vector<std::string>& libraries) const {
    for (const std::string& library : libraries) {
        const auto result = krx::testing::run_program(
            "krxregsvr", {(build_folder() / "lib" / library).string()}, {}, environment());
        ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
    }
}

void server_fixture::register_modules(const std::string& rows, std::string* output) const {
    std::vector<std::string> args;
    if (!rows.empty()) {
        args.push_back(root() + "/modules.list");
        // The temporary stream closes at the end of this statement, so the rows are on disk before
        // the registration program reads them.
        std::ofstream(args.back()) << rows;
    }
    const auto registered = krx::testing::run_program(
        KRX_REGISTER_MODULES, args, {}, environment({{"KRX_BUILD_DIR", build_folder().string()}}));
    // Handed over before the exit code is checked, so the caller has the printed text for a failed
    // registration too.
    if (output)
        *output = registered.out;
    ASSERT_EQ(registered.exit_code, 0) << registered.err;
}

std::string build_module_rows(const std::vector<std::string>& services) {
    std::map<std::string, std::string> built;
    for (const char* file : {"service_modules.list", "test_modules.list"}) {
        std::ifstream in(build_folder() / file);
        std::string line;
        while (std::getline(in, line))
            built.emplace(line.substr(0, line.find(' ')), line);
    }
    std::string rows;
    for (const auto& service : services) {
        const auto row = built.find(service);
        if (row == built.end()) {
            // A non-fatal failure: the loop goes on and reports each missing service in one run.
            ADD_FAILURE() << "the build's module lists have no service " << service;
            continue;
        }
        rows += row->second + "\n";
    }
    return rows;
}

void server_fixture::wait_for_start_up(child_process& server) {
    // The end of the server also ends the wait, so a failed start is noticed at once and not after
    // the full timeout. The second check then tells the two cases apart.
    ASSERT_TRUE(wait_until(
        [&] { return server.err().find(start_up_complete) != std::string::npos || !server.running(); }));
    ASSERT_NE(server.err().find(start_up_complete), std::string::npos) << server.err();
}

krx::testing::program_result
server_fixture::first_answer(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& also_retry_on) const {
    std::vector<std::string> retry_on = {"failed BindToObject", "failed QueryService"};
    retry_on.insert(retry_on.end(), also_retry_on.begin(), also_retry_on.end());
    krx::testing::program_result answer;
    // True here means only that retrying is pointless: the program succeeded or failed for a
    // reason not listed. Callers must still check exit_code. When the wait runs out, the last
    // answer is returned.
    EXPECT_TRUE(wait_until([&] {
        answer = krx::testing::run_program(program, args, {}, environment());
        if (answer.exit_code == 0)
            return true;
        for (const std::string& marker : retry_on)
            if (answer.err.find(marker) != std::string::npos)
                return false;
        return true;
    })) << program
        << ": " << answer.err;
    return answer;
}

void server_fixture::set_values(const std::vector<kept_value>& values) const {
    for (const kept_value& each : values) {
        const auto set = krx::testing::run_program(
            "krxreg", {"set", each.key, each.name, "REG_SZ", each.data}, {}, environment());
        ASSERT_EQ(set.exit_code, 0) << each.what << ": " << set.err;
    }
}

void server_fixture::delete_values(const std::vector<kept_value>& values) const {
    for (const kept_value& each : values) {
        const auto deleted =
            krx::testing::run_program("krxreg", {"delete", each.key, each.name}, {}, environment());
        ASSERT_EQ(deleted.exit_code, 0) << each.what << ": " << deleted.err;
    }
}

void server_fixture::expect_values(const std::vector<kept_value>& values, const std::string& when) const {
    for (const kept_value& each : values) {
        const auto shown =
            krx::testing::run_program("krxreg", {"query", each.key, each.name}, {}, environment());
        // Expectations, not assertions, so one run reports each value that is missing or changed.
        EXPECT_EQ(shown.exit_code, 0) << when << ": " << each.what << ": " << shown.err;
        EXPECT_NE(shown.out.find(std::string("REG_SZ  ") + each.data), std::string::npos)
            << when << ": " << each.what << ": " << shown.out;
    }
}

void server_fixture::backup_rounds(const std::string& program, const std::vector<std::string>& before,
                                   const std::function<void(bool all)>& lose,
                                   const std::function<void(const std::string& when)>& kept,
                                   const std::function<void()>& running) {
    // The variable server owns the process, so an early return through a failed assertion also
    // kills it.
    for (const bool all : {false, true}) {
        const std::string command = all ? "backup-all" : "backup";
        SCOPED_TRACE(command);
        auto server = start_ryn();
        ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
        std::vector<std::string> args = before;
        args.push_back(command);
        const auto backup = first_answer(program, args);
        ASSERT_EQ(backup.exit_code, 0) << backup.err;
        if (running)
            running();
        // The server has to be gone before lose() runs, because its end saves the modules and
        // could write the lost values back.
        server->signal(SIGTERM);
        EXPECT_EQ(server->wait_exit(), 0) << server->err();
        // The restore lands on a server that started from a store without what the module kept: only the
        // stream brings it back.
        ASSERT_NO_FATAL_FAILURE(lose(all));
        server = start_ryn();
        ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*server));
        // Only the command, the last argument, is replaced; the arguments in before stay. With
        // before = {"x"}, {"x", "backup"} becomes {"x", "restore", stream}.
        args.back() = all ? "restore-all" : "restore";
        // The stream is the first line that the backup printed, without its newline.
        args.push_back(backup.out.substr(0, backup.out.find('\n')));
        const auto restored = first_answer(program, args);
        ASSERT_EQ(restored.exit_code, 0) << restored.err << server->err();
        if (running)
            running();
        server->signal(SIGTERM);
        EXPECT_EQ(server->wait_exit(), 0) << server->err();
        // Checked only after the stop, since the save at the server's end is what writes the
        // restored values to the store.
        kept("after the restore and a stop");
    }
}

void server_fixture::register_test_module() const {
    const std::string library =
        (std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib" /
         "ryn_test_module.so")
            .string();
    const auto result = krx::testing::run_program("krxregsvr", {library}, {}, environment());
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

void set_value(const std::u16string& key_path, const std::u16string& name, DWORD type, const void* data,
               DWORD size) {
    set_value(HKEY_LOCAL_MACHINE, key_path, name, type, data, size);
}

void set_value(HKEY root, const std::u16string& key_path, const std::u16string& name, DWORD type,
               const void* data, DWORD size) {
    HKEY key = nullptr;
    // Opens the key or creates it with its missing parents. A failure returns here, before there
    // is a handle to close.
    ASSERT_EQ(RegCreateKeyExW(root, key_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Only an expectation, so that the key is still closed when the write fails.
    EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void set_text(const std::u16string& key_path, const std::u16string& name, const std::u16string& text) {
    // REG_SZ sizes are in bytes and include the terminator: "abc" is (3 + 1) * 2 = 8.
    set_value(key_path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

void set_text(const std::u16string& key_path, const std::u16string& name, const std::string& text) {
    set_text(key_path, name, krx::platform::to_utf16(text));
}

void set_text(HKEY root, const std::u16string& key_path, const std::u16string& name,
              const std::string& text) {
    const std::u16string wide = krx::platform::to_utf16(text);
    set_value(root, key_path, name, REG_SZ, wide.c_str(),
              static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR)));
}

void set_dword(const std::u16string& key_path, const std::u16string& name, DWORD value) {
    set_value(key_path, name, REG_DWORD, &value, sizeof value);
}

void server_fixture::set_install_path() const {
    set_text(u"Software\\Tarnwick\\KRX\\3.0", u"path", krx::platform::to_utf16(root() + "/"));
}

void server_fixture::set_service(const std::u16string& name, const std::u16string& clsid) const {
    set_text(u"SOFTWARE\\Tarnwick\\KRX\\3.0\\Services", name, clsid);
}

void server_fixture::set_service_dword(const std::u16string& name, DWORD value) const {
    set_value(u"SOFTWARE\\Tarnwick\\KRX\\3.0\\Services", name, REG_DWORD, &value, sizeof value);
}

void server_fixture::set_version(DWORD version) const {
    set_value(u"Software\\Tarnwick\\KRX\\3.0\\RYN", u"Version", REG_DWORD, &version, sizeof version);
}

void server_fixture::set_fail(char letter, const std::u16string& steps) const {
    // The letter completes the key name, so 'B' writes to TestModuleB and each test class has its
    // own settings.
    set_text(u"Software\\Tarnwick\\KRX\\3.0\\TestModule" + std::u16string(1, static_cast<char16_t>(letter)),
             u"Fail", steps);
}

void server_fixture::set_throw(char letter, const std::u16string& steps) const {
    set_text(u"Software\\Tarnwick\\KRX\\3.0\\TestModule" + std::u16string(1, static_cast<char16_t>(letter)),
             u"Throw", steps);
}

std::vector<std::string> server_fixture::module_log() const {
    // Before the module has written anything the log file is missing, which gives an empty list
    // and no error.
    return lines_of(read_file(root() + "/test_module.log"));
}

bool read_text(HKEY root, const std::u16string& key_path, const std::u16string& value, std::u16string& data) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    WCHAR buffer[1024];
    // In: the buffer's size in bytes; out: the size of the data. Text over 2048 bytes does not
    // fit, and the read returns false.
    DWORD size = sizeof buffer;
    DWORD type = 0;
    // A null name asks for the key's default value, which callers request with an empty string.
    const LSTATUS rc = RegQueryValueExW(key, value.empty() ? nullptr : value.c_str(), nullptr, &type,
                                        reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // Bytes become characters, and the stored terminator is then dropped: 8 bytes give 4
    // characters, leaving "abc". On the failure paths above, data stays untouched.
    data.assign(buffer, size / sizeof(WCHAR));
    while (!data.empty() && data.back() == u'\0')
        data.pop_back();
    return true;
}

bool key_exists(HKEY root, const std::u16string& key_path) {
    HKEY key = nullptr;
    // Whatever keeps the key from being opened for reading counts as absence, not just a missing
    // key.
    if (RegOpenKeyExW(root, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void expect_stored(const std::vector<stored_text>& values, const std::string& when) {
    for (const stored_text& each : values) {
        std::u16string text;
        // Reading and comparing form one expectation, so a missing value, another type and a
        // different text fail alike, and the loop goes on to the next value.
        EXPECT_TRUE(read_text(HKEY_LOCAL_MACHINE, each.key, each.name, text) && text == each.text)
            << when << ": " << std::string(each.key.begin(), each.key.end()) << " "
            << std::string(each.name.begin(), each.name.end());
    }
}

} // namespace ryn_test
