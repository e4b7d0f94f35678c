/*
 * Wraps OpenSSL for random tokens, lower-case hex SHA-256 digests and comparisons whose time does
 * not depend on where the bytes differ.
 */
#include "Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "Protocol.h"

namespace backend {

std::string randomToken(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    // Any result but 1 means the generator failed, so no token is built from an unfilled buffer.
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        throw std::runtime_error("the random number generator failed");
    }
    return encodeBase64Url(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

std::string sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Each byte becomes two characters, high nibble first: 0xA7 gives "a7", so SHA-256's 32 bytes
    // give 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // Texts of unequal length return at once, so their lengths can show in the timing but their
    // contents cannot.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace backend
