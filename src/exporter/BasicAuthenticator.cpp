/*
 * Decodes a Basic Authorization header and checks the password with crypt_r against the user's
 * stored hash, comparing the result in constant time. Check first looks for a SHA-256 digest of
 * user, password and hash in passed_ under mutex_. Only on a miss does it run crypt_r, outside the
 * lock, and it stores the digest only when the user is known and the hash matched. The password
 * and working buffers are wiped with OPENSSL_cleanse once used.
 */
#include "exporter/BasicAuthenticator.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cstring>
#include <memory>

namespace farweave {

namespace {

// Checked against when the user is unknown, so the answer takes as long as for a known one.
constexpr char kStandInHash[] = "$2y$10$asaxJTQZA6WtkCVRuHQwtep8ws2Y0k6OgBTy3xlHww/47JqHCfefG";
// A longer header is no credentials a person types.
constexpr std::size_t kMaxHeader = 4096;

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Trailing '=' padding is dropped and 6-bit groups are packed into bytes; a leftover of 6 bits
// means one lone character and is rejected. "QQ" gives 12 bits, one byte 'A' and 4 bits left, so
// it passes; "Q" leaves 6 bits and fails.
bool DecodeBase64(std::string_view text, std::string& out) {
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
    }
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const int value = Base64Value(c);
        if (value < 0) {
            return false;
        }
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xffu);
        }
    }
    return count < 6;
}

// NUL separators keep the fields apart, so user "ab" with password "c" and user "a" with password
// "bc" give different digests.
std::string Digest(const std::string& user, const std::string& password, const std::string& hash) {
    std::string material = user;
    material += '\0';
    material += password;
    material += '\0';
    material += hash;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    EVP_Digest(material.data(), material.size(), digest.data(), &length, EVP_sha256(), nullptr);
    OPENSSL_cleanse(material.data(), material.size());
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

}  // namespace

bool BasicAuthenticator::Decode(std::string_view header, std::string& user, std::string& password) {
    // Fewer than six bytes cannot hold the scheme, and the loop below reads header[0] to header[5]
    // only after this check.
    if (header.size() > kMaxHeader || header.size() < 6) {
        return false;
    }
    constexpr std::string_view kScheme = "basic ";
    // The scheme is matched without regard to case, so "BASIC " passes.
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) {
            return false;
        }
    }
    header.remove_prefix(kScheme.size());
    while (!header.empty() && header.front() == ' ') {
        header.remove_prefix(1);
    }
    while (!header.empty() && header.back() == ' ') {
        header.remove_suffix(1);
    }
    std::string plain;
    if (!DecodeBase64(header, plain)) {
        return false;
    }
    const std::size_t colon = plain.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    user = plain.substr(0, colon);
    password = plain.substr(colon + 1);
    // Only plain is wiped here; Check wipes its password copy after use.
    OPENSSL_cleanse(plain.data(), plain.size());
    return true;
}

bool BasicAuthenticator::Check(std::string_view header,
                               const std::map<std::string, std::string>& users) {
    std::string user;
    std::string password;
    if (!Decode(header, user, password)) {
        return false;
    }
    const auto found = users.find(user);
    const bool known = found != users.end();
    const std::string hash = known ? found->second : std::string(kStandInHash);
    const std::string digest = Digest(user, password, hash);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A remembered digest skips the crypt_r call.
        if (known && passed_.count(digest) > 0) {
            OPENSSL_cleanse(password.data(), password.size());
            return true;
        }
    }
    // crypt_data is large; one per check keeps checks on several threads apart.
    auto data = std::make_unique<crypt_data>();
    const char* computed = crypt_r(password.c_str(), hash.c_str(), data.get());
    OPENSSL_cleanse(password.data(), password.size());
    // The length must equal hash.size() before CRYPTO_memcmp runs, so the comparison never reads
    // past the end of computed.
    const bool match = computed != nullptr && std::strlen(computed) == hash.size() &&
                       CRYPTO_memcmp(computed, hash.data(), hash.size()) == 0;
    OPENSSL_cleanse(data.get(), sizeof(crypt_data));
    if (!match || !known) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // When full, the set is emptied: the 257th distinct pass clears the 256 before it and is
    // stored alone.
    if (passed_.size() >= kMaxRemembered) {
        passed_.clear();
    }
    passed_.insert(digest);
    return true;
}

}  // namespace farweave
