// Stored passwords: a salted PBKDF2-HMAC-SHA256 hash. The text form is
//   pbkdf2-sha256$<iterations>$<salt, hex>$<digest, hex>
// (lower or upper case hex; salt 8 to 64 bytes, digest 32 bytes, iterations 1000 to 10000000), so that an
// administrator can compute it with any PBKDF2 tool and write it with krxreg.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krx::platform {

struct password_hash {
    std::uint32_t iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> digest;
};

inline constexpr std::uint32_t default_password_iterations = 100000;

// Parses the text form; false when text is not of it.
bool parse_password_hash(std::string_view text, password_hash& hash);

// The text form of hash.
std::string format_password_hash(const password_hash& hash);

// The hash of password with a fresh random 16-byte salt; false when no random salt or hash can be made.
bool hash_password(std::string_view password, password_hash& hash,
                   std::uint32_t iterations = default_password_iterations);

// True when password hashes to hash's digest with its salt; the digests are compared in constant time.
bool verify_password(const password_hash& hash, std::string_view password);

} // namespace krx::platform
