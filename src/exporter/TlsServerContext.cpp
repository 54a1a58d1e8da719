/*
 * Builds an OpenSSL server context from a web configuration's tls section. It loads the
 * certificate chain and key, sets the protocol range and options, and maps each client_auth_type
 * onto an OpenSSL verification mode. Any failure returns null with error naming the configuration
 * key and file. OpenSslReason turns OpenSSL's error queue into the reason shown.
 */
#include "exporter/TlsServerContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>

namespace farweave {

namespace {

// OpenSSL's reason for the last failure, the queue emptied: a system error (a file that is
// not there) before OpenSSL's own words for what followed from it.
std::string OpenSslReason() {
    std::string reason = "unknown error";
    bool system = false;
    // Drains the whole queue, earliest entry first. After a system error the rest are still
    // popped, so none is left over for the next failure, but they no longer change the reason.
    while (const unsigned long code = ERR_get_error()) {
        if (system) {
            continue;
        }
        if (ERR_SYSTEM_ERROR(code)) {
            reason = std::strerror(ERR_GET_REASON(code));
            system = true;
        } else if (ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH) {
            reason = "not the key of the certificate in cert_file";
        } else if (const char* text = ERR_reason_error_string(code)) {
            reason = text;
        }
    }
    return reason;
}

// A certificate asked for but not verified: whatever the chain, the handshake goes on.
int AcceptAnyCertificate(int /*preverified*/, X509_STORE_CTX* /*store*/) {
    return 1;
}

// A key with a passphrase is refused instead of asked for on the terminal.
int NoPassphrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*data*/) {
    return 0;
}

}  // namespace

TlsContextPtr MakeTlsServerContext(const WebConfig::Tls& tls, std::string& error) {
    // Otherwise stale errors from earlier calls on this thread would be read by OpenSslReason as
    // this call's reason.
    ERR_clear_error();
    TlsContextPtr context(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
    if (!context) {
        error = "cannot make a TLS context: " + OpenSslReason();
        return nullptr;
    }
    SSL_CTX* ctx = context.get();
    // 0 means TLS 1.2, as ReadTls also fills in, so a Tls built elsewhere still allows nothing
    // older.
    SSL_CTX_set_min_proto_version(ctx, tls.minVersion != 0 ? tls.minVersion : TLS1_2_VERSION);
    if (tls.maxVersion != 0) {
        SSL_CTX_set_max_proto_version(ctx, tls.maxVersion);
    }
    SSL_CTX_set_options(
        ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_default_passwd_cb(ctx, &NoPassphrase);
    // The early returns below free the context through the shared pointer's SSL_CTX_free deleter.
    if (SSL_CTX_use_certificate_chain_file(ctx, tls.certFile.c_str()) != 1) {
        error = "tls_server_config.cert_file " + tls.certFile + ": " + OpenSslReason();
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "tls_server_config.key_file " + tls.keyFile + ": " + OpenSslReason();
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        error = "tls_server_config.key_file " + tls.keyFile +
                ": not the key of the certificate in " + tls.certFile;
        // The message is fixed here, so the queued entry is dropped rather than left for a later
        // call.
        ERR_clear_error();
        return nullptr;
    }
    if (!tls.clientCaFile.empty()) {
        // The same file serves twice: its subject names are the CAs listed to the client, and
        // load_verify_locations makes them the store verification trusts.
        STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(tls.clientCaFile.c_str());
        if (names == nullptr ||
            SSL_CTX_load_verify_locations(ctx, tls.clientCaFile.c_str(), nullptr) != 1) {
            if (names != nullptr) {
                sk_X509_NAME_pop_free(names, X509_NAME_free);
            }
            error = "tls_server_config.client_ca_file " + tls.clientCaFile + ": " + OpenSslReason();
            return nullptr;
        }
        // The context takes the list here, which is why only the failure path frees it.
        SSL_CTX_set_client_CA_list(ctx, names);
    }
    switch (tls.clientAuth) {
        case WebConfig::ClientAuth::None:
            SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
            break;
        case WebConfig::ClientAuth::Request:
            // Request and RequireAny ask for a certificate, and RequireAny fails a handshake
            // without one, but the callback passes any chain. The two verifying types keep
            // OpenSSL's own check against the client CA file.
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &AcceptAnyCertificate);
            break;
        case WebConfig::ClientAuth::RequireAny:
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                               &AcceptAnyCertificate);
            break;
        case WebConfig::ClientAuth::VerifyIfGiven:
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
            break;
        case WebConfig::ClientAuth::RequireAndVerify:
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
            break;
    }
    // A resumed session must belong to this server's verification settings.
    static const unsigned char kSessionContext[] = "farweave-exporter";
    // sizeof counts the terminating NUL, so 18 minus 1 leaves the 17 name bytes.
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    return context;
}

}  // namespace farweave
