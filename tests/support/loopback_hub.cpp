// HTTPS support is compiled into this file only, so no other test file sees a different httplib.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include "support/loopback_hub.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/repo.h"

namespace kestrova::testing {

namespace {

// Writes a fresh EC key and a self-signed certificate for 127.0.0.1 and localhost.
void makeCertificate(const std::string& certPath, const std::string& keyPath) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  if (key == nullptr || x == nullptr) throw std::runtime_error("openssl: cannot create key or certificate");
  // X.509 versions are encoded from zero, so 2 means v3, the version that can carry the extensions
  // added below.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(::getpid()));
  // Both offsets are seconds from now: the certificate is valid from one hour ago until one day
  // ahead, so a client checking it right after creation is well inside the window.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, and the key that signs below is the certificate's own,
  // which is what makes it self-signed.
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  // Clients match the host they dialled against the alternative names, so the numeric address in
  // URL() needs the IP entry. CA:TRUE and keyCertSign let the same certificate act as the trust
  // root when a client loads it from CertFile().
  const std::pair<int, const char*> exts[] = {{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                              {NID_basic_constraints, "critical,CA:TRUE"},
                                              {NID_key_usage, "critical,digitalSignature,keyCertSign"}};
  for (const auto& [nid, value] : exts) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("openssl: bad extension");
    // X509_add_ext stores a copy, so ext is still owned here and has to be freed; -1 appends it
    // after the earlier ones.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers every field set above. The call returns the
  // signature's size, hence zero on failure.
  if (X509_sign(x, key, EVP_sha256()) == 0) throw std::runtime_error("openssl: cannot sign");
  FILE* cf = std::fopen(certPath.c_str(), "wb");
  FILE* kf = std::fopen(keyPath.c_str(), "wb");
  if (cf == nullptr || kf == nullptr) throw std::runtime_error("cannot write certificate files");
  PEM_write_X509(cf, x);
  // With no cipher given the key is written unencrypted, so the server can load it without a
  // passphrase.
  PEM_write_PrivateKey(kf, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(cf);
  std::fclose(kf);
  X509_free(x);
  EVP_PKEY_free(key);
}

// Returns a listening socket that the caller must close, and stores its port in *port.
int listenLoopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it chose.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

std::vector<std::string> HubRequest::HeaderValues(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (::strcasecmp(k.c_str(), name.c_str()) == 0) out.push_back(v);
  }
  return out;
}

// The mutex guards requests and handler, which both the server's threads and the test touch. The
// directory is declared before the server, so it is destroyed after it.
struct LoopbackHub::Impl {
  bool tls = false;
  int port = 0;
  std::unique_ptr<TempDir> dir;
  std::string certFile;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  mutable std::mutex mu;
  std::vector<HubRequest> requests;
  std::function<HubReply(const HubRequest&)> handler;
  std::atomic<int> served{0};
};

// Returns only once the server is running, so a test can connect to URL() straight away.
LoopbackHub::LoopbackHub(bool tls) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.tls = tls;
  if (tls) {
    m.dir = std::make_unique<TempDir>();
    m.certFile = m.dir->Path() + "/hub-cert.pem";
    const std::string keyFile = m.dir->Path() + "/hub-key.pem";
    makeCertificate(m.certFile, keyFile);
    m.server = std::make_unique<httplib::SSLServer>(m.certFile.c_str(), keyFile.c_str());
  } else {
    m.server = std::make_unique<httplib::Server>();
  }
  if (!m.server->is_valid()) throw std::runtime_error("loopback hub: server setup failed");

  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    Impl& im = *impl_;
    HubRequest r;
    r.method = req.method;
    r.path = req.path;
    r.body = req.body;
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    std::function<HubReply(const HubRequest&)> h;
    {
      // The request is recorded before the handler runs, so a handler that calls Requests() sees
      // its own request. The handler is copied and called outside the lock; otherwise such a call,
      // or SetHandler(), would deadlock on this mutex.
      std::lock_guard<std::mutex> lock(im.mu);
      im.requests.push_back(r);
      h = im.handler;
    }
    HubReply reply;
    if (h) {
      reply = h(r);
    } else {
      // Counts default replies only: the first gives r-1 and a web_url ending in /r/1, and
      // requests answered by a set handler do not advance it.
      const int n = ++im.served;
      reply.body = "{\"report_id\":\"r-" + std::to_string(n) + "\",\"web_url\":\"" + URL() + "/r/" + std::to_string(n) +
                   "\",\"status\":\"queued\"}";
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    res.set_content(reply.body, reply.content_type);
  };
  m.server->Post(".*", handle);
  m.server->Get(".*", handle);
  m.server->Put(".*", handle);
  m.server->Delete(".*", handle);

  // Binding happens before the thread starts, so the port is fixed before any request can make the
  // handler call URL().
  m.port = m.server->bind_to_any_port("127.0.0.1");
  if (m.port <= 0) throw std::runtime_error("loopback hub: bind failed");
  m.thread = std::thread([&m] { m.server->listen_after_bind(); });
  while (!m.server->is_running()) std::this_thread::yield();
}

LoopbackHub::~LoopbackHub() {
  // stop() makes the listening call return and the join waits for it; the thread uses *impl_, so
  // it must end before the members go away.
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string LoopbackHub::URL() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string LoopbackHub::CertFile() const {
  return impl_->certFile;
}

// Applies from the next request that takes the lock; one already being answered keeps its copy of
// the old handler. An empty function brings back the default reply.
void LoopbackHub::SetHandler(std::function<HubReply(const HubRequest&)> handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->handler = std::move(handler);
}

std::vector<HubRequest> LoopbackHub::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

// One thread does all the accepting and reading. It alone touches conns until the destructor has
// joined it, so conns needs no lock, while connections is atomic because tests read it meanwhile.
struct StallingServer::Impl {
  std::string prefix;
  int port = 0;
  int listenFd = -1;
  int stopPipe[2] = {-1, -1};
  std::vector<int> conns;
  std::atomic<int> connections{0};
  std::thread thread;

  // Reads the request head and as much body as it announces, unless told to stop.
  bool readRequest(int fd) const {
    std::string data;
    size_t want = std::string::npos;
    for (;;) {
      if (want != std::string::npos && data.size() >= want) return true;
      // The wait has no timeout, so the stop pipe is what wakes the thread when a client sends
      // nothing more.
      pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) return false;
      // The stop byte is never read, so the pipe stays readable and run() would see it in its own
      // poll as well.
      if (fds[1].revents != 0) return false;
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      data.append(buf, static_cast<size_t>(n));
      const size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos && want == std::string::npos) {
        size_t length = 0;
        const std::string head = data.substr(0, end);
        const size_t cl = head.find("Content-Length: ");
        if (cl != std::string::npos) length = std::stoul(head.substr(cl + 16));
        // Total bytes to expect: head, the 4-byte blank-line separator, then the body. A head of
        // 60 bytes announcing 5 gives 69; without a Content-Length the body counts as empty. It is
        // computed once, when the head is complete.
        want = end + 4 + length;
      }
    }
  }

  void run() {
    for (;;) {
      pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
      const int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // Stored before reading, so the destructor closes the connection even if the read is cut
      // short. Nothing closes it earlier, which is what keeps the client waiting.
      conns.push_back(c);
      ++connections;
      if (!readRequest(c)) return;
      if (!prefix.empty() && ::write(c, prefix.data(), prefix.size()) < 0) return;
    }
  }
};

StallingServer::StallingServer(std::string prefix) : impl_(std::make_unique<Impl>()) {
  impl_->prefix = std::move(prefix);
  impl_->listenFd = listenLoopback(&impl_->port);
  if (::pipe2(impl_->stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  impl_->thread = std::thread([this] { impl_->run(); });
}

StallingServer::~StallingServer() {
  // Order matters: wake the thread, join it, and only then close the descriptors it was polling.
  const char b = 'x';
  (void)!::write(impl_->stopPipe[1], &b, 1);
  impl_->thread.join();
  for (int c : impl_->conns) ::close(c);
  ::close(impl_->listenFd);
  ::close(impl_->stopPipe[0]);
  ::close(impl_->stopPipe[1]);
}

std::string StallingServer::URL() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

int StallingServer::Connections() const {
  return impl_->connections.load();
}

// Binds to learn a free port number, then closes the listener so that nothing answers there.
int UnusedLoopbackPort() {
  int port = 0;
  const int fd = listenLoopback(&port);
  ::close(fd);
  return port;
}

// had_ tells a variable that was unset from one set to an empty string, so the destructor can
// restore either state. The old value is copied because setenv may invalidate the pointer from
// getenv.
ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    old_ = old;
  }
  if (value == nullptr) {
    ::unsetenv(name_.c_str());
  } else {
    ::setenv(name_.c_str(), value, 1);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace kestrova::testing
