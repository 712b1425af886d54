/*
 * Writes the program's manual page as roff source, taken mostly from the command tree: its help
 * texts, flags and subcommands. ManualPage fixes the order of the sections and joins the fragments
 * that the helpers return. Free text goes through Escape, usually by way of Line or Paragraphs,
 * while the roff requests around it are added unescaped. A request counts only at the start of a
 * line, so each fragment has to end with a newline before the next is appended. The environment
 * and file sections come from the two fixed tables, and the exit statuses are parsed out of the
 * shared help text.
 */
#include "cli/manual.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "cli/analyze.h"
#include "cli/version.h"
#include "platform/help.h"
#include "platform/strings.h"
#include "platform/utf8.h"

namespace kestrova::cli {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<ManualEntry>& EnvironmentEntries() {
  static const std::vector<ManualEntry> entries = {
      {"KESTROVA_HUB_URL", "The hub's base URL, used by report; overrides the settings file."},
      {"KESTROVA_CONFIG", "The full path of the settings file (default ~/.kestrova/config.json)."},
      {"KESTROVA_GIT_TIMEOUT",
       "Seconds a git process that reads repository-local files (.mailmap, attributes) may go without "
       "output before it is stopped and the run fails; default 600, 0 for no limit."},
      {"KESTROVA_TRACE",
       "1: tell on standard error every git process a run starts and how it ended, and what the history "
       "cache decided; the results are the same bytes."},
      {"XDG_CACHE_HOME", "Where the history cache is kept, when it is an absolute path (see FILES)."},
      {"HOME", "Where the settings file, the pending queue and (without XDG_CACHE_HOME) the history cache are."},
      {"PATH", "Where git is found; only absolute entries are searched."},
      {"NO_COLOR", "Set and not empty: no colour in the terminal output."},
      {"LC_ALL, LC_CTYPE, LANG", "The first one set decides whether the terminal output may use UTF-8 characters."},
      {"CURL_CA_BUNDLE, SSL_CERT_FILE",
       "A CA bundle to trust for the hub (a proxy that re-signs TLS); certificates are always verified."},
      {"HTTPS_PROXY, NO_PROXY", "Proxy settings for the hub, as curl reads them."},
  };
  return entries;
}

const std::vector<ManualEntry>& FileEntries() {
  static const std::vector<ManualEntry> entries = {
      {".kestrova.toml",
       "At the top of the analysed repository: the policy file the analyses judge by, read by analyze, review, "
       "report and config show unless --config names another or --no-config is given; written by config init."},
      {".mailmap, .gitattributes, .git/info/attributes",
       "The repository's own files, read through git: the mailmap for the author count (and every author with "
       "--mailmap), the attributes for rename detection and --exclude-vendored."},
      {"~/.kestrova/config.json", "The settings file, a JSON object with hub_url; read only, never created."},
      {"~/.kestrova/pending/",
       "The queue of payloads report could not deliver, one .json file each (folder mode 0700, files 0600); "
       "rejected/ inside it keeps what the hub refused for good."},
      {"$XDG_CACHE_HOME/kestrova/, else ~/.cache/kestrova/",
       "The history cache: one <hash>.history file per repository (folder mode 0700, files 0600), kept under "
       "512 MiB; cache clear empties it, --no-cache bypasses it."},
      {"--output-file",
       "A regular file named there is written beside it and renamed into place, so an interrupted run leaves the "
       "earlier file whole."},
  };
  return entries;
}

namespace {

using platform::cli::Command;
using platform::cli::Flag;

// Text for a roff line: backslashes and hyphens escaped (so that flags copy as typed), every
// character outside ASCII named by its code point (the page need not be read as UTF-8).
std::string Escape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto r = platform::DecodeRune(s, i);
    i += r.width;
    if (!r.valid) {
      // A byte sequence that is not valid UTF-8 becomes the replacement character, so bad input
      // still gives a page of plain ASCII.
      out += "\\[uFFFD]";
    } else if (r.rune == '\\') {
      out += "\\e";
    } else if (r.rune == '-') {
      out += "\\-";
    } else if (r.rune >= 0x80) {
      // Four hex digits at least, as roff names want them: U+00E9 becomes \[u00E9]. The longest
      // code point, 10FFFF, takes ten characters and the final zero, so 16 bytes are enough.
      char code[16];
      std::snprintf(code, sizeof code, "\\[u%04X]", static_cast<unsigned>(r.rune));
      out += code;
    } else {
      out += static_cast<char>(r.rune);
    }
  }
  return out;
}

// A text line of the page: one that would start with a control character is guarded by \&.
std::string Line(std::string_view s) {
  std::string out = Escape(s);
  // Looks at the escaped text, where a leading dot or quote is unchanged: ".mailmap" becomes
  // "\&.mailmap". Without the guard roff would take the line for a request and drop it from the
  // page.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out + "\n";
}

std::vector<std::string> SplitLines(std::string_view s) {
  std::vector<std::string> out;
  // The condition is <= so that the piece after the last newline counts too: "a\n" gives "a" and
  // "", and an empty text gives one empty line. With no newline left, end is the size, and start
  // moves past it to stop the loop.
  for (std::size_t start = 0; start <= s.size();) {
    const std::size_t end = std::min(s.find('\n', start), s.size());
    out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// Help text, a paragraph per blank-line-separated block. A block with an indented line (a command
// to type, a table) keeps its lines as written; the others are refilled to the reader's width.
std::string Paragraphs(std::string_view text) {
  std::string out;
  const auto lines = SplitLines(TrimRight(text));
  std::vector<std::string> block;
  // Writes out the lines gathered so far as one paragraph and empties the block. On an empty block
  // it does nothing, so several blank lines in a row leave no empty paragraphs.
  auto flush = [&] {
    if (block.empty()) return;
    bool literal = false;
    // A single indented line makes the whole block literal, unindented lines included.
    for (const auto& l : block) literal = literal || (!l.empty() && (l[0] == ' ' || l[0] == '\t'));
    out += ".PP\n";
    if (literal) out += ".RS 4\n.nf\n";
    for (const auto& l : block) {
      std::string_view v = l;
      if (literal) {
        // The block's indent replaces a leading tab.
        if (!v.empty() && v[0] == '\t') v.remove_prefix(1);
        out += Line(TrimRight(v));
      } else {
        out += Line(TrimRight(l));
      }
    }
    if (literal) out += ".fi\n.RE\n";
    block.clear();
  };
  for (const auto& l : lines) {
    if (TrimRight(l).empty()) {
      flush();
    } else {
      block.push_back(l);
    }
  }
  // The last block has no blank line after it, since the text was trimmed, so it is flushed here.
  flush();
  return out;
}

// The use line with the command's words in bold.
std::string Synopsis(const Command& cmd) {
  const std::string use = platform::cli::UseLine(cmd);
  const std::string path = cmd.CommandPath();
  // Relies on the use line starting with the command path: the path is set in bold and the rest is
  // what follows its length. For "kestrova config init <path>" the bold part ends after "init". A
  // use line shorter than the path would make substr throw.
  return "\\fB" + Escape(path) + "\\fR" + Escape(std::string_view(use).substr(path.size())) + "\n";
}

// Each flag as a tagged paragraph: "-h, --help" or "--output string", then its help, with the
// default shown as the help shows it (not for a type's zero value).
std::string Flags(const Command& cmd) {
  std::string out;
  for (const Flag* f : cmd.Flags().Sorted()) {
    std::string head = "\\fB";
    // A shorthand of 0 means the flag has none. Bold is closed before the comma and opened again,
    // so the separator stays in the normal font.
    if (f->shorthand != 0) head += "\\-" + std::string(1, f->shorthand) + "\\fR, \\fB";
    head += "\\-\\-" + Escape(f->name) + "\\fR";
    if (f->kind == Flag::Kind::Int64) head += " \\fIint\\fR";
    if (f->kind == Flag::Kind::String) head += " \\fIstring\\fR";
    if (f->kind == Flag::Kind::StringArray) head += " \\fIstring\\fR (repeatable)";
    std::string text = f->usage;
    // A repeatable flag counts as zero whatever its default, so none is shown for it. Otherwise an
    // integer default of 12 reads (default 12), and a string default is put in quotes.
    const bool zero = (f->kind == Flag::Kind::Int64 && f->def_value == "0") ||
                      (f->kind == Flag::Kind::Bool && f->def_value == "false") ||
                      (f->kind == Flag::Kind::String && f->def_value.empty()) || f->kind == Flag::Kind::StringArray;
    if (!zero) text += " (default " + (f->kind == Flag::Kind::String ? "\"" + f->def_value + "\"" : f->def_value) + ")";
    out += ".TP\n" + head + "\n" + Line(text);
  }
  return out;
}

// Every command worth offering, depth first in the order help lists them.
std::vector<const Command*> Commands(const Command& root) {
  std::vector<const Command*> out;
  // A std::function because the lambda calls itself.
  std::function<void(const Command&)> walk = [&](const Command& c) {
    for (const Command* k : c.SortedCommands()) {
      // Skips the command together with everything below it, since the walk does not descend. The
      // root is not in the list either; ManualPage handles it separately.
      if (!k->Available()) continue;
      out.push_back(k);
      walk(*k);
    }
  };
  walk(root);
  return out;
}

// The exit statuses from the help every command that has them shows: "  <codes>  <meaning>" lines.
std::string ExitStatus() {
  std::string out;
  for (const auto& l : SplitLines(kExitStatusHelp)) {
    if (!l.starts_with("  ")) continue;
    const std::string_view row = std::string_view(l).substr(2);
    // Two spaces in a row end the codes, so the single space in "130, 143" does not: there gap is
    // 8 and the meaning starts at 10. When no gap is found, the next search starts at npos and
    // finds nothing either, and the row is skipped.
    const std::size_t gap = row.find("  ");
    const std::size_t text = row.find_first_not_of(' ', gap);
    if (gap == std::string_view::npos || text == std::string_view::npos) continue;
    out += ".TP\n.B " + Escape(row.substr(0, gap)) + "\n" + Line(row.substr(text));
  }
  return out;
}

std::string Entries(const std::vector<ManualEntry>& entries, std::string_view font) {
  std::string out;
  for (const auto& e : entries) out += ".TP\n\\f" + std::string(font) + Escape(e.Name) + "\\fR\n" + Line(e.Text);
  return out;
}

}  // namespace

std::string ManualPage(const Command& root) {
  const std::string name = root.Name();
  std::string upper;
  // Converts ASCII letters by hand, so the result does not depend on the locale.
  for (const char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  std::string out;
  out += ".\\\" Written by \"" + name + "\" from its own help; edit the program, not this page.\n";
  // The date field is left empty, so the same program writes the same page on any day.
  out += ".TH " + upper + " 1 \"\" \"" + name + " " + std::string(Version) + "\" \"User Commands\"\n";
  // Flags and paths are never split at a line's end.
  out += ".nh\n";
  // The help's short line names the program first ("Kestrova — scan ..."); NAME already does.
  std::string what = root.Short;
  // The separator is five bytes in UTF-8: a space, three for the dash and a space. A short line
  // without it is kept whole.
  if (const auto dash = what.find(" \u2014 "); dash != std::string::npos) what = what.substr(dash + 5);
  out += ".SH NAME\n" + Escape(name) + " \\- " + Line(what);
  const auto commands = Commands(root);
  out += ".SH SYNOPSIS\n.nf\n";
  // Commands that merely group others cannot be run and get no synopsis. No-fill mode, opened
  // above, keeps each one on its own line until .fi.
  for (const Command* c : commands) {
    if (c->Runnable()) out += Synopsis(*c);
  }
  out += "\\fB" + Escape(name) + "\\fR \\-\\-version\n.fi\n";
  out += ".SH DESCRIPTION\n" + Paragraphs(root.Long.empty() ? root.Short : root.Long);
  if (!root.Flags().Sorted().empty()) out += ".SH OPTIONS\n" + Flags(root);
  out += ".SH COMMANDS\n";
  for (const Command* c : commands) {
    out += ".SS \"" + Escape(c->CommandPath()) + "\"\n";
    if (c->Runnable()) out += Synopsis(*c);
    out += Paragraphs(c->Long.empty() ? c->Short : c->Long);
    // A grouping command lists its available subcommands by name instead; their details follow in
    // sections of their own, because the walk put them next in the list.
    if (!c->Runnable()) {
      std::vector<std::string> names;
      for (const Command* k : c->SortedCommands()) {
        if (k->Available()) names.push_back(k->Name());
      }
      out += ".PP\nCommands: " + Escape(platform::Join(names, ", ")) + ".\n";
    }
    // The flags are tagged paragraphs, so .RS and .RE indent them under the "Flags:" line and
    // restore the margin for what follows.
    if (!c->Flags().Sorted().empty()) out += ".PP\nFlags:\n.RS\n" + Flags(*c) + ".RE\n";
    // The exit statuses have their own section.
    if (!c->Footer.empty() && c->Footer != kExitStatusHelp) out += Paragraphs(c->Footer);
  }
  out += ".SH EXIT STATUS\n" + ExitStatus();
  out += ".SH ENVIRONMENT\n" + Entries(EnvironmentEntries(), "B");
  out += ".SH FILES\n" + Entries(FileEntries(), "I");
  out += ".SH SEE ALSO\n.BR git (1)\n";
  return out;
}

}  // namespace kestrova::cli
