#include <krx/platform/sealed_data.h>

#include "crypto_library.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace krx::platform {

namespace {

constexpr char magic[4] = {'K', 'R', 'X', '1'};
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;

using context_ptr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

// From the kernel rather than the library's generator: the library keeps a generator per calling thread,
// which a thread still running while the process exits never frees.
bool random_bytes(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::vector<unsigned char> seal_data(const sealing_key& key, std::string_view plain) {
    std::vector<unsigned char> sealed(sizeof magic + nonce_size + plain.size() + tag_size);
    std::copy(magic, magic + sizeof magic, sealed.begin());
    unsigned char* nonce = sealed.data() + sizeof magic;
    unsigned char* cipher = nonce + nonce_size;
    detail::start_crypto_library();
    context_ptr context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    bool ok = context && random_bytes(nonce, nonce_size) &&
              EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_EncryptUpdate(context.get(), cipher, &length,
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(context.get(), cipher + length, &length) == 1 &&
              EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tag_size, cipher + plain.size()) == 1;
    if (!ok)
        return {};
    return sealed;
}

bool open_sealed_data(const sealing_key& key, const std::vector<unsigned char>& sealed, std::string& plain) {
    if (sealed.size() < sizeof magic + nonce_size + tag_size ||
        !std::equal(magic, magic + sizeof magic, sealed.begin()))
        return false;
    const unsigned char* nonce = sealed.data() + sizeof magic;
    const unsigned char* cipher = nonce + nonce_size;
    std::size_t size = sealed.size() - sizeof magic - nonce_size - tag_size;
    std::vector<unsigned char> tag(cipher + size, cipher + size + tag_size);
    std::string text(size, '\0');
    detail::start_crypto_library();
    context_ptr context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    auto* out = reinterpret_cast<unsigned char*>(text.data());
    bool ok = context &&
              EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_DecryptUpdate(context.get(), out, &length, cipher, static_cast<int>(size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tag_size, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(context.get(), out + length, &length) == 1;
    if (!ok)
        return false;
    plain = std::move(text);
    return true;
}

} // namespace krx::platform
