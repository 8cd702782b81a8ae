// The object service with the real test module loaded in process: undo orders, a module dropped at
// start-up, and backup and restore, all seen in the module's own log and in the stream bytes.
#include <ryn/object_service.h>
#include <ryn/records.h>
#include <ryn_test_module.h>

#include <krx/com/ptr.h>
#include <krx/platform/root.h>
#include <krx/testing/scratch.h>
#include <win/objbase.h>
#include <win/objidl.h>
#include <win/oleauto.h>
#include <win/registry.h>
#include <win/synch.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using krx::com::com_ptr;
using lines = std::vector<std::string>;
using bytes = std::vector<BYTE>;

namespace {

std::u16string settings_key(char letter) {
    return ryn_test_module::settings_key_prefix + std::u16string(1, static_cast<char16_t>(letter));
}

// Gives the position in the module's table of classes, so 'A' is 0 and 'C' is 2. There is no range
// check: callers must pass a letter that the module has.
int index_of(char letter) {
    return letter - 'A';
}

// Creates the key when it is missing. A failed ASSERT_EQ leaves this helper only; the calling test
// goes on with the failure recorded.
void set_value(char letter, const WCHAR* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, settings_key(letter).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Names the step that a module is to refuse. It may be set before start-up or while the module
// runs, as the module still obeys a value written after it was activated.
void set_fail(char letter, const std::u16string& steps) {
    // The size is in bytes and counts the terminating null: "stop" has 4 characters and is stored
    // as 10 bytes.
    set_value(letter, ryn_test_module::fail_value, REG_SZ, steps.c_str(),
              static_cast<DWORD>((steps.size() + 1) * sizeof(WCHAR)));
}

void set_data(char letter, const bytes& data) {
    set_value(letter, ryn_test_module::data_value, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

// An absent key, an absent value and an empty value all give an empty result. So does a value
// above 4096 bytes, because the query then fails instead of returning a part.
bytes stored_data(char letter) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, settings_key(letter).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    bytes data(4096);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExW(key, ryn_test_module::data_value, nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    // On success the query has replaced size with the number of bytes stored, and the buffer
    // shrinks to that.
    data.resize(status == ERROR_SUCCESS ? size : 0);
    return data;
}

// Takes the left side by value, so a chain of pieces is built up in temporaries and the named
// pieces stay unchanged.
bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 16 bytes of a class of the test module as a stream stores them: Data1, Data2, Data3 little-endian,
// then Data4.
bytes stored_clsid(char letter) {
    // The classes differ in the last byte alone, which counts from 1: A ends in 1 and D in 4.
    return {0x01, 0x0A, 0x5C, 0x7E, 0x1B, 0x5D, 0x35, 0x4C,
            0x9F, 0x2A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, static_cast<BYTE>(index_of(letter) + 1)};
}

// One module's record after its CLSID: u32 length, then the bytes.
bytes module_record(const bytes& data) {
    // The length is written lowest byte first, each cast keeping the low 8 bits: 5 bytes of data
    // give 05 00 00 00, and 300 would give 2C 01 00 00.
    const auto n = static_cast<std::uint32_t>(data.size());
    return bytes{static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16),
                 static_cast<BYTE>(n >> 24)} +
           data;
}

// Copies the characters without a terminating null, so "new" is three bytes long.
bytes text(const std::string& s) {
    return bytes(s.begin(), s.end());
}

com_ptr<IStream> memory_stream(const bytes& content = {}) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    if (!content.empty()) {
        ULONG written = 0;
        EXPECT_EQ(stream->Write(content.data(), static_cast<ULONG>(content.size()), &written), S_OK);
        LARGE_INTEGER start{};
        // Writing leaves the position at the end. Without the rewind a restore would find nothing
        // to read.
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
    }
    return stream;
}

// The size comes from a seek to the end, and the rewind makes the read cover the whole stream
// whatever its position was before.
bytes content_of(IStream* stream) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_END, &end), S_OK);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    bytes content(static_cast<std::size_t>(end.QuadPart));
    ULONG read = 0;
    if (!content.empty())
        stream->Read(content.data(), static_cast<ULONG>(content.size()), &read);
    return content;
}

// GetErrorInfo hands over the thread's error object and clears it, so a text can be read once per
// failure and on the thread that made the failing call. Without an error object the result is
// empty.
std::u16string error_text() {
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    BSTR description = nullptr;
    info->GetDescription(&description);
    std::u16string result = description ? description : u"";
    SysFreeString(description);
    return result;
}

// The four classes share one log, so a test reads it in phases: each read takes the lines and starts the
// log afresh.
class test_module_in_process : public ::testing::Test {
protected:
    // Registers the module's classes once for all tests of the suite, since load_module finds them
    // by CLSID. The library is located from the tool: two levels up from the program file, then
    // into lib.
    static void SetUpTestSuite() {
        const std::filesystem::path library =
            std::filesystem::path(krx::testing::build_program("krxregsvr")).parent_path().parent_path() /
            "lib" / "ryn_test_module.so";
        const auto result = krx::testing::run_program("krxregsvr", {library.string()});
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }

    // Settings and log are cleared before the service exists, so a refusal or data set by an
    // earlier test cannot reach this one. The observer is in place before the service is made and
    // so also sees records from its creation.
    void SetUp() override {
        for (char letter : ryn_test_module::letters)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, settings_key(letter).c_str());
        std::filesystem::remove(log_path());
        ryn::set_record_observer([this](ryn::record_kind, const std::u16string& record) {
            // Records can come from work threads as well as from the test thread.
            std::lock_guard guard(m_records_lock);
            m_records.push_back(krx::platform::to_utf8(record));
        });
        CComObject<CObjectService>* made = nullptr;
        ASSERT_EQ(CComObject<CObjectService>::CreateInstance(&made), S_OK);
        m_service = made;
        // CreateInstance gives a count of zero; this reference keeps the service alive until
        // TearDown releases it.
        m_service->AddRef();
        m_service->map_state_file(std::filesystem::path(m_folder.path()) / "state");
    }

    void TearDown() override {
        // Event deliveries hold the object: let them end so that the next test can make its own.
        WaitForSingleObject(ryn::event_work_done_event(), 30000);
        // Null when SetUp stopped before the service was made, as TearDown runs even then.
        if (m_service)
            m_service->Release();
        // The observer refers to this fixture, so it is removed last, after the release, which may
        // still produce records, and before the fixture goes.
        ryn::set_record_observer({});
    }

    static std::string log_path() { return krx::platform::krx_root() + "/" + ryn_test_module::log_name; }

    // The classes of letters, each under its letter as service name, through the start-up steps.
    void start_up(const std::string& letters) {
        // All modules are loaded before the first step, and each step then runs over all of them
        // before the next one begins. That gives logs such as "A initialize", "B initialize", "A
        // load", "B load".
        for (char letter : letters)
            ASSERT_EQ(m_service->load_module(std::u16string(1, static_cast<char16_t>(letter)),
                                             ryn_test_module::clsids[index_of(letter)]),
                      S_OK)
                << letter;
        m_service->initialize_all();
        m_service->load_all();
        m_service->bind_all();
        m_service->connect_all();
    }

    // Returns the lines since the last call in the order written. Removing the file starts the
    // next phase; a log that does not exist gives an empty list.
    lines take_log() {
        lines taken;
        std::ifstream in(log_path());
        for (std::string line; std::getline(in, line);)
            taken.push_back(line);
        std::filesystem::remove(log_path());
        return taken;
    }

    lines records() {
        std::lock_guard guard(m_records_lock);
        return m_records;
    }

    // A failed backup is recorded with its text, yet the stream's content is still returned, so a
    // comparison in the test shows how far it got.
    bytes backup_now() {
        com_ptr<IStream> stream = memory_stream();
        EXPECT_EQ(service()->BackupServices(stream.get()), S_OK) << krx::platform::to_utf8(error_text());
        return content_of(stream.get());
    }

    IObjectService* service() const { return m_service; }

    krx::testing::scratch_dir m_folder{"ryn-test-module"};
    // A plain pointer that holds one counted reference, taken in SetUp and given back in TearDown.
    CObjectService* m_service = nullptr;
    std::mutex m_records_lock;
    lines m_records;
};

// Shows the undo order when a step fails in the middle: the modules that were already stopped are
// started again in reverse, and the refusal goes back to the caller as result and text.
TEST_F(test_module_in_process, a_module_failing_stop_in_a_deactivation_has_the_ones_before_it_started_again) {
    start_up("ABCD");
    // Drops the start-up lines, so that the next comparison covers the activation alone.
    take_log();
    ASSERT_EQ(service()->Activate(FALSE), S_OK) << krx::platform::to_utf8(error_text());
    EXPECT_EQ(take_log(), (lines{"A start", "B start", "C start", "D start", "A activate 3", "B activate 3",
                                 "C activate 3", "D activate 3"}));

    // Set only after the activation, so that start-up and activation run undisturbed and the stop
    // is the first step to fail.
    set_fail('C', u"stop");
    EXPECT_EQ(service()->Deactivate(), E_FAIL);
    EXPECT_EQ(error_text(), u"test module C: stop refused");

    // Deactivation reached every module; C's refusal ends the stops, B and A start again (nearest first) and
    // D, never stopped, gets nothing more.
    EXPECT_EQ(take_log(), (lines{"A deactivate 3", "B deactivate 3", "C deactivate 3", "D deactivate 3",
                                 "A stop", "B stop", "C stop", "B start", "A start"}));
    const lines seen = records();
    // Searched for instead of comparing the whole list, because other records may stand beside it.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Service C failed! stop -> test module C: stop refused"),
              seen.end());
}

// One failing module must not stop the others. B's finished steps are undone in reverse, as
// unbind, unload and terminate, before C is connected, and the later update reaches only A and C.
TEST_F(test_module_in_process, a_module_failing_connect_at_start_up_is_undone_and_dropped) {
    // Must come before start_up, which already runs the connect step.
    set_fail('B', u"connect");
    start_up("ABC");
    m_service->update_all();

    EXPECT_EQ(take_log(), (lines{"A initialize", "B initialize", "C initialize", "A load", "B load", "C load",
                                 "A bind", "B bind", "C bind", "A connect", "B connect", "B unbind",
                                 "B unload", "B terminate", "C connect", "A update", "C update"}));
    EXPECT_EQ(records(), (lines{"Service B failed! connect -> test module B: connect refused"}));

    // EnumServices lists exactly the modules that stayed, and B is no longer found by its class.
    std::vector<com_ptr<IUnknown>> expected;
    for (char letter : {'A', 'C'}) {
        com_ptr<IUnknown> module;
        ASSERT_EQ(m_service->QueryService(ryn_test_module::clsids[index_of(letter)], IID_IUnknown,
                                          module.put_void()),
                  S_OK);
        // Pointers obtained for IUnknown identify an object in COM, so they can be compared
        // directly with those from the enumeration below.
        expected.push_back(module);
    }
    com_ptr<IUnknown> dropped;
    EXPECT_EQ(
        m_service->QueryService(ryn_test_module::clsids[index_of('B')], IID_IUnknown, dropped.put_void()),
        E_FAIL);
    com_ptr<IEnumUnknown> listed;
    ASSERT_EQ(service()->EnumServices(listed.put()), S_OK);
    std::vector<IUnknown*> seen;
    // Next returns something other than S_OK once no module is left, which ends the loop. The raw
    // pointers are kept for comparison only; the references in expected hold the objects.
    for (com_ptr<IUnknown> module; listed->Next(1, module.put(), nullptr) == S_OK;)
        seen.push_back(module.get());
    EXPECT_EQ(seen, (std::vector<IUnknown*>{expected[0].get(), expected[1].get()}));
}

// Fixes the stream byte by byte: 5 leading bytes, a record for A of 16 + 4 + 3 bytes, one for B of
// 16 + 4 + 10, and 4 closing zero bytes, 62 in all. The zero inside A's data shows that a record
// goes by its length and not by a terminator.
TEST_F(test_module_in_process, backup_of_two_modules_gives_the_exact_stream) {
    const bytes a_data{0x10, 0x00, 0xFF};
    const bytes b_data = text("bravo data");
    set_data('A', a_data);
    set_data('B', b_data);
    start_up("AB");
    take_log();

    const bytes expected = bytes{0xFF, 0x02, 0x00, 0x00, 0x00} + stored_clsid('A') + module_record(a_data) +
                           stored_clsid('B') + module_record(b_data) + bytes{0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(backup_now(), expected);
    // A standby server's modules are only asked for their data.
    EXPECT_EQ(take_log(), (lines{"A backup 0", "B backup 0"}));
}

// A restore first takes both modules down and backs them up, then reads the given stream. When
// that fails, the modules are unloaded and filled again from the safety copy, so the caller gets
// an error but the data stay as they were.
TEST_F(test_module_in_process, a_restore_that_fails_part_way_leaves_the_modules_as_they_were) {
    const bytes unknown_clsid{0xDE, 0xC0, 0xAD, 0x0B, 0x11, 0x11, 0x22, 0x22,
                              0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44};
    // Both streams give A new data first, so the rollback has something to undo.
    const bytes a_first =
        bytes{0xFF, 0x02, 0x00, 0x00, 0x00} + stored_clsid('A') + module_record(text("new"));
    // The safety backup comes after unbind and before unload, while the modules still hold their
    // data. The line "A restore 0" belongs to the new stream.
    const lines taken_down{"A disconnect", "B disconnect", "A unbind", "B unbind",   "A backup 1",
                           "B backup 1",   "A unload",     "B unload", "A restore 0"};
    // Restoring from the safety copy is logged with 1 instead of 0. The save that follows puts the
    // old data back into the store before the modules are bound and connected again.
    const lines brought_back{"A restore 1", "B restore 1", "A save",    "B save",   "A bind",
                             "B bind",      "A connect",   "B connect", "A update", "B update"};
    struct {
        const char* label;
        bytes stream;
        std::u16string error;        // empty: any failure
        // Holds the modules that the stream had reached. An unknown class stops before B is
        // touched, so only A is unloaded; the short record announces 10 bytes and has 3, so B has
        // begun its restore and is unloaded too.
        lines restored_and_unloaded; // between taking down and bringing back from the safety copy
    } const cases[] = {
        {"a module that is not loaded",
         a_first + unknown_clsid + module_record(text("x")) + bytes{0, 0, 0, 0},
         u"One or more services are not available\nCLSID: {0BADC0DE-1111-2222-3333-444444444444}",
         {"A unload"}},
        {"a module record cut short",
         a_first + stored_clsid('B') + bytes{0x0A, 0x00, 0x00, 0x00, 'n', 'e', 'w'},
         u"",
         {"B restore 0", "A unload", "B unload"}},
    };
    set_data('A', text("alpha"));
    set_data('B', text("bravo"));
    start_up("AB");
    // The reference for both cases. Its own log lines are discarded right after, as they would
    // precede the expected ones.
    const bytes before = backup_now();
    take_log();

    // Both cases use the same service, so the second also shows that the first left it able to
    // take another restore.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(FAILED(service()->RestoreServices(memory_stream(c.stream).get())));
        if (!c.error.empty()) {
            EXPECT_EQ(error_text(), c.error);
        }

        lines expected = taken_down;
        expected.insert(expected.end(), c.restored_and_unloaded.begin(), c.restored_and_unloaded.end());
        expected.insert(expected.end(), brought_back.begin(), brought_back.end());
        EXPECT_EQ(take_log(), expected);

        // The data in memory and in the store are what they were, and both modules are still there.
        EXPECT_EQ(backup_now(), before);
        // The backup just made has logged lines of its own, which must not run into the next case.
        take_log();
        EXPECT_EQ(stored_data('A'), text("alpha"));
        EXPECT_EQ(stored_data('B'), text("bravo"));
        EXPECT_EQ(m_service->modules().size(), 2u);
    }
}

// The module itself drives the server here, from a thread of its own, so the test sets the values
// before start-up and then waits for the effects.
TEST_F(test_module_in_process, as_an_agent_it_activates_the_server_synchronises_then_sends_its_updates) {
    auto set_text = [](char letter, const WCHAR* name, const std::u16string& value) {
        set_value(letter, name, REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    };
    set_text('A', ryn_test_module::activate_server_value, u"1");
    set_text('A', ryn_test_module::send_updates_value, u"3");
    set_text('A', ryn_test_module::synchronize_server_value, u"1");
    start_up("A");

    // The synchronisation's reset marker numbered 0, then three updates numbered 1 to 3.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The sequence is the next number to give out, so 4 means that 0 to 3 are used. The same
    // deadline also limits the wait for the log below.
    while (m_service->link().sequence() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_service->link().sequence(), 4u);
    EXPECT_EQ(m_service->link().local_state(), ryn::server_state::active);
    lines log;
    // The log is collected in pieces, as lines may still be written after the last number is given
    // out. 16 lines are due: the 15 compared at the end and the one for Activate.
    while (log.size() < 16 && std::chrono::steady_clock::now() < deadline) {
        lines more = take_log();
        log.insert(log.end(), more.begin(), more.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The activating thread's own line may come anywhere after the activation.
    const auto activated = std::find(log.begin(), log.end(), "A agent Activate 00000000");
    // Has to stop the test here, because erasing the end position is not allowed.
    ASSERT_NE(activated, log.end());
    log.erase(activated);
    // The activation is logged with 3, while the deactivation and activation around the
    // synchronisation's backup carry 1.
    EXPECT_EQ(log, (lines{"A initialize", "A load", "A bind", "A connect", "A start", "A activate 3",
                          "A deactivate 1", "A stop", "A backup 1", "A start", "A activate 1",
                          "A agent Synchronize 00000000", "A agent SendRedundantUpdate 00000000",
                          "A agent SendRedundantUpdate 00000000", "A agent SendRedundantUpdate 00000000"}));
}

} // namespace
