// Running the real server program in tests: a fresh store per test, the test module's classes and the
// registry settings that drive the server, and a child process whose output lands in files.
#pragma once

#include <krx/testing/scratch.h>
#include <win/error.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <sys/types.h>

namespace ryn_test {

// Generous: the machine may be a loaded 2-core CI runner, and the sanitizer build is slow.
inline constexpr std::chrono::seconds long_wait{120};

// Waits until done() holds, polling; false when the wait ran out.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds wait = long_wait);

// The build tree: bin/ with the programs, lib/ with the modules.
std::filesystem::path build_folder();

// The server's trace line of a complete start-up.
inline constexpr const char* start_up_complete = "Service initialization complete...\n";

std::string read_file(const std::string& path);
std::vector<std::string> lines_of(const std::string& text);
// Deletes parent\key with everything below it; nothing when there is none.
void delete_tree(HKEY parent, const std::u16string& key);
// How often part stands in text.
std::size_t count_of(const std::string& text, const std::string& part);
// Each text stands in the log exactly once (a kept item's trace, for example); a failure names the text.
void expect_once_each(const std::string& log, const std::vector<std::string>& texts);

// One run of a program of the build tree with standard output and error in files of the scratch folder.
class child_process {
public:
    child_process(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& output_prefix);
    ~child_process(); // kills a process that still runs
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return m_pid; }
    void signal(int number) const;
    // The exit status (128 + signal when killed by one), or -1 when it did not end within the wait (it is
    // then killed).
    int wait_exit(std::chrono::milliseconds wait = long_wait);
    bool running();
    std::string out() const { return read_file(m_out); }
    std::string err() const { return read_file(m_err); }

private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_out;
    std::string m_err;
};

// A fresh KRX_ROOT for each test (the test process and its children use it) with a unit folder in it.
class server_fixture : public ::testing::Test {
protected:
    // Set by the test before SetUp runs: the test runs in a network namespace of its own (the process
    // enters it once, at the end of SetUp), where no other test holds its fixed ports or hears its
    // multicast. SetUp skips the test where none can be made (a derived SetUp returns when IsSkipped()),
    // unless own_network_optional: then the test runs on in the machine's network. With
    // own_network_multicast, datagrams to every multicast group go out over the namespace's loopback.
    bool own_network = false;
    bool own_network_optional = false;
    bool own_network_multicast = false;
    // Whether the process runs in a network namespace of its own (it enters one on the first call), with
    // the multicast route when asked for (xolm_test::in_own_network of own_network.h).
    static bool in_own_network(bool multicast_route = false);

    void SetUp() override;
    void TearDown() override;

    const std::string& root() const { return m_root->path(); }
    std::string unit_folder() const { return root() + "/systemd"; }
    std::string unit_path() const { return unit_folder() + "/krx-ryn.service"; }

    // The environment of the server's runs: KRX_ROOT and KRX_SYSTEMD_DIR, plus extra.
    std::map<std::string, std::string>
    environment(const std::map<std::string, std::string>& extra = {}) const;

    // Runs ryn to its end.
    krx::testing::program_result run_ryn(const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& extra = {}) const;
    // Starts ryn (no switch) in the background.
    std::unique_ptr<child_process> start_ryn(const std::map<std::string, std::string>& extra = {});

    // The install path "path" of the system key: KRX_ROOT, so module data lives under it.
    void set_install_path() const;
    // Registers the test module's classes with krxregsvr.
    void register_test_module() const;
    // A value of HKLM\SOFTWARE\Tarnwick\KRX\3.0\Services.
    void set_service(const std::u16string& name, const std::u16string& clsid) const;
    void set_service_dword(const std::u16string& name, DWORD value) const;
    // Version of the server key RYN.
    void set_version(DWORD version) const;
    // The steps that class letter of the test module refuses.
    void set_fail(char letter, const std::u16string& steps) const;
    // The steps in which class letter of the test module throws std::out_of_range.
    void set_throw(char letter, const std::u16string& steps) const;

    // Registers libraries of the build's lib/ folder (proxy libraries, modules) in the test's store with
    // krxregsvr; a failure fails the test.
    void register_libraries(const std::vector<std::string>& libraries) const;
    // Registers modules as run.sh does: those of the rows ("service library class" a line, as the build's
    // module lists), or without rows those of the build's own lists; a failure fails the test. output, when
    // given, gets what the registration printed.
    void register_modules(const std::string& rows = {}, std::string* output = nullptr) const;
    // Waits for the server's complete start-up; the test fails when the server ended first.
    static void wait_for_start_up(child_process& server);
    // The answer of a client program of the build once the server's object service binds and the service
    // is found: the program runs again while its error output holds "failed BindToObject", "failed
    // QueryService" or one of also_retry_on.
    krx::testing::program_result first_answer(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const std::vector<std::string>& also_retry_on = {}) const;
    // A value that a kept-item test writes in the store by hand (REG_SZ) for the module to keep; what names
    // it in a failure.
    struct kept_value {
        const char* what;
        std::string key;
        const char* name;
        const char* data;
    };
    // Writes each value in the store, or deletes each, with krxreg; a failure fails the test.
    void set_values(const std::vector<kept_value>& values) const;
    void delete_values(const std::vector<kept_value>& values) const;
    // Each value stands in the store as written; a failure names when.
    void expect_values(const std::vector<kept_value>& values, const std::string& when) const;
    // A kept-item test's rounds, with the module's own stream (backup, restore) and then with the stream of
    // all modules (backup-all, restore-all): the server starts, program (run with the arguments before its
    // command) backs the stream up once the object service answers and the server stops; lose(all) takes
    // from the store what the module kept, the server starts from that store, the stream is restored and
    // the server stops, which saves; then kept("after the restore and a stop") checks the store. running(),
    // when given, checks the server after the backup and after the restore.
    void backup_rounds(const std::string& program, const std::vector<std::string>& before,
                       const std::function<void(bool all)>& lose,
                       const std::function<void(const std::string& when)>& kept,
                       const std::function<void()>& running = {});

    // The lines of the test module's log.
    std::vector<std::string> module_log() const;

private:
    std::unique_ptr<krx::testing::scratch_dir> m_root;
    std::string m_saved_root;
    int m_runs = 0;
};

// The rows of the build's module lists (of the service and the test modules) for the services named, in their
// order; a service the lists lack fails the test.
std::string build_module_rows(const std::vector<std::string>& services);

// The ip program that makes network namespaces and links, and a run of it to its end.
std::string ip_program();
krx::testing::program_result ip(const std::vector<std::string>& args);

// Values of HKEY_LOCAL_MACHINE in the store this process's registry is on (text given as UTF-8 or UTF-16).
void set_value(const std::u16string& key_path, const std::u16string& name, DWORD type, const void* data,
               DWORD size);
void set_text(const std::u16string& key_path, const std::u16string& name, const std::u16string& text);
void set_text(const std::u16string& key_path, const std::u16string& name, const std::string& text);
void set_dword(const std::u16string& key_path, const std::u16string& name, DWORD value);
// The same under another root (HKEY_CURRENT_USER: this process's user's hive).
void set_value(HKEY root, const std::u16string& key_path, const std::u16string& name, DWORD type,
               const void* data, DWORD size);
void set_text(HKEY root, const std::u16string& key_path, const std::u16string& name, const std::string& text);

// Registry reads for the checks: the REG_SZ data of a value, or nothing when the key or value is missing.
bool read_text(HKEY root, const std::u16string& key, const std::u16string& value, std::u16string& data);
bool key_exists(HKEY root, const std::u16string& key);
// A REG_SZ value of HKEY_LOCAL_MACHINE that a test wrote in the store by hand.
struct stored_text {
    std::u16string key, name, text;
};
// Each value stands in the store as written; a failure names when, the key and the value.
void expect_stored(const std::vector<stored_text>& values, const std::string& when);

} // namespace ryn_test
