/*
 * Builds the config command and its two subcommands, one writing a policy file and one printing
 * the policy in force. Each builder registers its flags first and keeps the pointers it gets back;
 * the Run lambda copies those pointers and reads them once the command line has been parsed. init
 * makes its checks in order (profile name, folder, existing file) before it renders or creates
 * anything. show leaves the reading and checking to ScopeFlags and prints once both the scope and
 * the hash have succeeded.
 */
#include "cli/config_cmd.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli/analyze.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/strings.h"
#include "policy/policy.h"
#include "policy/policy_file.h"

namespace kestrova::cli {
namespace {

constexpr const char* kConfigLong =
    "The policy is every threshold, keyword list, bot and AI pattern and scope\n"
    "default the analyses judge by. It starts from a profile (standard, the\n"
    "default, or calibrated) and a policy file sets any of its keys: .kestrova.toml\n"
    "at the top of the repository, or the file --config names (--no-config: none).\n"
    "The scope flags (--ext, --include, --exclude, --exclude-vendored) and\n"
    "--profile win over the file.";

constexpr const char* kInitLong =
    "Write <path>/.kestrova.toml holding every key of the profile --profile names\n"
    "(standard by default), each with what it does and its unit. Edit what you\n"
    "want to change and delete the rest: a key left out takes the profile's value.\n"
    "An existing file is kept unless --force is given.";

constexpr const char* kShowLong =
    "Print the policy a run of the repository at <path> would judge by, as a policy\n"
    "file (so that it can be pasted into one), each key followed by where its value\n"
    "came from: the built-in profile, a line of the policy file, or a flag.";

std::unique_ptr<platform::cli::Command> newInitCmd() {
  auto cmd = std::make_unique<platform::cli::Command>();
  cmd->Use = "init <path>";
  cmd->Short = "Write a policy file holding every key of a profile";
  cmd->Long = kInitLong;
  cmd->Args = platform::cli::ExactArgs(1);
  std::string* profile = cmd->Flags().String("profile", std::string(policy::kStandard),
                                             "The profile whose values the file holds: standard or calibrated");
  std::vector<std::string> profiles;
  for (std::string_view p : policy::Profiles()) profiles.emplace_back(p);
  cmd->Flags().Choices("profile", profiles);
  bool* force = cmd->Flags().Bool("force", 0, false, "Replace an existing policy file");
  // Captures by copy because the builder's locals are gone when this runs: the vector of names is
  // duplicated, while profile and force stay pointers to the flags' values.
  cmd->Run = [=](platform::cli::Command& c, const std::vector<std::string>& args) -> kestrova::Status {
    // Checked before the disk is touched, so that policy::Builtin below gets a name from the list.
    if (std::ranges::find(profiles, *profile) == profiles.end()) {
      return Fail("invalid argument " + platform::Quote(*profile) + " for \"--profile\" flag: expected " +
                  platform::Join(profiles, " or "));
    }
    const std::string& dir = args[0];
    struct stat st {};
    // stat follows links, so a symbolic link to a folder is accepted as the folder.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(dir + " is not a folder");
    const std::string path = dir + "/" + std::string(policy::kFileName);
    // lstat looks at the name itself, so even a link whose target is missing counts as existing
    // and is refused below. ENOENT is the one failure that means the name is free; another, such
    // as a folder that may not be searched, ends the command.
    if (::lstat(path.c_str(), &st) == 0) {
      // Even with --force only a regular file is replaced: a link would have the write land elsewhere.
      if (!S_ISREG(st.st_mode)) return Fail(path + " exists and is not a regular file: it is left as it is");
      if (!*force) return Fail(path + " exists: --force replaces it");
    } else if (errno != ENOENT) {
      return Fail(platform::SystemFailure("stat", path, errno));
    }
    // The text is complete before the output file is created, and Commit then receives it in one
    // piece.
    const std::string text = policy::ToTOML(policy::Builtin(*profile), {.Comments = true});
    auto file = platform::OutputFile::Create(path);
    if (!file) return Fail(Error::Wrap("create policy file", std::move(file.error())));
    RETURN_IF_ERROR(file->Commit(text));
    c.Out() << "Wrote " << platform::VisibleText(path) << " (the " << *profile << " profile)\n";
    return Ok();
  };
  return cmd;
}

std::unique_ptr<platform::cli::Command> newShowCmd() {
  auto cmd = std::make_unique<platform::cli::Command>();
  cmd->Use = "show <path>";
  cmd->Short = "Print the policy in force and where each value came from";
  cmd->Long = kShowLong;
  cmd->Args = platform::cli::ExactArgs(1);
  // The object holds a pointer to the command and pointers to its flag values. The command lives
  // on the heap, so its address stays the same when the unique_ptr is returned and handed to the
  // parent, and the lambda's copy of scopeFlags stays valid.
  const ScopeFlags scopeFlags(*cmd);
  cmd->Run = [=](platform::cli::Command& c, const std::vector<std::string>& args) -> kestrova::Status {
    auto scope = scopeFlags.Read(args[0]);
    RETURN_IF_ERROR(scope);
    // Computed before the first output, so a failing hash leaves nothing half printed.
    auto hash = policy::Hash(*scope->Rules);
    RETURN_IF_ERROR(hash);
    const std::string file = scope->PolicyFile.empty() ? "no policy file" : scope->PolicyFile;
    // The heading starts with "#", a comment in TOML, so the whole output can still be pasted into
    // a policy file. ToTOML is given the address of the scope's source map, so scope has to
    // outlive the call.
    c.Out() << "# The policy in force for " << platform::VisibleText(args[0]) << ": " << platform::VisibleText(file)
            << ", " << *hash << "\n"
            << platform::VisibleLines(policy::ToTOML(*scope->Rules, {.Sources = &scope->PolicySources}));
    return Ok();
  };
  return cmd;
}

}  // namespace

std::unique_ptr<platform::cli::Command> NewConfigCmd() {
  auto cmd = std::make_unique<platform::cli::Command>();
  cmd->Use = "config";
  cmd->Short = "Write or show the policy file the analyses judge by";
  cmd->Long = kConfigLong;
  cmd->Args = platform::cli::NoArgs();
  cmd->AddCommand(newInitCmd());
  cmd->AddCommand(newShowCmd());
  return cmd;
}

}  // namespace kestrova::cli
