#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace farweave {

// Checks an Authorization header against bcrypt hashes with the C library's crypt_r. A bcrypt
// check costs tens of milliseconds by design, too much for a scrape every few seconds: a
// password that passed is remembered by a digest of user, password and hash, so a changed hash
// or password misses. Failures are never remembered, so each wrong guess costs the full check.
class BasicAuthenticator {
  public:
    // The most remembered passes; past it they are forgotten all at once.
    static constexpr std::size_t kMaxRemembered = 256;

    // True when header is "Basic BASE64(user:password)" of a user in users whose hash the
    // password matches. An unknown user costs a check like a known one.
    bool Check(std::string_view header, const std::map<std::string, std::string>& users);

    // user:password from a Basic Authorization header; false when it is none.
    static bool Decode(std::string_view header, std::string& user, std::string& password);

  private:
    std::mutex mutex_;
    std::set<std::string> passed_;
};

}  // namespace farweave
