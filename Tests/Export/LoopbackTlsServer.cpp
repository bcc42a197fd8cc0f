#include "LoopbackTlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <string_view>

namespace Korvane::Testing {

namespace {

using Clock = std::chrono::steady_clock;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct ContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate of `key`, valid for an hour: a CA's own when `issuer` is null, else one for
// the server at 127.0.0.1 signed by the issuer.
Cert MakeCertificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  X509* c = cert.get();
  const bool ca = issuer == nullptr;
  const auto* commonName = reinterpret_cast<const unsigned char*>(ca ? "throw-away test CA" : "127.0.0.1");
  X509_NAME* subject = X509_get_subject_name(c);
  bool made = X509_set_version(c, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(c), -60) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(c), 3600) != nullptr && X509_set_pubkey(c, key) == 1 &&
              X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, commonName, -1, -1, 0) == 1 &&
              X509_set_issuer_name(c, ca ? subject : X509_get_subject_name(issuer)) == 1;
  X509* signer = ca ? c : issuer;
  if (ca) {
    made = made && AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE") &&
           AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
           AddExtension(c, signer, NID_subject_key_identifier, "hash");
  } else {
    made = made && AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE") &&
           AddExtension(c, signer, NID_key_usage, "critical,digitalSignature") &&
           AddExtension(c, signer, NID_ext_key_usage, "serverAuth") &&
           AddExtension(c, signer, NID_subject_alt_name, "IP:127.0.0.1") &&
           AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
  }
  if (!made || X509_sign(c, issuerKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

std::string PemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  std::string pem;
  if (bio != nullptr && PEM_write_bio_X509(bio, cert) == 1) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    pem.assign(data, std::size_t(length));
  }
  BIO_free(bio);
  return pem;
}

void LimitEachWait(int socket, std::chrono::seconds limit) {
  timeval wait{static_cast<time_t>(limit.count()), 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

// Reads one request (headers, then a body of its Content-Length) within `end`.
bool ReadRequest(SSL* ssl, Clock::time_point end) {
  std::string data;
  std::size_t headEnd = std::string::npos;
  std::size_t length = 0;
  char buffer[16384];
  while (Clock::now() < end) {
    if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
      std::string head = data.substr(0, headEnd);
      for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (const std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
        length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
      }
    }
    if (headEnd != std::string::npos && data.size() - headEnd - 4 >= length) return true;
    if (data.size() > (1u << 20)) return false;
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, std::size_t(n));
  }
  return false;
}

}  // namespace

struct LoopbackTlsServer::Tls {
  std::unique_ptr<SSL_CTX, ContextFree> context;
};

LoopbackTlsServer::LoopbackTlsServer() : tls_(std::make_unique<Tls>()) {
  const Key caKey(EVP_EC_gen("P-256"));
  const Key serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey) return;
  const Cert ca = MakeCertificate(caKey.get(), nullptr, caKey.get(), 1);
  if (!ca) return;
  const Cert server = MakeCertificate(serverKey.get(), ca.get(), caKey.get(), 2);
  tls_->context.reset(SSL_CTX_new(TLS_server_method()));
  if (!server || !tls_->context || SSL_CTX_use_certificate(tls_->context.get(), server.get()) != 1 ||
      SSL_CTX_use_PrivateKey(tls_->context.get(), serverKey.get()) != 1) {
    return;
  }
  caPem_ = PemOf(ca.get());

  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

LoopbackTlsServer::~LoopbackTlsServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

void LoopbackTlsServer::Run() {
  // A client that hangs up early makes a write fail with EPIPE on this thread, not end the
  // test program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  for (int served = 0; !stop_ && served < kMaxConnections;) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    ++served;
    LimitEachWait(connection, std::chrono::seconds(2));
    const std::unique_ptr<SSL, SslFree> ssl(SSL_new(tls_->context.get()));
    const Clock::time_point end = Clock::now() + kConnectionLimit;
    if (ssl && SSL_set_fd(ssl.get(), connection) == 1 && SSL_accept(ssl.get()) == 1 && ReadRequest(ssl.get(), end)) {
      constexpr std::string_view kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      if (SSL_write(ssl.get(), kAnswer.data(), int(kAnswer.size())) == int(kAnswer.size())) ++answered_;
      SSL_shutdown(ssl.get());
    }
    ::close(connection);
  }
}

}  // namespace Korvane::Testing
