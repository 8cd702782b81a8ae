/*
 * Checks the address and naming calls: byte order, conversion between text and IPv4 addresses,
 * host and computer name, and the adapter list. The conversion tests compare with fixed values,
 * while the naming and adapter tests compare with what the raw_ helpers report for the machine
 * they run on, so they hold on any host. The calls that fill a caller's buffer are also tried with
 * too little room, to pin down the error and, where there is one, the size reported back.
 */
#include "raw_peer.h"
#include "socket_fixture.h"

#include <win/computer_name.h>
#include <win/iphlpapi.h>
#include <win/text.h>

#include <cstring>
#include <set>
#include <vector>

namespace krx::net_test {
namespace {

TEST(byte_order, network_order_is_big_endian) {
    // Both values differ from their byte-swapped form, so a missing swap shows. Copying to bytes
    // checks the layout in memory: 7F 00 00 01, whatever the host's own order.
    ULONG l = htonl(0x7F000001);
    USHORT s = htons(0xC000);
    unsigned char lb[4], sb[2];
    std::memcpy(lb, &l, 4);
    std::memcpy(sb, &s, 2);
    EXPECT_EQ(lb[0], 0x7F);
    EXPECT_EQ(lb[3], 0x01);
    EXPECT_EQ(sb[0], 0xC0);
    EXPECT_EQ(sb[1], 0x00);
    EXPECT_EQ(ntohl(l), 0x7F000001u);
    EXPECT_EQ(ntohs(s), 0xC000);
}

// Exactly four decimal parts are required. Leading zeros do not mean octal: 010 is 10, not 8. The
// all-ones address is valid but equals INADDR_NONE, so its row cannot tell success from failure.
TEST(inet_addr, reads_strict_dotted_decimal) {
    struct row {
        const char* text;
        ULONG host_order;
    } good[] = {
        {"127.0.0.1", 0x7F000001},       {"010.1.1.1", 0x0A010101}, {"0.0.0.0", 0},
        {"239.4.5.6", 0xEF040506},       {"1.2.3.004", 0x01020304}, {"255.255.255.254", 0xFFFFFFFE},
        {"255.255.255.255", 0xFFFFFFFF},
    };
    for (const row& r : good)
        EXPECT_EQ(inet_addr(r.text), htonl(r.host_order)) << r.text;

    // Covers missing and extra parts, stray spaces, signs, hex, and values out of range. The
    // eleven-digit part does not fit in 32 bits, so it catches a parser that checks the range only
    // after overflowing.
    const char* bad[] = {"",         "1.2.3",  "1.2.3.4.5",  "256.1.1.1",  "1.2.3.4 ",
                         " 1.2.3.4", "1..2.3", "0x7f.0.0.1", "1.2.3.-4",   "a.b.c.d",
                         "1.2.3.4a", "1.2.3.", ".1.2.3",     "1.2.3.1000", "99999999999.1.1.1"};
    for (const char* text : bad)
        EXPECT_EQ(inet_addr(text), INADDR_NONE) << '"' << text << '"';
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
}

TEST(inet_ntoa, writes_dotted_decimal) {
    for (const char* text : {"127.0.0.1", "10.1.1.1", "0.0.0.0", "255.255.255.255", "192.0.2.200"}) {
        in_addr a{};
        a.s_addr = inet_addr(text);
        EXPECT_STREQ(inet_ntoa(a), text);
    }
}

using names = socket_test;

TEST_F(names, gethostname_is_the_systems_host_name) {
    std::string expected = raw_host_name();
    char name[256];
    ASSERT_EQ(gethostname(name, static_cast<int>(sizeof name)), 0);
    EXPECT_EQ(std::string(name), expected);
    // One byte has room for the terminator alone, so any real host name is too long for it.
    char small[1];
    EXPECT_EQ(gethostname(small, 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

// The size means two things: after a failure for lack of room it includes the terminator, after
// success it does not. For a host named box7.example the label is box7, so the sizes are 5 and
// then 4.
TEST(computer_name, is_the_first_label_of_the_host_name) {
    std::string host = raw_host_name();
    std::u16string expected = krx::platform::to_utf16(host.substr(0, host.find('.')));
    ASSERT_FALSE(expected.empty());

    DWORD size = 0;
    EXPECT_FALSE(GetComputerNameW(nullptr, &size));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, expected.size() + 1);

    std::vector<WCHAR> exact(size, u'#');
    // Claims one character less than needed: the name itself would fit, its terminator would not.
    size = static_cast<DWORD>(exact.size() - 1);
    EXPECT_FALSE(GetComputerNameW(exact.data(), &size)) << "no room for the terminator";
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);

    WCHAR buffer[260];
    size = 260;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(size, expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
    EXPECT_FALSE(GetComputerNameW(buffer, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(adapters, list_the_interfaces_that_are_up_without_loopback) {
    auto expected = raw_interfaces();
    ULONG size = 0;
    DWORD result = GetAdaptersInfo(nullptr, &size);
    // A machine with nothing but loopback is a valid place to run this; the call then reports no
    // data and the rest does not apply.
    if (expected.empty()) {
        EXPECT_EQ(result, ERROR_NO_DATA);
        return;
    }
    ASSERT_EQ(result, ERROR_BUFFER_OVERFLOW);
    // At least, not exactly: further addresses of an adapter may take space beyond the adapter
    // records.
    ASSERT_GE(size, expected.size() * sizeof(IP_ADAPTER_INFO));

    // A vector of the structure gives the alignment a byte buffer would not promise; the extra
    // element covers a size that is not a whole multiple.
    std::vector<IP_ADAPTER_INFO> storage(size / sizeof(IP_ADAPTER_INFO) + 1);
    // One byte short must fail and put the full size back, so that a caller can retry with it.
    ULONG short_size = size - 1;
    EXPECT_EQ(GetAdaptersInfo(storage.data(), &short_size), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(short_size, size);

    ASSERT_EQ(GetAdaptersInfo(storage.data(), &size), ERROR_SUCCESS);
    const char* begin = reinterpret_cast<const char*>(storage.data());
    std::vector<std::pair<std::string, std::string>> listed;
    for (const IP_ADAPTER_INFO* a = storage.data(); a; a = a->Next) {
        // The range checks are ASSERTs so that a stray pointer ends the test before it is
        // followed.
        ASSERT_GE(reinterpret_cast<const char*>(a), begin);
        ASSERT_LT(reinterpret_cast<const char*>(a), begin + size);
        ASSERT_EQ(a->CurrentIpAddress, &a->IpAddressList);
        for (const IP_ADDR_STRING* ip = &a->IpAddressList; ip; ip = ip->Next) {
            ASSERT_LT(reinterpret_cast<const char*>(ip), begin + size) << "chained inside the buffer";
            EXPECT_NE(inet_addr(ip->IpAddress.String), INADDR_NONE) << ip->IpAddress.String;
        }
        // Only the first address of each adapter is compared, and the order must match
        // raw_interfaces as well.
        listed.emplace_back(a->AdapterName, a->IpAddressList.IpAddress.String);
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(GetAdaptersInfo(storage.data(), nullptr), ERROR_INVALID_PARAMETER);
}

} // namespace
} // namespace krx::net_test
