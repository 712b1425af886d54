#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "cli/analyze.h"
#include "cli/report_cmd.h"
#include "platform/command.h"
#include "platform/numbers.h"
#include "targets.h"

namespace kestrova::fuzz {
namespace {

namespace fs = std::filesystem;

// A folder holding nothing but a ".git" file: a repository as far as the commands' first check
// goes, so that a command line naming "." reaches the stand-in analysis below.
class FakeRepository {
 public:
  FakeRepository() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = fs::path(tmp && *tmp ? tmp : "/tmp") / ("kestrova-fuzz-cli-" + std::to_string(::getpid()));
    fs::create_directories(path_);
    std::ofstream(path_ / ".git").put('\n');
  }
  ~FakeRepository() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// An environment variable set for the time of one input.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The working directory changed for the time of one input.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const fs::path& dir) : back_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    Require(back_ >= 0 && ::chdir(dir.c_str()) == 0, "cannot enter " + dir.string());
  }
  ~ScopedDirectory() {
    if (::fchdir(back_) != 0) std::abort();
    ::close(back_);
  }
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;

 private:
  int back_;
};

// What the flag readers promise about the values they pass on.
void CheckScope(const std::vector<std::string>& extensions, const std::vector<std::string>& folders) {
  const bool every = extensions == std::vector<std::string>{"*"};
  Require(!extensions.empty(), "an empty extension list");
  for (const std::string& e : extensions) {
    Require(every || (!e.empty() && e.find_first_of("/*?[") == std::string::npos), "extension \"" + e + "\" kept");
    Require(std::count(extensions.begin(), extensions.end(), e) == 1, "extension \"" + e + "\" kept twice");
  }
  for (const std::string& f : folders) {
    Require(std::count(folders.begin(), folders.end(), f) == 1, "folder \"" + f + "\" kept twice");
    for (std::string_view step : Split(f, '/')) {
      Require(!step.empty() && step != "." && step != "..", "folder \"" + f + "\" kept as given");
    }
  }
}

}  // namespace

// NUL-separated arguments: each through the integer and boolean parsers, then the whole command line
// through the program's commands, whose analysis is a stand-in that checks what it was given. Git is
// kept off PATH, so that a refusal that would ask git where a folder stands runs nothing.
void CommandLine(std::string_view data) {
  std::vector<std::string> args;
  for (std::string_view a : Split(data, '\0')) args.emplace_back(a);
  for (const std::string& a : args) {
    (void)platform::numbers::ParseInt(a, 0);
    (void)platform::numbers::ParseInt(a, 10);
    (void)platform::numbers::Atoi(a);
    (void)platform::numbers::ParseBool(a);
  }

  static const FakeRepository repo;
  const ScopedDirectory inRepo(repo.Path());
  const ScopedEnv noGit("PATH", (repo.Path() / "no-such-folder").string());
  const ScopedEnv settings("KESTROVA_CONFIG", (repo.Path() / "no-settings.json").string());

  auto analyze = [](const Context&, const cli::AnalyzeOptions& opts) -> Expected<analyzer::Report> {
    CheckScope(opts.Extensions, opts.Folders);
    Require(cli::parseSelection(opts.Include, opts.Exclude).has_value(), "patterns accepted, then refused");
    return Fail("stand-in analysis");
  };
  auto analyzeRepo = [](const Context&, const cli::ReportCmdOptions& opts) -> Expected<cli::RepoAnalysis> {
    CheckScope(opts.Extensions, opts.Folders);
    return Fail("stand-in analysis");
  };
  auto root = std::make_unique<platform::cli::Command>();
  root->Use = "kestrova";
  root->Version = "0.0.0";
  root->AddCommand(cli::NewAnalyzeCmd(analyze));
  root->AddCommand(cli::NewReportCmd(analyzeRepo));
  std::ostringstream out, err;
  root->SetOut(out);
  root->SetErr(err);
  (void)platform::cli::Execute(*root, args, Context::Background());
}

}  // namespace kestrova::fuzz
