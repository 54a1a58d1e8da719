/*
 * Helpers for TLS and basic-auth tests. BcryptHash makes stored password hashes through libcrypt,
 * and BasicHeader builds the matching Authorization line. TestCertificates runs the openssl
 * program in a temporary directory to make two CAs and certificates signed by them; MakeAll must
 * succeed before any Path is handed to a server or client. TlsExchange and its wrapper TlsGet send
 * one HTTP request over OpenSSL, verifying the server against a chosen CA. They report whether the
 * handshake finished, the server certificate's common name and the parsed reply.
 */
#pragma once

#include <crypt.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>

#include "ExporterTestSupport.h"

namespace farweave::test {

// A bcrypt hash of password, as htpasswd -nBC 10 makes.
inline std::string BcryptHash(const std::string& password, int cost = 10) {
    // The "$2y$" prefix selects bcrypt, and the cost sets its work factor: 10 means 2^10 rounds.
    char salt[CRYPT_GENSALT_OUTPUT_SIZE] = {};
    if (crypt_gensalt_rn("$2y$", static_cast<unsigned long>(cost), nullptr, 0, salt, sizeof salt) ==
        nullptr) {
        // Yields an empty string on failure, which callers write into configs as is.
        return {};
    }
    // crypt_data is large, so it lives on the heap, and crypt_r keeps all of its state there.
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_r(password.c_str(), salt, data.get());
    return hash != nullptr ? hash : "";
}

// Base64-encodes "user:password" three bytes at a time into four characters, padding short groups
// with '='. A four-byte input such as "a:bc" gives four characters for "a:b" and then "Yw==" style
// padding for "c", eight in all.
inline std::string BasicHeader(const std::string& user, const std::string& password) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string plain = user + ":" + password;
    std::string out;
    for (std::size_t i = 0; i < plain.size(); i += 3) {
        // The cast to unsigned char keeps bytes of 0x80 and above from sign-extending into the
        // upper bits.
        unsigned chunk = static_cast<unsigned char>(plain[i]) << 16;
        if (i + 1 < plain.size()) {
            chunk |= static_cast<unsigned char>(plain[i + 1]) << 8;
        }
        if (i + 2 < plain.size()) {
            chunk |= static_cast<unsigned char>(plain[i + 2]);
        }
        out += kAlphabet[(chunk >> 18) & 63];
        out += kAlphabet[(chunk >> 12) & 63];
        // The third character exists only if the group has at least two bytes, and the fourth only
        // if it has three.
        out += i + 1 < plain.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < plain.size() ? kAlphabet[chunk & 63] : '=';
    }
    // Includes the header name and CRLF, ready to append to a request head; WebConfigTest strips
    // both to get the bare value.
    return "Authorization: Basic " + out + "\r\n";
}

// A scratch directory with certificates made by the openssl program: a CA with a server
// certificate for 127.0.0.1 and a client certificate, and a second CA nobody trusts with a
// client certificate of its own.
class TestCertificates {
  public:
    TestCertificates() {
        char dir[] = "/tmp/farweave-tls-XXXXXX";
        if (::mkdtemp(dir) != nullptr) {
            dir_ = dir;
        }
    }
    ~TestCertificates() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // The CAs are made first because signing needs their keys, and && stops at the first failing
    // step.
    bool MakeAll() {
        return MakeCa("ca") && MakeCa("rogue-ca") &&
               MakeSigned("server", "ca", "127.0.0.1", "subjectAltName=IP:127.0.0.1") &&
               MakeSigned("client", "ca", "prometheus", "") &&
               MakeSigned("rogue-client", "rogue-ca", "intruder", "");
    }

    // name.crt and name.key for 127.0.0.1 signed by ca, first written aside and then renamed
    // into place, as a certificate renewal does.
    bool RenewServer(const std::string& name, const std::string& commonName) {
        // The key is renamed before the certificate, so for a moment the new key sits beside the
        // old certificate.
        return MakeSigned("renewed", "ca", commonName, "subjectAltName=IP:127.0.0.1") &&
               std::rename(Path("renewed.key").c_str(), Path(name + ".key").c_str()) == 0 &&
               std::rename(Path("renewed.crt").c_str(), Path(name + ".crt").c_str()) == 0;
    }

    bool Run(const std::string& command) const {
        ChildProcess child;
        // The shell changes into dir_, so every relative file name lands there; stderr is merged
        // into stdout.
        if (!child.Start({"/bin/sh", "-c", "cd " + dir_ + " && " + command + " 2>&1"}, {})) {
            return false;
        }
        const ChildProcess::Result result = child.Finish(60s);
        // Success needs a normal exit with code 0. A signal or a timeout counts as failure.
        return result.exited && result.exitCode == 0;
    }

  private:
    bool MakeCa(const std::string& name) const {
        // A self-signed CA valid for two days. -nodes leaves the key unencrypted, so later
        // commands need no passphrase.
        return Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name +
                   " -keyout " + name + ".key -out " + name + ".crt");
    }

    bool MakeSigned(const std::string& name, const std::string& ca, const std::string& commonName,
                    const std::string& extension) const {
        // Makes a key and a CSR, then signs the CSR with the CA. -CAcreateserial writes a serial
        // file beside the CA the first time it is used.
        std::string command = "openssl req -newkey rsa:2048 -nodes -subj /CN=" + commonName +
                              " -keyout " + name + ".key -out " + name + ".csr && " +
                              "openssl x509 -req -in " + name + ".csr -CA " + ca + ".crt -CAkey " +
                              ca + ".key -CAcreateserial -days 2 -out " + name + ".crt";
        if (!extension.empty()) {
            command += " -extfile " + name + ".ext";
            // The extension file is written before Run executes the command. For the server it
            // adds the IP subjectAltName that the client check below requires.
            std::ofstream(Path(name + ".ext")) << extension << "\n";
        }
        return Run(command);
    }

    std::string dir_;
};

// What a TLS client got: whether the handshake ended, the server certificate's common name,
// and the answer to its request.
struct TlsReply {
    bool handshake = false;
    std::string serverName;
    HttpReply http;
};

struct TlsClientOptions {
    std::string caFile;
    std::string certFile;  // a client certificate, with keyFile
    std::string keyFile;
    // 0 leaves OpenSSL's protocol range untouched. Any other value caps the maximum and lowers the
    // minimum and the security level, so an old version can actually be offered.
    int maxVersion = 0;
};

// One request over a new TLS connection to 127.0.0.1:port that verifies the server against
// the CA in options.
inline TlsReply TlsExchange(int port, std::string_view request, const TlsClientOptions& options,
                            std::chrono::milliseconds limit = 10s) {
    TlsReply reply;
    const auto started = Clock::now();
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              &SSL_CTX_free);
    // With SSL_VERIFY_PEER, the handshake fails unless the server's chain ends in caFile.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_load_verify_locations(context.get(), options.caFile.c_str(), nullptr);
    if (options.maxVersion != 0) {
        SSL_CTX_set_min_proto_version(context.get(), 0);
        SSL_CTX_set_security_level(context.get(), 0);
        SSL_CTX_set_max_proto_version(context.get(), options.maxVersion);
    }
    if (!options.certFile.empty()) {
        SSL_CTX_use_certificate_file(context.get(), options.certFile.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context.get(), options.keyFile.c_str(), SSL_FILETYPE_PEM);
    }
    const int fd = ConnectLoopback(port);
    if (fd < 0) {
        // If connecting fails, the reply keeps all its defaults: no handshake and no answer.
        return reply;
    }
    // The limit is cut to whole seconds (10 s becomes 10) and bounds each blocking read.
    timeval timeout{static_cast<long>(limit.count() / 1000), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), &SSL_free);
    SSL_set_fd(ssl.get(), fd);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1");
    if (SSL_connect(ssl.get()) == 1) {
        reply.handshake = true;
        // get1 returns a reference the caller owns, hence the X509_free.
        if (X509* peer = SSL_get1_peer_certificate(ssl.get())) {
            char name[256] = {};
            X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name,
                                      sizeof name);
            reply.serverName = name;
            X509_free(peer);
        }
        std::string data;
        if (SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) > 0) {
            char buffer[16384];
            // Reads until the server closes or an error occurs. TlsGet sends Connection: close, so
            // a normal reply ends the loop.
            for (;;) {
                const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                data.append(buffer, static_cast<std::size_t>(got));
            }
        }
        // The TLS 1.3 alert for a missing or refused client certificate comes after the
        // client's side of the handshake ended: it shows as no answer.
        if (data.rfind("HTTP/1.", 0) == 0 && data.size() > 12) {
            reply.http.answered = true;
            reply.http.status = std::atoi(data.c_str() + 9);
            const std::size_t end = data.find("\r\n\r\n");
            // Without a blank line, the whole data is taken as the head and the body is left
            // empty.
            reply.http.head = data.substr(0, end);
            reply.http.body = end == std::string::npos ? "" : data.substr(end + 4);
        }
    }
    // Clears OpenSSL's per-thread error queue, so this exchange's errors do not show up in later
    // calls on the same thread.
    ERR_clear_error();
    ::close(fd);
    // The elapsed time covers connect, handshake and the full read.
    reply.http.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return reply;
}

inline TlsReply TlsGet(int port, std::string_view target, const TlsClientOptions& options,
                       std::string_view headers = {}) {
    std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    request += headers;
    request += "Connection: close\r\n\r\n";
    return TlsExchange(port, request, options);
}

}  // namespace farweave::test
