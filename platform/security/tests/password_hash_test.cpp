/*
 * Checks that a hash text computed elsewhere parses, verifies and formats back unchanged, that
 * texts off the form are refused, and that new hashes differ in their salt. The text has four
 * fields separated by '$': scheme, rounds, salt and digest, the last two in hex. A password_hash
 * is filled by parse_password_hash or hash_password and then handed to verify_password or
 * format_password_hash.
 */
#include <krx/platform/password_hash.h>

#include <gtest/gtest.h>

using krx::platform::password_hash;

namespace {

// Computed independently (PBKDF2-HMAC-SHA256 of "pa$$word", salt 0011223344556677, 1000 rounds).
constexpr char known[] =
    "pbkdf2-sha256$1000$0011223344556677$0a31a69cb4f447b9e04583349a927f3a5ff41b763e4cecef71f30542dca0c910";

TEST(password_hash, verifies_a_hash_made_elsewhere) {
    password_hash hash;
    ASSERT_TRUE(krx::platform::parse_password_hash(known, hash));
    EXPECT_EQ(hash.iterations, 1000u);
    EXPECT_TRUE(krx::platform::verify_password(hash, "pa$$word"));
    EXPECT_EQ(krx::platform::format_password_hash(hash), known);
    // Near misses: one character short, a trailing space or newline, another case. They fail only
    // if the password is taken whole, without trimming or folding.
    for (const char* wrong : {"", "pa$$wor", "pa$$word ", "Pa$$word", "pa$$word\n"})
        EXPECT_FALSE(krx::platform::verify_password(hash, wrong)) << wrong;
}

TEST(password_hash, refuses_texts_not_of_the_form) {
    // From the fourth text on, each differs from the good one in a single field, so a failure
    // points at one rule. The rounds are refused at 999 and 99999999, and also with a plus sign;
    // the salt is refused at 7 bytes, with an odd number of digits and with non-hex digits.
    const char* cases[] = {
        "",
        "pa$$word",
        "pbkdf2-sha256",
        "pbkdf2-sha1$1000$0011223344556677$0a31a69cb4f447b9e04583349a927f3a5ff41b763e4cecef71f30542dca0c910",
        "pbkdf2-sha256$$0011223344556677$0a31a69cb4f447b9e04583349a927f3a5ff41b763e4cecef71f30542dca0c910",
        "pbkdf2-sha256$999$0011223344556677$0a31a69cb4f447b9e04583349a927f3a5ff41b763e4cecef71f30542dca0c910",
        "pbkdf2-sha256$99999999$0011223344556677$"
        "0a31a69cb4f447b9e04583349a927f3a5ff41b763e4cecef71f30542dca0c910",
        "pbkdf2-sha256$+1000$0011223344556677$"
        "0a31a69cb4f447b9e04583349a927f3a5ff41b763e4cecef71f30542dca0c910",
        "pbkdf2-sha256$1000$00112233445566$0a31a69cb4f447b9e04583349a927f3a5ff41b763e4cecef71f30542dca0c910",
        "pbkdf2-sha256$1000$001122334455667$0a31a69cb4f447b9e04583349a927f3a5ff41b763e4cecef71f30542dca0c910",
        "pbkdf2-sha256$1000$00112233445566zz$"
        "0a31a69cb4f447b9e04583349a927f3a5ff41b763e4cecef71f30542dca0c910",
        "pbkdf2-sha256$1000$0011223344556677$0a31a69cb4f447b9e04583349a927f3a5ff41b763e4cecef71f30542dca0c9",
        "pbkdf2-sha256$1000$0011223344556677$"
        "0a31a69cb4f447b9e04583349a927f3a5ff41b763e4cecef71f30542dca0c910$",
    };
    for (const char* text : cases) {
        password_hash hash;
        EXPECT_FALSE(krx::platform::parse_password_hash(text, hash)) << text;
    }
}

TEST(password_hash, new_hashes_have_their_own_salt_and_read_back) {
    password_hash first;
    password_hash second;
    // The round count must be one the parser takes, because the first hash is read back below:
    // 1000 passes where 999 is refused.
    ASSERT_TRUE(krx::platform::hash_password("secret", first, 1000));
    ASSERT_TRUE(krx::platform::hash_password("secret", second, 1000));
    EXPECT_NE(first.salt, second.salt);
    // Password and rounds are the same, so only the salt can make the digests differ.
    EXPECT_NE(first.digest, second.digest);
    password_hash read;
    // Going through the text shows that it carries all that verifying needs.
    ASSERT_TRUE(krx::platform::parse_password_hash(krx::platform::format_password_hash(first), read));
    EXPECT_TRUE(krx::platform::verify_password(read, "secret"));
    EXPECT_FALSE(krx::platform::verify_password(read, "secre"));
}

} // namespace
