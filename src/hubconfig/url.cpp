#include "hubconfig/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/strings.h"

namespace kestrova::hubconfig {

namespace {

struct URLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using URL = std::unique_ptr<CURLU, URLDeleter>;

// As curl_easy_perform reads CURLOPT_URL.
constexpr unsigned kTransferFlags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;

URL parse(std::string_view text) {
  // libcurl would stop at a NUL and read less than the text shows.
  if (text.find('\0') != std::string_view::npos) return nullptr;
  URL u(curl_url());
  if (!u) return nullptr;
  const std::string s(text);
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), kTransferFlags) != CURLUE_OK) return nullptr;
  return u;
}

std::optional<std::string> part(CURLU* u, CURLUPart which) {
  char* s = nullptr;
  if (curl_url_get(u, which, &s, 0) != CURLUE_OK || s == nullptr) return std::nullopt;
  std::string out(s);
  curl_free(s);
  return out;
}

bool isSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where the text after a leading "scheme:" and the slashes that follow it starts; 0 without them.
std::size_t afterSchemeSlashes(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && isSchemeChar(url[i])) ++i;
  if (i == 0 || i == url.size() || url[i] != ':') return 0;
  std::size_t j = i + 1;
  while (j < url.size() && (url[j] == '/' || url[j] == '\\')) ++j;
  return j == i + 1 ? 0 : j;
}

// Everything between the scheme's slashes and the last '@' hidden.
std::string hideToLastAt(std::string_view url) {
  const std::size_t at = url.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const std::size_t start = std::min(afterSchemeSlashes(url), at);
  std::string out(url.substr(0, start));
  out += "***";
  out += url.substr(at);
  return out;
}

}  // namespace

std::string ShownURL(std::string_view url) {
  const auto ats = static_cast<std::size_t>(std::count(url.begin(), url.end(), '@'));
  const URL u = parse(url);
  if (!u) return hideToLastAt(url);
  const bool hasUser = part(u.get(), CURLUPART_USER).has_value();
  const bool hasPassword = part(u.get(), CURLUPART_PASSWORD).has_value();
  // With no user information, an '@' after the host (in the path, query or fragment) is either
  // just that or the end of a password that spilled past the host, which the spelling cannot
  // tell apart: the host libcurl connects to is shown, and everything that could
  // be a password (the port and what follows the host) is hidden.
  if (ats > 0 && !hasUser && !hasPassword) {
    const std::size_t start = afterSchemeSlashes(url);
    const std::size_t end = std::min(url.find_first_of("/?#\\", start), url.size());
    const std::string_view authority = url.substr(start, end - start);
    const auto host = part(u.get(), CURLUPART_HOST);
    if (start > 0 && host && !host->empty() && authority.find('@') == std::string_view::npos &&
        authority.substr(0, std::min(authority.rfind(':'), authority.size())) == *host) {
      return std::string(url.substr(0, start)) + *host + (authority.size() > host->size() ? ":***" : "") + "/***";
    }
  }
  // The user information ends at the first '@'; any other is somewhere a password could have
  // spilled into.
  if (ats > (hasUser || hasPassword ? 1 : 0)) return hideToLastAt(url);
  if (!hasPassword) return std::string(url);

  if (curl_url_set(u.get(), CURLUPART_PASSWORD, "***", 0) != CURLUE_OK) return hideToLastAt(url);
  const auto wanted = part(u.get(), CURLUPART_URL);
  if (!wanted) return hideToLastAt(url);
  // The user's own spelling with the password replaced, when libcurl reads it as exactly that.
  const std::string spelled = platform::RedactURL(url);
  if (const URL s = parse(spelled); s && part(s.get(), CURLUPART_URL) == wanted) return spelled;
  return *wanted;
}

}  // namespace kestrova::hubconfig
