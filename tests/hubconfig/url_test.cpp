#include "hubconfig/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::hubconfig {
namespace {

TEST(ShownURL, HidesThePasswordAsLibcurlReadsIt) {
  struct Case {
    std::string url;
    std::string want;
    std::string secret;  // never in the result (empty: nothing to hide)
  };
  const std::vector<Case> cases = {
      // Written the usual way: the user's spelling, the password replaced.
      {"https://hub.kestrova.io", "https://hub.kestrova.io", ""},
      {"http://alice:secret@host", "http://alice:***@host", "secret"},
      {"HTTP://Alice:secret@Host:8080/hub/", "HTTP://Alice:***@Host:8080/hub/", "secret"},
      {"https://alice:s3cr:et@hub.example:8443/api?q=a#f", "https://alice:***@hub.example:8443/api?q=a#f", "s3cr:et"},
      {"https://alice@host/", "https://alice@host/", ""},
      {"https://:secret@host", "https://:***@host", "secret"},
      {"http://alice:@host", "http://alice:***@host", ""},
      {"http://alice:pw;opts@host", "http://alice:***@host", "pw;opts"},
      {"ftp://alice:secret@host", "ftp://alice:***@host", "secret"},
      // Percent-encoded / ? # @ : in the user information are part of it.
      {"https://alice:p%2Fs%3Fs%23w%40r%3Ad@host/", "https://alice:***@host/", "p%2Fs%3Fs%23w%40r%3Ad"},
      {"https://al%40ice:p%40ss@host/", "https://al%40ice:***@host/", "p%40ss"},
      // IPv6 hosts, with and without a zone.
      {"http://[::1]:9", "http://[::1]:9", ""},
      {"http://alice:secret@[::1]:9", "http://alice:***@[::1]:9", "secret"},
      {"http://alice:secret@[fe80::1%25eth0]:9/x", "http://alice:***@[fe80::1%25eth0]:9/x", "secret"},
      // No scheme: libcurl guesses one, so the user information is still what it looks like.
      {"alice:secret@host:9", "alice:***@host:9", "secret"},
      {"alice:secret@[::1]", "alice:***@[::1]", "secret"},
      {"host:9", "host:9", ""},
      {"", "", ""},
      // Slashes libcurl reads otherwise than they look: shown as libcurl reads the URL.
      {"http:///user:s3cr3t@127.0.0.1:9", "http://user:***@127.0.0.1:9/", "s3cr3t"},
      {"http:/user:s3cr3t@127.0.0.1:9", "http://user:***@127.0.0.1:9/", "s3cr3t"},
      {"http:\\\\user:s3cr3t@host", "http:***@host", "s3cr3t"},
      // Unencoded / ? # @ in a password: libcurl cannot parse the URL, or reads the password into
      // the host, path, query or fragment. Everything up to the last '@' is hidden.
      {"http://user:s3/cr3t@127.0.0.1:9", "http://***@127.0.0.1:9", "s3/cr3t"},
      {"http://user:s3?cr3t@127.0.0.1:9", "http://***@127.0.0.1:9", "s3?cr3t"},
      {"http://user:s3#cr3t@127.0.0.1:9", "http://***@127.0.0.1:9", "s3#cr3t"},
      {"http://user:s3@cr3t@127.0.0.1:9", "http://***@127.0.0.1:9", "cr3t"},
      // libcurl connects to the host "user" here: that is shown, the rest hidden.
      {"http://user:2024/Summer@hub.example", "http://user:***/***", "2024"},
      {"http://user:12#cr3t@hub.example", "http://user:***/***", "cr3t"},
      {"http://user:12?cr3t@hub.example/", "http://user:***/***", "cr3t"},
      {"http://user:s3cr3t@host:99999", "http://***@host:99999", "s3cr3t"},
      {"http://user:s3 cr3t@host", "http://***@host", "cr3t"},
      {"http:////user:s3cr3t@host", "http:////***@host", "s3cr3t"},
      {"user:2024/s3cr3t@host", "***@host", "s3cr3t"},
      // An '@' after the host: the host libcurl connects to, whatever follows hidden (no telling it
      // from a password).
      {"https://hub.example/path@x:y", "https://hub.example/***", ""},
      {"http://127.0.0.1:9/?u=user:pw@x", "http://127.0.0.1:***/***", "user:pw"},
      {"http://[::1]:9/#a@b", "http://[::1]:***/***", ""},
      {"http://user:s3/cr3t", "http://user:s3/cr3t", ""},  // no '@': no user information at all
  };
  for (const Case& c : cases) {
    const std::string shown = ShownURL(c.url);
    EXPECT_EQ(shown, c.want) << c.url;
    if (!c.secret.empty()) {
      EXPECT_EQ(shown.find(c.secret), std::string::npos) << c.url;
    }
  }
}

}  // namespace
}  // namespace kestrova::hubconfig
