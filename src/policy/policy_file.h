#pragma once
// The policy file: a TOML file that starts from a profile and sets any key of keys.h. Read from the
// top of the repository (.kestrova.toml) or from a file the user names (--config); written by
// `config init`, shown by `config show`. Reading never runs anything and never follows a link out of
// the repository.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "policy/policy.h"

namespace kestrova::policy {

// The name of the policy file at the top of a repository.
inline constexpr std::string_view kFileName = ".kestrova.toml";

// The largest policy file read.
inline constexpr std::size_t kMaxFileBytes = 1024 * 1024;

// Where a policy file is looked for.
struct FileChoice {
  enum class Where {
    None,        // no policy file, even if the work tree has one (--no-config)
    Repository,  // .kestrova.toml at the top of Path, the repository; absent: none
    Given,       // Path, as the user named it (--config)
  };
  Where From = Where::Repository;
  std::string Path;
};

// A policy as a run applies it, with where each value came from.
struct Loaded {
  Policy Rules;
  std::string File;  // the file read, as messages name it; empty when none was
  // Per key ("section.name", and "profile"): "built-in standard", "calibrated profile",
  // "<file>:<line>", or the flag that set it.
  std::map<std::string, std::string> Sources;

  // A policy file was read, or a profile other than the standard one is used: the outputs name it.
  bool Named() const;
};

// What a key's base value is called in `config show`.
std::string BuiltinSource(std::string_view profile);

// The policy of the text of a policy file called `name`. The profile the file names (or
// `profileFlag`, when not empty, which wins) gives the base values; the file's keys override them.
// Any fault is one error "<name>:<line>:<column>: <key>: <what is wrong>".
Expected<Loaded> Parse(std::string_view text, const std::string& name, std::string_view profileFlag);

// The policy of a run: the file chosen, if there is one, on the profile of `profileFlag` or the
// file's. A file at the top of a repository is read only as a regular file there (a symbolic link,
// a FIFO or a folder is refused); any file is read only up to kMaxFileBytes.
Expected<Loaded> Load(std::string_view profileFlag, const FileChoice& file);

// The policy as a policy file, every key in the order of keys.h. With comments, each table and key
// is preceded by what it means; with sources, each key is followed by where its value came from.
struct TOMLStyle {
  bool Comments = false;
  const std::map<std::string, std::string>* Sources = nullptr;
};
std::string ToTOML(const Policy& p, const TOMLStyle& style = {});

// "sha256:<64 hex>" of ToTOML(p) without comments: two runs with the same hash judged by the same
// rules.
Expected<std::string> Hash(const Policy& p);

// The README's table of keys: key, standard value, calibrated value, meaning.
std::string KeysMarkdown();

// Checks an RE2 pattern as the analyses compile it, within a bounded memory; the error is RE2's.
Status CheckPattern(const std::string& pattern);

}  // namespace kestrova::policy
