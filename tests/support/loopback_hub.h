#pragma once
// A hub stand-in for tests: a real HTTP or HTTPS server on 127.0.0.1 inside the test process,
// recording every request and answering with scripted replies; plus a raw socket server for the
// answers a well-behaved server never gives (silence, a stalled body).
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::testing {

struct HubRequest {
  std::string method;
  std::string path;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // Every value of the header (name compared without regard to case).
  std::vector<std::string> HeaderValues(const std::string& name) const;
};

struct HubReply {
  HubReply() = default;
  HubReply(int s, std::string b, std::string type = "application/json",
           std::vector<std::pair<std::string, std::string>> extra = {})
      : status(s), body(std::move(b)), content_type(std::move(type)), headers(std::move(extra)) {}

  int status = 201;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

class LoopbackHub {
 public:
  // tls: HTTPS with a self-signed certificate for 127.0.0.1 made for this server; trust it through
  // CertFile().
  explicit LoopbackHub(bool tls = false);
  ~LoopbackHub();
  LoopbackHub(const LoopbackHub&) = delete;
  LoopbackHub& operator=(const LoopbackHub&) = delete;

  // "http://127.0.0.1:<port>" (https for TLS).
  std::string URL() const;
  // PEM file of the server certificate (empty for plain HTTP).
  std::string CertFile() const;

  // Every request is answered by handler; the default answers 201 with a report_id, a web_url
  // and a status.
  void SetHandler(std::function<HubReply(const HubRequest&)> handler);
  // Requests received so far, in order.
  std::vector<HubRequest> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Accepts connections on 127.0.0.1, reads the request, writes `prefix` (possibly nothing) and then
// keeps the connection open without another byte until destroyed.
class StallingServer {
 public:
  explicit StallingServer(std::string prefix);
  ~StallingServer();
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;
  std::string URL() const;
  int Connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
int UnusedLoopbackPort();

// Sets (or, with nullptr, unsets) an environment variable for the life of this object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace kestrova::testing
