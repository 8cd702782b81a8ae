// The krxreg program on the test's scratch KRX_ROOT.
#include <krx/testing/scratch.h>
#include <win/error.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using krx::testing::program_result;
using krx::testing::run_program;

namespace {

// Runs the program as a process of its own, so the tests see just what a user sees: exit code,
// standard output and standard error. `input` becomes its standard input, which "import -" reads.
program_result krxreg(const std::vector<std::string>& args, const std::string& input = {}) {
    return run_program("krxreg", args, input);
}

// Binary mode keeps line ends and UTF-16 bytes as given. The ASSERT leaves only this helper, not
// the calling test.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    ASSERT_TRUE(f.good());
}

// A file that cannot be opened gives an empty string, so comparing it with the expected text fails
// rather than passes.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The number of values in each sub-key of a key; empty when the key is missing.
std::vector<DWORD> values_per_sub_key(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return {};
    EXPECT_EQ(rc, ERROR_SUCCESS);
    std::vector<DWORD> counts;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        // Holds the buffer size on the way in and the name's length on the way out, so it is set
        // again for each key. 256 is the longest key name, 255, plus its terminator.
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        EXPECT_EQ(RegOpenKeyExW(key, name, 0, KEY_READ, &sub), ERROR_SUCCESS);
        DWORD values = 0;
        EXPECT_EQ(RegQueryInfoKeyW(sub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                   nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(sub);
        counts.push_back(values);
    }
    RegCloseKey(key);
    return counts;
}

// Written exactly as the export writes it, so one text serves as input and as expected output.
// Values stay in the order they were set ("z" before "a"), while sub-keys come sorted without
// regard to case (Alpha, beta, Gamma). "Odd" is a string type with an odd number of bytes and
// "Short" a dword type with three bytes; neither fits the plain text or dword form, so both must
// survive as hex. The 51 bytes of "Long" pin the line wrapping, at 22, 25 and 4 bytes.
const std::string machine_part =
    "[HKEY_LOCAL_MACHINE\\Software\\RoundTrip]\n"
    "\"z\"=\"last letter first\"\n"
    "@=\"C:\\\\KRX \\\"3.0\\\"\"\n"
    "\"a\"=dword:00007ed9\n"
    "\"M\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff\n"
    "\"Unicode \xC3\xBC\"=\"\xE2\x82\xAC \xF0\x9D\x84\x9E\"\n"
    "\"Empty\"=\"\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\RoundTrip\\Alpha]\n"
    "\"None\"=hex(0):\n"
    "\"Blob\"=hex:\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\RoundTrip\\Alpha\\Deep]\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\RoundTrip\\beta]\n"
    "\"Odd\"=hex(1):41,00,42\n"
    "\"Short\"=hex(4):01,02,03\n"
    "\"Custom\"=hex(ffffffff):00\n"
    "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
    "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\n"
    "  2f,30,31,32\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\RoundTrip\\Gamma]\n"
    "\"x\"=\"y\"\n"
    "\n";

// Kept apart from the machine part because an export covers one tree, and so one hive, at a time.
const std::string user_part = "[HKEY_CURRENT_USER\\Software\\RoundTrip]\n"
                              "\"Where\"=\"the user's own hive\"\n"
                              "\n";

const std::string header = "Windows Registry Editor Version 5.00\n\n";

} // namespace

// Export of an imported canonical file gives the file back, values with their exact bytes.
TEST(krxreg_program, import_then_export_gives_the_file_back) {
    krx::testing::scratch_dir dir;
    const std::string path = dir.path() + "/in.reg";
    // One file with keys of both hives makes the import work with both transactions in a single
    // run.
    write_file(path, header + machine_part + user_part);
    program_result r = krxreg({"import", path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    r = krxreg({"export", "HKEY_LOCAL_MACHINE\\Software\\RoundTrip"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, header + machine_part);
    // The key is given by its short root name, yet the file must hold the long one. With a file
    // argument nothing goes to standard output.
    r = krxreg({"export", "HKCU\\Software\\RoundTrip", dir.path() + "/user.reg"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir.path() + "/user.reg"), header + user_part);

    // A text is stored as UTF-16LE with one terminator.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\RoundTrip", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, bytes = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"z", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // The text has 17 characters, so (17 + 1) * 2 = 36 bytes.
    EXPECT_EQ(bytes, (std::string("last letter first").size() + 1) * 2);
    ASSERT_EQ(RegQueryValueExW(key, u"Empty", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    // Even an empty text stores its terminator: (0 + 1) * 2 = 2 bytes.
    EXPECT_EQ(bytes, 2u);
    RegCloseKey(key);

    // The export imported again (from standard input) into a fresh key gives the same export.
    r = krxreg({"delete", "HKLM\\Software\\RoundTrip"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = krxreg({"import", "-"}, header + machine_part);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = krxreg({"export", "HKLM\\Software\\RoundTrip"});
    EXPECT_EQ(r.out, header + machine_part);
}

// Nothing of a bad file reaches the store: neither one that does not parse nor one that fails while
// it is applied, in either hive.
TEST(krxreg_program, a_failing_import_changes_nothing_and_names_the_line) {
    krx::testing::scratch_dir dir;
    // In the export's own form, so it can be compared with the export after each failed import.
    const std::string before = header + "[HKEY_LOCAL_MACHINE\\Software\\Atomic]\n"
                                        "\"Keep\"=dword:00000001\n"
                                        "\n"
                                        "[HKEY_LOCAL_MACHINE\\Software\\Atomic\\Child]\n"
                                        "\"Also\"=\"kept\"\n"
                                        "\n";
    ASSERT_EQ(krxreg({"import", "-"}, before).exit_code, 0);
    ASSERT_EQ(
        krxreg({"import", "-"}, header + "[HKEY_CURRENT_USER\\Software\\Atomic]\n\"U\"=\"1\"\n").exit_code,
        0);
    // Taken from the program, since the text imported above lacks the blank line that an export
    // puts after each key.
    const std::string user_before = krxreg({"export", "HKCU\\Software\\Atomic"}).out;

    const std::string changes = "[-HKEY_LOCAL_MACHINE\\Software\\Atomic\\Child]\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\Atomic]\n"
                                "\"Keep\"=-\n"
                                "\"New\"=\"value\"\n"
                                "[HKEY_CURRENT_USER\\Software\\Atomic]\n"
                                "\"U\"=\"2\"\n";
    struct case_t {
        std::string bad_part;
        // The line the message must name. It is 10 for the hex value continued on a second line,
        // because the bad byte stands on that line and not where the value begins.
        int line;
        const char* message;
    };
    // The first three cases stop in the parser, before any change. The last fails in the store
    // after the six good lines were already carried out, so it is the one that shows the
    // transactions being dropped.
    const case_t cases[] = {
        {"\"Bad\"=dword:1\n", 9, "exactly 8 hex digits"},
        {"\"Bad\"=hex:01,\\\n  0x\n", 10, "bad hex byte '0x'"},
        {"[HKEY_NOWHERE\\X]\n", 9, "unknown root key"},
        // Parses, but the store refuses a key name longer than 255 characters.
        {"[HKEY_LOCAL_MACHINE\\Software\\Atomic\\" + std::string(300, 'k') + "]\n", 9, "cannot create key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad_part);
        const std::string path = dir.path() + "/bad.reg";
        write_file(path, header + changes + c.bad_part);
        program_result r = krxreg({"import", path});
        EXPECT_EQ(r.exit_code, 1);
        // rfind with position 0 matches only at the start, so comparing it with 0 tests for a
        // prefix.
        EXPECT_EQ(r.err.rfind("krxreg: " + path + ":" + std::to_string(c.line) + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One line break means the import stops at its first error and reports it in one line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(krxreg({"export", "HKLM\\Software\\Atomic"}).out, before);
        EXPECT_EQ(krxreg({"export", "HKCU\\Software\\Atomic"}).out, user_before);
    }
    // A file that cannot be read has no line to name, so the message carries only the path and the
    // Win32 text.
    program_result r = krxreg({"import", dir.path() + "/missing.reg"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "krxreg: cannot read '" + dir.path() +
                         "/missing.reg': The system cannot find the file specified.\n");

    // The same changes without the bad line go through, in both hives.
    ASSERT_EQ(krxreg({"import", "-"}, header + changes).exit_code, 0);
    // Child and "Keep" are gone and only "New" is left, which also shows that the failures above
    // came from the bad lines and not from the changes before them.
    EXPECT_EQ(krxreg({"export", "HKLM\\Software\\Atomic"}).out,
              header + "[HKEY_LOCAL_MACHINE\\Software\\Atomic]\n\"New\"=\"value\"\n\n");
    EXPECT_EQ(krxreg({"query", "HKCU\\Software\\Atomic", "U"}).out, "U  REG_SZ  2\n");
}

// Each step works on the store that the steps before it left, so their order matters: a step moved
// or added in between can change what later ones expect.
TEST(krxreg_program, set_query_and_delete) {
    const std::string missing = "The system cannot find the file specified.";
    // One command line with all it must produce. Status 1 stands for a failed operation and 2 for
    // wrong usage.
    struct step {
        std::vector<std::string> args;
        int exit_code;
        std::string out; // exact standard output
        std::string err; // a part of standard error ("" for none at all)
    };
    // Commands take the short root name, but output and messages show the long one, hence two
    // spellings of the same key.
    const std::string k = "HKLM\\Software\\Cli";
    const std::string full = "HKEY_LOCAL_MACHINE\\Software\\Cli";
    // The accepted numbers sit at the limits: 4294967295 is the largest dword and 4294967296 is
    // refused, and the same holds for 18446744073709551615 and one more as a qword. In a
    // REG_MULTI_SZ argument the two characters \0 part the items, so "a\0b c" holds "a" and "b c".
    // Binary data may have commas or not, but needs whole bytes, so "012" is refused. After the
    // wrong usages "Count" is queried again and must still be 42.
    const step steps[] = {
        {{"set", k}, 0, "", ""},
        {{"set", k, "", "REG_SZ", "hello"}, 0, "", ""},
        {{"set", k, "Count", "REG_DWORD", "42"}, 0, "", ""},
        {{"set", k, "Max", "REG_DWORD", "0xFFFFFFFF"}, 0, "", ""},
        {{"set", k, "Big", "REG_QWORD", "18446744073709551615"}, 0, "", ""},
        {{"set", k, "List", "reg_multi_sz", "a\\0b c"}, 0, "", ""},
        {{"set", k, "Blob", "REG_BINARY", "01,ff"}, 0, "", ""},
        {{"set", k, "Blob2", "REG_BINARY", "00aB"}, 0, "", ""},
        {{"set", k, "Path", "REG_EXPAND_SZ", "%ROOT%\\x"}, 0, "", ""},
        {{"set", k, "Nothing", "REG_NONE", ""}, 0, "", ""},
        {{"set", k + "\\Sub\\Deeper"}, 0, "", ""},
        {{"set", k + "\\alpha"}, 0, "", ""},
        {{"query", k},
         0,
         full +
             "\n"
             "    (Default)  REG_SZ  hello\n"
             "    Count  REG_DWORD  0x0000002a (42)\n"
             "    Max  REG_DWORD  0xffffffff (4294967295)\n"
             "    Big  REG_QWORD  0xffffffffffffffff (18446744073709551615)\n"
             "    List  REG_MULTI_SZ  a\\0b c\n"
             "    Blob  REG_BINARY  01ff\n"
             "    Blob2  REG_BINARY  00ab\n"
             "    Path  REG_EXPAND_SZ  %ROOT%\\x\n"
             "    Nothing  REG_NONE\n"
             "\n" +
             full + "\\alpha\n" + full + "\\Sub\n",
         ""},
        {{"query", "hkey_local_machine\\SOFTWARE\\cli", "count"},
         0,
         "Count  REG_DWORD  0x0000002a (42)\n",
         ""},
        {{"query", k, ""}, 0, "(Default)  REG_SZ  hello\n", ""},
        {{"export", k + "\\Sub"},
         0,
         header + "[HKEY_LOCAL_MACHINE\\Software\\Cli\\Sub]\n\n[HKEY_LOCAL_"
                  "MACHINE\\Software\\Cli\\Sub\\Deeper]\n\n",
         ""},
        // Wrong usage: status 2, nothing changed.
        {{"set", k, "Count", "REG_DWORD", "4294967296"}, 2, "", "out of range"},
        {{"set", k, "Count", "REG_DWORD", "-1"}, 2, "", "not a number"},
        {{"set", k, "Count", "REG_DWORD", "0x"}, 2, "", "not a number"},
        {{"set", k, "Count", "REG_QWORD", "18446744073709551616"}, 2, "", "out of range"},
        {{"set", k, "Blob", "REG_BINARY", "0g"}, 2, "", "hex bytes"},
        {{"set", k, "Blob", "REG_BINARY", "012"}, 2, "", "hex bytes"},
        {{"set", k, "Blob", "REG_BINARY", "01,"}, 2, "", "hex bytes"},
        {{"set", k, "List", "REG_MULTI_SZ", "a\\0\\0b"}, 2, "", "empty item"},
        {{"set", k, "X", "REG_FOO", "1"}, 2, "", "unknown type 'REG_FOO'"},
        {{"set", k, "X"}, 2, "", "set takes KEY"},
        {{"query", "HKXY\\Software"}, 2, "", "bad key 'HKXY\\Software': unknown root key 'HKXY'"},
        {{"query", k + "\\"}, 2, "", "empty key name"},
        {{"query"}, 2, "", "wrong number of arguments for query"},
        {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
        {{}, 2, "", "no command given"},
        {{"delete", "HKLM"}, 2, "", "cannot be deleted"},
        {{"query", k, "Count"}, 0, "Count  REG_DWORD  0x0000002a (42)\n", ""},
        // Failures: status 1 and the Win32 text.
        {{"query", "HKLM\\Software\\Missing"},
         1,
         "",
         "krxreg: cannot open key 'HKEY_LOCAL_MACHINE\\Software\\Missing': " + missing + "\n"},
        {{"query", k, "Nope"},
         1,
         "",
         "krxreg: cannot read value 'Nope' of key '" + full + "': " + missing + "\n"},
        {{"export", "HKLM\\Software\\Missing"}, 1, "", "cannot open key"},
        {{"delete", k, "Count"}, 0, "", ""},
        {{"query", k, "Count"}, 1, "", missing},
        {{"delete", k, "Count"},
         1,
         "",
         "krxreg: cannot delete value 'Count' of key '" + full + "': " + missing + "\n"},
        {{"delete", k}, 0, "", ""},
        {{"query", k + "\\Sub\\Deeper"}, 1, "", missing},
        {{"query", k}, 1, "", missing},
        {{"delete", k}, 1, "", "krxreg: cannot open key '" + full + "': " + missing + "\n"},
    };
    for (const auto& s : steps) {
        std::string command;
        // The brackets keep an empty argument visible in the trace: a query of the default value
        // ends in "[]".
        for (const auto& a : s.args)
            command += "[" + a + "] ";
        SCOPED_TRACE(command);
        program_result r = krxreg(s.args);
        EXPECT_EQ(r.exit_code, s.exit_code) << r.err;
        EXPECT_EQ(r.out, s.out);
        // Every string contains the empty one, so a search could not show that standard error is
        // empty; that case is compared exactly.
        if (s.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(s.err), std::string::npos) << r.err;
            // A failing command's output must begin with the program's name, even where the step
            // gives only a piece of the message.
            EXPECT_EQ(r.err.rfind("krxreg: ", 0), 0u) << r.err;
        }
    }
}

TEST(krxreg_program, help_goes_to_standard_output) {
    // Covers the general help and that of each command; asking for help is a success, with status
    // 0 and nothing on standard error.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--help"},
                                                                                      {"import", "--help"},
                                                                                      {"export", "--help"},
                                                                                      {"query", "--help"},
                                                                                      {"set", "--help"},
                                                                                      {"delete", "--help"}}) {
        program_result r = krxreg(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        // Two arguments mean a command's own help, so "import --help" must begin with "Usage:
        // krxreg import ", while "--help" alone must begin with "Usage: krxreg COMMAND".
        EXPECT_EQ(
            r.out.rfind("Usage: krxreg " + (args.size() == 2 ? args[0] + " " : std::string("COMMAND")), 0),
            0u)
            << r.out;
    }
}

// An importer killed at any moment leaves the store as it was before the import or as it is after it.
TEST(krxreg_program, a_killed_import_leaves_all_or_nothing) {
    // 100 keys of 300 values make 30,000 values, so that the import lasts long enough for kills to
    // land at different stages of it.
    constexpr int keys = 100;
    constexpr int values_per_key = 300;
    krx::testing::scratch_dir dir;
    const std::string path = dir.path() + "/big.reg";
    {
        std::string text = header;
        char line[128];
        for (int k = 0; k < keys; ++k) {
            std::snprintf(line, sizeof line, "[HKEY_LOCAL_MACHINE\\Software\\Big\\K%03d]\n", k);
            text += line;
            for (int v = 0; v < values_per_key; ++v) {
                // Each value set is followed by the deletion of one that does not exist. The
                // import accepts that, so it doubles the work while every key still ends with
                // exactly 300 values.
                std::snprintf(line, sizeof line, "\"v%03d\"=\"value %d of key %d\"\n\"d%03d\"=-\n", v, v, k,
                              v);
                text += line;
            }
            text += "\n";
        }
        write_file(path, text);
    }
    // The path is ready before any fork, so the child only has to redirect its output and start
    // the program.
    const std::string program = krx::testing::build_program("krxreg");
    // Returns while the import is still running, with its process id, which the kill needs; the
    // krxreg helper hands back only a finished result.
    auto start_import = [&] {
        pid_t pid = ::fork();
        // The child must never go on into the test's own code: either execl replaces it or _exit
        // ends it. Status 127 then makes the exit check of the timed run fail.
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(program.c_str(), "krxreg", "import", path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    // Sums up the store as "none", "all" or a description of a partial import, which is the
    // outcome that must never appear.
    auto state = [&] {
        std::vector<DWORD> counts = values_per_sub_key(HKEY_LOCAL_MACHINE, u"Software\\Big");
        if (counts.empty())
            return std::string("none");
        // Equal only with exactly 100 sub-keys of exactly 300 values each; one value short
        // anywhere makes it a part.
        if (counts == std::vector<DWORD>(keys, values_per_key))
            return std::string("all");
        size_t total = 0;
        for (DWORD c : counts)
            total += c;
        return "part: " + std::to_string(counts.size()) + " keys, " + std::to_string(total) + " values";
    };

    // A whole import, timed to spread the kills over its length.
    auto began = std::chrono::steady_clock::now();
    pid_t pid = start_import();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    auto length = std::chrono::steady_clock::now() - began;
    // The run must have ended by itself with status 0; otherwise the measured length would say
    // nothing about a whole import.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(state(), "all");

    // Only printed at the end. How many kills come before or after the commit depends on the
    // machine's speed, so no count is demanded.
    std::map<std::string, int> outcomes;
    // Parts of the measured time: if a whole import took 2 seconds, 0.1 would kill after 200 ms
    // and 0.95 after 1.9 seconds.
    for (double fraction : {0.02, 0.1, 0.3, 0.5, 0.7, 0.85, 0.95}) {
        SCOPED_TRACE(fraction);
        // An earlier import may have finished before its kill. Its keys have to go first, or they
        // would pass for the result of the next one.
        if (state() != "none") {
            ASSERT_EQ(krxreg({"delete", "HKLM\\Software\\Big"}).exit_code, 0);
        }
        ASSERT_EQ(state(), "none");
        pid = start_import();
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(length * fraction));
        ::kill(pid, SIGKILL);
        // Waits until the process is really gone before the store is looked at. An import that
        // ended before the kill keeps its process id until this call, so the signal cannot hit
        // another process.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        std::string after = state();
        // Either outcome is right, since the kill may come before or after the commit; only a
        // mixture fails.
        EXPECT_TRUE(after == "none" || after == "all") << after;
        ++outcomes[after];
    }
    for (const auto& [outcome, count] : outcomes)
        std::printf("killed imports that left %s: %d\n", outcome.c_str(), count);

    // The store still takes a whole import after all this.
    if (state() != "none") {
        ASSERT_EQ(krxreg({"delete", "HKLM\\Software\\Big"}).exit_code, 0);
    }
    // Goes through the normal helper, so a store left locked or damaged by the kills shows up here
    // with its message.
    program_result r = krxreg({"import", path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(state(), "all");
}

namespace {

// "Software\Deep\L1\L2..." down to `depth` levels below the root.
std::string deep_path(int depth) {
    std::string path = "Software\\Deep";
    for (int level = 3; level <= depth; ++level)
        path += "\\L" + std::to_string(level);
    return path;
}

// A file of UTF-16LE with a byte order mark; `text` is UTF-16 code units, lone surrogates included.
std::string utf16_file(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        // Low byte first, as the mark FF FE announces: the unit DD1E becomes the bytes 1E DD.
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

} // namespace

// Keys down to the registry's 512 levels import, export and delete; one level more is refused before
// anything is stored, with the line that names it.
TEST(krxreg_program, keys_as_deep_as_the_registry_holds) {
    krx::testing::scratch_dir dir;
    const std::string deepest = "HKEY_LOCAL_MACHINE\\" + deep_path(512);
    // Names only the deepest key, so the import has to create all the levels above it. It is in
    // the export's form and is compared with the export below.
    const std::string file = header + "[" + deepest + "]\n\"v\"=\"bottom\"\n\n";
    ASSERT_EQ(krxreg({"import", "-"}, file).exit_code, 0);
    program_result r = krxreg({"export", deepest});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, file);
    r = krxreg({"export", "HKLM\\Software\\Deep"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each exported key has one opening bracket. The export starts at Deep, level 2, and goes down
    // to level 512, which makes 511 keys.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '['), 511);
    ASSERT_EQ(krxreg({"delete", "HKLM\\Software\\Deep"}).exit_code, 0);
    EXPECT_EQ(krxreg({"query", "HKLM\\Software\\Deep"}).exit_code, 1);

    const std::string too_deep = "HKEY_LOCAL_MACHINE\\" + deep_path(513);
    const std::string path = dir.path() + "/deep.reg";
    write_file(path, header + "[HKEY_LOCAL_MACHINE\\Software\\Shallow]\n\"a\"=\"b\"\n[" + too_deep + "]\n");
    r = krxreg({"import", path});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("krxreg: " + path + ":5: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("512"), std::string::npos) << r.err;
    EXPECT_EQ(krxreg({"query", "HKLM\\Software\\Shallow"}).exit_code, 1);
    EXPECT_EQ(krxreg({"query", "HKLM\\Software\\Deep"}).exit_code, 1);

    r = krxreg({"set", too_deep});
    // On the command line the bad key is wrong usage, status 2, whereas the same key in a file is
    // a failed import, status 1.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("512"), std::string::npos) << r.err;
    // None of the levels above may be left behind either, so even the second level has to be
    // missing.
    EXPECT_EQ(krxreg({"query", "HKLM\\Software\\Deep"}).exit_code, 1);
}

// A tree deeper than a call stack could walk, made through the registry calls, is exported and deleted
// all the same.
TEST(krxreg_program, a_tree_of_any_depth_is_walked_without_recursion) {
    // Far beyond the 512 levels that the program accepts in a key name, so the tree cannot be made
    // with "set" or "import".
    constexpr int depth = 200000;
    std::u16string path = u"Software\\Abyss";
    // Starts at 3 because the path already has two levels; each round adds one key named "k".
    for (int level = 3; level <= depth; ++level)
        path += u"\\k";
    HKEY key = nullptr;
    // A single call creates every missing level of the path, so only one handle has to be closed
    // afterwards.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // The command names only the top key, so the program has to find its own way down through the
    // levels and remove them from the bottom up.
    program_result r = krxreg({"delete", "HKLM\\Software\\Abyss"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(krxreg({"query", "HKLM\\Software\\Abyss"}).exit_code, 1);
}

// A name that a file could not carry back is refused at import, so that it never blocks the export of
// its key and the keys above it.
TEST(krxreg_program, a_utf16_name_with_a_lone_surrogate_is_refused) {
    krx::testing::scratch_dir dir;
    const std::u16string before = u"Windows Registry Editor Version 5.00\r\n\r\n"
                                  u"[HKEY_LOCAL_MACHINE\\Software\\Names]\r\n"
                                  u"\"ok \xD834\xDD1E\"=\"fine\"\r\n"
                                  u"[HKEY_LOCAL_MACHINE\\Software\\Names\\Sub]\r\n";
    // `what` names the case in the trace, and `message` tells whether a value name or a key name
    // has to be blamed.
    struct case_t {
        const char* what;
        std::u16string bad_line;
        const char* message;
    };
    // UTF-16 needs a high surrogate (D800 to DBFF) directly followed by a low one (DC00 to DFFF).
    // The cases break this with a high one alone, a low one alone, and both in the wrong order.
    // The swapped pair stands in a deletion, so a name is checked even where no value would be
    // written.
    const case_t cases[] = {
        {"lone high surrogate in a value name", u"\"a\xD800\"=\"x\"", "value name"},
        {"lone high surrogate at a value name's end", u"\"a\xDBFF\"=dword:00000001", "value name"},
        {"lone low surrogate in a value name", u"\"\xDC00z\"=hex:01", "value name"},
        {"swapped pair in a value name", u"\"\xDD1E\xD834\"=-", "value name"},
        {"lone surrogate in a key name", u"[HKEY_LOCAL_MACHINE\\Software\\Names\\Sub\\b\xD801]", "key name"},
    };
    // Makes sure that HKLM\Software exists, so that its export in the loop has a key to open
    // although every import there is refused.
    ASSERT_EQ(krxreg({"set", "HKLM\\Software\\Kept"}).exit_code, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.path() + "/bad.reg";
        write_file(path, utf16_file(before + c.bad_line + u"\r\n"));
        program_result r = krxreg({"import", path});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.rfind("krxreg: " + path + ":6: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The good lines before the bad one must not have been stored either.
        EXPECT_EQ(krxreg({"query", "HKLM\\Software\\Names"}).exit_code, 1);
        // Exports the parent of the refused keys: had a broken name got into the store, export_one
        // or export_key would refuse the whole tree.
        EXPECT_EQ(krxreg({"export", "HKLM\\Software"}).exit_code, 0);
    }
    // The same file without the bad line imports, its pair of surrogates kept.
    ASSERT_EQ(krxreg({"import", "-"}, utf16_file(before)).exit_code, 0);
    // The four UTF-8 bytes are the same character, U+1D11E, as the pair D834 DD1E in the file, so
    // the name was converted as one character and not as two halves.
    EXPECT_EQ(krxreg({"query", "HKLM\\Software\\Names", "ok \xF0\x9D\x84\x9E"}).out,
              "ok \xF0\x9D\x84\x9E  REG_SZ  fine\n");
}
