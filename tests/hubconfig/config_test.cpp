#include "hubconfig/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/path_text.h"
#include "support/loopback_hub.h"
#include "support/repo.h"

namespace kestrova::hubconfig {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

class HubConfig : public ::testing::Test {
 protected:
  TempDir home_;
  ScopedEnv homeEnv_{"HOME", home_.Path().c_str()};
  ScopedEnv configEnv_{"KESTROVA_CONFIG", nullptr};
  ScopedEnv hubEnv_{"KESTROVA_HUB_URL", nullptr};

  std::string defaultPath() const { return home_.Path() + "/.kestrova/config.json"; }
  void writeSettings(const std::string& content) {
    std::filesystem::create_directories(home_.Path() + "/.kestrova");
    WriteFile(defaultPath(), content);
  }
};

TEST_F(HubConfig, Locations) {
  EXPECT_EQ(*Path(), defaultPath());
  EXPECT_EQ(*Dir(), home_.Path() + "/.kestrova");
  {
    ScopedEnv cfg("KESTROVA_CONFIG", "settings.json");
    EXPECT_EQ(*Path(), "settings.json");
    EXPECT_EQ(*Dir(), ".");
  }
  {
    ScopedEnv cfg("KESTROVA_CONFIG", "~/x//y.json");  // used as given: no expansion
    EXPECT_EQ(*Path(), "~/x//y.json");
    EXPECT_EQ(*Dir(), "~/x");
  }
  {
    ScopedEnv cfg("KESTROVA_CONFIG", "");
    ScopedEnv home("HOME", "");
    auto p = Path();
    ASSERT_FALSE(p.has_value());
    EXPECT_TRUE(p.error().Message().starts_with("resolve home directory: ")) << p.error().Message();
    EXPECT_FALSE(Dir().has_value());
    EXPECT_FALSE(Load().has_value());
  }
}

TEST_F(HubConfig, LoadTable) {
  struct Case {
    const char* content;  // nullptr: no file
    std::string want;     // expected URL, or the error prefix after "parse <path>: "
    bool ok;
  };
  const std::string def(kDefaultHubURL);
  // An array nested 100,000 deep and a member after it: without a cap, parsing it exhausts the
  // stack.
  const std::string deep = R"({"a":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"b":2})";
  const Case cases[] = {
      {nullptr, def, true},
      {"{}", def, true},
      {R"({"hub_url":""})", def, true},
      {R"({"hub_url":null})", def, true},
      {R"({"hub_url":"https://hub.internal/x","other":[1]})", "https://hub.internal/x", true},
      {"", "", false},
      {"{", "", false},
      {R"({"hub_url":5})", "", false},
      {"[]", "", false},
      {R"({"hub_url":"https://h/","n":1e400})", "[json.exception.out_of_range.406] number overflow", false},
      {deep.c_str(), "JSON nested deeper than 512 levels", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(home_.Path() + "/.kestrova");
    if (c.content != nullptr) writeSettings(c.content);
    auto cfg = Load();
    const std::string label = c.content ? std::string(c.content).substr(0, 80) : "(no file)";
    if (c.ok) {
      ASSERT_TRUE(cfg.has_value()) << label << ": " << cfg.error().Message();
      EXPECT_EQ(cfg->HubURL, c.want) << label;
    } else {
      ASSERT_FALSE(cfg.has_value()) << label;
      EXPECT_TRUE(cfg.error().Message().starts_with("parse " + defaultPath() + ": " + c.want)) << cfg.error().Message();
    }
  }
}

TEST_F(HubConfig, UnreadableSettingsFail) {
  std::filesystem::create_directories(defaultPath());  // a directory where the file should be
  auto cfg = Load();
  ASSERT_FALSE(cfg.has_value());
  EXPECT_TRUE(cfg.error().Message().starts_with("read " + defaultPath() + ": ")) << cfg.error().Message();
}

// Whatever the settings path names, loading ends at once: a FIFO nobody writes to must not block
// and a device must not be read into memory.
TEST_F(HubConfig, SettingsThatAreNotASmallRegularFileFail) {
  struct Case {
    std::string what;
    std::function<void(const std::string&)> make;
    std::string why;  // after "read <path>: "
  };
  const Case cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"link to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "not a regular file"},
      {"larger than the limit",
       [](const std::string& p) {
         WriteFile(p, "{}");
         std::filesystem::resize_file(p, kMaxSettingsBytes + 1);
       },
       "larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    for (const bool named : {false, true}) {
      std::filesystem::remove_all(home_.Path() + "/.kestrova");
      std::filesystem::remove(home_.Path() + "/named.json");
      const std::string path = named ? home_.Path() + "/named.json" : defaultPath();
      std::filesystem::create_directories(home_.Path() + "/.kestrova");
      c.make(path);
      ScopedEnv cfgEnv("KESTROVA_CONFIG", named ? path.c_str() : nullptr);
      auto cfg = Load();
      ASSERT_FALSE(cfg.has_value()) << c.what;
      EXPECT_EQ(cfg.error().Message(), "read " + path + ": " + c.why) << c.what << (named ? " (KESTROVA_CONFIG)" : "");
    }
  }
}

TEST_F(HubConfig, PermissionDeniedReadsAsBefore) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  writeSettings("{}");
  ASSERT_EQ(::chmod(defaultPath().c_str(), 0), 0);
  auto cfg = Load();
  ASSERT_FALSE(cfg.has_value());
  EXPECT_EQ(cfg.error().Message(), "read " + defaultPath() + ": open " + defaultPath() + ": permission denied");
}

TEST_F(HubConfig, LoadCreatesNothing) {
  ASSERT_TRUE(Load().has_value());
  struct stat st {};
  EXPECT_NE(::stat((home_.Path() + "/.kestrova").c_str(), &st), 0);
}

TEST_F(HubConfig, ResolvePrecedence) {
  EXPECT_EQ(ResolveHubURL(""), std::string(kDefaultHubURL));
  EXPECT_EQ(ResolveHubURL("https://from-file"), "https://from-file");
  ScopedEnv env("KESTROVA_HUB_URL", "https://from-env/");
  EXPECT_EQ(ResolveHubURL("https://from-file"), "https://from-env/");
  ScopedEnv empty("KESTROVA_HUB_URL", "");
  EXPECT_EQ(ResolveHubURL("https://from-file"), "https://from-file");
}

TEST(HubConfigPaths, CleanJoinDir) {
  struct Case {
    const char* in;
    const char* clean;
    const char* dir;
  };
  for (const Case& c : {Case{"", ".", "."}, Case{"a", "a", "."}, Case{"/", "/", "/"}, Case{"/a", "/a", "/"},
                        Case{"a//b/./c/", "a/b/c", "a/b"}, Case{"a/../../b", "../b", ".."}, Case{"/../x", "/x", "/"}}) {
    EXPECT_EQ(platform::CleanPath(c.in), c.clean) << c.in;
    EXPECT_EQ(platform::DirPath(platform::CleanPath(c.in)), c.dir) << c.in;
  }
  EXPECT_EQ(platform::JoinPath(".", "pending"), "pending");
  EXPECT_EQ(platform::JoinPath("/home/u/", ".kestrova"), "/home/u/.kestrova");
}

}  // namespace
}  // namespace kestrova::hubconfig
