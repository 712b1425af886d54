#include "platform/completion.h"

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/completion_templates.h"
#include "platform/mustache.h"
#include "platform/strings.h"

namespace kestrova::platform::cli {

namespace {

// ---- filling a template ----

// What a template is filled with: texts, lists whose items each see their own names before the
// enclosing ones, and switches that make a fragment optional.
struct Values {
  mustache::data data;

  Values& Set(const std::string& name, std::string text) {
    data.set(name, mustache::data(text));
    return *this;
  }
  Values& Repeat(const std::string& name, std::vector<Values> items) {
    mustache::data list(mustache::data::type::list);
    for (Values& item : items) list.push_back(std::move(item.data));
    data.set(name, std::move(list));
    return *this;
  }
  Values& When(const std::string& name, bool on) {
    data.set(name, mustache::data(on));
    return *this;
  }
};

Expected<std::string> FillTemplate(const std::string& file, const Values& values) {
  const auto text = completion_templates::Find(file);
  if (!text) return Fail("completion template " + file + " is not built in");
  // The values are quoted for their shell already.
  const std::string context = "completion template " + file;
  auto tmpl = Template::Parse(file, *text, {}, Escaping::None);
  if (!tmpl) return Fail(Error::Wrap(context, tmpl.error()));
  std::string out;
  if (auto st = tmpl->Render(mustache::data(), values.data, out); !st) return Fail(Error::Wrap(context, st.error()));
  return out;
}

// ---- what the scripts say about the tree ----

struct Node {
  std::string path;  // "kestrova analyze"
  const Command* cmd;
  std::vector<const Command*> children;  // what may follow as a word
};

std::vector<Node> Nodes(const Command& root) {
  std::vector<Node> out;
  std::function<void(const Command&)> walk = [&](const Command& c) {
    Node n{c.CommandPath(), &c, {}};
    // The help command completes the names it can explain.
    const Command& source = c.IsHelpCommand() ? root : c;
    for (const Command* k : source.SortedCommands()) {
      if (k->Available()) n.children.push_back(k);
    }
    out.push_back(std::move(n));
    for (const Command* k : c.SortedCommands()) {
      if (k->Available()) walk(*k);
    }
  };
  walk(root);
  return out;
}

// POSIX shells (bash, zsh): single quotes, with ' written as '\''.
std::string ShQuote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// fish: single quotes, with \ and ' escaped by a backslash.
std::string FishQuote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

// A usable shell function name: letters, digits and underscores.
std::string Ident(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += ok ? c : '_';
  }
  return out;
}

// Descriptions are shown on one line.
std::string OneLine(std::string_view s) {
  std::string out;
  for (const char c : s) out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  return out;
}

// Every "parent child" pair a typed word can step along, quoted for a case pattern.
std::vector<std::string> Steps(const std::vector<Node>& nodes, std::string (*quote)(std::string_view)) {
  std::vector<std::string> out;
  for (const auto& n : nodes) {
    if (n.cmd->IsHelpCommand()) continue;  // help's words are topics, not steps
    for (const Command* k : n.children) out.push_back(quote(n.path + " " + k->Name()));
  }
  return out;
}

// The names the whole script uses; steps joined by what separates case patterns in that shell.
Values ScriptValues(const Command& root, std::string (*quote)(std::string_view), std::string_view step_separator,
                    const std::vector<Node>& nodes) {
  const auto steps = Steps(nodes, quote);
  Values v;
  v.Set("program", root.Name())
      .Set("quoted_program", quote(root.Name()))
      .Set("steps", Join(steps, step_separator))
      .When("has_steps", !steps.empty());
  return v;
}

// zsh's _describe word, with : and \ escaped.
std::string ZshWord(std::string_view word) {
  std::string escaped;
  for (const char c : word) {
    if (c == ':' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// zsh's _describe item "word:description".
std::string ZshItem(std::string_view word, std::string_view desc) {
  return ShQuote(ZshWord(word) + ":" + OneLine(desc));
}

// The case patterns that name a flag as the word before its value: "--name" and "-n".
std::string FlagPatterns(const Flag& f, std::string (*quote)(std::string_view)) {
  std::string out = quote("--" + f.name);
  if (f.shorthand != 0) out += "|" + quote(std::string("-") + f.shorthand);
  return out;
}

// Each word with a backslash before anything but letters, digits and -_.,:/=+@%, since compgen
// expands the word list it is given as the shell expands a command line.
std::vector<std::string> BashWords(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const std::string& w : words) {
    std::string escaped;
    for (const char c : w) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         std::string_view("-_.,:/=+@%").find(c) != std::string_view::npos;
      if (!plain) escaped += '\\';
      escaped += c;
    }
    out.push_back(std::move(escaped));
  }
  return out;
}

// Each word quoted for fish, since fish splits the list it completes from as it splits a command line.
std::vector<std::string> FishWords(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const std::string& w : words) out.push_back(FishQuote(w));
  return out;
}

}  // namespace

Expected<std::string> BashCompletion(const Command& root) {
  const auto nodes = Nodes(root);
  Values v = ScriptValues(root, &ShQuote, "|", nodes);
  v.Set("function", "_" + Ident(root.Name()));
  std::vector<Values> commands;
  for (const auto& n : nodes) {
    std::vector<std::string> names, flags;
    std::vector<Values> valueFlags;
    for (const Command* k : n.children) names.push_back(k->Name());
    for (const Flag* f : n.cmd->Flags().Sorted()) {
      flags.push_back("--" + f->name);
      if (f->shorthand != 0) flags.push_back(std::string("-") + f->shorthand);
      if (!f->choices.empty()) {
        valueFlags.push_back(Values()
                                 .Set("quoted_flags", FlagPatterns(*f, &ShQuote))
                                 .Set("value_words", ShQuote(Join(BashWords(f->choices), " "))));
      }
    }
    commands.push_back(Values()
                           .Set("quoted_path", ShQuote(n.path))
                           .Set("subcommand_words", ShQuote(Join(names, " ")))
                           .Set("flag_words", ShQuote(Join(flags, " ")))
                           .When("has_value_flags", !valueFlags.empty())
                           .Repeat("value_flags", std::move(valueFlags)));
  }
  v.Repeat("commands", std::move(commands));
  return FillTemplate("bash.tmpl", v);
}

Expected<std::string> ZshCompletion(const Command& root) {
  const auto nodes = Nodes(root);
  Values v = ScriptValues(root, &ShQuote, "|", nodes);
  v.Set("function", "_" + Ident(root.Name()));
  std::vector<Values> commands;
  for (const auto& n : nodes) {
    std::vector<std::string> subcommands, flags;
    std::vector<Values> valueFlags;
    for (const Command* k : n.children) subcommands.push_back(ZshItem(k->Name(), k->Short));
    for (const Flag* f : n.cmd->Flags().Sorted()) {
      flags.push_back(ZshItem("--" + f->name, f->usage));
      if (f->shorthand != 0) flags.push_back(ZshItem(std::string("-") + f->shorthand, f->usage));
      if (!f->choices.empty()) {
        std::vector<std::string> items;
        for (const std::string& c : f->choices) items.push_back(ShQuote(ZshWord(c)));
        valueFlags.push_back(
            Values().Set("quoted_flags", FlagPatterns(*f, &ShQuote)).Set("value_items", Join(items, " ")));
      }
    }
    commands.push_back(Values()
                           .Set("quoted_path", ShQuote(n.path))
                           .Set("subcommand_items", Join(subcommands, " "))
                           .Set("flag_items", Join(flags, " "))
                           .When("has_value_flags", !valueFlags.empty())
                           .Repeat("value_flags", std::move(valueFlags)));
  }
  v.Repeat("commands", std::move(commands));
  return FillTemplate("zsh.tmpl", v);
}

Expected<std::string> FishCompletion(const Command& root) {
  const auto nodes = Nodes(root);
  const std::string function = "__" + Ident(root.Name());
  Values v = ScriptValues(root, &FishQuote, " ", nodes);
  v.Set("function", function);
  std::vector<Values> commands;
  for (const auto& n : nodes) {
    std::vector<Values> subcommands, flags;
    for (const Command* k : n.children) {
      subcommands.push_back(
          Values().Set("quoted_name", FishQuote(k->Name())).Set("description", FishQuote(OneLine(k->Short))));
    }
    for (const Flag* f : n.cmd->Flags().Sorted()) {
      std::vector<Values> shorthand;
      if (f->shorthand != 0)
        shorthand.push_back(Values().Set("quoted_letter", FishQuote(std::string(1, f->shorthand))));
      flags.push_back(Values()
                          .Set("quoted_name", FishQuote(f->name))
                          .Set("description", FishQuote(OneLine(f->usage)))
                          .Repeat("shorthand", std::move(shorthand))
                          .When("takes_value", f->TakesValue() && f->choices.empty())
                          .When("has_choices", !f->choices.empty())
                          .Set("quoted_choices", FishQuote(Join(FishWords(f->choices), " "))));
    }
    commands.push_back(Values()
                           .Set("condition", FishQuote(function + "_at " + FishQuote(n.path)))
                           // A command that groups others takes no file names.
                           .When("groups", !n.cmd->Commands().empty())
                           .Repeat("subcommands", std::move(subcommands))
                           .Repeat("flags", std::move(flags)));
  }
  v.Repeat("commands", std::move(commands));
  return FillTemplate("fish.tmpl", v);
}

namespace {

std::unique_ptr<Command> NewShellCommand(const std::string& shell, const std::string& long_help,
                                         Expected<std::string> (*generate)(const Command&)) {
  auto cmd = std::make_unique<Command>();
  cmd->Use = shell;
  cmd->Short = "Generate the autocompletion script for " + shell;
  cmd->Long = long_help;
  cmd->Args = NoArgs();
  cmd->Run = [generate](Command& self, const std::vector<std::string>&) -> Status {
    auto script = generate(self.Root());
    RETURN_IF_ERROR(script);
    self.Out() << *script;
    return Ok();
  };
  return cmd;
}

}  // namespace

std::unique_ptr<Command> NewCompletionCommand(const std::string& root) {
  auto cmd = std::make_unique<Command>();
  cmd->Use = "completion";
  cmd->Short = "Generate the autocompletion script for the specified shell";
  cmd->Long = "Generate the autocompletion script for " + root +
              " for the specified shell.\nSee each sub-command's help for details on how to use the generated script.";
  // The three shells differ only in how a script is loaded now and for every new session.
  auto shellHelp = [&](const std::string& shell, const std::string& loadNow, const std::string& persist) {
    return "Generate the autocompletion script for the " + shell + " shell.\n\n" +
           "To load completions in your current shell session:\n\n\t" + loadNow + "\n\n" +
           "To load completions for every new session, execute once:\n\n\t" + persist + "\n\n" +
           "You will need to start a new shell for this setup to take effect.";
  };
  cmd->AddCommand(NewShellCommand("bash",
                                  shellHelp("bash", "source <(" + root + " completion bash)",
                                            root + " completion bash > /etc/bash_completion.d/" + root),
                                  &BashCompletion));
  cmd->AddCommand(NewShellCommand("zsh",
                                  shellHelp("zsh", "source <(" + root + " completion zsh)",
                                            root + " completion zsh > \"${fpath[1]}/_" + root + "\""),
                                  &ZshCompletion));
  cmd->AddCommand(NewShellCommand("fish",
                                  shellHelp("fish", root + " completion fish | source",
                                            root + " completion fish > ~/.config/fish/completions/" + root + ".fish"),
                                  &FishCompletion));
  return cmd;
}

}  // namespace kestrova::platform::cli
