// Who may log, read and administer the log: the default descriptor, descriptors set through
// ISecureObject2 and stored in "Settings", damaged stored settings, and callers of another user.
#include "tallog_fixture.h"

#include <modulekit/service_contract.h>
#include <registry_stream.h>

#include <krx/platform/caller.h>
#include <win/heap.h>
#include <win/message.h>
#include <win/registry.h>

#include <unistd.h>

#include <cstring>

namespace tallog_test {
namespace {

// Exercises access control from both ends: descriptors are built in memory, applied through
// SetSecurity or planted as registry bytes, and the effect is read from the results callers get.
// The identity set for the current thread decides which rights count; other_user switches it for
// one scope, and code outside such a scope runs as the process's own user. The helpers share one
// layout for "Settings": two version bytes, four length bytes with the lowest first, then the
// descriptor. The last test drives the registry stream alone, without a service.
const std::u16string class_key = std::u16string(u"CLSID\\") + CLSID_EventLogService_text;

// Runs calls as a remote caller of another Unix user, outside the administrators.
class other_user {
public:
    // Takes effect for the current thread at once, so everything after the declaration in the same
    // scope runs as user 54321, whose only group is 54321. Set up whatever needs the process's own
    // rights before declaring one.
    other_user() {
        const std::uint32_t groups[] = {54321};
        krx::platform::set_thread_caller(54321, groups);
    }
    // Without this, later calls on the thread, the fixture's teardown among them, would still be
    // made as the other user.
    ~other_user() { krx::platform::clear_thread_caller(); }
};

std::vector<BYTE> process_user_sid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE buffer[256];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    // Points into buffer, so the bytes are copied out before the function returns.
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    return std::vector<BYTE>(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
}

// A self-relative descriptor whose DACL grants Everyone `everyone` and the process's user every right of the
// log.
std::vector<BYTE> descriptor_granting_everyone(ACCESS_MASK everyone) {
    PSID world = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0,
                                         0, 0, &world));
    std::vector<BYTE> user = process_user_sid();
    // The array is used as an ACL and needs its alignment; 256 bytes leave room for the header and
    // both entries.
    alignas(ACL) BYTE acl_bytes[256];
    auto* acl = reinterpret_cast<PACL>(acl_bytes);
    EXPECT_TRUE(InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION));
    EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, everyone, world));
    // Keeps the process's user in full control whatever Everyone is given, so a test can narrow
    // Everyone's rights and still read the log itself.
    EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 0x000F000F, user.data()));
    // The absolute form only points to the ACL on this stack frame. The self-relative copy made
    // below contains it and can be returned.
    SECURITY_DESCRIPTOR absolute;
    EXPECT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE));
    DWORD size = 0;
    // This call is meant to fail: with no buffer it only reports the size needed.
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    std::vector<BYTE> bytes(size);
    EXPECT_TRUE(MakeSelfRelativeSD(&absolute, bytes.data(), &size));
    FreeSid(world);
    return bytes;
}

// An empty result stands for a missing key, a missing value, a type other than REG_BINARY or a
// value above 4096 bytes.
std::vector<BYTE> stored_settings() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, class_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::vector<BYTE> bytes(4096);
    DWORD size = static_cast<DWORD>(bytes.size());
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, u"Settings", nullptr, &type, bytes.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_BINARY)
        return {};
    bytes.resize(size);
    return bytes;
}

// Creates the class key if it is absent. A failed assertion leaves only this helper, not the test
// that called it.
void store_settings(const std::vector<BYTE>& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, class_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, u"Settings", 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The length is passed separately from the descriptor so that a test can store one that does not
// match. A length of 0x0102 becomes the bytes 02 01 00 00.
std::vector<BYTE> settings_of(const std::vector<BYTE>& descriptor, DWORD stated_length) {
    std::vector<BYTE> bytes = {0, 0};
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<BYTE>(stated_length >> (8 * i)));
    bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
    return bytes;
}

using event_log_security = service_fixture;

TEST_F(event_log_security, a_fresh_installation_lets_everyone_log_and_read_and_administrators_change) {
    // Eight bytes are too few on purpose: the first call must fail and report the size, which the
    // second call then uses.
    std::vector<BYTE> buffer(8);
    ULONG needed = 0;
    EXPECT_EQ(
        m_service.as<ISecureObject2>()->GetSecurity(DACL_SECURITY_INFORMATION, buffer.data(), 8, &needed),
        HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_GT(needed, 8u);
    buffer.resize(needed);
    ASSERT_EQ(m_service.as<ISecureObject2>()->GetSecurity(DACL_SECURITY_INFORMATION, buffer.data(), needed,
                                                          &needed),
              S_OK);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // The returned list lies inside buffer, which must not be resized while dacl is in use.
    ASSERT_TRUE(GetSecurityDescriptorDacl(buffer.data(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    ASSERT_EQ(dacl->AceCount, 2);
    // S-1-1-0 is Everyone and S-1-5-32-544 the built-in Administrators group. The masks differ by
    // 0x000C0000, the standard rights WRITE_DAC and WRITE_OWNER, so Everyone may not change the
    // descriptor.
    struct expected_ace {
        const char16_t* sid;
        ACCESS_MASK mask;
    } const aces[] = {{u"S-1-1-0", 0x0003000F}, {u"S-1-5-32-544", 0x000F000F}};
    // Entries are matched by position, so their order is checked along with their content.
    for (DWORD i = 0; i < 2; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(allowed->Mask, aces[i].mask);
        LPWSTR text = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidW(&allowed->SidStart, &text));
        EXPECT_EQ(std::u16string(text), aces[i].sid);
        LocalFree(text);
    }

    // The object has its descriptor: it cannot be replaced, and replacing with flags is not supported.
    std::vector<BYTE> replacement = descriptor_granting_everyone(0x0003000F);
    auto secure = m_service.as<ISecureObject2>();
    EXPECT_EQ(secure->ReplaceSecurity(0, DACL_SECURITY_INFORMATION, replacement.data(),
                                      static_cast<ULONG>(replacement.size())),
              E_UNEXPECTED);
    EXPECT_EQ(secure->ReplaceSecurity(1, DACL_SECURITY_INFORMATION, replacement.data(),
                                      static_cast<ULONG>(replacement.size())),
              E_NOTIMPL);

    // Another user logs and reads, but may not change the descriptor, which is not stored.
    ULONG instance = log(kind_a);
    // Stays in force to the end of the test. The event above was logged before it, so the read
    // below crosses users.
    other_user caller;
    BYTE data = 1;
    EXPECT_EQ(m_service->LogEvent(kind_a, 1, &data, nullptr, nullptr, nullptr), S_OK);
    _EVENT event{};
    EXPECT_EQ(m_service->GetEvent(instance, &event), S_OK);
    take(event);
    std::vector<BYTE> descriptor = descriptor_granting_everyone(0x0003000F);
    EXPECT_EQ(m_service.as<ISecureObject2>()->SetSecurity(DACL_SECURITY_INFORMATION, descriptor.data(),
                                                          static_cast<ULONG>(descriptor.size()), 0),
              E_ACCESSDENIED);
    EXPECT_TRUE(stored_settings().empty());
}

TEST_F(event_log_security, a_caller_without_the_read_right_is_refused) {
    ULONG instance = log(kind_a, {1});
    com_ptr<IEventLogView> view;
    ASSERT_EQ(m_service->CreateView(view.put()), S_OK);
    // Created while reading is still allowed. It later shows that Next and Skip check the right at
    // each call and do not rely on the check made at creation.
    com_ptr<IEnumEvent> earlier;
    ASSERT_EQ(view->EnumEvents(earlier.put()), S_OK);

    // Everyone keeps only the right to log, while the process's user keeps all of them.
    std::vector<BYTE> descriptor = descriptor_granting_everyone(EVENTLOG_LOG_EVENT);
    auto secure = m_service.as<ISecureObject2>();
    // A nonzero last argument is refused; the same descriptor with 0 is accepted just below.
    EXPECT_EQ(secure->SetSecurity(DACL_SECURITY_INFORMATION, descriptor.data(),
                                  static_cast<ULONG>(descriptor.size()), 1),
              E_UNEXPECTED);
    ASSERT_EQ(secure->SetSecurity(DACL_SECURITY_INFORMATION, descriptor.data(),
                                  static_cast<ULONG>(descriptor.size()), 0),
              S_OK);

    // The whole descriptor is stored: version 0, its length, the descriptor.
    std::vector<BYTE> settings = stored_settings();
    // The lines below index bytes 0 to 5, so a shorter value has to end the test here.
    ASSERT_GE(settings.size(), 6u);
    EXPECT_EQ(settings[0] | settings[1], 0);
    // The top byte is widened to DWORD before the shift, because as an int a byte of 0x80 or more
    // would be shifted into the sign bit.
    DWORD length = settings[2] | settings[3] << 8 | settings[4] << 16 | static_cast<DWORD>(settings[5]) << 24;
    EXPECT_EQ(length, settings.size() - 6);

    // The same refusals from this object and from a new one that reads the stored settings.
    const auto refuses_reading = [&](IEventLogService2* service, IEnumEvent* enumerator_before) {
        com_ptr<IEventLogView> other_view;
        ASSERT_EQ(service->CreateView(other_view.put()), S_OK); // creating a view needs no right
        // Declared after the view is created and cleared when the lambda returns, so the code
        // between two calls of it runs as the process's user again.
        other_user caller;
        _ENUMEVENT everything{0, nullptr, {}, tallog::latest_systemtime};
        com_ptr<IEnumEvent> enumerator;
        _EVENT event{};
        _EVENT records[1] = {};
        LONG count = 0;
        EXPECT_EQ(service->EnumerateEvents(&everything, enumerator.put()), E_ACCESSDENIED);
        EXPECT_EQ(service->GetEvent(instance, &event), E_ACCESSDENIED);
        EXPECT_EQ(other_view->GetEvent(instance, &event), E_ACCESSDENIED);
        EXPECT_EQ(other_view->CountEvents(&count), E_ACCESSDENIED);
        EXPECT_EQ(other_view->EnumEvents(enumerator.put()), E_ACCESSDENIED);
        // The reloaded service passes null, having no enumerator from before the restriction.
        if (enumerator_before) {
            EXPECT_EQ(enumerator_before->Next(1, records, nullptr), E_ACCESSDENIED);
            EXPECT_EQ(enumerator_before->Skip(1), E_ACCESSDENIED);
        }
        // Logging must still succeed: losing the read right does not take away the right to log.
        BYTE data = 2;
        EXPECT_EQ(service->LogEvent(kind_b, 1, &data, nullptr, nullptr, nullptr), S_OK);
    };
    refuses_reading(m_service.get(), earlier.get());
    // The process's own user still reads.
    EXPECT_EQ(get(instance).data, std::vector<BYTE>{1});

    // One store per data folder: the new object loads once this one has unloaded.
    com_ptr<IEventLogService2> reloaded;
    // Creating a second service next to a loaded one works; it is Load that meets the sharing
    // violation.
    ASSERT_EQ(create_service(reloaded), S_OK);
    EXPECT_EQ(reloaded.as<IServiceDatabase>()->Load(), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
    // Gives up the store so that the new object can open it and find the same instance. TearDown
    // unloads this service once more and ignores the result.
    ASSERT_EQ(m_service.as<IServiceDatabase>()->Unload(), S_OK);
    load(reloaded.get());
    refuses_reading(reloaded.get(), nullptr);
    ASSERT_EQ(reloaded.as<IServiceDatabase>()->Unload(), S_OK);
}

TEST_F(event_log_security, damaged_settings_fail_the_creation) {
    std::vector<BYTE> good = descriptor_granting_everyone(EVENTLOG_LOG_EVENT);
    // As long as the sound descriptor, so the stated length is right and only the content can
    // cause the refusal.
    std::vector<BYTE> garbage(good.size(), 0xA5);
    std::vector<BYTE> version_one = settings_of(good, static_cast<DWORD>(good.size()));
    // Changes the low version byte alone; the length and descriptor stay sound.
    version_one[0] = 1;
    const HRESULT damaged = HRESULT_FROM_WIN32(ERROR_INVALID_SECURITY_DESCR);
    // The two wrong lengths claim one byte more than follows and almost the whole 32-bit range.
    // The last row ends after two of the four length bytes.
    struct row {
        const char* name;
        std::vector<BYTE> settings;
        HRESULT expected;
    } const rows[] = {
        {"a sound descriptor", settings_of(good, static_cast<DWORD>(good.size())), S_OK},
        {"no descriptor", settings_of({}, 0), S_OK},
        {"version 1", version_one, E_INVALIDARG},
        {"shorter than its stated length", settings_of(good, static_cast<DWORD>(good.size() + 1)), damaged},
        {"a length far beyond the value", settings_of(good, 0xFFFFFFF0u), damaged},
        {"not a descriptor", settings_of(garbage, static_cast<DWORD>(garbage.size())), damaged},
        {"cut inside the length", {0, 0, 8, 0}, damaged},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Stored before creation, because that is when the service reads its settings. The
        // fixture's own service was created earlier, without any.
        store_settings(r.settings);
        com_ptr<IEventLogService2> service;
        EXPECT_EQ(create_service(service), r.expected);
        // A failed creation must also leave the pointer null.
        EXPECT_EQ(service.get() != nullptr, SUCCEEDED(r.expected));
    }

    // Without a descriptor nothing is checked: another user reads and changes nothing it may not.
    store_settings(settings_of({}, 0));
    com_ptr<IEventLogService2> open_log;
    ASSERT_EQ(create_service(open_log), S_OK);
    ASSERT_EQ(m_service.as<IServiceDatabase>()->Unload(), S_OK); // one store per data folder
    load(open_log.get());
    {
        // The scope ends the other identity before Unload, which then runs as the process's user.
        other_user caller;
        _ENUMEVENT everything{0, nullptr, {}, tallog::latest_systemtime};
        com_ptr<IEnumEvent> enumerator;
        EXPECT_EQ(open_log->EnumerateEvents(&everything, enumerator.put()), S_OK);
    }
    ASSERT_EQ(open_log.as<IServiceDatabase>()->Unload(), S_OK);
}

TEST(registry_stream, writes_cut_the_stream_and_seeks_stay_inside_it) {
    com_ptr<IStream> stream;
    ASSERT_EQ(tallog::registry_stream::open(CLSID_EventLogService, u"StreamTest", u"Value",
                                            tallog::registry_stream::mode::read_write, stream.put()),
              S_OK);
    BYTE bytes[100] = {};
    ASSERT_EQ(stream->Write(bytes, 100, nullptr), S_OK);
    LARGE_INTEGER zero{};
    // Back to the start, so the 10 bytes written next replace the first 100 and cut off the other
    // 90.
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream->Write(bytes, 10, nullptr), S_OK);
    // With 10 bytes in the stream, position 10 is the end and still valid, 11 is past it, and -11
    // from the end would be -1. Origin 3 is none of the three that IStream defines.
    struct seek_row {
        LONGLONG move;
        DWORD origin;
        HRESULT expected;
    } const seeks[] = {
        {10, STREAM_SEEK_SET, S_OK}, {11, STREAM_SEEK_SET, E_INVALIDARG},
        {0, STREAM_SEEK_END, S_OK},  {-11, STREAM_SEEK_END, E_INVALIDARG},
        {1, 3, E_INVALIDARG},
    };
    for (const seek_row& s : seeks) {
        LARGE_INTEGER move;
        move.QuadPart = s.move;
        EXPECT_EQ(stream->Seek(move, s.origin, nullptr), s.expected) << s.move << " from " << s.origin;
    }
    stream.reset(); // stores the 10 bytes

    // Opens only after the reset above, since the value is stored when the writing stream is
    // released.
    ASSERT_EQ(tallog::registry_stream::open(CLSID_EventLogService, u"StreamTest", u"Value",
                                            tallog::registry_stream::mode::read, stream.put()),
              S_OK);
    BYTE read[20];
    ULONG count = 0;
    // Asking for 20 bytes yields the 10 that exist and S_FALSE, which also proves that the cut
    // reached the registry.
    EXPECT_EQ(stream->Read(read, 20, &count), S_FALSE);
    EXPECT_EQ(count, 10u);
    // A stream opened for reading refuses writes.
    EXPECT_EQ(stream->Write(read, 1, nullptr), E_UNEXPECTED);
    stream.reset();
    // A missing value already fails at opening and does not appear as an empty stream.
    EXPECT_EQ(tallog::registry_stream::open(CLSID_EventLogService, u"StreamTest", u"Missing",
                                            tallog::registry_stream::mode::read, stream.put()),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

} // namespace
} // namespace tallog_test
