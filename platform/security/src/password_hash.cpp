#include <krx/platform/password_hash.h>

#include "crypto_library.h"
#include <krx/platform/sealed_data.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>

namespace krx::platform {

namespace {

constexpr std::string_view scheme = "pbkdf2-sha256";
constexpr std::size_t digest_size = 32;
constexpr std::size_t salt_size = 16;
constexpr std::size_t min_salt = 8;
constexpr std::size_t max_salt = 64;
constexpr std::uint32_t min_iterations = 1000;
constexpr std::uint32_t max_iterations = 10000000;

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parse_hex(std::string_view text, std::vector<unsigned char>& bytes) {
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_value(text[i]);
        const int low = hex_value(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

std::string to_hex(const std::vector<unsigned char>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The next '$'-separated field of text.
std::string_view next_field(std::string_view& text, bool& found) {
    const std::size_t end = text.find('$');
    found = end != std::string_view::npos;
    std::string_view field = text.substr(0, end);
    text.remove_prefix(found ? end + 1 : text.size());
    return field;
}

bool derive(std::string_view password, const std::vector<unsigned char>& salt, std::uint32_t iterations,
            unsigned char* digest) {
    detail::start_crypto_library();
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                             static_cast<int>(digest_size), digest) == 1;
}

} // namespace

bool parse_password_hash(std::string_view text, password_hash& hash) {
    bool more = false;
    if (next_field(text, more) != scheme || !more)
        return false;
    const std::string_view count = next_field(text, more);
    if (!more)
        return false;
    std::uint32_t iterations = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), iterations);
    if (error != std::errc() || end != count.data() + count.size() || count.empty() ||
        iterations < min_iterations || iterations > max_iterations)
        return false;
    password_hash parsed;
    parsed.iterations = iterations;
    if (!parse_hex(next_field(text, more), parsed.salt) || !more || parsed.salt.size() < min_salt ||
        parsed.salt.size() > max_salt)
        return false;
    if (!parse_hex(next_field(text, more), parsed.digest) || more || parsed.digest.size() != digest_size)
        return false;
    hash = std::move(parsed);
    return true;
}

std::string format_password_hash(const password_hash& hash) {
    return std::string(scheme) + "$" + std::to_string(hash.iterations) + "$" + to_hex(hash.salt) + "$" +
           to_hex(hash.digest);
}

bool hash_password(std::string_view password, password_hash& hash, std::uint32_t iterations) {
    password_hash made;
    made.iterations = iterations;
    made.salt.resize(salt_size);
    made.digest.resize(digest_size);
    if (iterations == 0 || !random_bytes(made.salt.data(), made.salt.size()) ||
        !derive(password, made.salt, iterations, made.digest.data()))
        return false;
    hash = std::move(made);
    return true;
}

bool verify_password(const password_hash& hash, std::string_view password) {
    if (hash.digest.size() != digest_size || hash.salt.empty() || hash.iterations == 0)
        return false;
    unsigned char digest[digest_size];
    if (!derive(password, hash.salt, hash.iterations, digest))
        return false;
    return CRYPTO_memcmp(digest, hash.digest.data(), digest_size) == 0;
}

} // namespace krx::platform
