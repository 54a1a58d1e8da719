#pragma once

#include <memory>
#include <string>

#include "exporter/WebConfig.h"

struct ssl_ctx_st;

namespace farweave {

using TlsContextPtr = std::shared_ptr<ssl_ctx_st>;

// An OpenSSL server context for tls: the certificate chain and its key, the client certificates
// asked for and trusted, TLS 1.2 at least. Null with error when a file is missing or bad, or the
// key does not belong to the certificate.
TlsContextPtr MakeTlsServerContext(const WebConfig::Tls& tls, std::string& error);

}  // namespace farweave
