#include "platform/flags.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/format.h"
#include "platform/numbers.h"

namespace kestrova::platform::cli {

void DefinitionError(const std::string& what) {
  std::fputs(("kestrova: command definition error: " + what + "\n").c_str(), stderr);
  std::abort();
}

std::string Flag::DisplayName() const {
  if (shorthand != 0) return std::string("-") + shorthand + ", --" + name;
  return "--" + name;
}

Status Flag::Set(std::string_view value) {
  auto invalid = [&](const Error& cause) {
    return Fail("invalid argument " + Quote(value) + " for " + Quote(DisplayName()) + " flag: " + cause.Message());
  };
  switch (kind) {
    case Kind::Int64: {
      auto v = numbers::ParseInt(value, 0);
      if (!v) return invalid(v.error());
      *int_value = *v;
      break;
    }
    case Kind::Bool: {
      auto v = numbers::ParseBool(value);
      if (!v) return invalid(v.error());
      *bool_value = *v;
      break;
    }
    case Kind::String:
      *string_value = std::string(value);
      break;
    case Kind::StringArray:
      array_value->emplace_back(value);
      break;
  }
  changed = true;
  return Ok();
}

// Returns the flag without a value holder; the calling definer must create the one matching kind
// before Set can run.
Flag& FlagSet::add(const std::string& name, char shorthand, Flag::Kind kind, std::string def,
                   const std::string& usage) {
  // Parse could never match such names: it cuts the name at the first '=' and rejects a third
  // leading dash as bad syntax.
  if (name.empty() || name[0] == '-' || name.find('=') != std::string::npos) DefinitionError("bad flag name " + name);
  if (Lookup(name) != nullptr) DefinitionError("flag redefined: " + name);
  if (shorthand != 0 && LookupShorthand(shorthand) != nullptr) {
    DefinitionError(std::string("shorthand redefined: ") + shorthand);
  }
  auto f = std::make_unique<Flag>();
  f->name = name;
  f->shorthand = shorthand;
  f->usage = usage;
  f->kind = kind;
  f->def_value = std::move(def);
  flags_.push_back(std::move(f));
  return *flags_.back();
}

int64_t* FlagSet::Int64(const std::string& name, int64_t def, const std::string& usage) {
  Flag& f = add(name, 0, Flag::Kind::Int64, std::to_string(def), usage);
  f.int_value = std::make_unique<int64_t>(def);
  return f.int_value.get();
}

std::string* FlagSet::String(const std::string& name, const std::string& def, const std::string& usage) {
  Flag& f = add(name, 0, Flag::Kind::String, def, usage);
  f.string_value = std::make_unique<std::string>(def);
  return f.string_value.get();
}

std::vector<std::string>* FlagSet::StringArray(const std::string& name, const std::string& usage) {
  Flag& f = add(name, 0, Flag::Kind::StringArray, "", usage);
  f.array_value = std::make_unique<std::vector<std::string>>();
  return f.array_value.get();
}

bool* FlagSet::Bool(const std::string& name, char shorthand, bool def, const std::string& usage) {
  // The text must stay exactly "true" or "false", since the help compares it with "false" to
  // decide whether to show the default.
  Flag& f = add(name, shorthand, Flag::Kind::Bool, def ? "true" : "false", usage);
  f.bool_value = std::make_unique<bool>(def);
  return f.bool_value.get();
}

// Has to run after the flag's definition, and a second call replaces the earlier list.
void FlagSet::Choices(const std::string& name, std::vector<std::string> values) {
  Flag* f = Lookup(name);
  if (f == nullptr) DefinitionError("choices for an undefined flag: " + name);
  if (!f->TakesValue()) DefinitionError("choices for a flag that takes no value: " + name);
  f->choices = std::move(values);
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::Lookup(std::string_view name) {
  // Shares the const search; the cast only removes the const added in this line, as the set itself
  // is not const here.
  return const_cast<Flag*>(static_cast<const FlagSet*>(this)->Lookup(name));
}

const Flag* FlagSet::LookupShorthand(char c) const {
  // Zero means "no shorthand", so without this check a NUL character would match the first flag
  // that has none.
  if (c == 0) return nullptr;
  for (const auto& f : flags_) {
    if (f->shorthand == c) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::LookupShorthand(char c) {
  return const_cast<Flag*>(static_cast<const FlagSet*>(this)->LookupShorthand(c));
}

bool FlagSet::Changed(std::string_view name) const {
  const Flag* f = Lookup(name);
  return f != nullptr && f->changed;
}

// The pointers refer to flags the set still owns, so the result must not outlive it.
std::vector<const Flag*> FlagSet::Sorted() const {
  std::vector<const Flag*> out;
  for (const auto& f : flags_) out.push_back(f.get());
  std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

// Stops at the first error, by which time flags earlier in args have already been stored. Flags
// and positionals may be mixed in any order until "--".
Expected<std::vector<std::string>> FlagSet::Parse(const std::vector<std::string>& args) {
  // Clearing the marks first makes Changed answer for this call alone.
  for (auto& f : flags_) f->changed = false;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument and a lone "-" are positional, not flags.
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (a[1] == '-') {
      std::string_view body = std::string_view(a).substr(2);
      if (body.empty() || body[0] == '-' || body[0] == '=') return Fail(Error("bad flag syntax: " + a));
      const std::size_t eq = body.find('=');
      // Without '=' eq is npos, and substr then takes the whole body as the name.
      const std::string_view name = body.substr(0, eq);
      Flag* f = Lookup(name);
      if (f == nullptr) return Fail(Error("unknown flag: --" + std::string(name)));
      std::string value;
      if (eq != std::string_view::npos) {
        // Only the first '=' splits: "--a=b=c" gives "b=c", and "--a=" gives an empty value
        // without consuming the next argument.
        value = std::string(body.substr(eq + 1));
      } else if (!f->TakesValue()) {
        value = "true";
      } else if (i + 1 < args.size()) {
        // Takes the next argument whatever it looks like, so "--n -5" yields "-5"; advancing i
        // keeps it from being parsed again.
        value = args[++i];
      } else {
        return Fail(Error("flag needs an argument: " + a));
      }
      if (auto st = f->Set(value); !st) return Fail(st.error());
      continue;
    }
    // A group of one-letter flags: -hv, -p5, -p=5, -p 5.
    std::string_view shorthands = std::string_view(a).substr(1);
    // Each pass handles one letter. With boolean h and v, "-hv" sets h, drops it and goes on with
    // "v"; a flag that takes a value uses up the rest and ends the loop.
    while (!shorthands.empty()) {
      const char c = shorthands[0];
      Flag* f = LookupShorthand(c);
      if (f == nullptr) {
        // The cast to unsigned char prevents sign extension, which would turn a byte above 0x7F
        // into a huge code point.
        return Fail(Error("unknown shorthand flag: " + QuoteRune(static_cast<unsigned char>(c)) + " in -" +
                          std::string(shorthands)));
      }
      std::string value;
      // Tested before TakesValue so that a boolean can be given a value too, as in "-h=false".
      if (shorthands.size() > 1 && shorthands[1] == '=') {
        value = std::string(shorthands.substr(2));
        shorthands = {};
      } else if (!f->TakesValue()) {
        value = "true";
        shorthands.remove_prefix(1);
      } else if (shorthands.size() > 1) {
        value = std::string(shorthands.substr(1));
        shorthands = {};
      } else if (i + 1 < args.size()) {
        value = args[++i];
        shorthands = {};
      } else {
        return Fail(Error("flag needs an argument: " + QuoteRune(static_cast<unsigned char>(c)) + " in -" +
                          std::string(shorthands)));
      }
      if (auto st = f->Set(value); !st) return Fail(st.error());
    }
  }
  return positional;
}

}  // namespace kestrova::platform::cli
