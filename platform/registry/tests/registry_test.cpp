/*
 * Runs the Windows registry calls of the krx platform layer against SQLite hive files and checks
 * what they report. A fixture points KRX_ROOT at a scratch folder for each test and closes the
 * hives around that change, so that nothing opened under one root is used under another. Small
 * helpers turn the calls into functions that return codes, names and bytes; the tests prepare keys
 * with them, make a change through a second handle, thread, connection or helper process, and
 * compare what the first one then sees. The later tests use transactions, read scopes and trees
 * read ahead, mostly by describing a key as text outside the mechanism and expecting the same text
 * inside it.
 */
#include <krx/platform/registry_store.h>
#include <krx/testing/eventually.h>
#include <krx/testing/scratch.h>
#include <win/error.h>
#include <win/registry.h>
#include <win/time.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::vector<BYTE>;

// An open key, closed when it goes.
struct key_holder {
    // Null means that nothing is held, and the destructor then calls nothing. The destructor
    // ignores what RegCloseKey returns, so a holder may also go out of scope after
    // close_registry_hives() has made its handle invalid. A test that closes the handle itself
    // sets this back to null.
    HKEY h = nullptr;
    ~key_holder() {
        if (h)
            RegCloseKey(h);
    }
    operator HKEY() const { return h; }
    // Gives the address of the inner handle, so that a holder can be passed wherever a call wants
    // an HKEY* to fill. A key already held is not closed first, so each successful open needs a
    // holder of its own; the tests reuse one only after a call that failed.
    HKEY* operator&() { return &h; }
};

// Returns the code instead of asserting on it, because many tests expect a failure. With the
// defaults it asks for full access to a key without a class; tests that need a class call
// RegCreateKeyExW themselves.
LSTATUS create(HKEY parent, const char16_t* path, key_holder& key, REGSAM access = KEY_ALL_ACCESS,
               DWORD* disposition = nullptr, DWORD options = REG_OPTION_NON_VOLATILE) {
    // Here &key is the holder's own operator, so the new handle is written straight into key.h.
    return RegCreateKeyExW(parent, path, 0, nullptr, options, access, nullptr, &key, disposition);
}

// The size is that of the vector, whatever the type says, so a test can store text without its
// terminator or a REG_DWORD of three bytes. An empty vector passes size 0 with a pointer that may
// be null, which stores a value without data.
LSTATUS set(HKEY key, const char16_t* name, DWORD type, const bytes& data) {
    return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Stores the four bytes as they lie in memory. Tests that look at the raw data therefore expect
// the low byte first: 2 reads back as {2, 0, 0, 0}.
LSTATUS set_dword(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// The vector starts filled with zeros, so the terminator needs no copy of its own. "abc" gives (3
// + 1) * 2 = 8 bytes with it and 6 without; an empty text gives 2 bytes or none.
bytes text_bytes(std::u16string_view text, bool terminator) {
    bytes out((text.size() + (terminator ? 1 : 0)) * 2, 0);
    std::memcpy(out.data(), text.data(), text.size() * 2);
    return out;
}

struct query_result {
    LSTATUS rc;
    DWORD type;
    bytes data;
};

// Asks the size first, then reads: the way callers read values of unknown size.
query_result query(HKEY key, const char16_t* name) {
    // The type starts at a number that no test stores, so a call that succeeds without writing the
    // type fails the comparison instead of matching by chance.
    query_result r{ERROR_SUCCESS, 0xFFFF, {}};
    DWORD size = 0;
    if ((r.rc = RegQueryValueExW(key, name, nullptr, &r.type, nullptr, &size)) != ERROR_SUCCESS)
        return r;
    // The buffer has exactly the size the first call gave. If the value grows before the second
    // call, that call's code lands in rc and the test sees it; if it shrinks, the resize after the
    // read cuts the vector to the bytes really returned.
    r.data.resize(size);
    r.rc = RegQueryValueExW(key, name, nullptr, &r.type, r.data.data(), &size);
    r.data.resize(size);
    return r;
}

// Uses EXPECT, since a fatal assertion cannot leave a function that returns a value. A missing
// value thus marks the test as failed and yields 0, and a value of another type is reported as
// well.
DWORD query_dword(HKEY key, const char16_t* name) {
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    return value;
}

// Asks for index 0, 1, 2 and so on until a call fails, and returns the names in the order they
// came. Any end other than ERROR_NO_MORE_ITEMS fails the test but still ends the loop, so a broken
// enumeration cannot run for ever.
std::vector<std::u16string> sub_keys(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[300];
        // Set again in each round, because the call replaces it with the length of the name it
        // returned. 300 characters hold the longest key name the tests create, 255, with its
        // terminator.
        DWORD chars = 300;
        LSTATUS rc = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
            return names;
        }
        names.emplace_back(name, chars);
    }
}

// The counterpart of sub_keys() for values. It asks for names only; a name of 300 characters or
// more would end the list with a failed expectation, and the tests that call this use short names.
std::vector<std::u16string> value_names(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[300];
        DWORD chars = 300;
        LSTATUS rc = RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
            return names;
        }
        names.emplace_back(name, chars);
    }
}

// Widens one char at a time, which is exact because std::to_string gives only ASCII digits: the
// prefix "v" with 12 becomes "v12". It names numbered keys and values and also builds numbered
// paths.
std::u16string wide_index(std::u16string_view prefix, size_t index) {
    std::u16string out(prefix);
    for (char c : std::to_string(index))
        out += static_cast<char16_t>(c);
    return out;
}

// Cuts every 16-bit unit down to one char, so only ASCII text comes through as it was. That is
// enough for failure messages, and for texts and map keys of which both sides of a comparison went
// through here.
std::string u8(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

// Returns the permission bits with the set-id and sticky bits, or 0 when stat fails. A missing
// file therefore fails a comparison with 0600, and a folder that cannot be examined counts as
// closed in reachable_by_others().
mode_t file_mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every test gets a KRX_ROOT of its own, so that each starts with empty hives.
class registry : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved_root = std::getenv("KRX_ROOT");
        ::setenv("KRX_ROOT", m_root.path().c_str(), 1);
        // Comes after the variable was changed: whatever was open belonged to the former root, and
        // the next registry call opens the files under the scratch folder.
        krx::platform::close_registry_hives();
    }
    void TearDown() override {
        // The hives are closed while KRX_ROOT still names the scratch folder, and before the
        // fixture's members, m_root among them, are destroyed.
        krx::platform::close_registry_hives();
        ::setenv("KRX_ROOT", m_saved_root.c_str(), 1);
    }
    const std::string& root() const { return m_root.path(); }

    krx::testing::scratch_dir m_root{"krx-registry"};
    std::string m_saved_root;
};

// Runs registry_test_helper; as `uid` (and the group of the same number) when one is given.
pid_t start_helper(const std::vector<std::string>& args, int out_fd = -1, uid_t uid = static_cast<uid_t>(-1),
                   int in_fd = -1) {
    std::string path = krx::testing::build_program("registry_test_helper");
    // execv wants pointers to writable strings, so the arguments are copied. All of this is built
    // before the fork: in a process with several threads the child may only make a few simple
    // calls until it runs the new program, and allocating memory is not one of them.
    std::vector<std::string> copy = args;
    std::vector<char*> argv{path.data()};
    for (auto& arg : copy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (out_fd >= 0)
            ::dup2(out_fd, 1);
        if (in_fd >= 0)
            ::dup2(in_fd, 0);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups, so the extra groups and the group id go first. Any failure ends the child with
        // 126, and a program that cannot be started gives 127. _exit is used so that the child
        // runs none of the parent's exit handlers and writes none of its buffered output.
        if (uid != static_cast<uid_t>(-1) &&
            (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Folds both ways of ending into one number, as shells do: the exit code itself, or 128 plus the
// signal. A helper killed by SIGKILL, signal 9, gives 137.
int wait_helper(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Returns what the helper printed and puts its exit code in `exit_code`. When no pipe can be made,
// the code is left as it was; callers start it at -1, so their check for 0 then fails.
std::string run_helper_output(const std::vector<std::string>& args, uid_t uid, int& exit_code) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    // Our copy of the write end is closed right after the start. read() reports the end only when
    // no write end is open any more, so the loop below would otherwise never finish.
    pid_t pid = start_helper(args, fds[1], uid);
    ::close(fds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    // Waits only after all output was read. A helper that printed more than the pipe holds would
    // block in its write, and waiting for it first would then block both sides.
    exit_code = wait_helper(pid);
    return out;
}

// Walks a table of opens and creates over one small tree. Each row checks the code, the
// disposition, and that a handle comes back exactly when the call succeeded; afterwards the
// created keys are looked for in the hive opened anew.
TEST_F(registry, open_and_create_report_codes_and_dispositions) {
    key_holder setup;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Test\\A\\B", setup), ERROR_SUCCESS);
    // The limit for one name of a path is 255 characters. 256 is refused with
    // ERROR_INVALID_PARAMETER by open and create alike, while the 255 of `longest` make a key.
    std::u16string long_name(256, u'x');
    std::u16string longest = u"Software\\Test\\" + std::u16string(255, u'y');
    std::u16string too_long = u"Software\\Test\\" + long_name;

    struct row {
        const char* what;
        bool create;
        const char16_t* path;
        DWORD options;
        LSTATUS rc;
        DWORD disposition;
    };
    // The rows point into the strings above, which must outlive the table. Bad syntax, such as a
    // leading or a double backslash, is told apart from a missing key, and an empty path given to
    // create opens the parent itself.
    const row rows[] = {
        {"existing", false, u"Software\\Test\\A", 0, ERROR_SUCCESS, 0},
        {"other case", false, u"SOFTWARE\\test\\a\\b", 0, ERROR_SUCCESS, 0},
        {"trailing backslash", false, u"Software\\Test\\", 0, ERROR_SUCCESS, 0},
        {"null opens the same key", false, nullptr, 0, ERROR_SUCCESS, 0},
        {"missing", false, u"Software\\Test\\Missing", 0, ERROR_FILE_NOT_FOUND, 0},
        {"below missing", false, u"Software\\Missing\\A", 0, ERROR_FILE_NOT_FOUND, 0},
        {"leading backslash", false, u"\\Software", 0, ERROR_BAD_PATHNAME, 0},
        {"empty component", false, u"Software\\\\Test", 0, ERROR_BAD_PATHNAME, 0},
        {"name too long", false, too_long.c_str(), 0, ERROR_INVALID_PARAMETER, 0},
        {"create existing", true, u"Software\\Test\\A", 0, ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},
        {"create other case", true, u"software\\TEST\\a", 0, ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},
        {"create empty", true, u"", 0, ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},
        {"create path", true, u"Software\\Test\\New\\Deep\\Deeper", 0, ERROR_SUCCESS, REG_CREATED_NEW_KEY},
        {"create longest name", true, longest.c_str(), 0, ERROR_SUCCESS, REG_CREATED_NEW_KEY},
        {"create volatile", true, u"Software\\Volatile", REG_OPTION_VOLATILE, ERROR_SUCCESS,
         REG_CREATED_NEW_KEY},
        {"create link", true, u"Software\\Link", REG_OPTION_CREATE_LINK, ERROR_INVALID_PARAMETER, 0},
        {"create too long", true, too_long.c_str(), 0, ERROR_INVALID_PARAMETER, 0},
        {"create leading backslash", true, u"\\Software\\X", 0, ERROR_BAD_PATHNAME, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        key_holder key;
        // Starts at 0, which is neither of the two dispositions. A row that expects 0 thus also
        // checks that a refused create did not write one.
        DWORD disposition = 0;
        LSTATUS rc = r.create
                         ? create(HKEY_LOCAL_MACHINE, r.path, key, KEY_ALL_ACCESS, &disposition, r.options)
                         : RegOpenKeyExW(HKEY_LOCAL_MACHINE, r.path, 0, KEY_READ, &key);
        EXPECT_EQ(rc, r.rc);
        EXPECT_EQ(disposition, r.disposition);
        EXPECT_EQ(key.h != nullptr, rc == ERROR_SUCCESS);
    }

    // What was created is there, also after the hive was opened again.
    krx::platform::close_registry_hives();
    // The volatile key is in this list too: it is kept in the hive like the others and is still
    // found after the hive was closed and opened in the same process.
    for (const char16_t* path :
         {u"Software\\Test\\New\\Deep\\Deeper", u"Software\\Volatile", longest.c_str()}) {
        key_holder key;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS) << u8(path);
    }
    // The refused link option must not have left a plain key behind.
    key_holder key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Link", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// Makes each bad call once and compares the code. The table also holds a few calls that must
// succeed, because they mark the border of what is refused: the longest allowed value name, for
// one, and closing a predefined key.
TEST_F(registry, bad_arguments_and_handles_are_refused) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Test", key), ERROR_SUCCESS);
    ASSERT_EQ(set_dword(key, u"v", 1), ERROR_SUCCESS);
    HKEY closed = nullptr;
    // A null sub-key name opens a second handle to the same key. It is closed at once and its old
    // number kept, so that later rows can use a handle that was valid before; it had full access,
    // so a refusal cannot come from a missing right.
    ASSERT_EQ(RegOpenKeyExW(key, nullptr, 0, KEY_ALL_ACCESS, &closed), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    // One character over the limit and exactly at the limit, so that both sides of the border are
    // tried.
    std::u16string long_value(KRX_REG_MAX_VALUE_NAME + 1, u'v');
    std::u16string longest_value(KRX_REG_MAX_VALUE_NAME, u'v');
    BYTE buffer[8];
    DWORD size = 8;
    WCHAR name[8];
    DWORD chars = 8;
    DWORD value = 1;
    ULONGLONG big = 1;
    auto* big_bytes = reinterpret_cast<const BYTE*>(&big);
    auto* value_bytes = reinterpret_cast<const BYTE*>(&value);
    HKEY unknown = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7FF0));

    struct row {
        const char* what;
        LSTATUS rc;
        LSTATUS expected;
    };
    // The calls run while the table is built, from top to bottom, and depend on each other. "v",
    // "q" and the longest name make three values, so index 3 is the first past the end. That
    // sub-key 0 is not found also shows that the refused creates of "x" left nothing behind.
    const row rows[] = {
        {"open without result", RegOpenKeyExW(key, u"x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER},
        {"create without result",
         RegCreateKeyExW(key, u"x", 0, nullptr, 0, KEY_READ, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"create without sub key",
         RegCreateKeyExW(key, nullptr, 0, nullptr, 0, KEY_READ, nullptr, &closed, nullptr),
         ERROR_INVALID_PARAMETER},
        {"query data without size", RegQueryValueExW(key, u"v", nullptr, nullptr, buffer, nullptr),
         ERROR_INVALID_PARAMETER},
        {"query missing value", RegQueryValueExW(key, u"w", nullptr, nullptr, buffer, &size),
         ERROR_FILE_NOT_FOUND},
        {"query too long name", RegQueryValueExW(key, long_value.c_str(), nullptr, nullptr, nullptr, &size),
         ERROR_INVALID_PARAMETER},
        {"set qword", RegSetValueExW(key, u"q", 0, REG_QWORD, big_bytes, 8), ERROR_SUCCESS},
        {"set null data with size", RegSetValueExW(key, u"n", 0, REG_BINARY, nullptr, 4),
         ERROR_INVALID_PARAMETER},
        {"set too long name", RegSetValueExW(key, long_value.c_str(), 0, REG_DWORD, value_bytes, 4),
         ERROR_INVALID_PARAMETER},
        {"set longest name", RegSetValueExW(key, longest_value.c_str(), 0, REG_DWORD, value_bytes, 4),
         ERROR_SUCCESS},
        {"delete missing value", RegDeleteValueW(key, u"w"), ERROR_FILE_NOT_FOUND},
        {"delete key without name", RegDeleteKeyW(key, nullptr), ERROR_INVALID_PARAMETER},
        {"delete missing key", RegDeleteKeyW(key, u"Missing"), ERROR_FILE_NOT_FOUND},
        {"delete a root", RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED},
        {"enum keys without name", RegEnumKeyExW(key, 0, nullptr, &chars, nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"enum keys without size", RegEnumKeyExW(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"enum keys past the end", RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
         ERROR_NO_MORE_ITEMS},
        {"enum values data without size",
         RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER},
        {"enum values past the end", RegEnumValueW(key, 3, name, &chars, nullptr, nullptr, nullptr, nullptr),
         ERROR_NO_MORE_ITEMS},
        {"closed handle", RegQueryValueExW(closed, u"v", nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_HANDLE},
        {"unknown handle", RegSetValueExW(unknown, u"v", 0, REG_DWORD, value_bytes, 4), ERROR_INVALID_HANDLE},
        {"null handle", RegEnumKeyExW(nullptr, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_HANDLE},
        {"close closed handle", RegCloseKey(closed), ERROR_INVALID_HANDLE},
        {"close predefined key", RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.rc, r.expected) << r.what;
    // The predefined key still works after it was "closed".
    key_holder again;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Test", 0, KEY_READ, &again), ERROR_SUCCESS);
}

// Writes values of many types and odd lengths, closes the hive, and reads each back twice, by name
// and by index. The type is only a label here: a REG_DWORD of 3 bytes and a type of 0x1234 come
// back just as they were given.
TEST_F(registry, values_keep_type_and_exact_bytes) {
    key_holder key;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Values", key), ERROR_SUCCESS);
    struct row {
        const char16_t* name;
        DWORD type;
        bytes data;
    };
    // The multi-string needs an explicit length, because a zero inside would end the view early.
    // Its 6 units take in the literal's own terminator, and text_bytes adds another, which makes
    // 14 bytes.
    const row rows[] = {
        {u"sz with terminator", REG_SZ, text_bytes(u"abc", true)},
        {u"sz without terminator", REG_SZ, text_bytes(u"abc", false)},
        {u"empty sz", REG_SZ, text_bytes(u"", true)},
        {u"no bytes at all", REG_SZ, {}},
        {u"expand sz", REG_EXPAND_SZ, text_bytes(u"%PATH%", true)},
        {u"multi sz", REG_MULTI_SZ, text_bytes(std::u16string_view(u"a\0bc\0", 6), true)},
        {u"binary with zeros", REG_BINARY, {0, 1, 0, 0, 2, 0}},
        {u"dword", REG_DWORD, {1, 2, 3, 4}},
        {u"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"dword of 3 bytes", REG_DWORD, {1, 2, 3}},
        {u"qword of 4 bytes", REG_QWORD, {1, 2, 3, 4}},
        {u"type of its own", 0x1234, {9}},
        {u"", REG_SZ, text_bytes(u"default", true)},
    };
    for (const row& r : rows)
        ASSERT_EQ(set(key, r.name, r.type, r.data), ERROR_SUCCESS) << u8(r.name);
    krx::platform::close_registry_hives();
    key_holder reopened;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Values", 0, KEY_READ, &reopened), ERROR_SUCCESS);
    // Runs in step with the table, which works because values enumerate in the order they were
    // created. The unnamed default value has its place in that order too.
    DWORD index = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(u8(r.name));
        query_result q = query(reopened, r.name);
        EXPECT_EQ(q.rc, ERROR_SUCCESS);
        EXPECT_EQ(q.type, r.type);
        EXPECT_EQ(q.data, r.data);

        WCHAR name[64];
        DWORD chars = 64, type = 0, size = 64;
        BYTE data[64];
        ASSERT_EQ(RegEnumValueW(reopened, index++, name, &chars, nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name, chars), r.name);
        EXPECT_EQ(type, r.type);
        EXPECT_EQ(bytes(data, data + size), r.data);
    }
    // The default value answers to a null name as to the empty one.
    EXPECT_EQ(query(reopened, nullptr).data, text_bytes(u"default", true));
}

// Enumerated values carry their exact data whatever its size and however many a key holds, also after
// another handle sets one again in the middle of the enumeration.
TEST_F(registry, enumerated_values_carry_their_data_whatever_its_size) {
    key_holder key, other;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Sized", key), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Sized", 0, KEY_ALL_ACCESS, &other),
              ERROR_SUCCESS);
    // The bytes depend on both position and seed, so data that is cut, shifted or taken from
    // another value does not compare equal. data_of(3, 7) gives 7, 38 and 69.
    auto data_of = [](size_t size, int seed) {
        bytes out(size);
        for (size_t i = 0; i < size; ++i)
            out[i] = static_cast<BYTE>(i * 31 + seed);
        return out;
    };
    // Sizes around what a key keeps with its list of values, and more values than it keeps in all.
    std::vector<bytes> stored;
    for (size_t size : {0, 1, 4095, 4096, 4097, 70000})
        stored.push_back(data_of(size, static_cast<int>(stored.size())));
    // Together with the six sizes above and the one below this makes 301 values, "v0" to "v300";
    // the 294 added here hold 1,176,000 bytes. The position in `stored` is also the number in the
    // name.
    while (stored.size() < 300)
        stored.push_back(data_of(4000, static_cast<int>(stored.size())));
    stored.push_back(data_of(3, 7));
    {
        // One transaction turns 301 writes into a single commit. The block ends it before the
        // enumerations begin.
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
        for (size_t i = 0; i < stored.size(); ++i) {
            std::string name = "v" + std::to_string(i);
            ASSERT_EQ(set(key, std::u16string(name.begin(), name.end()).c_str(), REG_BINARY, stored[i]),
                      ERROR_SUCCESS);
        }
        ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
    }
    // Calls `at` with each index before that index is read, so a caller can change the key in the
    // middle of a pass. Each value is read as a caller with an unknown size would do it: first the
    // size, then the data.
    auto enumerate = [&](std::function<void(DWORD)> at) {
        std::vector<bytes> seen;
        for (DWORD i = 0;; ++i) {
            at(i);
            WCHAR name[32];
            DWORD chars = 32, type = 0, size = 0;
            LSTATUS rc = RegEnumValueW(key, i, name, &chars, nullptr, &type, nullptr, &size);
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            EXPECT_EQ(rc, ERROR_SUCCESS);
            // One byte more than needed keeps the pointer valid for a value without data; `size`
            // still names the exact size. The filler byte would show if the call reported more
            // than it wrote, and the resize below removes the spare byte.
            bytes data(size + 1, 0xEE);
            // The size call replaced `chars` with the length of the name, which leaves no room for
            // the terminator, so it is set back to the size of the buffer.
            chars = 32;
            EXPECT_EQ(RegEnumValueW(key, i, name, &chars, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
            EXPECT_EQ(std::u16string(name, chars), wide_index(u"v", i));
            EXPECT_EQ(type, REG_BINARY);
            data.resize(size);
            seen.push_back(data);
        }
        return seen;
    };
    EXPECT_EQ(enumerate([](DWORD) {}), stored);
    // "v4" shrinks from 4097 bytes to 10 and "v250" grows from 4000 to 5000. Both are set ahead of
    // the index being read, at 3 and at 200, so the same pass must already give the new data;
    // setting a value again does not move it in the order.
    std::vector<bytes> changed = stored;
    changed[4] = data_of(10, 99);
    changed[250] = data_of(5000, 98);
    EXPECT_EQ(enumerate([&](DWORD i) {
                  if (i == 3) {
                      EXPECT_EQ(set(other, u"v4", REG_BINARY, changed[4]), ERROR_SUCCESS);
                  }
                  if (i == 200) {
                      EXPECT_EQ(set(other, u"v250", REG_BINARY, changed[250]), ERROR_SUCCESS);
                  }
              }),
              changed);
}

// Classes and last-write times of sub-keys come right whichever index first asks for them, also after
// an enumeration of names alone.
TEST_F(registry, sub_key_classes_and_times_come_whichever_index_asks) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Classes2", key), ERROR_SUCCESS);
    FILETIME before, after;
    GetSystemTimeAsFileTime(&before);
    // Listed in name order, so that index i of an enumeration is made[i]. The second key has no
    // class and must give an empty one.
    const std::vector<std::pair<const char16_t*, const char16_t*>> made = {
        {u"a", u"first class"}, {u"b", nullptr}, {u"c", u"third"}};
    for (const auto& [name, key_class] : made) {
        key_holder child;
        ASSERT_EQ(RegCreateKeyExW(key, name, 0, const_cast<LPWSTR>(key_class), 0, KEY_ALL_ACCESS, nullptr,
                                  &child, nullptr),
                  ERROR_SUCCESS);
    }
    GetSystemTimeAsFileTime(&after);
    // Which indexes of one pass ask for the details; a pass of names alone runs before each.
    const std::vector<std::vector<bool>> patterns = {
        {true, true, true}, {false, true, true}, {false, false, true}, {true, false, true}};
    for (const auto& pattern : patterns) {
        EXPECT_EQ(sub_keys(key).size(), 3u);
        key_holder handle;
        // A fresh handle for each pattern, so that nothing read for the former one is kept with
        // it. The pass of names that follows gives it a list without details before any index asks
        // for them.
        ASSERT_EQ(RegOpenKeyExW(key, nullptr, 0, KEY_READ, &handle), ERROR_SUCCESS);
        EXPECT_EQ(sub_keys(handle).size(), 3u);
        for (DWORD i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            WCHAR name[32], key_class[32];
            DWORD chars = 32, class_chars = 32;
            FILETIME written{};
            bool details = pattern[i];
            ASSERT_EQ(RegEnumKeyExW(handle, i, name, &chars, nullptr, details ? key_class : nullptr,
                                    details ? &class_chars : nullptr, details ? &written : nullptr),
                      ERROR_SUCCESS);
            EXPECT_EQ(std::u16string(name, chars), made[i].first);
            if (details) {
                EXPECT_EQ(std::u16string(key_class, class_chars),
                          made[i].second ? std::u16string(made[i].second) : std::u16string());
                EXPECT_GE(CompareFileTime(&written, &before), 0);
                EXPECT_LE(CompareFileTime(&written, &after), 0);
            }
        }
    }
}

// Opening a sub-key by a name of any case finds it, also from the list a handle read to enumerate, and
// stops finding it once it is deleted through another handle.
TEST_F(registry, opening_a_sub_key_follows_the_keys_as_they_are) {
    key_holder key, other;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Open", key), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Open", 0, KEY_ALL_ACCESS, &other), ERROR_SUCCESS);
    for (const char16_t* name : {u"Ärger", u"beta", u"_under", u"Alpha"}) {
        key_holder child;
        ASSERT_EQ(create(key, name, child), ERROR_SUCCESS);
    }
    struct open_case {
        const char16_t* name;
        LSTATUS expected;
    };
    // "alph" and "alphaa" differ from an existing name by one letter at the end, so a comparison
    // by prefix would fail here. The names with an umlaut check that case is also ignored outside
    // ASCII.
    const open_case cases[] = {
        {u"alpha", ERROR_SUCCESS},        {u"ÄRGER", ERROR_SUCCESS},
        {u"_UNDER", ERROR_SUCCESS},       {u"Beta", ERROR_SUCCESS},
        {u"alph", ERROR_FILE_NOT_FOUND},  {u"alphaa", ERROR_FILE_NOT_FOUND},
        {u"gamma", ERROR_FILE_NOT_FOUND}, {u"", ERROR_SUCCESS}, // the key itself
    };
    // The first round opens the names before the handle has listed its sub-keys, the second after
    // it has. The answers must not depend on that.
    for (bool listed : {false, true}) {
        if (listed) {
            EXPECT_EQ(sub_keys(key).size(), 4u);
        }
        for (const open_case& c : cases) {
            key_holder opened;
            EXPECT_EQ(RegOpenKeyExW(key, c.name, 0, KEY_READ, &opened), c.expected) << u8(c.name) << listed;
        }
    }
    EXPECT_EQ(sub_keys(key).size(), 4u);
    // `key` has just listed "beta" and `other` deletes it, so an answer from the old list would be
    // wrong. The key added next through `other` must be found through `key` in the same way.
    ASSERT_EQ(RegDeleteKeyW(other, u"BETA"), ERROR_SUCCESS);
    key_holder gone;
    EXPECT_EQ(RegOpenKeyExW(key, u"beta", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    key_holder added;
    ASSERT_EQ(create(other, u"Gamma", added), ERROR_SUCCESS);
    key_holder found;
    EXPECT_EQ(RegOpenKeyExW(key, u"gAMMA", 0, KEY_READ, &found), ERROR_SUCCESS);
}

// Checks buffers one short of enough and exactly enough, for value data, names and classes. Data
// counts in bytes; names and classes count in characters, where the buffer must also hold the
// terminator but the returned length leaves it out.
TEST_F(registry, small_buffers_get_more_data_and_the_size_needed) {
    key_holder key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Sizes", 0, const_cast<LPWSTR>(u"KeyClass"), 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    key_holder child;
    ASSERT_EQ(RegCreateKeyExW(key, u"Child", 0, const_cast<LPWSTR>(u"cls"), 0, KEY_ALL_ACCESS, nullptr,
                              &child, nullptr),
              ERROR_SUCCESS);
    bytes text = text_bytes(u"hello", true); // 12 bytes
    ASSERT_EQ(set(key, u"Value", REG_SZ, text), ERROR_SUCCESS);

    BYTE data[32];
    WCHAR name[32];
    // One byte less than the 12 stored. The call fails, yet it still gives the type and the size
    // needed, which is what lets a caller retry.
    DWORD type = 0, size = 11;
    EXPECT_EQ(RegQueryValueExW(key, u"Value", nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(type, REG_SZ);
    size = 12;
    EXPECT_EQ(RegQueryValueExW(key, u"Value", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(bytes(data, data + size), text);

    struct row {
        const char* what;
        DWORD name_chars;
        DWORD data_bytes;
        LSTATUS rc;
        DWORD name_after;
        DWORD data_after;
    };
    // "Value" has 5 characters and needs room for 6. When the name does not fit, the data size
    // stays at the 32 passed in; when only the data does not fit, the name is accepted and the
    // size becomes the 12 bytes needed.
    const row rows[] = {
        {"name without room for terminator", 5, 32, ERROR_MORE_DATA, 5, 32},
        {"name fits exactly", 6, 32, ERROR_SUCCESS, 5, 12},
        {"data one byte short", 6, 11, ERROR_MORE_DATA, 5, 12},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        DWORD chars = r.name_chars;
        size = r.data_bytes;
        EXPECT_EQ(RegEnumValueW(key, 0, name, &chars, nullptr, &type, data, &size), r.rc);
        EXPECT_EQ(chars, r.name_after);
        EXPECT_EQ(size, r.data_after);
    }

    DWORD chars = 5, class_chars = 10;
    WCHAR key_class[10];
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(chars, 5u);
    chars = 6;
    FILETIME written{};
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, key_class, &class_chars, &written), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, chars), u"Child");
    EXPECT_EQ(std::u16string(key_class, class_chars), u"cls");
    EXPECT_NE(krx::platform::filetime_ticks(written), 0u);

    // "KeyClass" has 8 characters, so 8 leaves no room for the terminator and 9 is just enough; on
    // success the count is 8 again.
    class_chars = 8;
    EXPECT_EQ(RegQueryInfoKeyW(key, key_class, &class_chars, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(class_chars, 8u);
    class_chars = 9;
    EXPECT_EQ(RegQueryInfoKeyW(key, key_class, &class_chars, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(key_class, class_chars), u"KeyClass");
}

// Each maximum is found on its own: the longest value name, 13 characters, belongs to the value
// with 3 bytes, while the largest data, 10 bytes, belongs to "v". Lengths of names and classes
// leave the terminator out. The last-write time must lie between two readings of the clock taken
// around the changes.
TEST_F(registry, query_info_counts_and_maxima) {
    key_holder key, a, b;
    FILETIME before, after, written{};
    GetSystemTimeAsFileTime(&before);
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Info", key), ERROR_SUCCESS);
    ASSERT_EQ(create(key, u"a", a), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(key, u"longer_name", 0, const_cast<LPWSTR>(u"cls"), 0, KEY_ALL_ACCESS, nullptr,
                              &b, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(set(key, u"v", REG_BINARY, bytes(10, 7)), ERROR_SUCCESS);
    ASSERT_EQ(set(key, u"longest_value", REG_BINARY, bytes(3, 1)), ERROR_SUCCESS);
    GetSystemTimeAsFileTime(&after);

    DWORD sub_keys = 0, max_sub = 0, max_class = 0, values = 0, max_value_name = 0, max_value_bytes = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &sub_keys, &max_sub, &max_class, &values,
                               &max_value_name, &max_value_bytes, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(sub_keys, 2u);
    EXPECT_EQ(max_sub, 11u);
    EXPECT_EQ(max_class, 3u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(max_value_name, 13u);
    EXPECT_EQ(max_value_bytes, 10u);
    EXPECT_GE(CompareFileTime(&written, &before), 0);
    EXPECT_LE(CompareFileTime(&written, &after), 0);
}

// A key or value is found under any case, and the spelling it was created with stays. Setting
// "VALUE" over "Value" through the second handle replaces the data, so the key still has one
// value, under its first name.
TEST_F(registry, names_compare_without_case_and_keep_their_case) {
    key_holder key, again, other;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\MixedCase\\Ärger", key), ERROR_SUCCESS);
    DWORD disposition = 0;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\mixedcase\\äRGER", again, KEY_ALL_ACCESS, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software", 0, KEY_READ, &other), ERROR_SUCCESS);
    EXPECT_EQ(sub_keys(other), std::vector<std::u16string>{u"MixedCase"});

    ASSERT_EQ(set_dword(key, u"Value", 1), ERROR_SUCCESS);
    ASSERT_EQ(set_dword(again, u"VALUE", 2), ERROR_SUCCESS);
    query_result q = query(key, u"vAlUe");
    EXPECT_EQ(q.rc, ERROR_SUCCESS);
    EXPECT_EQ(q.data, (bytes{2, 0, 0, 0}));
    EXPECT_EQ(value_names(key), std::vector<std::u16string>{u"Value"});
    EXPECT_EQ(RegDeleteValueW(key, u"VALUE"), ERROR_SUCCESS);
    EXPECT_EQ(value_names(key), std::vector<std::u16string>{});
}

// The two kinds of list have different orders: sub-keys sort by name however they were made, while
// values stay in the order in which they were added.
TEST_F(registry, sub_keys_enumerate_by_name_and_values_by_creation) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Order", key), ERROR_SUCCESS);
    for (const char16_t* name : {u"beta", u"_under", u"Alpha", u"gamma", u"ALPHA2", u"delta", u"10", u"9"}) {
        key_holder child;
        ASSERT_EQ(create(key, name, child), ERROR_SUCCESS);
    }
    // Compared as upper case, so "_" (after "Z") sorts after the letters; digits compare as text.
    EXPECT_EQ(sub_keys(key), (std::vector<std::u16string>{u"10", u"9", u"Alpha", u"ALPHA2", u"beta", u"delta",
                                                          u"gamma", u"_under"}));

    // Added as z, a, M, b. Setting "A" changes the data of "a" in place, and deleting "z" and
    // setting it again moves it to the end, which gives a, M, b, z.
    for (const char16_t* name : {u"z", u"a", u"M", u"b"})
        ASSERT_EQ(set_dword(key, name, 1), ERROR_SUCCESS);
    ASSERT_EQ(set_dword(key, u"A", 2), ERROR_SUCCESS);    // set again: keeps its place
    ASSERT_EQ(RegDeleteValueW(key, u"z"), ERROR_SUCCESS); // deleted and set again: goes last
    ASSERT_EQ(set_dword(key, u"z", 3), ERROR_SUCCESS);
    EXPECT_EQ(value_names(key), (std::vector<std::u16string>{u"a", u"M", u"b", u"z"}));
    EXPECT_EQ(query(key, u"a").data, (bytes{2, 0, 0, 0}));
}

// A key that still has sub-keys is refused with ERROR_ACCESS_DENIED; once its last child is gone,
// the same call succeeds. The handle `leaf` stays open meanwhile, so an open handle does not stop
// a deletion.
TEST_F(registry, deleting_keys_goes_depth_first) {
    key_holder key, leaf;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Tree\\Branch\\Leaf", leaf), ERROR_SUCCESS);
    ASSERT_EQ(set_dword(leaf, u"v", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tree", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(key, u"Branch"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(key, u"branch\\LEAF"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(key, u"Branch\\Leaf"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(key, u"Branch"), ERROR_SUCCESS);
    EXPECT_EQ(sub_keys(key), std::vector<std::u16string>{});

    // The values went with the key: a new key of the same name starts empty.
    key_holder fresh;
    DWORD disposition = 0;
    ASSERT_EQ(create(key, u"Branch\\Leaf", fresh, KEY_ALL_ACCESS, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(query(fresh, u"v").rc, ERROR_FILE_NOT_FOUND);
}

// An open handle belongs to the key it was opened for, not to the path. After the deletion
// everything but closing must answer ERROR_KEY_DELETED, even though a new key of the same name
// exists.
TEST_F(registry, handles_to_a_deleted_key_report_it) {
    key_holder parent, doomed;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Parent", parent), ERROR_SUCCESS);
    ASSERT_EQ(create(parent, u"Doomed", doomed), ERROR_SUCCESS);
    ASSERT_EQ(set_dword(doomed, u"v", 1), ERROR_SUCCESS);
    ASSERT_EQ(sub_keys(doomed).size(), 0u); // fills the handle's caches
    ASSERT_EQ(RegDeleteKeyW(parent, u"Doomed"), ERROR_SUCCESS);
    // A new key of the same name is another key.
    key_holder successor;
    ASSERT_EQ(create(parent, u"Doomed", successor), ERROR_SUCCESS);

    WCHAR name[16];
    DWORD chars = 16, size = 4, value = 0;
    key_holder sub;
    // The calls run while the table is built. The write among them is the risky one: going by the
    // name, it would land in the new "Doomed".
    const std::pair<const char*, LSTATUS> rows[] = {
        {"query", RegQueryValueExW(doomed, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size)},
        {"set", set_dword(doomed, u"v", 2)},
        {"delete value", RegDeleteValueW(doomed, u"v")},
        {"enum keys", RegEnumKeyExW(doomed, 0, name, &chars, nullptr, nullptr, nullptr, nullptr)},
        {"enum values", RegEnumValueW(doomed, 0, name, &chars, nullptr, nullptr, nullptr, nullptr)},
        {"info", RegQueryInfoKeyW(doomed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr)},
        {"create below", create(doomed, u"Sub", sub)},
        {"open", RegOpenKeyExW(doomed, nullptr, 0, KEY_READ, &sub)},
        {"delete itself", RegDeleteKeyW(doomed, u"")},
    };
    for (const auto& [what, rc] : rows)
        EXPECT_EQ(rc, ERROR_KEY_DELETED) << what;
    EXPECT_EQ(RegCloseKey(doomed.h), ERROR_SUCCESS);
    // The handle has just been closed by hand, so the destructor must not close it a second time.
    doomed.h = nullptr;
    // The new key has neither the value of the old one nor the one set through the old handle.
    EXPECT_EQ(query(successor, u"v").rc, ERROR_FILE_NOT_FOUND);
}

// Opens one key with each set of rights and tries each operation with it. A table row gives the
// operations that must succeed as bits; the others must give ERROR_ACCESS_DENIED.
TEST_F(registry, rights_of_a_handle_are_enforced) {
    key_holder setup;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Rights\\Existing", setup), ERROR_SUCCESS);
    key_holder full;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Rights", 0, KEY_ALL_ACCESS, &full),
              ERROR_SUCCESS);

    // The position of a name is also its bit in row::allowed, and op_count ends the loop over
    // them. A new operation therefore goes before op_count, and needs a case in `attempt` unless
    // the loop handles it as it does delete_self.
    enum op {
        query_value,
        enum_values,
        query_info,
        set_value,
        delete_value,
        enum_keys,
        create_new,
        create_existing,
        delete_self,
        op_count
    };
    // Moves on with every attempt, so that create_new never asks for a name that exists already.
    // With 12 rows of 8 attempts the last character runs from 'a' (97) to 192, without a repeat
    // even when case is ignored.
    int counter = 0;
    auto attempt = [&](HKEY key, int which) -> LSTATUS {
        WCHAR name[32];
        DWORD chars = 32;
        std::u16string fresh = u"New" + std::u16string(1, static_cast<char16_t>(u'a' + counter++));
        key_holder sub;
        switch (which) {
        case query_value:
            return RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, nullptr);
        case enum_values:
            return RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        case query_info:
            return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
        case set_value:
            return set_dword(key, u"w", 1);
        case delete_value:
            // Put there through the handle with all rights. The deletion then fails only for want
            // of a right and not because an earlier row already removed the value.
            EXPECT_EQ(set_dword(full, u"gone", 1), ERROR_SUCCESS);
            return RegDeleteValueW(key, u"gone");
        case enum_keys:
            return RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        case create_new:
            return create(key, fresh.c_str(), sub);
        case create_existing:
            return create(key, u"Existing", sub);
        default:
            return ERROR_INVALID_FUNCTION;
        }
    };
    ASSERT_EQ(set_dword(full, u"v", 1), ERROR_SUCCESS);

    struct row {
        const char* what;
        REGSAM access;
        unsigned allowed; // bits of `op`
    };
    // With the order of `op` this is 1 + 2 + 4 + 32 = 39. `writes` is 8 + 16 + 64 = 88, `always`
    // is 128 and delete_self is 256.
    constexpr unsigned reads = 1u << query_value | 1u << enum_values | 1u << query_info | 1u << enum_keys;
    constexpr unsigned writes = 1u << set_value | 1u << delete_value | 1u << create_new;
    // RegCreateKeyExW on a sub-key that exists only opens it, and that works even through a handle
    // without any rights.
    constexpr unsigned always = 1u << create_existing;
    const row rows[] = {
        {"KEY_READ", KEY_READ, reads | always},
        {"GENERIC_READ", GENERIC_READ, reads | always},
        {"KEY_WRITE", KEY_WRITE, writes | always},
        {"GENERIC_WRITE", GENERIC_WRITE, writes | always},
        {"GENERIC_ALL", GENERIC_ALL, reads | writes | always | 1u << delete_self},
        {"KEY_ALL_ACCESS", KEY_ALL_ACCESS, reads | writes | always | 1u << delete_self},
        {"KEY_QUERY_VALUE", KEY_QUERY_VALUE,
         1u << query_value | 1u << enum_values | 1u << query_info | always},
        {"KEY_ENUMERATE_SUB_KEYS", KEY_ENUMERATE_SUB_KEYS, 1u << enum_keys | always},
        {"KEY_SET_VALUE", KEY_SET_VALUE, 1u << set_value | 1u << delete_value | always},
        {"KEY_CREATE_SUB_KEY", KEY_CREATE_SUB_KEY, 1u << create_new | always},
        {"GENERIC_READ | DELETE", GENERIC_READ | DELETE, reads | always | 1u << delete_self},
        {"no rights", 0, always},
    };
    for (const row& r : rows) {
        for (int which = 0; which < op_count; ++which) {
            SCOPED_TRACE(std::string(r.what) + ", operation " + std::to_string(which));
            // For KEY_READ the mask is 39 + 128 = 167. For enum_keys, bit 5, 167 >> 5 is 5, whose
            // last bit is set: allowed. For set_value, bit 3, 167 >> 3 is 20, whose last bit is
            // clear: denied.
            LSTATUS expected = (r.allowed >> which) & 1 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
            // Deleting uses up its key, so each row makes a victim of its own. An empty name
            // deletes the key of the handle itself, which takes the DELETE right on that handle.
            if (which == delete_self) {
                key_holder victim, self;
                ASSERT_EQ(create(full, u"Victim", victim), ERROR_SUCCESS);
                ASSERT_EQ(RegOpenKeyExW(full, u"Victim", 0, r.access, &self), ERROR_SUCCESS);
                EXPECT_EQ(RegDeleteKeyW(self, u""), expected);
                // Deleting a sub-key takes no right on the parent's handle.
                key_holder parent;
                ASSERT_EQ(RegOpenKeyExW(full, nullptr, 0, r.access, &parent), ERROR_SUCCESS);
                // Also cleans up for the next row: either the victim is already gone, or this call
                // removes it, whatever rights the parent's handle has.
                EXPECT_EQ(RegDeleteKeyW(parent, u"Victim"),
                          expected == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS);
                continue;
            }
            key_holder key;
            ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Rights", 0, r.access, &key),
                      ERROR_SUCCESS);
            EXPECT_EQ(attempt(key, which), expected);
        }
    }
}

// HKEY_CLASSES_ROOT has no storage of its own; it shows Software\Classes of the machine hive. The
// test starts before that key exists, makes it through the view, reads it from the machine side,
// and ends by removing it again.
TEST_F(registry, classes_root_is_a_view_of_the_machine_classes_key) {
    key_holder key;
    WCHAR name[32];
    DWORD chars = 32;
    // Without the key behind it the view cannot be opened, yet listing the predefined handle gives
    // an ordinary empty list rather than an error.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegEnumKeyExW(HKEY_CLASSES_ROOT, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    key_holder clsid;
    DWORD disposition = 0;
    // Creating through the view also makes Software\Classes on the way. The value set next goes
    // straight on the predefined handle and so ends up on that key.
    ASSERT_EQ(create(HKEY_CLASSES_ROOT, u"CLSID\\{0001}", clsid, KEY_ALL_ACCESS, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(set(clsid, nullptr, REG_SZ, text_bytes(u"Demo", true)), ERROR_SUCCESS);
    ASSERT_EQ(set(HKEY_CLASSES_ROOT, u"AtTheTop", REG_SZ, text_bytes(u"x", true)), ERROR_SUCCESS);

    key_holder machine;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Classes", 0, KEY_READ, &machine), ERROR_SUCCESS);
    EXPECT_EQ(query(machine, u"AtTheTop").rc, ERROR_SUCCESS);
    key_holder through_machine;
    ASSERT_EQ(RegOpenKeyExW(machine, u"clsid\\{0001}", 0, KEY_READ, &through_machine), ERROR_SUCCESS);
    EXPECT_EQ(query(through_machine, u"").data, text_bytes(u"Demo", true));
    EXPECT_EQ(sub_keys(HKEY_CLASSES_ROOT), std::vector<std::u16string>{u"CLSID"});

    // Removing the key under HKEY_LOCAL_MACHINE empties the view.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID\\{0001}"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID"), ERROR_SUCCESS);
    // Takes the value "AtTheTop" with it. Reading through the view then reports a missing value,
    // as in a hive where the key never was.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Classes"), ERROR_SUCCESS);
    EXPECT_EQ(query(HKEY_CLASSES_ROOT, u"AtTheTop").rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// The user's hive lies under users/ with the number of the effective user, in a folder and a file
// that only this user may enter and read. HKEY_USERS and HKEY_LOCAL_MACHINE keep other keys: each
// lookup below asks one root for a key made in another.
TEST_F(registry, current_user_has_a_private_file_of_its_own) {
    key_holder user, machine, users;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0\\ViewSettingsCache", user),
              ERROR_SUCCESS);
    ASSERT_EQ(set_dword(user, u"Width", 640), ERROR_SUCCESS);
    ASSERT_EQ(create(HKEY_USERS, u"Other", users), ERROR_SUCCESS);

    std::string user_file = root() + "/users/" + std::to_string(::geteuid()) + "/registry.db";
    EXPECT_EQ(krx::platform::user_hive_path(), user_file);
    EXPECT_EQ(krx::platform::machine_hive_path(), root() + "/registry.db");
    EXPECT_EQ(file_mode(user_file), 0600u);
    EXPECT_EQ(file_mode(root() + "/users/" + std::to_string(::geteuid())), 0700u);
    // The other roots are elsewhere: none of them sees the user's key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick", 0, KEY_READ, &machine),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u"Software", 0, KEY_READ, &machine), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Other", 0, KEY_READ, &machine), ERROR_FILE_NOT_FOUND);
}

// Without KRX_ROOT the file goes below XDG_CONFIG_HOME, and without that below .config in HOME.
// The HOME step only asks for the path and opens nothing, so that folder need not exist.
TEST_F(registry, user_hive_without_krx_root_is_in_the_configuration_folder) {
    krx::testing::scratch_dir config("krx-config");
    std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("KRX_ROOT");
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    EXPECT_EQ(krx::platform::user_hive_path(), config.path() + "/krx/registry.db");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(krx::platform::user_hive_path(), "/home/someone/.config/krx/registry.db");
    ::setenv("HOME", saved_home.c_str(), 1);

    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    key_holder key;
    EXPECT_EQ(create(HKEY_CURRENT_USER, u"Software\\X", key), ERROR_SUCCESS);
    EXPECT_EQ(file_mode(config.path() + "/krx/registry.db"), 0600u);
    EXPECT_EQ(file_mode(config.path() + "/krx"), 0700u);
    // The scratch folder `config` is destroyed when the test's body ends, which is before TearDown
    // runs, so the hive inside it is closed here. TearDown sets KRX_ROOT back.
    krx::platform::close_registry_hives();
    ::unsetenv("XDG_CONFIG_HOME");
}

// Every user of the group must be able to write the machine hive, whichever process made its
// files. SQLite keeps a log and a shared-memory file beside the database, and a writer needs these
// too, so all three are checked for mode and group.
TEST_F(registry, machine_hive_files_are_group_writable_whatever_the_umask) {
    // As root, hand the folder to another group: the hive's files must follow it.
    gid_t group = ::getegid();
    if (::geteuid() == 0) {
        group = 54321;
        ASSERT_EQ(::chown(root().c_str(), static_cast<uid_t>(-1), group), 0);
    }
    // This mask would take all group and other bits from new files. It is put back right after the
    // one call under test, before an assertion can leave the function and let it affect later
    // tests.
    mode_t saved = ::umask(077);
    key_holder key;
    LSTATUS rc = create(HKEY_LOCAL_MACHINE, u"Software\\Mode", key);
    ::umask(saved);
    ASSERT_EQ(rc, ERROR_SUCCESS);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::string path = krx::platform::machine_hive_path() + suffix;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, 0664u) << path;
        EXPECT_EQ(st.st_gid, group) << path;
    }
}

// True when every folder above `path` lets others pass.
bool reachable_by_others(std::string path) {
    // Cuts the last part off the path again and again. For "/tmp/a/b" it looks at "/tmp/a" and
    // then "/tmp"; the path itself and the root folder "/" are not examined.
    for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/')) {
        path.resize(slash);
        if (!(file_mode(path) & S_IXOTH))
            return false;
    }
    return true;
}

// The user the helper runs as to read the machine hive without the right to write it: as root, nobody;
// otherwise the caller itself. False when, as root, the scratch folder or the build tree is closed to others.
bool reader_only_user(const std::string& root, uid_t& other) {
    // 65534 is the usual number of the user nobody. It is needed only as root, because root can
    // write a file whatever its mode says; any other caller can simply be denied writing by the
    // mode.
    other = ::geteuid() == 0 ? 65534 : ::geteuid();
    // Only the folders above `root` are looked at here. The scratch folder itself may still be
    // closed, because report_as_reader_only() opens it before the helper starts.
    return ::geteuid() != 0 || (reachable_by_others(root) &&
                                reachable_by_others(krx::testing::build_program("registry_test_helper")));
}

// Lets reader_only_user() read the hive but not write it: as root the folder is opened to nobody; otherwise
// the hive file is made read-only for its owner. Runs the helper's report of HKLM\`key` as that user.
std::string report_as_reader_only(const std::string& root, uid_t other, const std::string& key,
                                  int& exit_code) {
    if (::geteuid() == 0) {
        EXPECT_EQ(::chmod(root.c_str(), 0755), 0); // the other user must reach the hive
    } else {
        EXPECT_EQ(::chmod(krx::platform::machine_hive_path().c_str(), 0444), 0);
    }
    // The value -1 tells start_helper() not to change the user, so a caller that is not root runs
    // the helper as itself.
    return run_helper_output({"report", key}, ::geteuid() == 0 ? other : static_cast<uid_t>(-1), exit_code);
}

// Someone who may not write the machine hive can still read it and open existing keys through
// create, while every change and every transaction is refused. The user's own hive stays writable
// for the same process.
TEST_F(registry, machine_hive_is_read_only_for_others) {
    uid_t other = 0;
    if (!reader_only_user(root(), other))
        GTEST_SKIP() << "the scratch folder or the build tree is closed to other users";
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Shared", key), ERROR_SUCCESS);
    ASSERT_EQ(set_dword(key, u"v", 42), ERROR_SUCCESS);
    int exit_code = -1;
    std::string out = report_as_reader_only(root(), other, "Software\\Shared", exit_code);
    EXPECT_EQ(exit_code, 0);
    // The helper prints one code per step. 0 is success, 5 is ERROR_ACCESS_DENIED, and disposition
    // 2 is REG_OPENED_EXISTING_KEY: asking to create a key that exists writes nothing and so
    // succeeds.
    EXPECT_EQ(out, "open 0\nquery 0\nvalue 42\n"
                   "create-existing 0\ndisposition 2\nset 5\ndelete-value 5\ncreate-new 5\ntransaction 5\n"
                   "user-create 0\nuser-set 0\nuser-hive " +
                       root() + "/users/" + std::to_string(other) + "/registry.db\n");
    // Nothing was changed.
    EXPECT_EQ(query(key, u"v").data, (bytes{42, 0, 0, 0}));
}

// Small commits that make the log long have it copied back, and keep its file for the next ones to
// overwrite. A large commit that makes it long empties the file too, so that the next opening of the hive
// reads the database rather than the log; a reader of another connection in the log keeps it, and the
// commit does not wait for that reader.
TEST_F(registry, a_large_commit_empties_the_log_unless_another_connection_reads_it) {
    const std::string path = krx::platform::machine_hive_path();
    uid_t other = 0;
    const bool others_can_read = reader_only_user(root(), other);
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Logged", key), ERROR_SUCCESS);
    // Gives -1 when the log does not exist, which keeps a missing file apart from an emptied one
    // with 0 bytes.
    auto log_bytes = [&] {
        struct stat st {};
        return ::stat((path + "-wal").c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1LL;
    };
    // Well over the thousand pages at which a commit checkpoints.
    auto large_commit = [&](BYTE tag) {
        // 3000 values of 2000 bytes are 6,000,000 bytes, which fill more than 1400 pages of 4096.
        // The tag is in every value and in "v", which the readers look at. An ASSERT in here
        // leaves only the lambda, so the callers wrap it in ASSERT_NO_FATAL_FAILURE.
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(set(key, wide_index(u"big", i).c_str(), REG_BINARY, bytes(2000, tag)), ERROR_SUCCESS);
        ASSERT_EQ(set_dword(key, u"v", tag), ERROR_SUCCESS);
        ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
    };
    // The value "v" as a reader of its own reads it: the first byte of its data.
    auto read_v = [](sqlite3* db) {
        // Reads the table through plain SQLite, past the registry code. The stored name is matched
        // in its upper-case form, as 16-bit units with the high byte first. Anything but a row
        // with 4 bytes gives -1, and the first byte is enough because the tags are below 256.
        sqlite3_stmt* s = nullptr;
        int v = -1;
        if (sqlite3_prepare_v2(db, "SELECT data FROM key_values WHERE folded = x'0056'", -1, &s, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW && sqlite3_column_bytes(s, 0) == 4)
            v = static_cast<const unsigned char*>(sqlite3_column_blob(s, 0))[0];
        sqlite3_finalize(s);
        return v;
    };

    // The log of a thousand frames of 4 KiB pages, at which a commit checkpoints.
    constexpr long long checkpoint_bytes = 32 + 1000LL * (4096 + 24);
    long long smallest = log_bytes(), largest = smallest;
    int after = 0; // commits after the log reached it
    // Small commits make the log grow until it reaches that size, then 50 more are made to see
    // what happens after the checkpoint. The bound of 5000 ends the loop if the log never gets
    // there, and the check on `largest` then fails.
    for (DWORD i = 0; i < 5000 && after < 50; ++i) {
        ASSERT_EQ(set_dword(key, u"small", i), ERROR_SUCCESS);
        smallest = std::min(smallest, log_bytes());
        largest = std::max(largest, log_bytes());
        if (largest >= checkpoint_bytes)
            ++after;
    }
    EXPECT_GE(largest, checkpoint_bytes);
    // The file was never emptied by these commits, and it ends at its largest size: the commits
    // after the checkpoint wrote over its beginning instead of making it longer.
    EXPECT_GT(smallest, 0);
    EXPECT_EQ(log_bytes(), largest);

    ASSERT_NO_FATAL_FAILURE(large_commit(41));
    EXPECT_EQ(log_bytes(), 0);

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // BEGIN alone does not fix what the connection sees; its first read does. read_v() must
    // therefore run before the next large commit, so that the reader really holds a place in the
    // log.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(read_v(reader), 41);
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(large_commit(42));
    // Far below the hive's wait for a busy database (30 s).
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
    // The log could not be emptied with a reader in it. That reader still gets 41 from its own
    // state, while the hive's own connection already answers 42.
    EXPECT_GT(log_bytes(), 0);
    EXPECT_EQ(read_v(reader), 41);
    EXPECT_EQ(query(key, u"v").data, (bytes{42, 0, 0, 0}));
    // Ending the transaction gives up the old state, so the next read gets 42. The connection is
    // then closed, and the next large commit can empty the log again.
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    EXPECT_EQ(read_v(reader), 42);
    sqlite3_close(reader);

    ASSERT_NO_FATAL_FAILURE(large_commit(43));
    EXPECT_EQ(log_bytes(), 0);
    // Another process that may only read the hive reads it with its log empty.
    if (!others_can_read)
        GTEST_SKIP() << "the scratch folder or the build tree is closed to other users";
    int exit_code = -1;
    std::string out = report_as_reader_only(root(), other, "Software\\Logged", exit_code);
    EXPECT_EQ(exit_code, 0);
    // Only the reading part of the report is compared. What such a user may not write is the
    // subject of machine_hive_is_read_only_for_others.
    EXPECT_EQ(out.substr(0, out.find("create-existing")), "open 0\nquery 0\nvalue 43\n");
}

// 8192 bytes of one letter are no SQLite database, and the error must reach the caller as
// ERROR_BADDB rather than as a missing key. The inner block closes the stream, so that all bytes
// are in the file before the hive is opened.
TEST_F(registry, damaged_database_reports_baddb) {
    {
        std::ofstream file(root() + "/registry.db", std::ios::binary);
        file << std::string(8192, 'x');
    }
    key_holder key;
    EXPECT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\X", key), ERROR_BADDB);
    // The user's hive is another file and still works.
    EXPECT_EQ(create(HKEY_CURRENT_USER, u"Software\\X", key), ERROR_SUCCESS);
}

// Handles do not survive the closing of the hives: even RegCloseKey answers ERROR_INVALID_HANDLE
// for them. Code that closes the hives in the middle of a test must open its keys again.
TEST_F(registry, closing_the_hives_invalidates_open_keys) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\X", key), ERROR_SUCCESS);
    krx::platform::close_registry_hives();
    EXPECT_EQ(set_dword(key, u"v", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key.h), ERROR_INVALID_HANDLE);
    key.h = nullptr;
}

TEST_F(registry, enumeration_sees_changes_made_meanwhile) {
    key_holder key, other;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Live", key), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Live", 0, KEY_ALL_ACCESS, &other), ERROR_SUCCESS);
    for (const char16_t* name : {u"b", u"d"}) {
        key_holder child;
        ASSERT_EQ(create(key, name, child), ERROR_SUCCESS);
    }
    ASSERT_EQ(set_dword(key, u"one", 1), ERROR_SUCCESS);
    // These first lists are read before the changes, so that whatever the handle keeps from them
    // is out of date when `other` adds and deletes. The same handle must then give the new lists.
    EXPECT_EQ(sub_keys(key), (std::vector<std::u16string>{u"b", u"d"}));
    EXPECT_EQ(value_names(key), std::vector<std::u16string>{u"one"});

    key_holder child;
    ASSERT_EQ(create(other, u"c", child), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(other, u"b"), ERROR_SUCCESS);
    ASSERT_EQ(set_dword(other, u"two", 2), ERROR_SUCCESS);
    EXPECT_EQ(sub_keys(key), (std::vector<std::u16string>{u"c", u"d"}));
    EXPECT_EQ(value_names(key), (std::vector<std::u16string>{u"one", u"two"}));
}

// Emptying a key asks for sub-key 0 after each deletion; each answer must be the first that is left,
// also after a change through another handle and inside a transaction.
TEST_F(registry, the_first_sub_key_follows_every_deletion) {
    key_holder key, other;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Drain", key), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Drain", 0, KEY_ALL_ACCESS, &other),
              ERROR_SUCCESS);
    for (const char16_t* name : {u"d", u"B", u"a", u"c", u"e"}) {
        key_holder child;
        ASSERT_EQ(create(key, name, child), ERROR_SUCCESS);
    }
    // Any failure gives an empty string, which no sub-key name can be, so the draining loop below
    // can stop on it. That hides the code itself, which is why the last lines ask for index 0 once
    // more and check it.
    auto first = [&]() -> std::u16string {
        WCHAR name[300];
        DWORD chars = 300;
        LSTATUS rc = RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        return rc == ERROR_SUCCESS ? std::u16string(name, chars) : std::u16string();
    };
    EXPECT_EQ(sub_keys(key), (std::vector<std::u16string>{u"a", u"B", u"c", u"d", u"e"}));
    ASSERT_EQ(RegDeleteKeyW(other, u"a"), ERROR_SUCCESS);
    EXPECT_EQ(first(), u"B");
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
    std::vector<std::u16string> drained;
    for (std::u16string name = first(); !name.empty(); name = first()) {
        drained.push_back(name);
        // Deletes through the same handle that is asked next, inside the transaction. The name of
        // index 0 must move on each time: B, c, d, e, with "a" gone already through the other
        // handle.
        ASSERT_EQ(RegDeleteKeyW(key, name.c_str()), ERROR_SUCCESS);
    }
    EXPECT_EQ(drained, (std::vector<std::u16string>{u"B", u"c", u"d", u"e"}));
    ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
    WCHAR name[300];
    DWORD chars = 300;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

// Within a transaction a key keeps the last-write time of its first change; each later transaction, committed
// or not, starts afresh.
TEST_F(registry, a_transaction_sets_a_key_last_write_time_once) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Touched", key), ERROR_SUCCESS);
    const auto written = [&] {
        FILETIME time{};
        EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, &time),
                  ERROR_SUCCESS);
        return time;
    };
    // Waits until the clock has passed the time.
    const auto pass = [](const FILETIME& time) {
        // Spins until the clock is strictly later than `time`. Without this two writes could get
        // the same time, and a comparison could not tell a new stamp from an old one.
        FILETIME now{};
        do
            GetSystemTimeAsFileTime(&now);
        while (CompareFileTime(&now, &time) <= 0);
        return now;
    };
    // Makes one change in a transaction of its own. Without `commit` the transaction is destroyed
    // at the end of the lambda, and the change with it.
    const auto set_in_transaction = [&](const char16_t* name, bool commit) {
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
        ASSERT_EQ(set_dword(key, name, 1), ERROR_SUCCESS);
        if (commit) {
            ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
        }
    };

    FILETIME first_changed{};
    {
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
        ASSERT_EQ(set_dword(key, u"a", 1), ERROR_SUCCESS);
        // Read after the first change and before the clock is made to move on. The second set and
        // the deletion happen later than this, so if either stamped the key again, its time would
        // be past first_changed.
        GetSystemTimeAsFileTime(&first_changed);
        pass(first_changed);
        ASSERT_EQ(set_dword(key, u"b", 1), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteValueW(key, u"a"), ERROR_SUCCESS);
        ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
    }
    const FILETIME first = written();
    EXPECT_LE(CompareFileTime(&first, &first_changed), 0);

    const FILETIME before_second = pass(first);
    set_in_transaction(u"c", true);
    const FILETIME second = written();
    EXPECT_GE(CompareFileTime(&second, &before_second), 0);

    pass(second);
    // The dropped transaction must leave the time of the second one. The one after it must stamp
    // the key afresh, which would fail if the key were still remembered as stamped from the
    // transaction that was dropped.
    set_in_transaction(u"d", false);
    const FILETIME dropped = written();
    EXPECT_EQ(CompareFileTime(&dropped, &second), 0);
    const FILETIME before_fourth = pass(second);
    set_in_transaction(u"e", true);
    const FILETIME fourth = written();
    EXPECT_GE(CompareFileTime(&fourth, &before_fourth), 0);
}

// Goes through both ends of a transaction. The first keeps its changes by a commit, although calls
// inside it failed; the second is destroyed without one and leaves no trace, neither of keys nor
// of values.
TEST_F(registry, transaction_commits_all_or_nothing) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Import", key), ERROR_SUCCESS);
    {
        // HKEY_CLASSES_ROOT is part of the machine hive, so this transaction covers the changes
        // under HKEY_LOCAL_MACHINE below, and a second one on that root finds the hive busy.
        krx::platform::registry_transaction transaction(HKEY_CLASSES_ROOT);
        ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
        EXPECT_EQ(transaction.begin(), ERROR_BUSY);
        krx::platform::registry_transaction second(HKEY_LOCAL_MACHINE);
        EXPECT_EQ(second.begin(), ERROR_BUSY); // the same hive, on the same thread
        key_holder sub;
        ASSERT_EQ(create(key, u"Kept", sub), ERROR_SUCCESS);
        ASSERT_EQ(set_dword(sub, u"a", 1), ERROR_SUCCESS);
        // A failing call leaves the transaction and its earlier changes standing.
        EXPECT_EQ(RegDeleteValueW(sub, u"missing"), ERROR_FILE_NOT_FOUND);
        key_holder bad;
        EXPECT_EQ(create(sub, u"\\bad", bad), ERROR_BAD_PATHNAME);
        ASSERT_EQ(set_dword(sub, u"b", 2), ERROR_SUCCESS);
        EXPECT_EQ(value_names(sub), (std::vector<std::u16string>{u"a", u"b"}));
        EXPECT_EQ(transaction.commit(), ERROR_SUCCESS);
        // A transaction can be committed once; after that there is none left, and the call says
        // so.
        EXPECT_EQ(transaction.commit(), ERROR_INVALID_FUNCTION);
    }
    {
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
        key_holder sub;
        ASSERT_EQ(create(key, u"Dropped\\Deep", sub), ERROR_SUCCESS);
        ASSERT_EQ(set_dword(key, u"dropped", 1), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteKeyW(key, u"Dropped"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(sub_keys(key), (std::vector<std::u16string>{u"Dropped", u"Kept"}));
        // Destroyed without commit.
    }
    EXPECT_EQ(sub_keys(key), std::vector<std::u16string>{u"Kept"});
    EXPECT_EQ(value_names(key), std::vector<std::u16string>{});
    krx::platform::close_registry_hives();
    key_holder kept;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Import\\Kept", 0, KEY_READ, &kept),
              ERROR_SUCCESS);
    EXPECT_EQ(value_names(kept), (std::vector<std::u16string>{u"a", u"b"}));

    // A transaction belongs to a whole hive and is asked for by a predefined root. An ordinary
    // open key is refused when it begins, not when the object is made.
    krx::platform::registry_transaction not_a_root(kept.h);
    EXPECT_EQ(not_a_root.begin(), ERROR_INVALID_HANDLE);
}

// A read by another thread must not see an uncommitted value, nor return before the transaction
// has ended.
TEST_F(registry, other_threads_wait_for_a_transaction) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Wait", key), ERROR_SUCCESS);
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
    ASSERT_EQ(set_dword(key, u"uncommitted", 1), ERROR_SUCCESS);
    // -1 stands for "not answered yet" and is no code that the query is expected to return. It
    // must still be there after the pause.
    std::atomic<LSTATUS> seen{-1};
    std::thread reader([&] { seen = query(key, u"uncommitted").rc; });
    // Gives the reader the chance to run early; whenever it runs, it must not see the value.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(seen.load(), -1);
    // Must come before join(): the reader waits for this transaction, so joining first would block
    // for ever. As the value is rolled back, the reader then finds none.
    transaction.rollback();
    reader.join();
    EXPECT_EQ(seen.load(), static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
}

// Six threads each write 100 values of their own and add 1 to a shared counter each time. Lost
// names show in the number of values, lost updates in the counter.
TEST_F(registry, threads_writing_at_once_lose_nothing) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Threads", key), ERROR_SUCCESS);
    constexpr int threads = 6, per_thread = 100;
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            key_holder own;
            if (create(HKEY_LOCAL_MACHINE, u"Software\\Threads", own) != ERROR_SUCCESS)
                ++failures;
            for (int i = 0; i < per_thread; ++i) {
                std::string digits = std::to_string(t) + "-" + std::to_string(i);
                std::u16string name(digits.begin(), digits.end());
                if (set_dword(own, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS)
                    ++failures;
                // Reading the counter and writing it back lie in one transaction. Without it two
                // threads could read the same number, and one of the two additions would be lost.
                // `own` is a handle of this thread, and `t` is copied into the lambda because the
                // loop changes it.
                krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
                DWORD counter = 0, size = 4;
                if (transaction.begin() != ERROR_SUCCESS)
                    ++failures;
                // The code is not checked: in the very first round the value does not exist yet,
                // and `counter` stays at 0.
                RegQueryValueExW(own, u"counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &size);
                if (set_dword(own, u"counter", counter + 1) != ERROR_SUCCESS ||
                    transaction.commit() != ERROR_SUCCESS)
                    ++failures;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(failures.load(), 0);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // 6 * 100 names and the counter itself, 601 in all.
    EXPECT_EQ(values, static_cast<DWORD>(threads * per_thread + 1));
    EXPECT_EQ(query_dword(key, u"counter"), static_cast<DWORD>(threads * per_thread));
}

// The mark lets a cache skip reading: it holds still while the hive only is read, and moves with any change.
TEST_F(registry, the_machine_hive_mark_moves_with_every_change_and_only_then) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Marked", key), ERROR_SUCCESS);
    krx::platform::registry_mark before, after;
    ASSERT_TRUE(krx::platform::machine_hive_mark(before));
    value_names(key);
    ASSERT_TRUE(krx::platform::machine_hive_mark(after));
    EXPECT_EQ(before, after) << "a read";

    // Kept outside the lambda that passes its address, which captures it by reference.
    const DWORD one = 1;
    struct change {
        const char* what;
        std::function<void()> make;
        bool counted_here; // registry_changes_here() moves too
    };
    // A write of another process moves the mark but not the count of this process's own changes,
    // which is what tells the two apart. Opening the hive again moves both, so a cache built on
    // either one reads afresh.
    const std::vector<change> changes = {
        {"a write of this process",
         [&] { RegSetValueExW(key, u"here", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4); }, true},
        {"a write of another process",
         [] {
             EXPECT_EQ(wait_helper(start_helper({"write", "Software\\Marked", "there-", "1"})), 0);
         },
         false},
        {"opening the hive again", [] { krx::platform::close_registry_hives(); }, true},
    };
    for (const change& c : changes) {
        ASSERT_TRUE(krx::platform::machine_hive_mark(before));
        // Both numbers are taken before the change, and the mark is read anew in each round, so a
        // round judges only its own change.
        const std::uint64_t here = krx::platform::registry_changes_here();
        c.make();
        ASSERT_TRUE(krx::platform::machine_hive_mark(after));
        EXPECT_FALSE(before == after) << c.what;
        EXPECT_EQ(krx::platform::registry_changes_here() != here, c.counted_here) << c.what;
    }
}

// Two helpers write into one key under different prefixes and share one counter, like the thread
// test but across processes.
TEST_F(registry, two_processes_writing_one_key_lose_nothing) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Shared", key), ERROR_SUCCESS);
    // Reads the list before the helpers write. The same handle is used for the check at the end,
    // so an empty list kept with it would show.
    EXPECT_EQ(value_names(key).size(), 0u); // the handle caches the empty list
    constexpr int per_process = 120;
    // Both helpers get the path of a file that is made only after both were started, so that their
    // writes overlap instead of running one after the other.
    std::string start = root() + "/start";
    pid_t first = start_helper({"write", "Software\\Shared", "first-", std::to_string(per_process), start});
    pid_t second = start_helper({"write", "Software\\Shared", "second-", std::to_string(per_process), start});
    std::ofstream(start).put('x');
    EXPECT_EQ(wait_helper(first), 0);
    EXPECT_EQ(wait_helper(second), 0);

    std::vector<std::u16string> names = value_names(key);
    // 2 * 120 names and the shared counter, 241 values.
    EXPECT_EQ(names.size(), static_cast<size_t>(2 * per_process + 1));
    for (int i = 0; i < per_process; ++i) {
        for (const char16_t* prefix : {u"first-", u"second-"}) {
            std::u16string name = prefix;
            for (char c : std::to_string(i))
                name += static_cast<char16_t>(c);
            EXPECT_EQ(query_dword(key, name.c_str()), static_cast<DWORD>(i)) << u8(name);
        }
    }
    EXPECT_EQ(query_dword(key, u"counter"), static_cast<DWORD>(2 * per_process));
}

// The helper ends by SIGKILL in its transaction, so none of its own code can undo anything. The
// next use of the hive must find neither the changes nor a lock that was left behind.
TEST_F(registry, a_process_killed_in_a_transaction_changes_nothing) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Killed", key), ERROR_SUCCESS);
    EXPECT_EQ(wait_helper(start_helper({"die-in-transaction", "Software\\Killed"})), 128 + SIGKILL);
    EXPECT_EQ(sub_keys(key), std::vector<std::u16string>{});
    // The hive is not left locked.
    EXPECT_EQ(set_dword(key, u"after", 1), ERROR_SUCCESS);
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(transaction.begin(), ERROR_SUCCESS);
    EXPECT_EQ(transaction.commit(), ERROR_SUCCESS);
}

// A default VFS over the one SQLite had, whose reads of database and WAL files fail once, at a read chosen
// by the test: a disk that fails (I/O error), memory that runs out, a page that reads back damaged.
struct failing_reads {
    // What SQLite gets as its file. `base` must come first, because SQLite passes around a
    // sqlite3_file* that is cast back to this struct. The file of the real VFS lies in the same
    // memory, right behind it.
    struct file {
        sqlite3_file base;
        sqlite3_file* real;
        bool counted;
    };

    // All of this is static because SQLite calls plain functions, which have no way to reach the
    // object. Only one object of this type can therefore be in use at a time.
    static inline sqlite3_vfs* real_vfs = nullptr;
    static inline sqlite3_io_methods methods{};
    // The number of counted reads still to pass before one fails; -1 turns failing off.
    static inline std::atomic<long> reads_left{-1};
    static inline std::atomic<int> failure{SQLITE_IOERR_READ};
    static inline std::atomic<bool> failed{false};

    sqlite3_vfs vfs{};

    failing_reads() {
        real_vfs = sqlite3_vfs_find(nullptr);
        // A copy, so that everything except opening a file works as in the real VFS.
        vfs = *real_vfs;
        vfs.zName = "krx-test-failing-reads";
        // SQLite allocates this many bytes for each file, so it must cover the struct above and
        // the real file behind it. open() relies on that.
        vfs.szOsFile = static_cast<int>(sizeof(file)) + real_vfs->szOsFile;
        vfs.xOpen = &open;
        // The second argument makes it the default, which is how the hives come to use it without
        // naming it.
        sqlite3_vfs_register(&vfs, 1);
        // The hives open again through this VFS.
        krx::platform::close_registry_hives();
    }
    ~failing_reads() {
        // Goes in this order: closing the hives ends the use of files opened through this VFS, and
        // only then is it taken out and the former one made the default again.
        krx::platform::close_registry_hives();
        sqlite3_vfs_unregister(&vfs);
        sqlite3_vfs_register(real_vfs, 1);
    }
    failing_reads(const failing_reads&) = delete;
    failing_reads& operator=(const failing_reads&) = delete;

    // The read at `index` (0 for the next) fails with `code`.
    static void fail_read(long index, int code) {
        // The count is set last, because it is what arms the failure: a read that sees it finds
        // the code and the cleared flag already in place.
        failure = code;
        failed = false;
        reads_left = index;
    }
    // No read fails any more; `failed` tells whether one did.
    static void stop_failing() { reads_left = -1; }

    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<file*>(f)->real; }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
        auto* shim = reinterpret_cast<file*>(f);
        shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
        // Only the database and its log count. Reads of other files pass and do not use up the
        // number, so an index always means a read of hive data.
        shim->counted = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0;
        const int rc = real_vfs->xOpen(real_vfs, name, shim->real, flags, out_flags);
        // With no methods set, SQLite calls nothing on a file that did not open.
        if (rc != SQLITE_OK || !shim->real->pMethods) {
            shim->base.pMethods = nullptr;
            return rc;
        }
        // The table is filled once, from the first file opened, and shared by all later ones. It
        // starts as a copy so that the version, and with it the set of methods SQLite uses,
        // matches the real file. Each method then has to be replaced, since the real ones would
        // take the outer struct for their own kind of file.
        if (methods.iVersion == 0) {
            methods = *shim->real->pMethods;
            methods.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
            methods.xRead = &read;
            methods.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
                return real(f)->pMethods->xWrite(real(f), data, amount, offset);
            };
            methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
                return real(f)->pMethods->xTruncate(real(f), size);
            };
            methods.xSync = [](sqlite3_file* f, int flags) {
                return real(f)->pMethods->xSync(real(f), flags);
            };
            methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
                return real(f)->pMethods->xFileSize(real(f), size);
            };
            methods.xLock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); };
            methods.xUnlock = [](sqlite3_file* f, int lock) {
                return real(f)->pMethods->xUnlock(real(f), lock);
            };
            methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
                return real(f)->pMethods->xCheckReservedLock(real(f), out);
            };
            methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
                return real(f)->pMethods->xFileControl(real(f), op, arg);
            };
            methods.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
            methods.xDeviceCharacteristics = [](sqlite3_file* f) {
                return real(f)->pMethods->xDeviceCharacteristics(real(f));
            };
            methods.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
                return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
            };
            methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
                return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
            };
            methods.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
            methods.xShmUnmap = [](sqlite3_file* f, int remove) {
                return real(f)->pMethods->xShmUnmap(real(f), remove);
            };
            // No memory-mapped pages: every page comes through xRead.
            methods.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** out) {
                *out = nullptr;
                return SQLITE_OK;
            };
            methods.xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; };
        }
        shim->base.pMethods = &methods;
        return SQLITE_OK;
    }

    static int read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
        // With an index of 2 the counted reads find 2 and 1 and pass; the third finds 0 and fails,
        // which leaves -1, so all later reads pass again. The test for 0 or more keeps the count
        // from going further down.
        if (reinterpret_cast<file*>(f)->counted && reads_left.load() >= 0 && reads_left.fetch_sub(1) == 0) {
            failed = true;
            return failure.load();
        }
        return real(f)->pMethods->xRead(real(f), data, amount, offset);
    }
};

// Every key below `key` by path, with its values by name; each datum as its size and first byte, which
// tell apart all the data of the test below.
using tree_state = std::map<std::string, std::map<std::string, std::string>>;

// 300 bytes that start with 126 become "300:126", and no data at all becomes "0:".
std::string datum_tag(const bytes& data) {
    return std::to_string(data.size()) + ":" + (data.empty() ? std::string() : std::to_string(data[0]));
}

void read_state(HKEY key, const std::string& path, tree_state& out) {
    // Makes an entry even for a key without values, so that such a key counts when two states are
    // compared. The reference stays valid while the recursion adds more entries, as it does in any
    // std::map.
    auto& values = out[path];
    for (const std::u16string& name : value_names(key))
        values[u8(name)] = datum_tag(query(key, name.c_str()).data);
    for (const std::u16string& child : sub_keys(key)) {
        key_holder sub;
        ASSERT_EQ(RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &sub), ERROR_SUCCESS);
        read_state(sub, path + "\\" + u8(child), out);
    }
}

// The key asked for is stored under an empty path and those below it with a leading backslash,
// such as "\old0". Last-write times are not part of the state, so a tree that was rebuilt compares
// equal.
tree_state state_of(const char16_t* path) {
    tree_state out;
    key_holder key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS);
    read_state(key, "", out);
    return out;
}

// A module's save rewrites its tree in one transaction: the old keys deleted, the new ones made with their
// values. Whatever read fails on the way, what the hive holds afterwards is, for a save that gives up at
// its first failing call, the old tree or the new one whole; for a caller that goes on and commits, the
// old tree with every call that succeeded applied whole, or the old tree when the commit fails. Neither
// ever sees a call done in part: a key deleted without its parent's time, or its values gone with the key
// kept.
TEST_F(registry, a_save_that_fails_on_the_way_leaves_no_part_of_a_call) {
    constexpr const char16_t* tree = u"Software\\Saved";
    constexpr int old_keys = 12, new_keys = 12, values_per_key = 3;
    auto data_of = [](int key, int value, char tag) {
        return bytes(300, static_cast<BYTE>(tag + key * 7 + value));
    };
    // Keys of other trees before and after the tree's own: its key's row lies on a page of its own.
    auto fill = [](const char16_t* path) {
        key_holder filler;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, path, filler), ERROR_SUCCESS);
        for (int i = 0; i < 300; ++i) {
            key_holder k;
            ASSERT_EQ(create(filler, wide_index(u"f", i).c_str(), k), ERROR_SUCCESS);
        }
    };
    {
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
        fill(u"Software\\Before");
        key_holder saved;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, tree, saved), ERROR_SUCCESS);
        fill(u"Software\\After");
        for (int k = 0; k < old_keys; ++k) {
            key_holder sub;
            ASSERT_EQ(create(saved, wide_index(u"old", k).c_str(), sub), ERROR_SUCCESS);
            for (int v = 0; v < values_per_key; ++v)
                ASSERT_EQ(set(sub, wide_index(u"v", v).c_str(), REG_BINARY, data_of(k, v, 'o')),
                          ERROR_SUCCESS);
        }
        ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
    }
    const tree_state old_state = state_of(tree);
    ASSERT_EQ(old_state.size(), 1u + old_keys);

    // Made only now, so that the setup ran without it. Its constructor closes the hives, and no
    // key of the setup is still open at this point.
    failing_reads faults;
    struct case_row {
        const char* failure;
        int code;
        // False is a save that stops at its first failing call and drops the transaction; true is
        // a caller that ignores failures, carries on and commits.
        bool commit_anyway;
    };
    const case_row cases[] = {
        {"I/O error, save gives up", SQLITE_IOERR_READ, false},
        {"I/O error, caller commits", SQLITE_IOERR_READ, true},
        {"out of memory, save gives up", SQLITE_NOMEM, false},
        {"out of memory, caller commits", SQLITE_NOMEM, true},
        {"damaged page, save gives up", SQLITE_CORRUPT, false},
        {"denied, caller commits", SQLITE_PERM, true},
        {"busy, caller commits", SQLITE_BUSY, true},
        {"damaged page, caller commits", SQLITE_CORRUPT, true},
    };
    for (const case_row& c : cases) {
        const bool failed_before = ::testing::Test::HasFailure();
        bool new_state_seen = false;
        // Each round fails one read later than the round before, so every read of the save is hit
        // once. The loop ends with the first round in which the save finished before its turn to
        // fail came.
        for (long index = 0;; ++index) {
            SCOPED_TRACE(std::string(c.failure) + ", read " + std::to_string(index));
            ASSERT_LT(index, 5000) << "the failure never stopped hitting";
            // The tree as the last round left it: the old one.
            krx::platform::close_registry_hives();
            ASSERT_EQ(state_of(tree), old_state);
            // Closed again after the check, so that the save starts with nothing in memory and has
            // to read its pages through the failing VFS.
            krx::platform::close_registry_hives();

            // Kept up to date call by call: only calls that succeeded change it. At the end it is
            // what the hive must hold, unless the transaction did not go through.
            tree_state expected = old_state;
            bool all_done = true;
            LSTATUS committed = ERROR_SUCCESS;
            {
                krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
                // Begins before the failure is armed, so the index counts only reads made by the
                // calls of the save.
                ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
                failing_reads::fail_read(index, c.code);
                // Notes a failure for good in all_done and hands back whether this one call
                // worked. The loops below stop on all_done only for a save that gives up.
                auto done = [&](LSTATUS rc) {
                    all_done = all_done && rc == ERROR_SUCCESS;
                    return rc == ERROR_SUCCESS;
                };
                // The paths start at the root, so that the tree's own key is first read inside a call
                // that has already written.
                for (int k = 0; k < new_keys && (all_done || c.commit_anyway); ++k) {
                    const std::u16string name = wide_index(u"new", k);
                    key_holder sub;
                    if (!done(create(HKEY_LOCAL_MACHINE, (std::u16string(tree) + u"\\" + name).c_str(), sub)))
                        continue;
                    // Enters the new key without values, since a key may have been made although
                    // setting its values then fails.
                    expected["\\" + u8(name)];
                    for (int v = 0; v < values_per_key && (all_done || c.commit_anyway); ++v) {
                        const std::u16string value = wide_index(u"v", v);
                        if (done(set(sub, value.c_str(), REG_BINARY, data_of(k, v, 'n'))))
                            expected["\\" + u8(name)][u8(value)] = datum_tag(data_of(k, v, 'n'));
                    }
                }
                for (int k = 0; k < old_keys && (all_done || c.commit_anyway); ++k) {
                    const std::u16string name = wide_index(u"old", k);
                    if (done(
                            RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::u16string(tree) + u"\\" + name).c_str())))
                        expected.erase("\\" + u8(name));
                }
                // Switched off before the commit and the checks, so neither of them can be the one
                // that fails. Whether a read was hit is kept in `failed`.
                failing_reads::stop_failing();
                if (all_done || c.commit_anyway)
                    committed = transaction.commit();
                else
                    committed = ERROR_CANCELLED; // destroyed without commit
            }
            const bool hit = failing_reads::failed;
            // After a failed commit, or none, not one of the calls that succeeded may remain.
            if (committed != ERROR_SUCCESS)
                expected = old_state;
            // As after a restart of the process.
            krx::platform::close_registry_hives();
            const tree_state now = state_of(tree);
            EXPECT_EQ(now, expected);
            if (!hit) {
                // Every read of the save passed: the new tree stands whole.
                EXPECT_TRUE(all_done);
                EXPECT_EQ(committed, ERROR_SUCCESS);
                EXPECT_EQ(now.size(), 1u + new_keys);
                new_state_seen = true;
            }
            // Back to the old tree for the next round.
            if (now != old_state) {
                // Replaces whatever the tree holds now by the old keys and values, in one
                // transaction. The tree's own key stays, as only its children are deleted.
                krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
                ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
                key_holder saved;
                ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, tree, 0, KEY_ALL_ACCESS, &saved), ERROR_SUCCESS);
                for (const std::u16string& child : sub_keys(saved))
                    ASSERT_EQ(RegDeleteKeyW(saved, child.c_str()), ERROR_SUCCESS);
                for (int k = 0; k < old_keys; ++k) {
                    key_holder sub;
                    ASSERT_EQ(create(saved, wide_index(u"old", k).c_str(), sub), ERROR_SUCCESS);
                    for (int v = 0; v < values_per_key; ++v)
                        ASSERT_EQ(set(sub, wide_index(u"v", v).c_str(), REG_BINARY, data_of(k, v, 'o')),
                                  ERROR_SUCCESS);
                }
                ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
            }
            // Stops at the first round that breaks something, as the following ones would start
            // from a wrong tree. failed_before leaves out failures of an earlier row, which would
            // otherwise end this row after its first round.
            if (!hit || (::testing::Test::HasFailure() && !failed_before))
                break;
        }
        EXPECT_TRUE(new_state_seen) << c.failure;
    }
}

// Opening the store that exists, and RegCreateKeyExW on a key that exists, write nothing: they do not wait
// for another process's transaction, wherever the path starts and inside a read scope too.
TEST_F(registry, opening_the_store_and_existing_keys_does_not_wait_for_another_writer) {
    key_holder made, deep;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Held", made), ERROR_SUCCESS);
    ASSERT_EQ(create(made, u"Deep\\Deeper", deep), ERROR_SUCCESS);
    const std::string ready = root() + "/held";
    // The helper holds its transaction until its input ends: closing our end releases it.
    int release[2];
    // O_CLOEXEC keeps the write end out of the helper. If the helper had a copy of it, its own
    // input would never end. The copy that start_helper() makes for the helper's standard input
    // does not carry the flag.
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t holder = start_helper({"hold", ready}, -1, static_cast<uid_t>(-1), release[0]);
    ::close(release[0]);
    // Closed however the test leaves, so that the helper ends with it.
    const std::unique_ptr<int, void (*)(int*)> release_end(&release[1], [](int* fd) {
        if (*fd >= 0)
            ::close(*fd);
    });
    // The helper makes this file to tell that it holds its transaction. Before that, an open that
    // does not wait would prove nothing.
    ASSERT_TRUE(krx::testing::eventually([&] { return ::access(ready.c_str(), F_OK) == 0; }));
    struct open_case {
        const char* what;
        HKEY parent;
        const char16_t* path;
        bool in_scope;
        bool store_opened_again;
    };
    const open_case cases[] = {
        {"a path from a root", HKEY_LOCAL_MACHINE, u"software\\held\\deep\\deeper", false, false},
        {"one step from an open key", made, u"Deep", false, false},
        {"the open key itself", deep, u"", false, false},
        {"in a read scope", made, u"Deep\\Deeper", true, false},
        // Last: the keys open until now become invalid.
        {"the store opened again", HKEY_LOCAL_MACHINE, u"Software\\Held\\Deep", false, true},
    };
    for (const open_case& c : cases) {
        if (c.store_opened_again)
            krx::platform::close_registry_hives();
        // Optional, so that one loop serves rows with and without a scope; it ends with each
        // round.
        std::optional<krx::platform::registry_read_scope> scope;
        if (c.in_scope)
            scope.emplace(HKEY_LOCAL_MACHINE);
        key_holder opened;
        DWORD disposition = 0;
        EXPECT_EQ(create(c.parent, c.path, opened, KEY_ALL_ACCESS, &disposition), ERROR_SUCCESS) << c.what;
        EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY)) << c.what;
        EXPECT_EQ(query(opened, u"absent").rc, ERROR_FILE_NOT_FOUND) << c.what;
    }
    // waitpid with WNOHANG gives 0 while the child still runs. All opens above were thus answered
    // with the other transaction open, and not because it had already ended.
    EXPECT_EQ(::waitpid(holder, nullptr, WNOHANG), 0) << "the writer still holds its transaction";
    ::close(release[1]);
    release[1] = -1;
    EXPECT_EQ(wait_helper(holder), 0);
    // Once the writer is done, a missing key is made as before.
    key_holder added;
    DWORD disposition = 0;
    EXPECT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Held\\New", added, KEY_ALL_ACCESS, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
}

// A read scope reads one state of the hive until something of this process could see another: a write
// of its own thread, a transaction, or a call of another thread; other processes' commits wait for that.
TEST_F(registry, a_read_scope_reads_one_state_until_this_process_looks_again) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Scoped", key), ERROR_SUCCESS);
    auto write_there = [](const char* prefix) {
        EXPECT_EQ(wait_helper(start_helper({"write", "Software\\Scoped", prefix, "1"})), 0) << prefix;
    };
    auto seen = [&](const char16_t* name) { return query(key, name).rc == ERROR_SUCCESS; };
    {
        krx::platform::registry_read_scope scope(HKEY_LOCAL_MACHINE);
        // The first read is what fixes the state of the scope. Without it, the write of the other
        // process below would come first and be seen.
        EXPECT_FALSE(seen(u"first-0"));
        krx::platform::registry_mark before, after;
        ASSERT_TRUE(krx::platform::machine_hive_mark(before));
        write_there("first-");
        EXPECT_FALSE(seen(u"first-0")) << "the scope's state holds";
        ASSERT_TRUE(krx::platform::machine_hive_mark(after));
        EXPECT_EQ(before, after) << "the scope's thread gets the mark of what it reads";
        {
            krx::platform::registry_read_scope nested(HKEY_LOCAL_MACHINE);
            EXPECT_FALSE(seen(u"first-0"));
        }
        EXPECT_FALSE(seen(u"first-0")) << "a nested scope's end leaves the outer one";

        bool other_thread_saw = false;
        krx::platform::registry_mark other_mark;
        // Joined on the same line, so the variables it sets can be read right after. Its call
        // looks at the hive as it is now, which also ends the old state for the scope of the first
        // thread.
        std::thread([&] {
            // A scope of this thread while the first runs changes nothing for it.
            krx::platform::registry_read_scope ignored(HKEY_LOCAL_MACHINE);
            other_thread_saw = query(key, u"first-0").rc == ERROR_SUCCESS;
            krx::platform::machine_hive_mark(other_mark);
        }).join();
        EXPECT_TRUE(other_thread_saw);
        EXPECT_FALSE(other_mark == before);
        EXPECT_TRUE(seen(u"first-0")) << "after another thread's call";

        struct ending {
            const char* what;
            std::function<void()> make;
        };
        // Each row is something after which the scope may no longer answer from its old state. In
        // the loop a first failing read fixes the state, another process adds the name, a second
        // read must still miss it, and only after the row's action is it found.
        const std::vector<ending> endings = {
            {"a write of this thread", [&] { EXPECT_EQ(set_dword(key, u"here", 1), ERROR_SUCCESS); }},
            {"a transaction of this thread",
             [] {
                 krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
                 EXPECT_EQ(transaction.begin(), ERROR_SUCCESS);
                 EXPECT_EQ(transaction.commit(), ERROR_SUCCESS);
             }},
            {"a write of another thread",
             [&] { std::thread([&] { EXPECT_EQ(set_dword(key, u"there", 1), ERROR_SUCCESS); }).join(); }},
        };
        int round = 0;
        for (const ending& e : endings) {
            std::string prefix = "round" + std::to_string(++round) + "-";
            std::u16string name(prefix.begin(), prefix.end());
            // The helper numbers its values from 0 behind the prefix, so one written value in the
            // first round is named "round1-0".
            name += u"0";
            EXPECT_FALSE(seen(name.c_str())) << e.what;
            write_there(prefix.c_str());
            EXPECT_FALSE(seen(name.c_str())) << e.what;
            e.make();
            EXPECT_TRUE(seen(name.c_str())) << e.what;
        }
        EXPECT_EQ(query_dword(key, u"here"), 1u);
        EXPECT_FALSE(seen(u"last-0"));
    }
    write_there("last-");
    EXPECT_TRUE(seen(u"last-0")) << "after the scope";
}

// A read scope reads the database through a mapping of the file; the process maps it only then, so that
// writes and their checkpoints outside scopes change no mapped pages.
TEST_F(registry, the_hive_file_is_mapped_only_while_a_read_scope_reads) {
    key_holder key;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Mapped", key), ERROR_SUCCESS);
    ASSERT_EQ(set_dword(key, u"v", 1), ERROR_SUCCESS);
    const std::string path = krx::platform::machine_hive_path();
    // Looks for a line of the process's memory map that ends with the path. The log and the
    // shared-memory file have longer names, so their lines do not match.
    auto mapped = [&] {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line))
            if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
                return true;
        return false;
    };
    // The pages are read from the file, not from the WAL, once another connection copied them back.
    auto checkpoint = [&] {
        // Copies the log back into the database and empties it through a connection of its own.
        // Otherwise the scope could find its pages in the log, and the check for a mapping would
        // say nothing.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(other);
    };
    ASSERT_NO_FATAL_FAILURE(checkpoint());
    EXPECT_FALSE(mapped());
    {
        krx::platform::registry_read_scope scope(HKEY_LOCAL_MACHINE);
        EXPECT_EQ(query_dword(key, u"v"), 1u);
        EXPECT_TRUE(mapped());
        // A write of the scope's thread ends the scope's transaction, and the mapping with it.
        ASSERT_EQ(set_dword(key, u"v", 2), ERROR_SUCCESS);
        // The mapping is gone although the scope still exists, so the checkpoint that follows can
        // change the file. The next read in the scope starts a new transaction and maps the file
        // again.
        EXPECT_FALSE(mapped());
        ASSERT_NO_FATAL_FAILURE(checkpoint());
        EXPECT_EQ(query_dword(key, u"v"), 2u);
        EXPECT_TRUE(mapped());
    }
    ASSERT_EQ(set_dword(key, u"v", 3), ERROR_SUCCESS);
    EXPECT_FALSE(mapped());
    EXPECT_EQ(query_dword(key, u"v"), 3u);
}

// Inside a read scope a key's values and sub-keys are read once and each call is answered from them: every
// answer equals the one outside a scope, for short and long lists, values too large to keep, names in
// another case, missing names and too-small buffers; a write of the scope's thread shows at once.
TEST_F(registry, reads_inside_a_read_scope_answer_as_outside_one) {
    struct layout {
        const char* what;
        int small_values;                // DWORDs named "v<i>", with a few text values among them
        std::vector<size_t> large_sizes; // binary values named "big<i>"
    };
    // The sizes lie around the limits of what is kept with a list: no data at all, 4096 bytes and
    // one more, a single large value, and in the last row 300 * 4000 bytes, more than a list keeps
    // in all.
    const std::vector<layout> layouts = {
        {"a few values", 5, {}},
        {"more values than are searched in turn", 40, {}},
        {"values empty and too large to keep with the list", 3, {0, 4096, 4097, 70000}},
        {"more than the list keeps in all", 20, std::vector<size_t>(300, 4000)},
    };
    int round = 0;
    for (const layout& l : layouts) {
        const std::u16string path = wide_index(u"Software\\Scoped reads\\", ++round);
        key_holder key;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, path.c_str(), key), ERROR_SUCCESS) << l.what;
        // Besides the names added below, the list asks for the default value, for one that is
        // missing, for "v0" and "big0" in capitals, and for "Sub", which is a sub-key and must not
        // be found as a value.
        std::vector<std::u16string> names = {u"", u"missing", u"V0", u"BIG0", u"Sub"};
        ASSERT_EQ(set(key, nullptr, REG_SZ, text_bytes(u"default", true)), ERROR_SUCCESS);
        for (int i = 0; i < l.small_values; ++i) {
            const std::u16string name = wide_index(u"v", i);
            names.push_back(name);
            if (i % 4 == 3)
                ASSERT_EQ(set(key, name.c_str(), REG_SZ, text_bytes(wide_index(u"text ", i), true)),
                          ERROR_SUCCESS);
            else
                ASSERT_EQ(set_dword(key, name.c_str(), static_cast<DWORD>(i * 3)), ERROR_SUCCESS);
        }
        for (size_t i = 0; i < l.large_sizes.size(); ++i) {
            const std::u16string name = wide_index(u"big", i);
            names.push_back(name);
            ASSERT_EQ(set(key, name.c_str(), REG_BINARY, bytes(l.large_sizes[i], static_cast<BYTE>(i + 1))),
                      ERROR_SUCCESS);
        }
        for (const char16_t* child : {u"Sub", u"other", u"Third"}) {
            key_holder made;
            ASSERT_EQ(create(key, child, made), ERROR_SUCCESS);
        }
        // A read into a buffer one byte short of the value.
        auto short_read = [&](const std::u16string& name) {
            DWORD type = 0, size = 0;
            RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
            bytes buffer(size ? size - 1 : 0);
            DWORD room = static_cast<DWORD>(buffer.size());
            LSTATUS rc =
                RegQueryValueExW(key, name.c_str(), nullptr, &type, size ? buffer.data() : nullptr, &room);
            return std::make_pair(rc, room);
        };
        auto open_status = [&](const char16_t* name) {
            key_holder opened;
            return RegOpenKeyExW(key, name, 0, KEY_READ, &opened);
        };
        // The expected answers are taken before the scope exists. They include codes and types, so
        // a missing name must fail inside in just the same way.
        std::vector<query_result> outside;
        std::vector<std::pair<LSTATUS, DWORD>> outside_short;
        for (const std::u16string& name : names) {
            outside.push_back(query(key, name.c_str()));
            outside_short.push_back(short_read(name));
        }
        const std::vector<std::u16string> outside_keys = sub_keys(key);
        {
            krx::platform::registry_read_scope scope(HKEY_LOCAL_MACHINE);
            // The second pass asks for everything again, when the scope has already read the key,
            // so that both the first answer and the repeated one are compared.
            for (int pass = 0; pass < 2; ++pass) {
                for (size_t i = 0; i < names.size(); ++i) {
                    const std::u16string upper = [&] {
                        std::u16string out = names[i];
                        for (char16_t& c : out)
                            c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
                        return out;
                    }();
                    for (const std::u16string& name : {names[i], upper}) {
                        query_result inside = query(key, name.c_str());
                        EXPECT_EQ(inside.rc, outside[i].rc) << l.what << " " << u8(name);
                        EXPECT_EQ(inside.type, outside[i].type) << l.what << " " << u8(name);
                        EXPECT_EQ(inside.data, outside[i].data) << l.what << " " << u8(name);
                        EXPECT_EQ(short_read(name), outside_short[i]) << l.what << " " << u8(name);
                    }
                }
                EXPECT_EQ(open_status(u"SUB"), ERROR_SUCCESS) << l.what;
                EXPECT_EQ(open_status(u"third"), ERROR_SUCCESS) << l.what;
                EXPECT_EQ(open_status(u"absent"), ERROR_FILE_NOT_FOUND) << l.what;
                EXPECT_EQ(sub_keys(key), outside_keys) << l.what;
            }
            // From here on the thread changes the key inside its own scope: a value set under
            // another case, one added, one deleted, and the same with sub-keys. Each change must
            // show in the very next read.
            ASSERT_EQ(set_dword(key, u"V1", 777), ERROR_SUCCESS);
            EXPECT_EQ(query_dword(key, u"v1"), 777u) << l.what;
            ASSERT_EQ(set_dword(key, u"added", 5), ERROR_SUCCESS);
            EXPECT_EQ(query_dword(key, u"ADDED"), 5u) << l.what;
            ASSERT_EQ(RegDeleteValueW(key, u"v0"), ERROR_SUCCESS);
            EXPECT_EQ(query(key, u"v0").rc, ERROR_FILE_NOT_FOUND) << l.what;
            {
                key_holder made;
                ASSERT_EQ(create(key, u"fourth", made), ERROR_SUCCESS);
            }
            EXPECT_EQ(open_status(u"Fourth"), ERROR_SUCCESS) << l.what;
            ASSERT_EQ(RegDeleteKeyW(key, u"other"), ERROR_SUCCESS);
            EXPECT_EQ(open_status(u"other"), ERROR_FILE_NOT_FOUND) << l.what;
            EXPECT_EQ(sub_keys(key), (std::vector<std::u16string>{u"fourth", u"Sub", u"Third"})) << l.what;
        }
    }
}

// Everything the read calls tell of a key and the keys below it, as text: sub-keys with classes and times,
// values by index and by name in another case, the key's counts and sizes, opens by one and two names.
std::string describe_tree(HKEY key, const std::u16string& name = u"") {
    std::string out = "key " + u8(name) + "\n";
    DWORD sub_count = 0, max_sub = 0, max_class = 0, value_count = 0, max_value_name = 0, max_data = 0;
    FILETIME written{};
    out += "info " +
           std::to_string(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &sub_count, &max_sub, &max_class,
                                           &value_count, &max_value_name, &max_data, nullptr, &written));
    out += " " + std::to_string(sub_count) + " " + std::to_string(max_sub) + " " + std::to_string(max_class) +
           " " + std::to_string(value_count) + " " + std::to_string(max_value_name) + " " +
           std::to_string(max_data) + "\n";
    for (DWORD i = 0;; ++i) {
        WCHAR value[300];
        DWORD chars = 300, type = 0, size = 0;
        LSTATUS rc = RegEnumValueW(key, i, value, &chars, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS) {
            out += "values end " + std::to_string(rc) + "\n";
            break;
        }
        // The value is asked for again by its name in capitals, so that the way by index and the
        // way by name are both in the text and can be compared with each other.
        std::u16string upper(value, chars);
        for (char16_t& c : upper)
            c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
        const query_result by_name = query(key, upper.c_str());
        // The order is name, type and size by index, then code, type and data by name. A REG_DWORD
        // "x" thus reads "value x 4 4 0 4" before its data, and some tests search for such a
        // piece.
        out += "value " + u8(std::u16string_view(value, chars)) + " " + std::to_string(type) + " " +
               std::to_string(size) + " " + std::to_string(by_name.rc) + " " + std::to_string(by_name.type) +
               " " + std::string(by_name.data.begin(), by_name.data.end()) + "\n";
    }
    out += "absent value " + std::to_string(query(key, u"no such value").rc) + "\n";
    // Collected first and visited later, so that the enumeration of this key is over before the
    // recursion opens the keys below.
    std::vector<std::u16string> children;
    for (DWORD i = 0;; ++i) {
        WCHAR child[300], child_class[300];
        DWORD chars = 300, class_chars = 300;
        FILETIME time{};
        LSTATUS rc = RegEnumKeyExW(key, i, child, &chars, nullptr, child_class, &class_chars, &time);
        if (rc != ERROR_SUCCESS) {
            out += "keys end " + std::to_string(rc) + "\n";
            break;
        }
        children.emplace_back(child, chars);
        out += "sub-key " + u8(children.back()) + " class " +
               u8(std::u16string_view(child_class, class_chars)) + " time " +
               std::to_string(krx::platform::filetime_ticks(time)) + "\n";
    }
    key_holder absent;
    out += "absent key " + std::to_string(RegOpenKeyExW(key, u"no such key", 0, KEY_READ, &absent)) + "\n";
    for (const std::u16string& child : children) {
        std::u16string upper = child;
        for (char16_t& c : upper)
            c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
        key_holder opened, deeper;
        LSTATUS rc = RegOpenKeyExW(key, upper.c_str(), 0, KEY_READ, &opened);
        // Tries a path of two names for every child, whether or not it has a sub-key "Deeper". A
        // missing one gives its code, which must be the same inside and outside a scope.
        out += "open " + std::to_string(rc) + " two names " +
               std::to_string(RegOpenKeyExW(key, (child + u"\\Deeper").c_str(), 0, KEY_READ, &deeper)) + "\n";
        if (rc == ERROR_SUCCESS)
            out += describe_tree(opened, name + u"\\" + child);
    }
    return out;
}

// A walk in a read scope reads the sub-tree of its first key at once and answers from it: whatever key the
// scope reads first (the tree's root, a key deep in it, its parent, a key beside it), the walk tells what it
// tells outside a scope, for a small tree and ones of hundreds and over a thousand keys, whose ids interleave
// with another's or follow each other, and whose values and sub-keys were not all made key by key.
TEST_F(registry, a_walk_in_a_read_scope_answers_as_outside_one_wherever_it_starts) {
    struct shape {
        int children;
        // The keys of both trees in turn, so that the ids of one lie among the other's; else one tree's
        // keys after the other's.
        bool interleaved;
    };
    // Up to a thousand keys a tree is found from its root down; a larger one in a pass over the keys.
    for (const shape& made :
         {shape{12, true}, shape{300, true}, shape{300, false}, shape{800, true}, shape{800, false}}) {
        const int children = made.children;
        const std::u16string base = wide_index(u"Software\\Scoped trees\\", static_cast<size_t>(children)) +
                                    (made.interleaved ? u"" : u" apart");
        // The (parent, child index) pairs in the order they are made.
        auto in_order = [&](HKEY first, HKEY second, bool descending) {
            std::vector<std::pair<HKEY, int>> order;
            for (int n = 0; n < 2 * children; ++n) {
                const int i = made.interleaved ? n / 2 : n % children;
                const bool second_tree = made.interleaved ? n % 2 == 1 : n >= children;
                order.emplace_back(second_tree ? second : first, descending ? children - 1 - i : i);
            }
            return order;
        };
        {
            krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
            ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
            key_holder tree, beside;
            ASSERT_EQ(create(HKEY_LOCAL_MACHINE, (base + u"\\Tree").c_str(), tree), ERROR_SUCCESS);
            ASSERT_EQ(create(HKEY_LOCAL_MACHINE, (base + u"\\Beside").c_str(), beside), ERROR_SUCCESS);
            ASSERT_EQ(set_dword(tree, u"Count", static_cast<DWORD>(children)), ERROR_SUCCESS);
            // Child 0 gets every extra, since 0 divides by 7, 3 and 5 alike. The checks on the
            // text below can therefore look for child 0 alone. Odd children start with a capital,
            // so names of both spellings lie in one list.
            for (const auto& [parent, i] : in_order(tree.h, beside.h, false)) {
                key_holder child, deeper;
                ASSERT_EQ(create(parent,
                                 wide_index(i % 2 ? u"Child " : u"child ", static_cast<size_t>(i)).c_str(),
                                 child),
                          ERROR_SUCCESS);
                ASSERT_EQ(set_dword(child, u"Index", static_cast<DWORD>(i)), ERROR_SUCCESS);
                ASSERT_EQ(set(child, u"Text", REG_SZ,
                              text_bytes(wide_index(u"text ", static_cast<size_t>(i)), true)),
                          ERROR_SUCCESS);
                if (i % 7 == 0) {
                    ASSERT_EQ(set(child, u"Large", REG_BINARY, bytes(5000, static_cast<BYTE>(i))),
                              ERROR_SUCCESS);
                }
                if (i % 3 == 0) {
                    std::u16string deeper_class = u"class of deeper";
                    ASSERT_EQ(RegCreateKeyExW(child, u"Deeper", 0, deeper_class.data(), 0, KEY_ALL_ACCESS,
                                              nullptr, &deeper, nullptr),
                              ERROR_SUCCESS);
                    ASSERT_EQ(set_dword(deeper, nullptr, static_cast<DWORD>(i * 11)), ERROR_SUCCESS);
                }
            }
            // Then, last child first, a value on every child and a sub-key on some: the rows of each key's
            // values and sub-keys lie among the other keys' rows, in another order than the keys'.
            for (const auto& [parent, i] : in_order(tree.h, beside.h, true)) {
                key_holder child, late;
                ASSERT_EQ(
                    RegOpenKeyExW(parent,
                                  wide_index(i % 2 ? u"Child " : u"child ", static_cast<size_t>(i)).c_str(),
                                  0, KEY_ALL_ACCESS, &child),
                    ERROR_SUCCESS);
                ASSERT_EQ(set_dword(child, u"Later", static_cast<DWORD>(i)), ERROR_SUCCESS);
                if (i % 5 == 0) {
                    ASSERT_EQ(create(child, u"Added late", late), ERROR_SUCCESS);
                    ASSERT_EQ(set_dword(late, u"Mark", static_cast<DWORD>(i)), ERROR_SUCCESS);
                }
            }
            ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
        }
        key_holder above, tree, beside;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, base.c_str(), above), ERROR_SUCCESS);
        ASSERT_EQ(create(above, u"Tree", tree), ERROR_SUCCESS);
        ASSERT_EQ(create(above, u"Beside", beside), ERROR_SUCCESS);
        // Described once without a scope and then compared with every start below. The two checks
        // that follow make sure that the text really contains sub-keys and the late ones, as two
        // empty descriptions would be equal too.
        const std::string outside = describe_tree(tree);
        const std::string beside_outside = describe_tree(beside);
        ASSERT_NE(outside.find("sub-key child 0 class  time"), std::string::npos) << outside.substr(0, 400);
        ASSERT_NE(outside.find("key \\child 0\\Added late\n"), std::string::npos) << outside.substr(0, 400);

        // Each start only makes the first read in a new scope. What that read touches decides what
        // the scope loads, and the descriptions of both trees must not depend on it.
        struct start {
            const char* what;
            std::function<void()> first_read;
        };
        const std::vector<start> starts = {
            {"the tree's root",
             [&] { EXPECT_EQ(query_dword(tree, u"count"), static_cast<DWORD>(children)); }},
            {"a key deep in it",
             [&] {
                 key_holder deep;
                 ASSERT_EQ(RegOpenKeyExW(tree, u"child 0\\deeper", 0, KEY_READ, &deep), ERROR_SUCCESS);
                 EXPECT_EQ(query_dword(deep, nullptr), 0u);
             }},
            {"its parent",
             [&] {
                 EXPECT_EQ(sub_keys(above), (std::vector<std::u16string>{u"Beside", u"Tree"}));
             }},
            {"a key beside it", [&] { EXPECT_EQ(query(beside, u"absent").rc, ERROR_FILE_NOT_FOUND); }},
        };
        for (const start& s : starts) {
            krx::platform::registry_read_scope scope(HKEY_LOCAL_MACHINE);
            s.first_read();
            EXPECT_EQ(describe_tree(tree), outside)
                << children << (made.interleaved ? " keys among others" : " keys") << ", first read on "
                << s.what;
            EXPECT_EQ(describe_tree(beside), beside_outside)
                << children << (made.interleaved ? " keys among others" : " keys") << ", first read on "
                << s.what;
        }
    }
    // Through HKEY_CLASSES_ROOT, whose first read in a scope reads the tree of the key it shows.
    {
        key_holder made;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID\\{1}\\InprocServer32", made),
                  ERROR_SUCCESS);
        ASSERT_EQ(set(made, nullptr, REG_SZ, text_bytes(u"one.so", true)), ERROR_SUCCESS);
    }
    const std::string classes_outside = describe_tree(HKEY_CLASSES_ROOT);
    // The piece stands for the default value of the deepest key: an empty name, type 1 for REG_SZ,
    // and 14 bytes for the six characters of "one.so" with their terminator.
    ASSERT_NE(classes_outside.find("value  1 14 0 1 o"), std::string::npos) << classes_outside;
    krx::platform::registry_read_scope scope(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(describe_tree(HKEY_CLASSES_ROOT), classes_outside);
}

// A tree read ahead serves the next read scope whose first read is of its key or a key below it, and every
// call answers as when the scope reads its own tree. A change committed between the read ahead and the scope
// (by another process, by this process on any key), a drop, or two later read-aheads leave the scope to
// read its own, which sees the change; a missing key reads nothing ahead.
TEST_F(registry, a_tree_read_ahead_serves_a_later_scope_only_while_nothing_changed) {
    const std::u16string base = u"Software\\Ahead";
    const std::u16string module_path = base + u"\\Module";
    {
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
        key_holder module, other, third;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, module_path.c_str(), module), ERROR_SUCCESS);
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, (base + u"\\Other").c_str(), other), ERROR_SUCCESS);
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, (base + u"\\Third").c_str(), third), ERROR_SUCCESS);
        ASSERT_EQ(set_dword(module, u"Count", 40), ERROR_SUCCESS);
        for (size_t i = 0; i < 40; ++i) {
            key_holder child;
            ASSERT_EQ(create(module, wide_index(u"child ", i).c_str(), child), ERROR_SUCCESS);
            ASSERT_EQ(set_dword(child, u"Index", static_cast<DWORD>(i)), ERROR_SUCCESS);
            ASSERT_EQ(set(child, u"Text", REG_SZ, text_bytes(wide_index(u"text ", i), true)), ERROR_SUCCESS);
        }
        ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
    }
    key_holder module;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, module_path.c_str(), module), ERROR_SUCCESS);
    // Counted up per case and used in the names written, so each change adds a value that was not
    // there before.
    int round = 0;
    auto another_process_writes = [&] {
        const std::string prefix = "there" + std::to_string(round) + "-";
        EXPECT_EQ(wait_helper(start_helper({"write", "Software\\Ahead\\Module\\child 7", prefix, "1"})), 0);
    };
    auto write_here = [&](const char16_t* path) {
        key_holder key;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, (base + path).c_str(), key), ERROR_SUCCESS);
        EXPECT_EQ(set_dword(key, wide_index(u"here", static_cast<size_t>(round)).c_str(), 1), ERROR_SUCCESS);
    };
    // `read` tells whether the request is expected to load a tree at all, and `used` whether the
    // scope then takes it. The counters of the platform layer are compared with both.
    struct ahead_case {
        const char* what;
        const char16_t* asked;      // below `base`
        const char16_t* first_read; // the key the scope reads first, below the module's key; null for itself
        std::function<void()> between;
        bool read;
        bool used;
    };
    const std::vector<ahead_case> cases = {
        {"nothing changed", u"\\Module", nullptr, [] {}, true, true},
        {"first read below the key", u"\\Module", u"child 3", [] {}, true, true},
        {"tree of the parent", u"", nullptr, [] {}, true, true},
        {"another process commits", u"\\Module", nullptr, another_process_writes, true, false},
        {"this process writes in the tree", u"\\Module", nullptr, [&] { write_here(u"\\Module\\child 9"); },
         true, false},
        {"this process writes elsewhere", u"\\Module", nullptr, [&] { write_here(u"\\Other"); }, true, false},
        {"another thread writes", u"\\Module", nullptr,
         [&] { std::thread([&] { write_here(u"\\Module"); }).join(); }, true, false},
        {"dropped", u"\\Module", nullptr, [] { krx::platform::registry_drop_read_ahead(HKEY_LOCAL_MACHINE); },
         true, false},
        {"two more asked after it", u"\\Module", nullptr,
         [&] {
             krx::platform::registry_read_ahead(HKEY_LOCAL_MACHINE, base + u"\\Other");
             krx::platform::registry_read_ahead(HKEY_LOCAL_MACHINE, base + u"\\Third");
         },
         true, false},
        {"a key that does not exist", u"\\Missing", nullptr, [] {}, false, false},
    };
    for (const ahead_case& c : cases) {
        ++round;
        // The counters run on through the whole test, so each case looks at how much they moved.
        const auto before = krx::platform::read_ahead_counts();
        krx::platform::registry_read_ahead(HKEY_LOCAL_MACHINE, base + c.asked);
        if (c.read) {
            // The change must come after the tree was read.
            ASSERT_TRUE(krx::testing::eventually([&] {
                return krx::platform::read_ahead_counts().read > before.read;
            })) << c.what;
        }
        c.between();
        // Described after the change and outside a scope, so the expected text contains the
        // change. A scope that took the outdated tree would give another text.
        const std::string outside = describe_tree(module);
        {
            key_holder first;
            // Opened before the scope begins, so that the query below is the first read inside it.
            // A null name opens the module's key itself.
            ASSERT_EQ(RegOpenKeyExW(module, c.first_read, 0, KEY_READ, &first), ERROR_SUCCESS) << c.what;
            krx::platform::registry_read_scope scope(HKEY_LOCAL_MACHINE);
            EXPECT_EQ(query(first, u"absent").rc, ERROR_FILE_NOT_FOUND) << c.what;
            EXPECT_EQ(describe_tree(module), outside) << c.what;
        }
        const auto after = krx::platform::read_ahead_counts();
        EXPECT_EQ(after.used - before.used, c.used ? 1u : 0u) << c.what;
        if (!c.read) {
            EXPECT_EQ(after.read, before.read) << c.what;
        }
        // Whatever is still held must not serve the next case.
        krx::platform::registry_drop_read_ahead(HKEY_LOCAL_MACHINE);
    }
    // The fourth case is the one in which another process writes, so its value is "there4-0": a
    // REG_DWORD of 4 bytes. Finding it shows that the helper's writes really reached this tree.
    EXPECT_NE(describe_tree(module).find("value there4-0 4 4 0 4"), std::string::npos);
}

// Closing the hives while a tree is read ahead gives it up; the hives open again and read as before.
TEST_F(registry, closing_the_hives_gives_up_a_tree_read_ahead) {
    const std::u16string path = u"Software\\Ahead closed";
    {
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
        key_holder tree;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, path.c_str(), tree), ERROR_SUCCESS);
        // Many keys, so that reading the tree takes a while and the first round can close the
        // hives in the middle of it.
        for (size_t i = 0; i < 3000; ++i) {
            key_holder child;
            ASSERT_EQ(create(tree, wide_index(u"child ", i).c_str(), child), ERROR_SUCCESS);
            ASSERT_EQ(set_dword(child, u"Index", static_cast<DWORD>(i)), ERROR_SUCCESS);
        }
        ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
    }
    std::string outside;
    {
        key_holder tree;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, path.c_str(), tree), ERROR_SUCCESS);
        outside = describe_tree(tree);
    }
    krx::platform::close_registry_hives();
    // Closed at once, while the tree is being read, and once it has been read.
    for (bool wait : {false, true}) {
        const auto before = krx::platform::read_ahead_counts();
        krx::platform::registry_read_ahead(HKEY_LOCAL_MACHINE, path);
        if (wait) {
            ASSERT_TRUE(krx::testing::eventually(
                [&] { return krx::platform::read_ahead_counts().read > before.read; }));
        }
        krx::platform::close_registry_hives();
        key_holder tree;
        // Opened anew in each round, since closing the hives made all earlier handles invalid.
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, path.c_str(), tree), ERROR_SUCCESS);
        krx::platform::registry_read_scope scope(HKEY_LOCAL_MACHINE);
        EXPECT_EQ(describe_tree(tree), outside) << wait;
        // Even in the round that waited until the tree was complete, the scope must not have taken
        // it: closing the hives dropped it.
        EXPECT_EQ(krx::platform::read_ahead_counts().used, before.used) << wait;
    }
}

// A tree read ahead of more than two thousand keys is read by two connections, the values of a half of its
// keys each: its keys lie in runs among another tree's, a run is split between the halves, some values were
// set after all keys were made and some are too large to be kept. The scope that takes it answers every call
// as when it reads its own tree; a commit of another process after the read still leaves the tree unused.
TEST_F(registry, a_large_tree_read_ahead_in_halves_answers_as_the_scope_reads_its_own) {
    const std::u16string path = u"Software\\Ahead large";
    // 8 runs of 300 make 2400 keys, above the two thousand from which the work is shared.
    constexpr size_t runs = 8;
    constexpr size_t per_run = 300;
    {
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
        key_holder tree, beside;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, path.c_str(), tree), ERROR_SUCCESS);
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Ahead beside", beside), ERROR_SUCCESS);
        const bytes large(5000, 'x');
        for (size_t run = 0; run < runs; ++run) {
            for (size_t i = run * per_run; i < (run + 1) * per_run; ++i) {
                key_holder child;
                ASSERT_EQ(create(tree, wide_index(u"child ", i).c_str(), child), ERROR_SUCCESS);
                ASSERT_EQ(set_dword(child, u"Index", static_cast<DWORD>(i)), ERROR_SUCCESS);
                ASSERT_EQ(set(child, u"Text", REG_SZ, text_bytes(wide_index(u"text ", i), true)),
                          ERROR_SUCCESS);
                if (i % 97 == 0) {
                    ASSERT_EQ(set(child, u"Large", REG_BINARY, large), ERROR_SUCCESS);
                }
            }
            // One key of the other tree after every 300, which breaks this tree's keys into
            // separate runs.
            key_holder other;
            ASSERT_EQ(create(beside, wide_index(u"other ", run).c_str(), other), ERROR_SUCCESS);
            ASSERT_EQ(set_dword(other, u"Run", static_cast<DWORD>(run)), ERROR_SUCCESS);
        }
        // Counts from 2399 down to 0; testing before the decrement keeps the unsigned index from
        // going below zero. Every seventh key gets a value whose row comes after all the keys were
        // made, in the reverse order.
        for (size_t i = runs * per_run; i-- > 0;) {
            if (i % 7 != 0)
                continue;
            key_holder child;
            ASSERT_EQ(create(tree, wide_index(u"child ", i).c_str(), child), ERROR_SUCCESS);
            ASSERT_EQ(set_dword(child, u"Later", static_cast<DWORD>(i)), ERROR_SUCCESS);
        }
        ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
    }
    key_holder tree;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, path.c_str(), tree), ERROR_SUCCESS);
    for (bool another_commits : {false, true}) {
        const auto before = krx::platform::read_ahead_counts();
        krx::platform::registry_read_ahead(HKEY_LOCAL_MACHINE, path);
        ASSERT_TRUE(
            krx::testing::eventually([&] { return krx::platform::read_ahead_counts().read > before.read; }));
        // Makes sure that the tree took the shared way. Without this check the test could pass
        // with a tree read by one connection.
        EXPECT_EQ(krx::platform::read_ahead_counts().read_in_halves, before.read_in_halves + 1);
        if (another_commits) {
            ASSERT_EQ(
                wait_helper(start_helper({"write", "Software\\Ahead large\\child 2000", "there-", "1"})), 0);
        }
        const std::string outside = describe_tree(tree);
        // Type 3 is REG_BINARY. The large values must be in the description, as they are the ones
        // that a tree read ahead may leave out.
        ASSERT_NE(outside.find("value Large 3 5000 0 3 xxx"), std::string::npos);
        {
            krx::platform::registry_read_scope scope(HKEY_LOCAL_MACHINE);
            EXPECT_EQ(describe_tree(tree), outside) << another_commits;
        }
        EXPECT_EQ(krx::platform::read_ahead_counts().used - before.used, another_commits ? 0u : 1u);
        krx::platform::registry_drop_read_ahead(HKEY_LOCAL_MACHINE);
    }
}

// The next index of an enumeration comes from the list read for it; a change of this process, through
// any handle or thread, shows at the very next index as it did when every index read the hive, also
// inside a transaction, whose changes come at once.
TEST_F(registry, enumeration_by_index_follows_this_process_at_once) {
    struct change_case {
        const char* what;
        std::function<void(HKEY other)> make;
        std::vector<std::u16string> rest; // from index 2 on
        bool other_thread = false;        // waits for a transaction of this one: not inside one
    };
    // "a" and "b" are read before each change, and the lists hold what indexes 2 and up give
    // afterwards. Deleting "a" moves the others down by one, so "c" is now at index 1 and is
    // passed over, and only "d" follows.
    const std::vector<change_case> cases = {
        {"a key added before the index",
         [](HKEY other) {
             key_holder child;
             EXPECT_EQ(create(other, u"bb", child), ERROR_SUCCESS);
         },
         {u"bb", u"c", u"d"}},
        {"a key deleted after the index",
         [](HKEY other) { EXPECT_EQ(RegDeleteKeyW(other, u"c"), ERROR_SUCCESS); },
         {u"d"}},
        {"a key deleted by another thread",
         [](HKEY other) {
             std::thread([&] { EXPECT_EQ(RegDeleteKeyW(other, u"a"), ERROR_SUCCESS); }).join();
         },
         {u"d"},
         true},
        {"nothing", [](HKEY) {}, {u"c", u"d"}},
    };
    for (bool in_transaction : {false, true})
        for (const change_case& c : cases) {
            // The other thread's call would wait for this thread's transaction while this thread
            // waits in join(), and neither would ever go on.
            if (in_transaction && c.other_thread)
                continue;
            krx::platform::close_registry_hives();
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Cursor\\bb");
            key_holder key, other;
            ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Cursor", key), ERROR_SUCCESS);
            ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Cursor", 0, KEY_ALL_ACCESS, &other),
                      ERROR_SUCCESS);
            for (const char16_t* name : {u"a", u"b", u"c", u"d"}) {
                key_holder child;
                ASSERT_EQ(create(key, name, child), ERROR_SUCCESS);
            }
            std::vector<std::u16string> names;
            auto next = [&](DWORD index) {
                WCHAR name[300];
                DWORD chars = 300;
                LSTATUS rc = RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
                if (rc == ERROR_SUCCESS)
                    names.emplace_back(name, chars);
                return rc;
            };
            // Made in each round but begun only where the round asks for it. One that was never
            // begun leaves each call to commit by itself.
            krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
            if (in_transaction) {
                ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
            }
            ASSERT_EQ(next(0), ERROR_SUCCESS);
            ASSERT_EQ(next(1), ERROR_SUCCESS);
            c.make(other);
            DWORD index = 2;
            while (next(index) == ERROR_SUCCESS)
                ++index;
            names.erase(names.begin(), names.begin() + 2);
            EXPECT_EQ(names, c.rest) << c.what << (in_transaction ? ", in a transaction" : "");
            if (in_transaction) {
                ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
            }
            // Empties the key for the next round. The codes are ignored, because which of these
            // names exist depends on the case.
            for (const char16_t* name : {u"a", u"b", u"bb", u"c", u"d"})
                RegDeleteKeyW(key, name);
        }
}

// The same for values: the next index follows every change of this process, data included.
TEST_F(registry, value_enumeration_by_index_follows_this_process_at_once) {
    struct change_case {
        const char* what;
        std::function<void(HKEY other)> make;
        std::vector<std::pair<std::u16string, DWORD>> rest; // from index 2 on
        bool other_thread = false;
    };
    const std::vector<change_case> cases = {
        {"a value added",
         [](HKEY other) { EXPECT_EQ(set_dword(other, u"e", 5), ERROR_SUCCESS); },
         {{u"c", 3}, {u"d", 4}, {u"e", 5}}},
        {"a value deleted after the index",
         [](HKEY other) { EXPECT_EQ(RegDeleteValueW(other, u"c"), ERROR_SUCCESS); },
         {{u"d", 4}}},
        {"a value set again",
         [](HKEY other) { EXPECT_EQ(set_dword(other, u"C", 30), ERROR_SUCCESS); },
         {{u"c", 30}, {u"d", 4}}},
        {"a value set by another thread",
         [](HKEY other) {
             std::thread([&] { EXPECT_EQ(set_dword(other, u"d", 40), ERROR_SUCCESS); }).join();
         },
         {{u"c", 3}, {u"d", 40}},
         true},
        {"nothing", [](HKEY) {}, {{u"c", 3}, {u"d", 4}}},
    };
    int number = 0;
    for (bool in_transaction : {false, true})
        for (const change_case& c : cases) {
            if (in_transaction && c.other_thread)
                continue;
            // Every round gets a key of its own. Values keep the order in which they were made, so
            // leftovers of an earlier round would move the indexes.
            std::string path = "Software\\ValueCursor" + std::to_string(++number);
            std::u16string wide_path(path.begin(), path.end());
            key_holder key, other;
            ASSERT_EQ(create(HKEY_LOCAL_MACHINE, wide_path.c_str(), key), ERROR_SUCCESS);
            ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide_path.c_str(), 0, KEY_ALL_ACCESS, &other),
                      ERROR_SUCCESS);
            DWORD data = 0;
            for (const char16_t* name : {u"a", u"b", u"c", u"d"})
                ASSERT_EQ(set_dword(key, name, ++data), ERROR_SUCCESS);
            std::vector<std::pair<std::u16string, DWORD>> seen;
            auto next = [&](DWORD index) {
                WCHAR name[300];
                DWORD chars = 300, value = 0, size = sizeof value;
                LSTATUS rc = RegEnumValueW(key, index, name, &chars, nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(&value), &size);
                if (rc == ERROR_SUCCESS)
                    seen.emplace_back(std::u16string(name, chars), value);
                return rc;
            };
            krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
            if (in_transaction) {
                ASSERT_EQ(transaction.begin(), ERROR_SUCCESS);
            }
            ASSERT_EQ(next(0), ERROR_SUCCESS);
            ASSERT_EQ(next(1), ERROR_SUCCESS);
            c.make(other);
            DWORD index = 2;
            while (next(index) == ERROR_SUCCESS)
                ++index;
            // Drops "a" and "b", read before the change, so that only what came after it is
            // compared. In the case that sets "C", the entry keeps its place and its spelling "c"
            // and shows the new data, 30.
            seen.erase(seen.begin(), seen.begin() + 2);
            EXPECT_EQ(seen, c.rest) << c.what << (in_transaction ? ", in a transaction" : "");
            if (in_transaction) {
                ASSERT_EQ(transaction.commit(), ERROR_SUCCESS);
            }
        }
}

// An enumeration while another process adds and deletes sub-keys: every name it gives is one the key
// had, in order; keys that stay all come, once each, when the changes sort after them; a new enumeration
// sees the other process's last change at once.
TEST_F(registry, enumeration_while_another_process_adds_and_deletes_keys) {
    struct churn_case {
        const char* what;
        std::vector<std::string> churned;
        bool stable_indexes; // the churned keys sort after every key that stays
    };
    // Keys that come and go behind all the others move no index of a key that stays, so each pass
    // must give all of those. Between them they shift the indexes, and a pass may then miss a key
    // or meet it twice; there the loop checks only that every name is a known one.
    const std::vector<churn_case> cases = {
        {"after the keys that stay", {"zz-0", "zz-1", "zz-2"}, true},
        {"between the keys that stay", {"k010x", "k020x", "k030x", "k000x"}, false},
    };
    std::vector<std::u16string> stable;
    for (int i = 0; i < 40; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "k%03d", i);
        // Takes the four characters without the terminator, such as "k007". Three digits keep the
        // order by name the same as the order by number.
        stable.emplace_back(name, name + 4);
    }
    int case_number = 0;
    for (const churn_case& c : cases) {
        std::string path = "Software\\Churn" + std::to_string(++case_number);
        key_holder key;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, std::u16string(path.begin(), path.end()).c_str(), key),
                  ERROR_SUCCESS);
        for (const auto& name : stable) {
            key_holder child;
            ASSERT_EQ(create(key, name.c_str(), child), ERROR_SUCCESS);
        }
        std::vector<std::u16string> allowed = stable;
        for (const auto& name : c.churned)
            allowed.emplace_back(name.begin(), name.end());
        allowed.push_back(u"zzzz-final");

        std::string ready = root() + "/ready" + std::to_string(case_number);
        std::vector<std::string> args{"churn", path, "300", ready};
        args.insert(args.end(), c.churned.begin(), c.churned.end());
        pid_t churner = start_helper(args);
        ASSERT_TRUE(krx::testing::eventually([&] { return ::access(ready.c_str(), F_OK) == 0; })) << c.what;
        int passes = 0, status = 0;
        bool running = true;
        while (running) {
            // Asked before the list is read, so one more whole pass runs after the helper has
            // ended. waitpid fills `status` in the round that finds it ended.
            running = ::waitpid(churner, &status, WNOHANG) == 0;
            std::vector<std::u16string> names = sub_keys(key);
            ++passes;
            std::vector<std::u16string> kept;
            for (size_t i = 0; i < names.size(); ++i) {
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), names[i]), allowed.end())
                    << c.what << ": " << u8(names[i]);
                if (std::find(stable.begin(), stable.end(), names[i]) != stable.end())
                    kept.push_back(names[i]);
            }
            if (c.stable_indexes) {
                EXPECT_EQ(kept, stable) << c.what << ", pass " << passes;
            }
            if (::testing::Test::HasFailure())
                break;
        }
        // Reached with the helper still running only when a failure left the loop early. It is
        // then waited for, so that it does not go on writing while the fixture closes.
        if (running)
            ::waitpid(churner, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        std::vector<std::u16string> expected = stable;
        expected.push_back(u"zzzz-final"); // after every other key, so that no index moves
        EXPECT_EQ(sub_keys(key), expected) << c.what << " after " << passes << " passes";
    }
}

} // namespace
