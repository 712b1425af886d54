#include "hub/client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "hubconfig/url.h"
#include "platform/format.h"
#include "platform/strings.h"

namespace kestrova::hub {

namespace {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;
using CurlURL = std::unique_ptr<CURLU, CurlDeleter>;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared with libcurl's callbacks during one exchange.
struct Exchange {
  const Context* ctx = nullptr;
  std::string body;
  bool tooLarge = false;
  long lastStatus = 0;
  // True once the headers of a final (non-1xx) answer are complete: from then on a failure is a
  // failure to read the answer, not to reach the hub.
  bool headersDone = false;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t len = size * n;
  if (ex->body.size() + len > kMaxResponseBytes) {
    ex->tooLarge = true;
    return 0;  // aborts the transfer
  }
  ex->body.append(data, len);
  return len;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    const size_t sp = line.find(' ');
    long code = 0;
    for (size_t i = sp == std::string_view::npos ? line.size() : sp + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      code = code * 10 + (line[i] - '0');
    }
    ex->lastStatus = code;
  } else if ((line == "\r\n" || line == "\n") && ex->lastStatus >= 200) {
    ex->headersDone = true;
  }
  return len;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  return ex->ctx->Done() ? 1 : 0;
}

// Sets options in order. The first one libcurl refuses is kept, named, and the rest are skipped:
// a request missing an option (a time-out, a CA bundle) must not be sent.
class Options {
 public:
  explicit Options(CURL* h) : h_(h) {}

  template <class T>
  void Set(CURLoption opt, T value) {
    if (failure_) return;
    const CURLcode rc = curl_easy_setopt(h_, opt, value);
    if (rc == CURLE_OK) return;
    const curl_easyoption* o = curl_easy_option_by_id(opt);
    const std::string name =
        o != nullptr ? std::string("CURLOPT_") + o->name : "option " + std::to_string(static_cast<int>(opt));
    failure_ = Error("set " + name + ": " + curl_easy_strerror(rc));
  }

  const std::optional<Error>& Failure() const { return failure_; }

 private:
  CURL* h_;
  std::optional<Error> failure_;
};

bool isHTTPScheme(std::string_view scheme) {
  const std::string s = platform::ToLowerASCII(scheme);
  return s == "http" || s == "https";
}

// Go's client names the request in its errors as `Post "url"`, here with any password hidden.
std::string requestName(const std::string& method, const std::string& url) {
  std::string m = method.empty() ? method : method.substr(0, 1) + platform::ToLowerASCII(method.substr(1));
  return m + " " + platform::Quote(hubconfig::ShownURL(url));
}

// The URL as the request is sent: libcurl's reading of it, handed to the transfer as it is, so
// that what is sent and what hubconfig::ShownURL hides are one reading of the text.
struct ParsedURL {
  CurlURL Handle;      // null when the URL names no scheme
  std::string Scheme;  // empty when it names none
};

// Parses the URL the way a request is built: one that cannot be parsed at all fails here; one that
// parses but names no usable scheme fails when sent (as an unreachable hub).
Expected<ParsedURL> parseURL(const std::string& url) {
  const std::string shown = platform::Quote(hubconfig::ShownURL(url));
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) {
      return Fail("parse " + shown + ": net/url: invalid control character in URL");
    }
  }
  ParsedURL parsed;
  parsed.Handle.reset(curl_url());
  if (!parsed.Handle) return Fail("parse " + shown + ": out of memory");
  const CURLUcode rc = curl_url_set(parsed.Handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_BAD_SCHEME && !url.starts_with(":")) return ParsedURL{};  // no scheme at all
  if (rc == CURLUE_BAD_SCHEME) return Fail("parse " + shown + ": missing protocol scheme");
  if (rc != CURLUE_OK) return Fail("parse " + shown + ": " + curl_url_strerror(rc));
  char* scheme = nullptr;
  if (curl_url_get(parsed.Handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) {
    return ParsedURL{};
  }
  parsed.Scheme = scheme;
  curl_free(scheme);
  return parsed;
}

// The failures that the next try meets again unless the user mends something.
bool lastingFailure(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string HubError::Error() const {
  std::string text = "hub returned " + std::to_string(Status) + ": " +
                     platform::DisplayText(Code.empty() ? Body : Code, kMaxShownBytes);
  if (!Location.empty()) {
    text += (text.ends_with(": ") ? "" : " ") + std::string("(redirected to ") +
            platform::DisplayText(Location, kMaxShownBytes) + ")";
  }
  return text;
}

Client NewClient(std::string_view hubURL, std::string_view version, std::chrono::milliseconds timeout) {
  while (hubURL.ends_with('/')) hubURL.remove_suffix(1);
  Client c;
  c.BaseURL = std::string(hubURL);
  c.UserAgent = "kestrova/" + std::string(version);
  c.Timeout = timeout;
  return c;
}

Expected<ReportResponse> DecodeReportResponse(std::string_view body) {
  auto parsed = platform::ParseJSON(body);
  if (!parsed) return Fail(std::move(parsed.error()));
  const platform::Json& j = *parsed;
  ReportResponse r;
  if (j.is_null()) return r;
  if (!j.is_object()) return Fail(std::string("json: cannot decode ") + j.type_name() + " into a report response");
  for (auto [key, dst] :
       {std::pair{"report_id", &r.ReportID}, std::pair{"web_url", &r.WebURL}, std::pair{"status", &r.Status}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return Fail(std::string("json: member ") + key + " is not a text");
    *dst = it->get<std::string>();
  }
  return r;
}

Expected<ReportResponse> Client::Report(const Context& ctx, const payload::ReportPayload& p) const {
  ReportResponse resp;
  auto st = Do(ctx, "POST", "/api/v1/reports", payload::ToJSON(p), [&resp](std::string_view body) -> kestrova::Status {
    auto r = DecodeReportResponse(body);
    RETURN_IF_ERROR(r);
    resp = std::move(*r);
    return Ok();
  });
  RETURN_IF_ERROR(st);
  return resp;
}

kestrova::Status Client::Do(const Context& ctx, const std::string& method, const std::string& path,
                            const std::optional<platform::Json>& request, const Target& target) const {
  std::optional<std::string> body;
  if (request) {
    auto enc = platform::EncodeJSON(*request, -1);
    if (!enc) return Fail(Error::Wrap("marshal request", enc.error()));
    body = std::move(*enc);
  }

  const std::string url = BaseURL + path;
  auto parsed = parseURL(url);
  if (!parsed) return Fail(Error::Wrap("build request", parsed.error()));

  const std::string name = requestName(method, url);
  auto unreachable = [&](const std::string& why, bool lasting = false) {
    return Fail(Error::Wrap("hub unreachable", Error::WithDetail(name + ": " + why, Unreachable{lasting})));
  };
  if (!isHTTPScheme(parsed->Scheme)) {
    return unreachable("unsupported protocol scheme " + platform::Quote(parsed->Scheme), true);
  }
  if (ctx.Done()) return unreachable("context canceled");

  globalInit();
  CurlHandle h(curl_easy_init());
  if (!h) return Fail(Error::Wrap("build request", Error("cannot create an HTTP handle")));

  CurlList headers;
  auto addHeader = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
    return next != nullptr;
  };
  bool headersOK = addHeader("Accept: application/json") && addHeader("User-Agent: " + UserAgent) &&
                   (!body || addHeader("Content-Type: application/json")) &&
                   // No "Expect: 100-continue" round trip for larger bodies.
                   addHeader("Expect:");
  if (!headersOK) return Fail(Error::Wrap("build request", Error("cannot allocate headers")));

  Exchange ex;
  ex.ctx = &ctx;
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = h.get();
  Options opt(c);
  opt.Set(CURLOPT_CURLU, parsed->Handle.get());
  opt.Set(CURLOPT_PROTOCOLS_STR, "http,https");
  opt.Set(CURLOPT_FOLLOWLOCATION, 0L);
  opt.Set(CURLOPT_NOSIGNAL, 1L);
  opt.Set(CURLOPT_TIMEOUT_MS, static_cast<long>(Timeout.count()));
  opt.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  opt.Set(CURLOPT_SSL_VERIFYHOST, 2L);
  // A company proxy that re-signs TLS needs its CA: take the bundle from the environment as the
  // curl tool does. Verification itself is never turned off.
  for (const char* var : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') {
      opt.Set(CURLOPT_CAINFO, v);
      break;
    }
  }
  opt.Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  opt.Set(CURLOPT_HTTPHEADER, headers.get());
  if (body) {
    opt.Set(CURLOPT_POST, 1L);
    opt.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    opt.Set(CURLOPT_POSTFIELDS, body->data());
    if (method != "POST") opt.Set(CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    opt.Set(CURLOPT_HTTPGET, 1L);
    if (method != "GET") opt.Set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  opt.Set(CURLOPT_WRITEFUNCTION, onBody);
  opt.Set(CURLOPT_WRITEDATA, &ex);
  opt.Set(CURLOPT_HEADERFUNCTION, onHeader);
  opt.Set(CURLOPT_HEADERDATA, &ex);
  opt.Set(CURLOPT_NOPROGRESS, 0L);
  opt.Set(CURLOPT_XFERINFOFUNCTION, onProgress);
  opt.Set(CURLOPT_XFERINFODATA, &ex);
  opt.Set(CURLOPT_ERRORBUFFER, errbuf);
  if (opt.Failure()) return Fail(Error::Wrap("build request", *opt.Failure()));

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string why;
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
      why = "context canceled";
    } else if (errbuf[0] != '\0') {
      why = errbuf;
    } else {
      why = curl_easy_strerror(rc);
    }
    const AnswerStatus answered{static_cast<int>(ex.lastStatus)};
    if (ex.tooLarge) {
      return Fail(Error::Wrap(
          "read response",
          Error::WithDetail("answer body larger than " + std::to_string(kMaxResponseBytes) + " bytes", answered)));
    }
    if (ex.headersDone) return Fail(Error::Wrap("read response", Error::WithDetail(why, answered)));
    return unreachable(why, lastingFailure(rc));
  }

  long status = 0;
  if (const CURLcode info = curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status); info != CURLE_OK) {
    return Fail(Error::Wrap("read response", Error(std::string("status code: ") + curl_easy_strerror(info))));
  }
  if (status >= 200 && status <= 299) {
    if (target && !ex.body.empty()) {
      if (auto st = target(ex.body); !st) {
        return Fail(Error::Wrap("decode response",
                                Error::WithDetail(st.error().Message(), AnswerStatus{static_cast<int>(status)})));
      }
    }
    return Ok();
  }

  HubError he;
  he.Status = static_cast<int>(status);
  he.Body = std::move(ex.body);
  // Not a JSON error object: the raw body is the message.
  if (const auto j = platform::ParseJSON(he.Body); j && j->is_object()) {
    auto it = j->find("error");
    if (it != j->end() && it->is_string()) he.Code = it->get<std::string>();
  }
  if (char* to = nullptr; curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &to) == CURLE_OK && to != nullptr) {
    he.Location = to;
  }
  std::string msg = he.Error();
  return Fail(Error::WithDetail(std::move(msg), std::move(he)));
}

}  // namespace kestrova::hub
