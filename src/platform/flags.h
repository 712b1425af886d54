#pragma once
// The flags of one command: definition, lookup and parsing of "--name value", "--name=value",
// "-n value", "-nvalue" and groups of one-letter booleans ("-hv"), with the conventional error
// wording ("unknown flag: --x", "flag needs an argument: --x").
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace kestrova::platform::cli {

// A command tree defined wrongly is a defect of the program, not a user error: says what and aborts.
[[noreturn]] void DefinitionError(const std::string& what);

// One flag of a command. Values live behind stable pointers handed out by FlagSet.
struct Flag {
  enum class Kind { Int64, String, Bool, StringArray };  // StringArray: repeatable, each value kept
  std::string name;
  char shorthand = 0;
  std::string usage;
  Kind kind = Kind::String;
  std::string def_value;  // the default as text, shown in help
  // The only values the command accepts, when it declares a fixed set: the shell completions
  // offer them. The command checks a given value itself, with its own wording.
  std::vector<std::string> choices;
  bool changed = false;  // set on the command line during the last parse

  // Whether the flag reads a value, or is simply present.
  bool TakesValue() const { return kind != Kind::Bool; }
  // "-h, --help" or "--period", as it appears in messages.
  std::string DisplayName() const;
  // Parses and stores a value given on the command line.
  Status Set(std::string_view value);

  std::unique_ptr<int64_t> int_value;
  std::unique_ptr<std::string> string_value;
  std::unique_ptr<bool> bool_value;
  std::unique_ptr<std::vector<std::string>> array_value;
};

class FlagSet {  // per-command flags; returned pointers stay valid for the command's lifetime
 public:
  int64_t* Int64(const std::string& name, int64_t def, const std::string& usage);
  std::string* String(const std::string& name, const std::string& def, const std::string& usage);
  bool* Bool(const std::string& name, char shorthand /* 0 = none */, bool def, const std::string& usage);
  // Given any number of times; the values in the order given (empty when never given).
  std::vector<std::string>* StringArray(const std::string& name, const std::string& usage);

  // Declares the fixed set of values a flag defined earlier accepts (see Flag::choices).
  void Choices(const std::string& name, std::vector<std::string> values);

  const Flag* Lookup(std::string_view name) const;
  Flag* Lookup(std::string_view name);
  Flag* LookupShorthand(char c);
  const Flag* LookupShorthand(char c) const;
  // True when the flag was given on the command line.
  bool Changed(std::string_view name) const;
  // All flags, sorted by name.
  std::vector<const Flag*> Sorted() const;

  // Parses flags out of args; returns the positional arguments in order ("--" ends the flags and
  // is dropped).
  Expected<std::vector<std::string>> Parse(const std::vector<std::string>& args);

 private:
  Flag& add(const std::string& name, char shorthand, Flag::Kind kind, std::string def, const std::string& usage);
  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace kestrova::platform::cli
