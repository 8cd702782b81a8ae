// Backup and restore: the exact bytes of the stream, the step orders around the modules, the rollback of a
// failed restore, damaged streams, and the single-module streams.
#include "counting_stream.h"
#include "fake_module.h"

#include <krx/testing/scratch.h>
#include <win/objidl.h>
#include <win/synch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <thread>

using krx::com::com_ptr;
using namespace ryn::testing;
using lines = std::vector<std::string>;
using bytes = std::vector<BYTE>;

namespace {

// Makes a stream that frees its own memory on the last release (TRUE). Writing leaves the position
// at the end, so a filled stream is rewound for a reader to begin at its first byte.
com_ptr<IStream> memory_stream(const bytes& content = {}) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    if (!content.empty()) {
        ULONG written = 0;
        EXPECT_EQ(stream->Write(content.data(), static_cast<ULONG>(content.size()), &written), S_OK);
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
    }
    return stream;
}

// Returns the whole content wherever the stream stands: the seek to the end gives the size, the
// second seek goes back for the read. The position afterwards is the end of the content, not where
// it was before.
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

// The 16 stored bytes of a fake module's CLSID.
bytes clsid_bytes(char letter) {
    // Only the last byte depends on the letter, so 'A' and 'B' give CLSIDs that differ in that one
    // byte.
    return {0x99, 0x0A, 0x5C, 0x7E, 0x00, 0x00, 0x00, 0x40,
            0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<BYTE>(letter)};
}

// Lets the tests spell out a stream as a sum of its parts. The left side is taken by value, so a
// chain of sums extends a copy and leaves the operands as they were.
bytes operator+(bytes a, const bytes& b) {
    for (BYTE c : b)
        a.push_back(c);
    return a;
}

// A fake module's record data: u32 length, then the bytes.
bytes module_data(const std::string& data) {
    // Only the low byte of the length is filled in, so the data must be shorter than 256 bytes.
    // "ab" gives 2, 0, 0, 0, 'a', 'b'.
    bytes out{static_cast<BYTE>(data.size()), 0, 0, 0};
    for (char c : data)
        out.push_back(static_cast<BYTE>(c));
    return out;
}

// BackupService and RestoreService take the module as an object, not as a CLSID; the service hands
// it out when asked for the module's CLSID as the service id.
com_ptr<IUnknown> module_object(CObjectService* service, char letter) {
    com_ptr<IUnknown> module;
    EXPECT_EQ(service->QueryService(fake_clsid(letter), IID_IUnknown, module.put_void()), S_OK);
    return module;
}

class backup : public ::testing::Test {
protected:
    // The call log outlives a test, so each one begins by emptying it.
    void SetUp() override { clear_calls(); }

    krx::testing::scratch_dir m_folder{"ryn-backup"};
};

TEST_F(backup, of_no_module_with_data_and_no_destination_is_nine_bytes) {
    // Without a database the module has nothing to store: it is loaded, yet it is not counted in
    // the stream.
    fake_modules modules{fake("A").without_database()};
    server s(m_folder.path());
    s.load("A");
    auto stream = memory_stream();

    ASSERT_EQ(s.service()->BackupServices(stream.get()), S_OK);

    // One byte for the kind, a u32 module count of zero and a u32 destination count of zero: 1 + 4
    // + 4 = 9.
    EXPECT_EQ(content_of(stream.get()), (bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(backup, writes_kind_modules_in_list_order_and_destinations) {
    fake_modules modules{fake("A").with_data("ab"), fake("B").with_data("c")};
    server s(m_folder.path());
    s.load("AB");
    s->traps().replace({{0x7F000001, 162, "pub"}});
    auto stream = memory_stream();

    ASSERT_EQ(s.service()->BackupServices(stream.get()), S_OK);

    // A destination is a u32 address, a u16 length with the community text, and a u16 port, all
    // with the low byte first: 0x7F000001 becomes 01 00 00 7F, "pub" has length 3, and 162 is
    // stored as 162, 0.
    bytes expected = bytes{0xFF, 2, 0, 0, 0} + clsid_bytes('A') + module_data("ab") + clsid_bytes('B') +
                     module_data("c") +
                     bytes{1, 0, 0, 0, 0x01, 0x00, 0x00, 0x7F, 3, 0, 'p', 'u', 'b', 162, 0};
    EXPECT_EQ(content_of(stream.get()), expected);
    EXPECT_EQ(calls(), (lines{"A backup 0", "B backup 0"})) << "a standby server's modules are not stopped";
}

// A module may go back in the stream to fill in a length it wrote first, and may measure what is left by
// seeking to the end: the streams it gets (buffered for the caller's) take both, the bytes stay the same.
TEST_F(backup, a_module_that_writes_its_length_by_going_back_gives_the_same_bytes_and_restores) {
    fake_modules modules{fake("A").with_data("ab").with_length_by_seek(), fake("B").with_data("c")};
    server s(m_folder.path());
    s.load("AB");
    auto whole = memory_stream();
    ASSERT_EQ(s.service()->BackupServices(whole.get()), S_OK);
    // The closing four zeros are the destination count, as this test sets no traps.
    const bytes expected = bytes{0xFF, 2, 0, 0, 0} + clsid_bytes('A') + module_data("ab") + clsid_bytes('B') +
                           module_data("c") + bytes{0, 0, 0, 0};
    EXPECT_EQ(content_of(whole.get()), expected);

    auto a = module_object(s.get(), 'A');
    auto one = memory_stream();
    ASSERT_EQ(s.service()->BackupService(a.get(), one.get()), S_OK);
    // The stream of a single module is its CLSID and its record alone, with no kind byte, counts
    // or destinations.
    EXPECT_EQ(content_of(one.get()), clsid_bytes('A') + module_data("ab"));

    // Both modules get other data first, so that the old values can come back only through the
    // restore.
    modules.config('A').data = "changed";
    modules.config('B').data = "changed";
    ASSERT_EQ(s.service()->RestoreServices(memory_stream(expected).get()), S_OK);
    EXPECT_EQ(modules.config('A').data, "ab");
    EXPECT_EQ(modules.config('B').data, "c");

    modules.config('A').data = "changed";
    ASSERT_EQ(s.service()->RestoreService(a.get(), memory_stream(clsid_bytes('A') + module_data("ab")).get()),
              S_OK);
    EXPECT_EQ(modules.config('A').data, "ab");

    // The length it checks against the end of the stream: a record cut short is refused.
    bytes cut = clsid_bytes('A') + module_data("ab");
    // The record still announces two bytes but carries just one.
    cut.pop_back();
    EXPECT_TRUE(FAILED(s.service()->RestoreService(a.get(), memory_stream(cut).get())));
    // The refused restore left the module with the data of the successful one before it.
    EXPECT_EQ(modules.config('A').data, "ab");
}

// A module may carry what it kept in a marked section after its record, which its restore looks for and
// steps back over when the next record or the trap list stands there: a caller's stream that cannot seek
// serves it, in the restore of every module and of one, and the safety copy of a restore carries it.
TEST_F(backup, a_marked_section_after_a_modules_record_travels_without_seeks_of_the_callers_stream) {
    fake_modules modules{fake("A").with_data("ab").with_kept("k1"), fake("B").with_data("c")};
    server s(m_folder.path());
    s.load("AB");
    auto whole = memory_stream();
    ASSERT_EQ(s.service()->BackupServices(whole.get()), S_OK);
    const auto* mark = reinterpret_cast<const BYTE*>(&fake_kept_mark);
    // The section is the mark, a u32 length and the text. The mark is copied from the constant's
    // own memory, so its bytes stand here in the machine's order.
    const bytes section = bytes(mark, mark + sizeof fake_kept_mark) + bytes{2, 0, 0, 0, 'k', '1'};
    const bytes expected = bytes{0xFF, 2, 0, 0, 0} + clsid_bytes('A') + module_data("ab") + section +
                           clsid_bytes('B') + module_data("c") + bytes{0, 0, 0, 0};
    ASSERT_EQ(content_of(whole.get()), expected);

    for (char letter : {'A', 'B'})
        modules.config(letter).kept = modules.config(letter).data = "changed";
    counting_stream caller(memory_stream(expected));
    // From here a seek that reaches the caller's stream fails. The module's step back over a mark
    // it did not find therefore has to be answered from bytes already buffered.
    caller.fail_seeks = true;
    ASSERT_EQ(s.service()->RestoreServices(&caller), S_OK);
    EXPECT_EQ(modules.config('A').data, "ab");
    EXPECT_EQ(modules.config('A').kept, "k1");
    EXPECT_EQ(modules.config('B').data, "c");
    // No section follows B's record. What B reads there is the destination count, which is no
    // mark, so it ends with nothing kept instead of "changed".
    EXPECT_EQ(modules.config('B').kept, "");

    // One module: its section ends the stream.
    modules.config('A').kept = "changed";
    // Here the look for a mark after the section meets the end of the stream, not another record.
    counting_stream one(memory_stream(clsid_bytes('A') + module_data("ab") + section));
    one.fail_seeks = true;
    ASSERT_EQ(s.service()->RestoreService(module_object(s.get(), 'A').get(), &one), S_OK);
    EXPECT_EQ(modules.config('A').kept, "k1");

    // A restore that fails after A's record: the rollback gives A back what it kept before.
    modules.config('A').kept = "before";
    // C is not among the configured modules, so the restore fails at the second record, when A's
    // record and section have already been read.
    const bytes unknown = bytes{0xFF, 2, 0, 0, 0} + clsid_bytes('A') + module_data("ab") + section +
                          clsid_bytes('C') + module_data("c") + bytes{0, 0, 0, 0};
    EXPECT_TRUE(FAILED(s.service()->RestoreServices(memory_stream(unknown).get())));
    EXPECT_EQ(modules.config('A').kept, "before");
}

TEST_F(backup, of_an_active_server_takes_the_modules_down_and_up_again_around_the_writing) {
    fake_modules modules{fake("A")};
    server s(m_folder.path());
    s.load("A");
    s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    // Drops the calls made by loading and activating, so that the list below holds the backup's
    // own steps.
    clear_calls();

    // The temporary stream lives until the end of the full expression, that is, until
    // BackupServices has returned.
    ASSERT_EQ(s.service()->BackupServices(memory_stream().get()), S_OK);

    // The steps of a backup are logged with 1, whereas an activation by
    // SERVICE_DEACTIVATE_MANUAL_SWITCH is logged with 3, as the mutex test below shows. The two
    // can thus be told apart in the log.
    EXPECT_EQ(calls(), (lines{"A deactivate 1", "A stop", "A backup 0", "A start", "A activate 1"}));
    EXPECT_EQ(s->link().local_state(), ryn::server_state::active);
}

TEST_F(backup, that_fails_part_way_on_an_active_server_brings_every_module_back_and_returns_the_error) {
    fake_modules modules{fake("A"), fake("B").failing("backup")};
    server s(m_folder.path());
    s.load("AB");
    s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    clear_calls();

    EXPECT_EQ(s.service()->BackupServices(memory_stream().get()), E_FAIL);
    EXPECT_EQ(error_text(), u"B: backup refused");

    // The work goes in phases over the whole list: all deactivate, all stop, then the backups,
    // then all start and all activate. B's failure comes in the third phase and does not cut the
    // last two short, not even for B itself.
    EXPECT_EQ(calls(), (lines{"A deactivate 1", "B deactivate 1", "A stop", "B stop", "A backup 0",
                              "B backup 0", "A start", "B start", "A activate 1", "B activate 1"}));
    EXPECT_EQ(s->link().local_state(), ryn::server_state::active);
}

// Starts an activation on a second thread from inside A's backup step and watches whether it can
// finish while that step is still running.
TEST_F(backup, holds_the_activation_mutex_for_its_whole_run) {
    fake_modules modules{fake("A")};
    server s(m_folder.path());
    s.load("A");
    std::thread activation;
    // A manual-reset event, not signalled at first.
    HANDLE activated = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool finished_during_backup = false;
    modules.config('A').on_call = [&](const std::string& step) {
        // The activation calls the module as well, and those steps come through this callback too;
        // without the return they would start further threads.
        if (step != "backup")
            return;
        activation = std::thread([&] {
            s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
            SetEvent(activated);
        });
        // Only a wait that should time out is short.
        finished_during_backup = WaitForSingleObject(activated, 200) == WAIT_OBJECT_0;
    };

    ASSERT_EQ(s.service()->BackupServices(memory_stream().get()), S_OK);
    // Once the thread has ended its steps are all in the log, and nothing uses the event any more,
    // so it can be closed.
    activation.join();
    CloseHandle(activated);

    EXPECT_FALSE(finished_during_backup);
    // The start and the activation come after the backup step: the activation was held up, not
    // refused.
    EXPECT_EQ(calls(), (lines{"A backup 0", "A start", "A activate 3"}));
}

TEST_F(backup, restore_of_an_active_server_runs_every_step_in_order_and_keeps_it_active) {
    fake_modules modules{fake("A").with_data("old"), fake("B").with_data("old")};
    server s(m_folder.path());
    s.load("AB");
    s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    // B comes before A here although the modules were loaded as A, B, so the data must find its
    // module by CLSID and not by position. In the destination 0xA2 is port 162.
    auto stream =
        memory_stream(bytes{0xFF, 2, 0, 0, 0} + clsid_bytes('B') + module_data("nb") + clsid_bytes('A') +
                      module_data("na") + bytes{1, 0, 0, 0, 0x01, 0x00, 0x00, 0x7F, 1, 0, 'x', 0xA2, 0});
    clear_calls();

    ASSERT_EQ(s.service()->RestoreServices(stream.get()), S_OK);

    // backup 1 is the safety copy. It is taken after the unbind and before the unload, while the
    // old module is still there to be asked. restore 0 then loads the module from the caller's
    // stream, and the steps that follow bring it back up to active.
    EXPECT_EQ(calls_of("A"),
              (lines{"deactivate 1", "stop", "disconnect", "unbind", "backup 1", "unload", "restore 0",
                     "save", "bind", "connect", "update", "start", "activate 1"}));
    EXPECT_EQ(modules.config('A').data, "na");
    EXPECT_EQ(modules.config('B').data, "nb");
    EXPECT_EQ(s->traps().snapshot(), (std::vector<ryn::trap_destination>{{0x7F000001, 162, "x"}}));
    EXPECT_EQ(s->link().local_state(), ryn::server_state::active);
}

// The safety copy of a restore has no name while the modules load: a server killed meanwhile leaves none.
TEST_F(backup, restore_leaves_no_named_safety_copy_in_the_temporary_folder) {
    krx::testing::scratch_dir temporary{"ryn-backup-tmp"};
    const char* old_tmpdir = std::getenv("TMPDIR");
    // The value is copied because the setenv below may make the pointer from getenv invalid.
    const std::string kept = old_tmpdir ? old_tmpdir : "";
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    fake_modules modules{fake("A").with_data("old")};
    std::vector<std::string> seen_during_restore;
    bool restored = false;
    // Lists the folder at the moment the module restores, when the safety copy has been taken and
    // may still be needed.
    modules.config('A').on_call = [&](const std::string& step) {
        if (step.rfind("restore", 0) != 0)
            return;
        restored = true;
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
            seen_during_restore.push_back(entry.path().filename().string());
    };
    server s(m_folder.path());
    s.load("A");
    auto stream =
        memory_stream(bytes{0xFF, 1, 0, 0, 0} + clsid_bytes('A') + module_data("na") + bytes{0, 0, 0, 0});

    // EXPECT and not ASSERT: the test has to go on after a failure, so that TMPDIR is put back for
    // the tests after it.
    EXPECT_EQ(s.service()->RestoreServices(stream.get()), S_OK);

    if (old_tmpdir)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // Shows that the callback did look into the folder; without this an empty list would prove
    // nothing.
    EXPECT_TRUE(restored);
    EXPECT_EQ(seen_during_restore, std::vector<std::string>{});
    EXPECT_EQ(modules.config('A').data, "na");
}

TEST_F(backup, restore_of_a_stream_without_a_module_loads_that_module_again_and_activates_it) {
    fake_modules modules{fake("A").with_data("old"), fake("B").with_data("keep-b")};
    server s(m_folder.path());
    s.load("AB");
    s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    auto stream =
        memory_stream(bytes{0xFF, 1, 0, 0, 0} + clsid_bytes('A') + module_data("na") + bytes{0, 0, 0, 0});
    clear_calls();

    ASSERT_EQ(s.service()->RestoreServices(stream.get()), S_OK);

    // B goes through the same steps as a restored module, but with load where that one has restore
    // 0, since the stream holds no record for it. Its data is the old one.
    EXPECT_EQ(calls_of("B"), (lines{"deactivate 1", "stop", "disconnect", "unbind", "backup 1", "unload",
                                    "load", "save", "bind", "connect", "update", "start", "activate 1"}));
    EXPECT_EQ(modules.config('A').data, "na");
    EXPECT_EQ(modules.config('B').data, "keep-b");
    EXPECT_EQ(s->modules().size(), 2u);
    EXPECT_EQ(s->link().local_state(), ryn::server_state::active);
}

TEST_F(backup, a_system_stream_restores_every_module_with_system_1) {
    fake_modules modules{fake("A")};
    server s(m_folder.path());
    s.load("A");
    // The kind byte decides the flag that the modules get: 0x00 gives restore 1, while the streams
    // with 0xFF in the other tests give restore 0.
    auto stream =
        memory_stream(bytes{0x00, 1, 0, 0, 0} + clsid_bytes('A') + module_data("s") + bytes{0, 0, 0, 0});

    ASSERT_EQ(s.service()->RestoreServices(stream.get()), S_OK);

    lines a = calls_of("A");
    EXPECT_NE(std::find(a.begin(), a.end(), "restore 1"), a.end());
    // The flag must be right in every restore of the module, so the other value may not occur at
    // all.
    EXPECT_EQ(std::find(a.begin(), a.end(), "restore 0"), a.end());
    EXPECT_EQ(modules.config('A').data, "s");
}

TEST_F(backup, restore_of_a_stream_naming_an_unknown_module_fails_and_leaves_the_modules_as_they_were) {
    fake_modules modules{fake("A").with_data("keep-a"), fake("B").with_data("keep-b")};
    server s(m_folder.path());
    s.load("AB");
    s->traps().replace({{0x7F000001, 162, "keep"}});
    // A's record is good and comes first, so the failure at Q arrives when there is already
    // something to undo.
    auto stream = memory_stream(bytes{0xFF, 2, 0, 0, 0} + clsid_bytes('A') + module_data("new") +
                                clsid_bytes('Q') + module_data("new") + bytes{0, 0, 0, 0});
    clear_calls();

    EXPECT_EQ(s.service()->RestoreServices(stream.get()), DISP_E_EXCEPTION);

    // The text names the CLSID that was not found, so that the user can tell which module is
    // lacking.
    EXPECT_EQ(error_text(), u"One or more services are not available\nCLSID: " + clsid_text(fake_clsid('Q')));
    EXPECT_EQ(modules.config('A').data, "keep-a");
    EXPECT_EQ(modules.config('B').data, "keep-b");
    // The trap list is also as before; the stream's destination count of zero did not empty it.
    EXPECT_EQ(s->traps().snapshot().at(0).community, "keep");
    // B had been unloaded by then and comes back with restore 1, from the safety copy. The server
    // is a standby, so the list has no stop, start or activation.
    EXPECT_EQ(s->modules().size(), 2u);
    // Back from the safety copy: bound, connected and updated again.
    EXPECT_EQ(calls_of("B"), (lines{"disconnect", "unbind", "backup 1", "unload", "restore 1", "save", "bind",
                                    "connect", "update"}));
}

// Each stream is broken in another place: no bytes at all, an end after the kind byte, a kind
// other than 0xFF and 0x00, counts of 0xFFFFFFFF with hardly any data behind them, the same CLSID
// twice, and a record that announces nine bytes but carries one.
TEST_F(backup, a_damaged_stream_is_refused_and_changes_nothing) {
    struct {
        const char* label;
        bytes stream;
    } const cases[] = {
        {"empty", {}},
        {"only the kind byte", {0xFF}},
        {"unknown kind", bytes{0x07, 1, 0, 0, 0} + clsid_bytes('A') + module_data("bad") + bytes{0, 0, 0, 0}},
        {"huge module count", bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF} + clsid_bytes('A') + module_data("bad")},
        {"module named twice", bytes{0xFF, 2, 0, 0, 0} + clsid_bytes('A') + module_data("bad") +
                                   clsid_bytes('A') + module_data("bad") + bytes{0, 0, 0, 0}},
        {"module record cut short", bytes{0xFF, 1, 0, 0, 0} + clsid_bytes('A') + bytes{9, 0, 0, 0, 'b'}},
        {"huge destination count", bytes{0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
    };
    // One server takes all the streams in turn, so each refusal must also leave it fit for the
    // next restore.
    fake_modules modules{fake("A").with_data("good")};
    server s(m_folder.path());
    s.load("A");
    s->traps().replace({{0x7F000001, 162, "keep"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(FAILED(s.service()->RestoreServices(memory_stream(c.stream).get())));
        EXPECT_EQ(modules.config('A').data, "good");
        EXPECT_EQ(s->traps().snapshot().at(0).community, "keep");
        // The module is still loaded, and no second copy of it was added.
        EXPECT_EQ(s->modules().size(), 1u);
    }
}

TEST_F(backup, of_one_module_stops_and_starts_all_and_restores_only_its_own_stream) {
    fake_modules modules{fake("A").with_data("one"), fake("B").with_data("two")};
    server s(m_folder.path());
    s.load("AB");
    s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    auto a = module_object(s.get(), 'A');
    auto b = module_object(s.get(), 'B');
    auto stream = memory_stream();
    clear_calls();

    ASSERT_EQ(s.service()->BackupService(a.get(), stream.get()), S_OK);
    // The backup of a single module stops and starts both but, unlike the full backup, does not
    // deactivate them. B writes nothing.
    EXPECT_EQ(calls(), (lines{"A stop", "B stop", "A backup 0", "A start", "B start"}));
    EXPECT_EQ(content_of(stream.get()), clsid_bytes('A') + module_data("one"));

    // Another module's stream is refused before anything is stopped.
    clear_calls();
    // The stream starts with A's CLSID and is offered to B, so the mismatch shows from its first
    // 16 bytes.
    EXPECT_EQ(s.service()->RestoreService(b.get(), memory_stream(content_of(stream.get())).get()),
              DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), u"This backup stream was not created by this component.");
    EXPECT_TRUE(calls().empty());

    modules.config('A').data = "changed";
    ASSERT_EQ(s.service()->RestoreService(a.get(), memory_stream(content_of(stream.get())).get()), S_OK);
    // Both modules are stopped, disconnected and unbound, but only A is unloaded and restored; B
    // keeps its object. The steps go module by module within each phase, and there is no save or
    // update as in the full restore.
    EXPECT_EQ(calls(),
              (lines{"A stop", "B stop", "A disconnect", "B disconnect", "A unbind", "B unbind", "A unload",
                     "A restore 0", "A bind", "B bind", "A connect", "B connect", "A start", "B start"}));
    EXPECT_EQ(modules.config('A').data, "one");
}

// The record goes out to the caller's stream while the modules start again: they start again also when
// the stream refuses it, and the stream's error is the backup's.
TEST_F(backup, of_one_module_whose_stream_refuses_it_on_an_active_server_starts_every_module_again) {
    fake_modules modules{fake("A").with_data("one"), fake("B").with_data("two")};
    server s(m_folder.path());
    s.load("AB");
    s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    auto a = module_object(s.get(), 'A');
    counting_stream refusing(memory_stream());
    // Set after the stream was made, so that the first write to arrive from the backup fails.
    refusing.fail_writes = true;
    clear_calls();

    EXPECT_EQ(s.service()->BackupService(a.get(), &refusing), STG_E_WRITEFAULT);
    // The module's own backup step ran as usual: the refusal comes from the caller's stream and
    // not from the module.
    EXPECT_EQ(calls(), (lines{"A stop", "B stop", "A backup 0", "A start", "B start"}));
    EXPECT_EQ(s->link().local_state(), ryn::server_state::active);

    // A second backup right after the failed one shows that nothing was left stopped or locked: it
    // takes the same steps and gives the full record.
    clear_calls();
    auto stream = memory_stream();
    ASSERT_EQ(s.service()->BackupService(a.get(), stream.get()), S_OK);
    EXPECT_EQ(calls(), (lines{"A stop", "B stop", "A backup 0", "A start", "B start"}));
    EXPECT_EQ(content_of(stream.get()), clsid_bytes('A') + module_data("one"));
}

// The modules start again on another thread once the record is made, or could not be made: the
// record's failure is the backup's, with its error text.
TEST_F(backup, of_one_module_whose_record_fails_on_an_active_server_starts_every_module_again) {
    fake_modules modules{fake("A").failing("backup"), fake("B")};
    server s(m_folder.path());
    s.load("AB");
    s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    auto a = module_object(s.get(), 'A');
    clear_calls();

    EXPECT_EQ(s.service()->BackupService(a.get(), memory_stream().get()), E_FAIL);
    // The text has to be readable on the calling thread, although other work went on elsewhere in
    // between.
    EXPECT_EQ(error_text(), u"A: backup refused");
    EXPECT_EQ(calls(), (lines{"A stop", "B stop", "A backup 0", "A start", "B start"}));
    EXPECT_EQ(s->link().local_state(), ryn::server_state::active);
}

TEST_F(backup, of_one_module_on_a_standby_starts_none_of_its_modules) {
    fake_modules modules{fake("A").with_data("one"), fake("B").with_data("two")};
    server s(m_folder.path());
    s.load("AB");
    auto a = module_object(s.get(), 'A');
    auto stream = memory_stream();
    clear_calls();

    ASSERT_EQ(s.service()->BackupService(a.get(), stream.get()), S_OK);
    // A standby's modules are not running, so there is nothing to stop, and starting them
    // afterwards would be wrong.
    EXPECT_EQ(calls(), (lines{"A backup 0"}));
    EXPECT_EQ(content_of(stream.get()), clsid_bytes('A') + module_data("one"));

    clear_calls();
    modules.config('A').data = "changed";
    ASSERT_EQ(s.service()->RestoreService(a.get(), memory_stream(content_of(stream.get())).get()), S_OK);
    // The restore still takes the connections apart and builds them up again around A's reload,
    // but it ends with the connects: no start follows on a standby.
    EXPECT_EQ(calls(), (lines{"A disconnect", "B disconnect", "A unbind", "B unbind", "A unload",
                              "A restore 0", "A bind", "B bind", "A connect", "B connect"}));
    EXPECT_EQ(modules.config('A').data, "one");
}

} // namespace
