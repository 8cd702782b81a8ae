/*
 * Checks SIDs in their text and binary forms: conversion both ways, building, comparing and
 * copying, refusal of malformed text, and validity checks on damaged bytes. A table pairs texts
 * with their exact bytes, so each direction is tested against the table and not just against the
 * other. The last test puts its bytes into heap blocks of exactly their size, because there the
 * block's end counts as well.
 */
#include "security_helpers.h"

#include <win/heap.h>

using namespace krx::security_test;

namespace {

struct sid_case {
    const char16_t* text;
    // 544 is 0x220, so its four bytes are 0x20, 0x02, 0, 0. An authority too big for 32 bits is
    // written in hex in the text.
    bytes layout;
};

// Revision, count, 6-byte big-endian authority, 32-bit little-endian sub-authorities.
const sid_case sid_cases[] = {
    {u"S-1-1-0", {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
    {u"S-1-5-32-544", {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0}},
    {u"S-1-22-1-1000", {1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0xE8, 0x03, 0, 0}},
    {u"S-1-22-2-4294967295", {1, 2, 0, 0, 0, 0, 0, 22, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    {u"S-1-5", {1, 0, 0, 0, 0, 0, 0, 5}},
    {u"S-1-0x123456789ABC-7", {1, 1, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 7, 0, 0, 0}},
};

TEST(sid, text_and_bytes_convert_both_ways) {
    for (const auto& c : sid_cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        bytes got = sid(c.text);
        EXPECT_EQ(got, c.layout);
        EXPECT_EQ(GetLengthSid(got.data()), c.layout.size());
        EXPECT_EQ(sid_text(c.layout.data()), c.text);
    }
}

TEST(sid, allocated_sid_matches_the_standard_bytes_and_compares) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    // The count of 2 means that only the first two of the eight values are used; the zeros do not
    // become sub-authorities.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                         0, 0, 0, 0, &admins));
    bytes expected = sid(u"S-1-5-32-544");
    EXPECT_TRUE(EqualSid(admins, expected.data()));
    bytes everyone = sid(u"S-1-1-0");
    EXPECT_FALSE(EqualSid(admins, everyone.data()));

    bytes copy(GetLengthSid(admins));
    // One byte too few must be refused before the full size is tried.
    EXPECT_FALSE(CopySid(static_cast<DWORD>(copy.size() - 1), copy.data(), admins));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(CopySid(static_cast<DWORD>(copy.size()), copy.data(), admins));
    EXPECT_EQ(copy, expected);
    // FreeSid returns null on success.
    EXPECT_EQ(FreeSid(admins), nullptr);

    PSID none = nullptr;
    // There are only eight value parameters, so a count of 9 cannot be met.
    EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 0, 0, 0, 0, 0, 0, 0, 0, &none));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(sid, malformed_text_is_rejected) {
    // Several texts are just past a limit: 4294967296 is one more than 32 bits hold, the 13 hex
    // digits exceed the 48-bit authority, and the last has 16 sub-authorities where 15 are
    // allowed. Hex is refused for a sub-authority.
    const char16_t* bad[] = {
        u"",
        u"S-1",
        u"S-2-1-0",
        u"S-1-1-",
        u"S-1-1-0-",
        u"S-1-5-4294967296",
        u"S-1-5-0x10",
        u"X-1-1-0",
        u"S-1-1-0 ",
        u"S-1--1",
        u"S-1-0x1234567890ABC-1",
        u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16",
    };
    for (const char16_t* text : bad) {
        SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
        PSID p = reinterpret_cast<PSID>(1);
        EXPECT_FALSE(ConvertStringSidToSidW(text, &p));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
    }
}

TEST(sid, validity_never_reads_past_a_heap_block) {
    struct {
        const char* what;
        bytes blob;
        bool valid;
    } cases[] = {
        {"well formed", {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, true},
        {"revision 2", {2, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, false},
        {"16 sub-authorities", bytes(8 + 64, 0), false},
        {"count larger than the block", {1, 5, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, false},
        {"shorter than a header", {1, 0, 0, 0, 0}, false},
    };
    // With count 16 the SID needs 8 + 16 * 4 = 72 bytes, which the block has, so only the limit of
    // 15 can make it invalid. The next case is the reverse: count 5 is allowed but needs 28 bytes
    // of a 12-byte block.
    cases[2].blob[0] = 1;
    cases[2].blob[1] = 16;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Allocated at exactly the blob's size, so a count that asks for more runs past the block.
        auto* block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, c.blob.size()));
        std::memcpy(block, c.blob.data(), c.blob.size());
        EXPECT_EQ(IsValidSid(block), c.valid ? TRUE : FALSE);
        // An invalid SID has length 0, whatever its count byte says.
        EXPECT_EQ(GetLengthSid(block), c.valid ? c.blob.size() : 0u);
        HeapFree(GetProcessHeap(), 0, block);
    }
}

} // namespace
