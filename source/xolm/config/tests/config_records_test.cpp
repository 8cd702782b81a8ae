// The configuration records as the generated codecs carry them between processes: every member arrives,
// counted arrays with their items, and what arrives is task memory of the receiver's.
#include "unit_config.h"

#include <xolm/config/config_records.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tarnwick::configuration;

namespace {

// Encodes the record and decodes it from the writer's bytes, so w has to live as long as r. An
// encoding failure is returned at once; if the reader cannot finish, its own status tells why,
// otherwise the call status is the result.
template <class Record>
HRESULT round_trip(const Record& sent, Record& received) {
    krx::remoting::writer w;
    krx::remoting::put(w, sent);
    if (FAILED(w.status()))
        return w.status();
    krx::remoting::reader r(w.bytes().data(), w.bytes().size());
    krx::remoting::get(r, received);
    return r.finish() ? r.call_status() : r.status();
}

TEST(configuration_records, info_arrives_with_its_files_and_times) {
    // The casts only satisfy the record's non-const pointers. Size 300 does not fit in one byte:
    // cut to 8 bits it would arrive as 44.
    UNITCONFIG_FILE_INFO files[] = {{300, const_cast<LPWSTR>(u"Param File")},
                                    {0, const_cast<LPWSTR>(u"empty")}};
    UNITCONFIG_INFO sent{const_cast<LPWSTR>(u"monday"), 2, files, 0, {}, {}, {}};
    // Each time has a different member set, so times that change places on the way would be
    // noticed.
    sent.Created.wYear = 2020;
    sent.ReadTime.wMinute = 33;
    sent.SyncTime.wMilliseconds = 999;

    UNITCONFIG_INFO received{};
    ASSERT_EQ(round_trip(sent, received), S_OK);
    EXPECT_EQ(std::u16string(received.Name), u"monday");
    // An assertion that stops the test, because the lines below index Items.
    ASSERT_EQ(received.Count, 2u);
    EXPECT_EQ(received.Items[0].Size, 300u);
    EXPECT_EQ(std::u16string(received.Items[0].Name), u"Param File");
    EXPECT_EQ(std::u16string(received.Items[1].Name), u"empty");
    EXPECT_EQ(received.Created.wYear, 2020);
    EXPECT_EQ(received.ReadTime.wMinute, 33);
    EXPECT_EQ(received.SyncTime.wMilliseconds, 999);
    // Only the received record is freed; the sent one points to literals and stack arrays.
    free_record(received);
}

TEST(configuration_records, files_arrive_with_their_data) {
    BYTE first[] = {1, 2, 3, 4};
    // The second item pairs size 0 with null data, to show that an empty file keeps its name and
    // place.
    UNITCONFIG_FILE items[] = {{4, const_cast<LPWSTR>(u"Param File"), first},
                               {0, const_cast<LPWSTR>(u"b"), nullptr}};
    UNITCONFIG_FILES sent{const_cast<LPWSTR>(u"tuesday"), 2, items, 0};

    UNITCONFIG_FILES received{};
    ASSERT_EQ(round_trip(sent, received), S_OK);
    EXPECT_EQ(std::u16string(received.Name), u"tuesday");
    ASSERT_EQ(received.Count, 2u);
    // The size must be certain before memcmp reads 4 bytes from the received data.
    ASSERT_EQ(received.Items[0].Size, 4u);
    EXPECT_EQ(std::memcmp(received.Items[0].Data, first, 4), 0);
    EXPECT_EQ(std::u16string(received.Items[1].Name), u"b");
    EXPECT_EQ(received.Items[1].Size, 0u);
    free_record(received);
}

} // namespace
