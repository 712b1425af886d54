// kestrova report end to end: the built binary against a loopback hub, with a temporary home; and
// the command in process with a stand-in analysis, for delivery without git.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/report_cmd.h"
#include "hub/client.h"
#include "hubconfig/url.h"
#include "payload/payload.h"
#include "platform/cli.h"
#include "platform/fd.h"
#include "support/loopback_hub.h"
#include "support/repo.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::HubReply;
using testing::HubRequest;
using testing::LoopbackHub;
using testing::ReadFile;
using testing::RunBinary;
using testing::RunResult;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestRepo;
using testing::WriteFile;

const std::string kRunning = "Running analyzers locally\xE2\x80\xA6\n";

std::string publishing(const std::string& url) {
  return "Publishing report to " + url + "\xE2\x80\xA6\n";
}
std::string retrying(int n) {
  return "Retrying " + std::to_string(n) + " pending report(s)\xE2\x80\xA6\n";
}
std::string submitted(int n) {
  return "Submitted " + std::to_string(n) + " pending report(s).\n";
}
std::string savedLocally(int n) {
  return "Hub unreachable \xE2\x80\x94 report saved locally (" + std::to_string(n) +
         " pending). It will be submitted automatically on the next successful run.\n";
}
std::string notTaken(const std::string& answer, int n) {
  return "Hub did not take the report now (" + answer + ") \xE2\x80\x94 report saved locally (" + std::to_string(n) +
         " pending). It will be submitted automatically on the next successful run.\n";
}
std::string refused(const std::string& name, const std::string& reason, const std::string& movedTo) {
  return "The hub refused \"" + name + "\" (" + reason + "); moved to \"" + movedTo + "\"\n";
}
std::string unreadable(const std::string& what, const std::string& why) {
  return "Warning: the hub took " + what + " but its answer could not be read (" + why + ")\n";
}
const std::string kPublishedUnread =
    "Report queued.\nThe executive PDF will be e-mailed to you once the AI narrative is ready.\n";
std::string published(const std::string& webURL) {
  return "Report queued. Web view: " + webURL +
         "\nThe executive PDF will be e-mailed to you once the AI narrative is ready.\n";
}
std::string failure(const std::string& message) {
  return "Error: " + message + "\nerror: " + message + "\n";
}

// The decoding error of a 2xx body that is not a report response.
std::string decodeFailure(const std::string& body) {
  auto r = hub::DecodeReportResponse(body);
  return r ? "(decodes)" : r.error().Message();
}

std::string aliasOf(const std::string& body) {
  auto p = payload::DecodePayload(body);
  return p ? p->Repo.Alias : "(undecodable)";
}

// A queue file as Save writes it.
std::string queuedPayload(const std::string& alias) {
  payload::ReportPayload p;
  p.CLIVersion = "0.4.0";
  p.AnalyzedAt = "2025-01-01T00:00:00Z";
  p.Repo.Alias = alias;
  p.Scores = {{"health", int64_t{90}}, {"silo_risk", 0.5}};
  return *payload::EncodePayload(p, 2);
}

class ReportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.CommitFiles({{"main.go", "package main\n"}, {"util.go", "package main\n"}}, "feat: start", {}, 20);
    repo_.CommitFiles({{"main.go", "package main\n// fix\n"}}, "fix: crash", {}, 3);
  }

  // Runs kestrova report with HOME in the temp dir and the hub URL (if any) from the environment.
  RunResult run(std::vector<std::string> args, const std::string& hubURL, const std::string& dir = "") {
    args.insert(args.begin(), "report");
    std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", home_.Path()}, {"KESTROVA_CONFIG", ""}, {"KESTROVA_HUB_URL", hubURL},
        {"NO_PROXY", "*"},      {"no_proxy", "*"},
    };
    return RunBinary(args, env, dir);
  }

  std::string queueDir() const { return home_.Path() + "/.kestrova/pending"; }
  std::vector<std::string> queueFiles() const {
    std::vector<std::string> names;
    if (!fs::exists(queueDir())) return names;
    for (const auto& e : fs::directory_iterator(queueDir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void queue(const std::string& name, const std::string& content) {
    fs::create_directories(queueDir());
    WriteFile(queueDir() + "/" + name, content);
  }

  TempDir home_;
  TestRepo repo_;
};

TEST_F(ReportCommand, HubDownQueuesThenNextRunDeliversTheQueueFirst) {
  const std::string down = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  const RunResult first = run({repo_.Path()}, down);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, kRunning + publishing(down));
  EXPECT_EQ(first.out, savedLocally(1));
  const auto files = queueFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string queued = ReadFile(queueDir() + "/" + files[0]);

  LoopbackHub hub;
  const RunResult second = run({repo_.Path(), "--alias", "billing"}, hub.URL());
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, kRunning + retrying(1) + submitted(1) + publishing(hub.URL()));
  EXPECT_EQ(second.out, published(hub.URL() + "/r/2"));
  EXPECT_TRUE(queueFiles().empty());

  const auto reqs = hub.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The queued payload goes out exactly as it would have the first time.
  EXPECT_EQ(reqs[0].body, *payload::EncodePayload(*payload::DecodePayload(queued), -1));
  EXPECT_EQ(aliasOf(reqs[0].body), fs::path(repo_.Path()).filename().string());
  EXPECT_EQ(aliasOf(reqs[1].body), "billing");
}

TEST_F(ReportCommand, RefusedQueuedPayloadIsSetAsideAndTheRestAreSent) {
  queue("20250101T000000Z-0001.json", queuedPayload("old-1"));
  queue("20250101T000000Z-0002.json", queuedPayload("old-2"));
  LoopbackHub hub;
  hub.SetHandler([&hub](const HubRequest& r) {
    if (aliasOf(r.body) == "old-1") return HubReply(422, R"({"error":"invalid_payload"})");
    return HubReply(201, R"({"report_id":"n","web_url":")" + hub.URL() + R"(/r/new","status":"queued"})");
  });
  const RunResult r = run({repo_.Path()}, hub.URL());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, kRunning + retrying(2) +
                       refused("20250101T000000Z-0001.json", "hub returned 422: invalid_payload",
                               queueDir() + "/rejected/20250101T000000Z-0001.json") +
                       submitted(1) + publishing(hub.URL()));
  EXPECT_EQ(r.out, published(hub.URL() + "/r/new"));
  EXPECT_EQ(queueFiles(), std::vector<std::string>{"rejected"});
  EXPECT_EQ(ReadFile(queueDir() + "/rejected/20250101T000000Z-0001.json"), queuedPayload("old-1"));
  const auto reqs = hub.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(aliasOf(reqs[0].body), "old-1");
  EXPECT_EQ(aliasOf(reqs[1].body), "old-2");
  EXPECT_EQ(aliasOf(reqs[2].body), fs::path(repo_.Path()).filename().string());

  // What was set aside is never sent again; a rejected new payload fails the command, queued nowhere.
  hub.SetHandler([](const HubRequest&) { return HubReply(422, R"({"error":"invalid_payload"})"); });
  const RunResult again = run({repo_.Path()}, hub.URL());
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, kRunning + publishing(hub.URL()) + failure("hub returned 422: invalid_payload"));
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(queueFiles(), std::vector<std::string>{"rejected"});
  EXPECT_EQ(hub.Requests().size(), 4u);
}

TEST_F(ReportCommand, RefusalsFailWithoutQueueingAndAnswersToTryLaterQueue) {
  struct Case {
    HubReply reply;
    std::string message;  // the error, or the hub's answer as the queueing line gives it
    bool queued;
  };
  const Case cases[] = {
      {HubReply(400, R"({"error":"bad"})"), "hub returned 400: bad", false},
      {HubReply(401, "", "text/plain"), "hub returned 401: ", false},
      {HubReply(403, "no", "text/plain"), "hub returned 403: no", false},
      {HubReply(404, "", "text/plain"), "hub returned 404: ", false},
      {HubReply(413, "", "text/plain"), "hub returned 413: ", false},
      {HubReply(307, "", "text/plain", {{"Location", "/elsewhere"}}), "hub returned 307: ", false},
      {HubReply(500, "oops", "text/plain"), "hub returned 500: oops", true},
      {HubReply(502, R"({"error":""})"), R"(hub returned 502: {"error":""})", true},
      {HubReply(503, "", "text/plain"), "hub returned 503: ", true},
      {HubReply(429, R"({"error":"slow_down"})"), "hub returned 429: slow_down", true},
      {HubReply(408, "", "text/plain"), "hub returned 408: ", true},
  };
  LoopbackHub hub;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove_all(queueDir());
    hub.SetHandler([&c](const HubRequest&) { return c.reply; });
    const RunResult r = run({repo_.Path()}, hub.URL());
    // A redirect is never followed; its error says where it led.
    const std::string message =
        c.message + (c.reply.status / 100 == 3 ? "(redirected to " + hub.URL() + "/elsewhere)" : "");
    if (c.queued) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, kRunning + publishing(hub.URL()));
      EXPECT_EQ(r.out, notTaken(c.message, 1));
      EXPECT_EQ(queueFiles().size(), 1u);
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, kRunning + publishing(hub.URL()) + failure(message));
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(queueFiles().empty());
    }
  }
}

// A queue file that can never be sent (it does not decode, or is too large) is moved aside and
// named once, and no longer counts as waiting.
TEST_F(ReportCommand, MalformedQueueFileIsSetAsideNamedOnceAndNotCounted) {
  queue("20250101T000000Z-0001.json", "{ not a payload");
  const std::string down = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  const RunResult r = run({repo_.Path()}, down);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string rejected = home_.Path() + "/.kestrova/pending/rejected/20250101T000000Z-0001.json";
  const std::string named = "The queued \"20250101T000000Z-0001.json\" can never be sent (";
  ASSERT_TRUE(r.err.starts_with(kRunning + named)) << r.err;
  EXPECT_TRUE(r.err.ends_with("); moved to \"" + rejected + "\"\n" + publishing(down))) << r.err;
  EXPECT_EQ(r.out, savedLocally(1));
  EXPECT_TRUE(fs::exists(rejected));

  LoopbackHub hub;
  const RunResult up = run({repo_.Path()}, hub.URL());
  EXPECT_EQ(up.err, kRunning + retrying(1) + submitted(1) + publishing(hub.URL()));
  EXPECT_EQ(hub.Requests().size(), 2u);
  EXPECT_EQ(ReadFile(rejected), "{ not a payload");
}

TEST_F(ReportCommand, HubURLAndAliasSources) {
  LoopbackHub hub;
  // The environment URL is shown as given; the request loses the trailing slash.
  const RunResult slash = run({"."}, hub.URL() + "/", repo_.Path());
  EXPECT_EQ(slash.exit_code, 0) << slash.err;
  EXPECT_EQ(slash.err, kRunning + publishing(hub.URL() + "/"));
  ASSERT_EQ(hub.Requests().size(), 1u);
  EXPECT_EQ(hub.Requests()[0].path, "/api/v1/reports");
  EXPECT_EQ(aliasOf(hub.Requests()[0].body), fs::path(repo_.Path()).filename().string());

  // Without the environment variable, the settings file names the hub.
  fs::create_directories(home_.Path() + "/.kestrova");
  WriteFile(home_.Path() + "/.kestrova/config.json", R"({"hub_url":")" + hub.URL() + R"(/prefix"})");
  const RunResult fromFile = run({repo_.Path(), "--alias", "a&b"}, "");
  EXPECT_EQ(fromFile.exit_code, 0) << fromFile.err;
  EXPECT_EQ(fromFile.err, kRunning + publishing(hub.URL() + "/prefix"));
  ASSERT_EQ(hub.Requests().size(), 2u);
  EXPECT_EQ(hub.Requests()[1].path, "/prefix/api/v1/reports");
  EXPECT_EQ(aliasOf(hub.Requests()[1].body), "a&b");
}

TEST_F(ReportCommand, FailsBeforeAnythingIsSent) {
  LoopbackHub hub;
  const RunResult noPath = run({}, hub.URL());
  EXPECT_EQ(noPath.exit_code, 1);
  EXPECT_EQ(noPath.err, failure("accepts 1 arg(s), received 0"));

  TempDir plain;
  const RunResult notRepo = run({plain.Path()}, hub.URL());
  EXPECT_EQ(notRepo.exit_code, 1);
  EXPECT_EQ(notRepo.err, failure(plain.Path() + " is not a git repository"));

  fs::create_directories(home_.Path() + "/.kestrova");
  WriteFile(home_.Path() + "/.kestrova/config.json", "");
  const RunResult badSettings = run({repo_.Path()}, hub.URL());
  EXPECT_EQ(badSettings.exit_code, 1);
  EXPECT_TRUE(badSettings.err.starts_with("Error: parse " + home_.Path() + "/.kestrova/config.json: "))
      << badSettings.err;

  EXPECT_TRUE(hub.Requests().empty());
  EXPECT_TRUE(queueFiles().empty());
}

TEST_F(ReportCommand, CredentialsAndHubTextsArePrintedSafely) {
  LoopbackHub hub;
  const std::string hostPort = hub.URL().substr(std::string("http://").size());
  const std::string withLogin = "http://alice:secret@" + hostPort;
  const std::string shown = "http://alice:***@" + hostPort;

  // A web URL with a terminal escape and a line break of its own.
  hub.SetHandler([](const HubRequest&) {
    return HubReply(201, R"({"report_id":"1","web_url":"https://hub/r/1\u001b[2J\nPAID","status":"queued"})");
  });
  const RunResult ok = run({repo_.Path()}, withLogin);
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(ok.err, kRunning + publishing(shown));
  EXPECT_EQ(ok.out, published("https://hub/r/1\\x1b[2J\\nPAID"));
  // The password is hidden from the screen only: the hub still gets it.
  ASSERT_EQ(hub.Requests().size(), 1u);
  EXPECT_EQ(hub.Requests()[0].HeaderValues("Authorization"), std::vector<std::string>{"Basic YWxpY2U6c2VjcmV0"});

  // An error body of megabytes, full of control characters, prints as one short line, whether it
  // fails the run or comes with queueing it.
  hub.SetHandler([](const HubRequest&) { return HubReply(422, std::string(3 << 20, '\x07'), "text/plain"); });
  const RunResult big = run({repo_.Path()}, withLogin);
  EXPECT_EQ(big.exit_code, 1);
  EXPECT_TRUE(big.err.starts_with(kRunning + publishing(shown) + "Error: hub returned 422: \\x07\\x07")) << big.err;
  EXPECT_LT(big.err.size(), 4096u);
  EXPECT_EQ(big.err.find('\x07'), std::string::npos);
  hub.SetHandler([](const HubRequest&) { return HubReply(503, std::string(3 << 20, '\x07'), "text/plain"); });
  const RunResult busy = run({repo_.Path()}, withLogin);
  EXPECT_EQ(busy.exit_code, 0) << busy.err;
  EXPECT_TRUE(busy.out.starts_with("Hub did not take the report now (hub returned 503: \\x07\\x07")) << busy.out;
  EXPECT_LT(busy.out.size(), 4096u);
  EXPECT_EQ(busy.out.find('\x07'), std::string::npos);
  fs::remove_all(queueDir());

  // Unreachable: neither the progress line nor the queueing message shows the password.
  const std::string down = "http://alice:secret@127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  const RunResult queued = run({repo_.Path()}, down);
  EXPECT_EQ(queued.exit_code, 0) << queued.err;
  EXPECT_EQ(queued.err, kRunning + publishing(hubconfig::ShownURL(down)));
  // A URL the client cannot even parse is named without the password too.
  const RunResult bad = run({repo_.Path()}, "http://alice:secret@host\x01/");
  EXPECT_EQ(bad.exit_code, 1);
  for (const RunResult* r : {&ok, &big, &busy, &queued, &bad}) {
    EXPECT_EQ(r->out.find("secret"), std::string::npos) << r->out;
    EXPECT_EQ(r->err.find("secret"), std::string::npos) << r->err;
  }
}

// The password is the one libcurl sends, whatever the spelling of the URL; when libcurl cannot
// tell where it ends, everything that might be part of it is hidden.
TEST_F(ReportCommand, PasswordsInOddlySpelledURLsAreSentButNeverShown) {
  LoopbackHub hub;
  const std::string hostPort = hub.URL().substr(std::string("http://").size());
  const std::string downPort = "127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  struct Case {
    std::string url;
    std::string err;  // after kRunning
    std::string out;
    bool sent;  // the hub got the report with Basic user:s3cr3t
  };
  const std::string parseFailure = "build request: parse \"http://***@" + hostPort +
                                   "/api/v1/reports\": Port number was not a decimal number between 0 and 65535";
  const std::vector<Case> cases = {
      {"http:///user:s3cr3t@" + hostPort, publishing("http://user:***@" + hostPort + "/"),
       published("http://127.0.0.1/r/1"), true},
      {"http:/user:s3cr3t@" + hostPort, publishing("http://user:***@" + hostPort + "/"),
       published("http://127.0.0.1/r/1"), true},
      {"http://user:s3/cr3t@" + hostPort, publishing("http://***@" + hostPort) + failure(parseFailure), "", false},
      {"http://user:s3?cr3t@" + hostPort, publishing("http://***@" + hostPort) + failure(parseFailure), "", false},
      {"http://user:s3#cr3t@" + hostPort, publishing("http://***@" + hostPort) + failure(parseFailure), "", false},
      {"http:///user:s3cr3t@" + downPort, publishing("http://user:***@" + downPort + "/"), savedLocally(1), false},
  };
  hub.SetHandler([](const HubRequest&) {
    return HubReply(201, R"({"report_id":"1","web_url":"http://127.0.0.1/r/1","status":"queued"})");
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t before = hub.Requests().size();
    const RunResult r = run({repo_.Path()}, c.url);
    EXPECT_EQ(r.err, kRunning + c.err);
    EXPECT_EQ(r.out, c.out);
    const auto reqs = hub.Requests();
    ASSERT_EQ(reqs.size(), before + (c.sent ? 1 : 0));
    if (c.sent) {
      EXPECT_EQ(reqs.back().HeaderValues("Authorization"), std::vector<std::string>{"Basic dXNlcjpzM2NyM3Q="});
    }
    for (const std::string& text : {r.out, r.err}) EXPECT_EQ(text.find("cr3t"), std::string::npos) << text;
  }
  // The payload queued while the hub was down holds no part of the URL.
  const auto files = queueFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ReadFile(queueDir() + "/" + files[0]).find("cr3t"), std::string::npos);
}

TEST_F(ReportCommand, ASecondRunLeavesTheQueueToTheRunSendingIt) {
  queue("20250101T000000Z-0001.json", queuedPayload("old-1"));
  LoopbackHub hub;
  {
    // Another run is draining: it holds the queue's lock.
    platform::UniqueFd dir(::open(queueDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    ASSERT_EQ(::flock(dir.get(), LOCK_EX), 0);
    const RunResult r = run({repo_.Path()}, hub.URL());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, kRunning + publishing(hub.URL()));  // its own payload only
    ASSERT_EQ(hub.Requests().size(), 1u);
    EXPECT_EQ(aliasOf(hub.Requests()[0].body), fs::path(repo_.Path()).filename().string());
    EXPECT_EQ(queueFiles(), std::vector<std::string>{"20250101T000000Z-0001.json"});
  }
  // Once the lock is free, the next run sends the entry, once.
  const RunResult next = run({repo_.Path()}, hub.URL());
  EXPECT_EQ(next.err, kRunning + retrying(1) + submitted(1) + publishing(hub.URL()));
  ASSERT_EQ(hub.Requests().size(), 3u);
  EXPECT_EQ(aliasOf(hub.Requests()[1].body), "old-1");
  EXPECT_TRUE(queueFiles().empty());
}

TEST_F(ReportCommand, DryRunPrintsThePayloadAndSendsNothing) {
  queue("20250101T000000Z-0001.json", queuedPayload("old-1"));
  LoopbackHub hub;
  const RunResult dry = run({repo_.Path(), "--dry-run", "--alias", "billing"}, hub.URL());
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(dry.err, kRunning + "Dry run: would publish report to " + hub.URL() + "\n1 payload(s) waiting in " +
                         queueDir() + "\n");
  auto shown = payload::DecodePayload(dry.out);
  ASSERT_TRUE(shown.has_value()) << dry.out;
  EXPECT_EQ(dry.out, *payload::EncodePayload(*shown, 2) + "\n");  // indented, as queue files are
  EXPECT_EQ(shown->Repo.Alias, "billing");
  EXPECT_TRUE(hub.Requests().empty());
  EXPECT_EQ(queueFiles(), std::vector<std::string>{"20250101T000000Z-0001.json"});

  // The hub as resolved, its password hidden; every queue file counts, as a real run's message does.
  queue("20250101T000000Z-0002.json", "{ not a payload");
  const std::string hostPort = hub.URL().substr(std::string("http://").size());
  const RunResult login = run({repo_.Path(), "--dry-run"}, "http://alice:secret@" + hostPort);
  EXPECT_EQ(login.exit_code, 0) << login.err;
  EXPECT_EQ(login.err, kRunning + "Dry run: would publish report to http://alice:***@" + hostPort +
                           "\n2 payload(s) waiting in " + queueDir() + "\n");
  std::filesystem::remove(queueDir() + "/20250101T000000Z-0002.json");
  EXPECT_TRUE(hub.Requests().empty());

  // The same run for real sends what the dry run showed (but for the time of the analysis).
  const RunResult real = run({repo_.Path(), "--alias", "billing"}, hub.URL());
  EXPECT_EQ(real.exit_code, 0) << real.err;
  ASSERT_EQ(hub.Requests().size(), 2u);
  auto sent = payload::DecodePayload(hub.Requests()[1].body);
  ASSERT_TRUE(sent.has_value());
  sent->AnalyzedAt = shown->AnalyzedAt;
  EXPECT_EQ(*sent, *shown);
}

TEST_F(ReportCommand, PathLimitsTheAnalysesButNotTheRepositoryFigures) {
  TestRepo repo;
  repo.CommitFiles({{"old/legacy.go", "package old\n"}, {"cmd/tool.go", "package main\n"}}, "feat: start", {}, 400);
  repo.CommitFiles({{"cmd/tool.go", "package main\n// v2\n"}}, "feat: tool", {}, 2);
  const RunResult whole = run({repo.Path(), "--dry-run"}, "");
  const RunResult tool = run({repo.Path(), "--dry-run", "--path", "cmd"}, "");
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  ASSERT_EQ(tool.exit_code, 0) << tool.err;
  const auto w = payload::DecodePayload(whole.out), t = payload::DecodePayload(tool.out);
  ASSERT_TRUE(w.has_value() && t.has_value()) << whole.out << tool.out;
  EXPECT_EQ(t->Repo, w->Repo);
  EXPECT_EQ(w->Counts.at("dead_files_detected"), payload::PayloadValue(int64_t{1}));
  EXPECT_EQ(t->Counts.at("dead_files_detected"), payload::PayloadValue(int64_t{0}));
}

// The command's delivery logic with a fixed analysis: no git, the real settings, queue and client.
class ReportRun : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(repoDir_.Path() + "/.git"); }

  struct Outcome {
    kestrova::Status status;
    std::string out, err;
  };

  // Runs "kestrova report <repo> args..." in process against hubURL.
  Outcome run(const std::string& hubURL, std::vector<std::string> args, const Context& ctx = Context::Background()) {
    ScopedEnv hubEnv("KESTROVA_HUB_URL", hubURL.c_str());
    platform::cli::Command root;
    root.Use = "kestrova";
    root.AddCommand(cli::NewReportCmd([this](const Context& c, const cli::ReportCmdOptions& opts) {
      seenCtx_ = c;
      seenOpts_ = opts;
      return analysis_;
    }));
    std::ostringstream out, err;
    root.SetOut(out);
    root.SetErr(err);
    args.insert(args.begin(), {"report", repoDir_.Path()});
    kestrova::Status st = platform::cli::Execute(root, args, ctx);
    return {std::move(st), out.str(), err.str()};
  }

  std::vector<std::string> queued() const {
    std::vector<std::string> docs;
    const std::string dir = home_.Path() + "/.kestrova/pending";
    if (!fs::exists(dir)) return docs;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    for (const auto& n : names) docs.push_back(ReadFile(n));
    return docs;
  }

  std::string queueDir() const { return home_.Path() + "/.kestrova/pending"; }
  void queue(const std::vector<std::string>& aliases) {
    fs::create_directories(queueDir());
    for (size_t i = 0; i < aliases.size(); ++i) {
      WriteFile(queueDir() + "/20250101T000000Z-000" + std::to_string(i + 1) + ".json", queuedPayload(aliases[i]));
    }
  }
  // The names in the queue directory (or one of its folders), sorted.
  std::vector<std::string> names(const std::string& sub = "") const {
    std::vector<std::string> out;
    const std::string dir = sub.empty() ? queueDir() : queueDir() + "/" + sub;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> aliases(const std::vector<HubRequest>& reqs) {
    std::vector<std::string> out;
    for (const HubRequest& r : reqs) out.push_back(aliasOf(r.body));
    return out;
  }

  TempDir home_;
  TempDir repoDir_;
  ScopedEnv homeEnv_{"HOME", home_.Path().c_str()};
  ScopedEnv configEnv_{"KESTROVA_CONFIG", nullptr};
  ScopedEnv noProxy_{"NO_PROXY", "*"};
  ScopedEnv noProxyLower_{"no_proxy", "*"};
  Expected<cli::RepoAnalysis> analysis_ = cli::RepoAnalysis{{}, {12, 3, 2, 40, "Go"}};
  std::optional<Context> seenCtx_;
  std::optional<cli::ReportCmdOptions> seenOpts_;
};

TEST_F(ReportRun, UnreachableHubQueuesThePayloadOfTheRun) {
  const std::string down = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  const Context ctx = Context::WithCancel();
  const Outcome r = run(down, {"--alias", "svc", "--period", "6"}, ctx);
  ASSERT_TRUE(r.status.has_value()) << r.status.error().Message();
  EXPECT_EQ(r.err, kRunning + publishing(down));
  EXPECT_EQ(r.out, savedLocally(1));

  const auto docs = queued();
  ASSERT_EQ(docs.size(), 1u);
  const auto p = payload::DecodePayload(docs[0]);
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  EXPECT_EQ(p->Repo, (payload::RepoMeta{"svc", 12, 3, 2, 40, "Go"}));

  ASSERT_TRUE(seenOpts_.has_value());
  EXPECT_EQ(seenOpts_->Path, repoDir_.Path());
  EXPECT_EQ(seenOpts_->Alias, "svc");
  EXPECT_EQ(seenOpts_->Period, 6);
  // The analysis ran under the command's context, not a context of its own.
  ASSERT_TRUE(seenCtx_.has_value());
  EXPECT_FALSE(seenCtx_->Done());
  ctx.Cancel();
  EXPECT_TRUE(seenCtx_->Done());
}

// A hub no later run can reach as things stand (a scheme the client does not speak, a certificate
// that does not verify) keeps the report, as an unreachable one does, but fails the run with the
// cause: a pipeline must not stay green while nothing is delivered. A hub that is only down does
// not fail it.
TEST_F(ReportRun, AHubNoRunCanReachFailsTheRunAndKeepsTheReport) {
  const Outcome ftp = run("ftp://127.0.0.1:9", {});
  ASSERT_FALSE(ftp.status.has_value());
  EXPECT_EQ(ftp.status.error().Message(),
            "the report is queued, but no run can deliver it until this is mended: hub unreachable: Post "
            "\"ftp://127.0.0.1:9/api/v1/reports\": unsupported protocol scheme \"ftp\"");
  EXPECT_EQ(ftp.out, savedLocally(1));
  EXPECT_EQ(queued().size(), 1u);

  LoopbackHub untrusted(/*tls=*/true);
  const Outcome tls = run(untrusted.URL(), {});
  ASSERT_FALSE(tls.status.has_value());
  EXPECT_THAT(tls.status.error().Message(),
              ::testing::StartsWith("the report is queued, but no run can deliver it until this is mended: hub "
                                    "unreachable: "));
  EXPECT_THAT(tls.status.error().Message(), ::testing::HasSubstr("certificate"));
  EXPECT_EQ(queued().size(), 2u);
  EXPECT_TRUE(untrusted.Requests().empty());

  const std::string down = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  const Outcome later = run(down, {});
  ASSERT_TRUE(later.status.has_value()) << later.status.error().Message();
  EXPECT_EQ(queued().size(), 3u);
}

// Only regular files in the queue are ever sent, so only they are counted; what else is there is
// named, once, on one line.
TEST_F(ReportRun, EntriesThatAreNeverSentAreNamedNotCounted) {
  const std::string dir = home_.Path() + "/.kestrova/pending";
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo((dir + "/20250101T000001Z-0001.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir + "/odd\x1b[2J\n.json").c_str(), 0600), 0);
  // A link to a payload this program could send, were it a queue file.
  payload::ReportPayload linked;
  linked.Repo.Alias = "linked";
  WriteFile(home_.Path() + "/linked.json", *payload::EncodePayload(linked, 2));
  fs::create_symlink(home_.Path() + "/linked.json", dir + "/20250101T000002Z-0001.json");
  const std::string warning = "Warning: never sent, not regular files in \"" + dir +
                              "\": \"20250101T000001Z-0001.json\", \"20250101T000002Z-0001.json\", "
                              "\"odd\\x1b[2J\\n.json\"\n";

  const std::string down = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  const Outcome r = run(down, {"--alias", "svc"});
  ASSERT_TRUE(r.status.has_value()) << r.status.error().Message();
  EXPECT_EQ(r.err, kRunning + publishing(down) + warning);
  EXPECT_EQ(r.out, savedLocally(1));

  const Outcome dry = run(down, {"--dry-run"});
  ASSERT_TRUE(dry.status.has_value()) << dry.status.error().Message();
  EXPECT_EQ(dry.err, kRunning + "Dry run: would publish report to " + down + "\n1 payload(s) waiting in " + dir + "\n" +
                         warning);

  LoopbackHub hub;
  const Outcome up = run(hub.URL(), {});
  ASSERT_TRUE(up.status.has_value()) << up.status.error().Message();
  EXPECT_EQ(up.err, kRunning + retrying(1) + submitted(1) + publishing(hub.URL()));
  const auto reqs = hub.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(aliasOf(reqs[0].body), "svc");
  EXPECT_NE(aliasOf(reqs[1].body), "linked");
  EXPECT_TRUE(fs::is_symlink(dir + "/20250101T000002Z-0001.json"));
}

TEST_F(ReportRun, QueueGoesFirstAndAFailedAnalysisSendsNothing) {
  const std::string down = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  ASSERT_TRUE(run(down, {}).status.has_value());
  ASSERT_EQ(queued().size(), 1u);

  LoopbackHub hub;
  analysis_ = Fail(Error("git log failed: boom"));
  const Outcome failed = run(hub.URL(), {});
  ASSERT_FALSE(failed.status.has_value());
  EXPECT_EQ(failed.status.error().Message(), "git log failed: boom");
  EXPECT_EQ(failed.err, kRunning + "Error: git log failed: boom\n");
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(hub.Requests().empty());
  EXPECT_EQ(queued().size(), 1u);

  analysis_ = cli::RepoAnalysis{{}, {1, 1, 1, 0, "Python"}};
  const Outcome ok = run(hub.URL(), {});
  ASSERT_TRUE(ok.status.has_value()) << ok.status.error().Message();
  EXPECT_EQ(ok.err, kRunning + retrying(1) + submitted(1) + publishing(hub.URL()));
  EXPECT_EQ(ok.out, published(hub.URL() + "/r/2"));
  EXPECT_TRUE(queued().empty());
  const auto reqs = hub.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(aliasOf(reqs[0].body), fs::path(repoDir_.Path()).filename().string());
  const auto sent = payload::DecodePayload(reqs[1].body);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->Repo.PrimaryLanguage, "Python");
}

// A queue folder others can write to is not used: what someone else puts there would be posted with
// this user's credentials. The run fails before anything is analysed or sent; a queued file
// others can write is never sent from a folder that is the user's.
TEST_F(ReportRun, OnlyTheUsersOwnQueueIsSent) {
  LoopbackHub hub;
  queue({"planted", "mine"});
  ASSERT_EQ(::chmod(queueDir().c_str(), 0777), 0);
  const Outcome shared = run(hub.URL(), {});
  ASSERT_FALSE(shared.status.has_value());
  EXPECT_EQ(shared.status.error().Message(),
            "the pending queue folder \"" + queueDir() +
                "\" is writable by others than its owner: reports are neither queued nor sent from it until it is "
                "the user's alone (chmod 700 \"" +
                queueDir() + "\")");
  EXPECT_EQ(shared.err.find(kRunning), std::string::npos) << shared.err;
  EXPECT_TRUE(hub.Requests().empty());

  ASSERT_EQ(::chmod(queueDir().c_str(), 0700), 0);
  ASSERT_EQ(::chmod((queueDir() + "/20250101T000000Z-0001.json").c_str(), 0666), 0);
  const Outcome mine = run(hub.URL(), {});
  ASSERT_TRUE(mine.status.has_value()) << mine.status.error().Message();
  std::vector<std::string> sent = aliases(hub.Requests());
  EXPECT_EQ(sent, (std::vector<std::string>{"mine", fs::path(repoDir_.Path()).filename().string()}));
}

// A refusal is for good: the payload goes aside, kept, and the drain goes on with the next one.
TEST_F(ReportRun, EveryRefusalSetsThePayloadAsideAndTheDrainGoesOn) {
  struct Case {
    HubReply reply;
    std::string reason;
  };
  const Case cases[] = {
      {HubReply(400, R"({"error":"bad_request"})"), "hub returned 400: bad_request"},
      {HubReply(401, "", "text/plain"), "hub returned 401: "},
      {HubReply(403, "forbidden", "text/plain"), "hub returned 403: forbidden"},
      {HubReply(404, "", "text/plain"), "hub returned 404: "},
      {HubReply(413, "too big", "text/plain"), "hub returned 413: too big"},
      {HubReply(422, R"({"error":"invalid_payload"})"), "hub returned 422: invalid_payload"},
      {HubReply(301, "", "text/plain", {{"Location", "/elsewhere"}}), "hub returned 301: "},
      {HubReply(307, "", "text/plain", {{"Location", "/elsewhere"}}), "hub returned 307: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    fs::remove_all(queueDir());
    queue({"old-1", "old-2"});
    LoopbackHub hub;
    hub.SetHandler([&c](const HubRequest& r) {
      if (aliasOf(r.body) == "old-1") return c.reply;
      return HubReply(201, R"({"report_id":"n","web_url":"http://hub/r/n","status":"queued"})");
    });
    const mode_t oldMask = ::umask(0);  // a permissive umask must not loosen the folder's mode
    const Outcome r = run(hub.URL(), {"--alias", "new"});
    ::umask(oldMask);
    ASSERT_TRUE(r.status.has_value()) << r.status.error().Message();
    const std::string rejected = queueDir() + "/rejected/20250101T000000Z-0001.json";
    const std::string reason =
        c.reason + (c.reply.status / 100 == 3 ? "(redirected to " + hub.URL() + "/elsewhere)" : "");
    EXPECT_EQ(r.err, kRunning + retrying(2) + refused("20250101T000000Z-0001.json", reason, rejected) + submitted(1) +
                         publishing(hub.URL()));
    EXPECT_EQ(r.out, published("http://hub/r/n"));
    EXPECT_EQ(aliases(hub.Requests()), (std::vector<std::string>{"old-1", "old-2", "new"}));
    EXPECT_EQ(names(), std::vector<std::string>{"rejected"});
    EXPECT_EQ(ReadFile(rejected), queuedPayload("old-1"));
    struct stat st {};
    ASSERT_EQ(::stat((queueDir() + "/rejected").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Never sent again, and a second refusal of the same name keeps both.
    queue({"old-1"});
    const Outcome again = run(hub.URL(), {"--alias", "new"});
    ASSERT_TRUE(again.status.has_value()) << again.status.error().Message();
    EXPECT_EQ(again.err,
              kRunning + retrying(1) +
                  refused("20250101T000000Z-0001.json", reason, queueDir() + "/rejected/20250101T000000Z-0001-2.json") +
                  publishing(hub.URL()));
    EXPECT_EQ(aliases(hub.Requests()), (std::vector<std::string>{"old-1", "old-2", "new", "old-1", "new"}));
    EXPECT_EQ(names("rejected"),
              (std::vector<std::string>{"20250101T000000Z-0001-2.json", "20250101T000000Z-0001.json"}));
  }
}

// An answer that asks to be tried later stops the drain where it is, and the run's own payload,
// answered the same, joins the queue behind it.
TEST_F(ReportRun, AnswersToTryLaterStopTheDrainAndQueueTheReport) {
  for (const int status : {408, 429, 500, 502, 503, 504}) {
    SCOPED_TRACE(status);
    fs::remove_all(queueDir());
    queue({"old-1", "old-2"});
    LoopbackHub hub;
    hub.SetHandler([status](const HubRequest&) { return HubReply(status, "later", "text/plain"); });
    const Outcome r = run(hub.URL(), {"--alias", "new"});
    ASSERT_TRUE(r.status.has_value()) << r.status.error().Message();
    EXPECT_EQ(r.err, kRunning + retrying(2) + publishing(hub.URL()));
    EXPECT_EQ(r.out, notTaken("hub returned " + std::to_string(status) + ": later", 3));
    EXPECT_EQ(aliases(hub.Requests()), (std::vector<std::string>{"old-1", "new"}));
    const auto files = names();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], "20250101T000000Z-0001.json");
    EXPECT_EQ(files[1], "20250101T000000Z-0002.json");
    EXPECT_EQ(aliasOf(ReadFile(queueDir() + "/" + files[2])), "new");
  }
}

// The status is the receipt: a 2xx whose body cannot be read still delivered the payload.
TEST_F(ReportRun, UnreadableAnswerToA2xxStillDelivers) {
  for (const char* body : {R"({"report_id":5})", "<html>", "[1]"}) {
    SCOPED_TRACE(body);
    fs::remove_all(queueDir());
    queue({"old-1", "old-2"});
    LoopbackHub hub;
    hub.SetHandler([body](const HubRequest&) { return HubReply(201, body, "text/plain"); });
    const Outcome r = run(hub.URL(), {"--alias", "new"});
    ASSERT_TRUE(r.status.has_value()) << r.status.error().Message();
    const auto reqs = hub.Requests();
    EXPECT_EQ(aliases(reqs), (std::vector<std::string>{"old-1", "old-2", "new"}));
    EXPECT_EQ(names(), std::vector<std::string>{});
    const std::string why = "decode response: " + decodeFailure(body);
    EXPECT_EQ(r.err, kRunning + retrying(2) + unreadable("\"20250101T000000Z-0001.json\"", why) +
                         unreadable("\"20250101T000000Z-0002.json\"", why) + submitted(2) + publishing(hub.URL()) +
                         unreadable("the report", why));
    EXPECT_EQ(r.out, kPublishedUnread);
  }

  // An answer that stalls after its 2xx headers: the payload is delivered all the same.
  fs::remove_all(queueDir());
  queue({"old-1"});
  testing::StallingServer stalled("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"rep");
  std::ostringstream err;
  cli::drainPending(Context::Background(), hub::NewClient(stalled.URL(), "0.4.0", std::chrono::milliseconds(300)), err);
  EXPECT_TRUE(names().empty());
  const std::string warning = err.str();
  EXPECT_TRUE(warning.starts_with(retrying(1) + "Warning: the hub took \"20250101T000000Z-0001.json\" but its answer "
                                                "could not be read (read response: "))
      << warning;
  EXPECT_TRUE(warning.ends_with(")\n" + submitted(1))) << warning;
}

// One run sends at most so many payloads and for so long; the rest wait for the next run.
TEST_F(ReportRun, TheDrainIsBounded) {
  queue({"old-1", "old-2", "old-3"});
  LoopbackHub hub;
  const hub::Client client = hub::NewClient(hub.URL(), "0.4.0");
  std::ostringstream some;
  cli::drainPending(Context::Background(), client, some, {std::chrono::milliseconds(60000), 2});
  EXPECT_EQ(some.str(), retrying(2) + submitted(2) + "1 pending report(s) left for the next run.\n");
  EXPECT_EQ(names(), std::vector<std::string>{"20250101T000000Z-0003.json"});

  std::ostringstream none;
  cli::drainPending(Context::Background(), client, none, {std::chrono::milliseconds(0), 100});
  EXPECT_EQ(none.str(), retrying(1) + "1 pending report(s) left for the next run.\n");
  EXPECT_EQ(names(), std::vector<std::string>{"20250101T000000Z-0003.json"});
  EXPECT_EQ(aliases(hub.Requests()), (std::vector<std::string>{"old-1", "old-2"}));
}

// Interrupted during the drain: nothing more is printed, published or queued.
TEST_F(ReportRun, InterruptionDuringTheDrainEndsTheRunQuietly) {
  queue({"old-1", "old-2"});
  LoopbackHub hub;
  const Context ctx = Context::WithCancel();
  hub.SetHandler([&ctx](const HubRequest&) {
    ctx.Cancel();
    return HubReply(201, R"({"report_id":"n","web_url":"http://hub/r/n","status":"queued"})");
  });
  const Outcome r = run(hub.URL(), {"--alias", "new"}, ctx);
  EXPECT_FALSE(r.status.has_value());
  EXPECT_EQ(r.err, kRunning + retrying(2));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(aliases(hub.Requests()), std::vector<std::string>{"old-1"});
  // old-1 may or may not have been answered before the cancellation was seen; old-2 was never sent.
  const auto files = names();
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files.back(), "20250101T000000Z-0002.json");
  EXPECT_LE(files.size(), 2u);
}

}  // namespace
}  // namespace kestrova
