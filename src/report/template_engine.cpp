/*
 * Turns template text into a tree of nodes once, then renders that tree against a data value each
 * time it is executed. Template::Parse adds the built-ins, splits the text into text runs and
 * actions, and lets Parser nest them into nodes while ExprParser reads the expressions inside the
 * actions. Parser also feeds the literal text to HtmlState, which tells it whether a print may
 * stand there and whether it lands in a style sheet. Exec later walks the nodes with a current
 * value, the dot, and appends to the output. Call expressions point into the function map, so a
 * Template holds that map next to the tree.
 */
#include "report/template_engine.h"

#include <cctype>
#include <cmath>
#include <optional>

#include "platform/gofmt.h"

namespace kestrova::report::tmpl {

// One parsed operand or call. A call nests its arguments in args, so "eq (len .A) 3" is a Call
// whose first argument is another Call.
struct Template::Expr {
  enum Kind { Field, Var, Literal, Call } kind = Literal;
  std::string var;                // Var: name without "$"; empty for the root "$"
  std::vector<std::string> path;  // Field and Var: the ".A.B" chain
  Value literal;
  std::string fnName;
  // Points into the FuncMap that the Template shares; the tree must not outlive that map.
  const Func* fn = nullptr;
  std::vector<Expr> args;
};

struct Template::Node {
  enum Kind { Text, Print, If, Range, With } kind = Text;
  std::string text;
  // Set while parsing from the HTML around the action. Exec relies on it to choose between
  // escaping and raw CSS, as it does not look at the markup again.
  bool inStyle = false;
  int line = 0;
  // The sizes of exprs and bodies tell whether there is an else: bodies holds exactly one more
  // entry than exprs when there is one. An if, else if, else chain has 2 exprs and 3 bodies.
  std::vector<Expr> exprs;               // If: one per branch; Print, Range, With: one
  std::vector<std::vector<Node>> bodies;  // If: one per branch, then the else; others: body, else
};

void AppendEscapedHTML(std::string& out, std::string_view s) {
  // Start marks the first byte not yet copied, so runs of plain text are appended in one piece.
  // For "a<b" the loop appends "a" and the reference for "<", sets start to 2, and the tail "b"
  // follows after the loop.
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* rep = nullptr;
    switch (s[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&#34;"; break;
      case '\'': rep = "&#39;"; break;
      case '+': rep = "&#43;"; break;
      case '\0': rep = "\xEF\xBF\xBD"; break;
      // This continue belongs to the for loop, so ordinary characters skip the appends below and
      // stay in the pending run.
      default: continue;
    }
    out.append(s.substr(start, i - start));
    out.append(rep);
    start = i + 1;
  }
  out.append(s.substr(start));
}

namespace {

using Expr = Template::Expr;
using Node = Template::Node;

std::string where(const std::string& name, int line) { return "template: " + name + ":" + std::to_string(line) + ": "; }

// ---- lexing of the template text into text runs and actions ----

struct Item {
  bool isAction = false;
  std::string text;  // text run, or the action's inside without delimiters and trim markers
  int line = 0;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Alternates between a text run and the action after it until no opening delimiter is left. Empty
// runs are dropped, and an unclosed action or string ends the split with an error.
kestrova::Result<std::vector<Item>> splitItems(const std::string& name, std::string_view src) {
  std::vector<Item> items;
  int line = 1;
  bool trimNext = false;
  size_t pos = 0;
  while (pos <= src.size()) {
    size_t open = src.find("{{", pos);
    std::string_view text = src.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos);
    const int textLine = line;
    // Lines are counted before trimming, so white space removed by a trim marker still counts and
    // later error positions stay right.
    for (char c : text) line += c == '\n';
    // The minus is a trim marker only when white space follows it. "{{- 3}}" trims the text before
    // it and prints 3, while "{{-3}}" trims nothing and prints the number -3.
    bool trimPrev = open != std::string_view::npos && open + 3 <= src.size() && src[open + 2] == '-' &&
                    open + 3 < src.size() && isSpace(src[open + 3]);
    // The flag was set by the previous action's closing marker and applies to the run right after
    // it, even when that run lies between two actions and is trimmed from both ends.
    if (trimNext) {
      while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    }
    if (trimPrev) {
      while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    }
    if (!text.empty()) items.push_back(Item{false, std::string(text), textLine});
    if (open == std::string_view::npos) break;

    size_t i = open + (trimPrev ? 3 : 2);
    const int actionLine = line;
    // Find the closing delimiter, skipping string literals and comments.
    size_t close = std::string_view::npos;
    while (i < src.size()) {
      // Delimiters and quotes inside a comment are skipped, so a comment may contain "}}". Its
      // newlines are counted here because the step at the bottom of the loop does not see them. A
      // comment without an end leaves close unset and is reported as an unclosed action.
      if (src.compare(i, 2, "/*") == 0) {
        size_t end = src.find("*/", i + 2);
        if (end == std::string_view::npos) break;
        for (size_t k = i; k < end; ++k) line += src[k] == '\n';
        i = end + 2;
        continue;
      }
      // A "}}" inside a quoted string does not close the action. A backslash skips the character
      // after it, so an escaped quote does not end the string.
      if (src[i] == '"') {
        ++i;
        while (i < src.size() && src[i] != '"' && src[i] != '\n') i += src[i] == '\\' ? 2 : 1;
        if (i >= src.size() || src[i] != '"') return std::unexpected(Error(where(name, line) + "unterminated quoted string"));
        ++i;
        continue;
      }
      if (src.compare(i, 2, "}}") == 0) {
        close = i;
        break;
      }
      line += src[i] == '\n';
      ++i;
    }
    if (close == std::string_view::npos) return std::unexpected(Error(where(name, actionLine) + "unclosed action"));
    size_t bodyStart = open + (trimPrev ? 3 : 2);
    size_t bodyEnd = close;
    trimNext = false;
    // The closing marker needs white space before the minus, mirroring the opening one. The length
    // test keeps both characters inside the body, so the check never reads into the opening
    // delimiter.
    if (bodyEnd > bodyStart + 1 && src[bodyEnd - 1] == '-' && isSpace(src[bodyEnd - 2])) {
      trimNext = true;
      --bodyEnd;
    }
    items.push_back(Item{true, std::string(src.substr(bodyStart, bodyEnd - bodyStart)), actionLine});
    pos = close + 2;
  }
  return items;
}

// ---- tokens of one action ----

struct Tok {
  enum Kind { Ident, Field, Var, Str, Int, Float, LParen, RParen } kind;
  // For a Var this is the name without "$"; for fields and parentheses it is just the sign, which
  // ParseAll quotes in its error message.
  std::string text;
  std::vector<std::string> path;
  int64_t i = 0;
  double d = 0;
};

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

kestrova::Result<std::vector<Tok>> tokenize(std::string_view s, const std::string& at) {
  std::vector<Tok> toks;
  size_t i = 0;
  // Reads a chain such as ".A.B" into "A" and "B", moving the shared position i. A dot is taken
  // only when a name follows; a trailing one stays behind and becomes a Field token of its own,
  // which ParseAll then refuses as left over.
  auto readPath = [&](std::vector<std::string>& path) {
    while (i < s.size() && s[i] == '.' && i + 1 < s.size() && isIdentStart(s[i + 1])) {
      size_t start = ++i;
      while (i < s.size() && isIdentChar(s[i])) ++i;
      path.emplace_back(s.substr(start, i - start));
    }
  };
  while (i < s.size()) {
    char c = s[i];
    if (isSpace(c)) {
      ++i;
    } else if (c == '(') {
      toks.push_back({Tok::LParen, "(", {}});
      ++i;
    } else if (c == ')') {
      toks.push_back({Tok::RParen, ")", {}});
      ++i;
    } else if (c == '"') {
      std::string str;
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size()) {
          char e = s[i + 1];
          // \n and \t become control characters; after a backslash other characters stand for
          // themselves, which is how a quote or a backslash gets into a string.
          str += e == 'n' ? '\n' : e == 't' ? '\t' : e;
          i += 2;
        } else {
          str += s[i++];
        }
      }
      if (i >= s.size()) return std::unexpected(Error(at + "unterminated quoted string"));
      ++i;
      toks.push_back({Tok::Str, std::move(str), {}});
    } else if (c == '.') {
      Tok t{Tok::Field, ".", {}};
      // With a name behind it the dot is left for readPath to consume. A lone dot must be stepped
      // over here, and its empty path stands for the current value itself.
      if (i + 1 < s.size() && isIdentStart(s[i + 1])) {
        readPath(t.path);
      } else {
        ++i;
      }
      toks.push_back(std::move(t));
    } else if (c == '$') {
      size_t start = ++i;
      while (i < s.size() && isIdentChar(s[i])) ++i;
      // A bare "$" gives an empty name, which eval takes as the root value. "$index" gives the
      // name "index", and "$.A" an empty name with the path "A".
      Tok t{Tok::Var, std::string(s.substr(start, i - start)), {}};
      readPath(t.path);
      toks.push_back(std::move(t));
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t start = i++;
      bool isFloat = false;
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) {
        isFloat = isFloat || s[i] == '.';
        ++i;
      }
      std::string num(s.substr(start, i - start));
      Tok t{isFloat ? Tok::Float : Tok::Int, num, {}};
      // stod and stoll throw when the number does not fit their type; the catch turns that into a
      // parse error, as the rest of the code reports failures through Result.
      try {
        if (isFloat) {
          t.d = std::stod(num);
        } else {
          t.i = std::stoll(num);
        }
      } catch (...) {
        return std::unexpected(Error(at + "bad number " + num));
      }
      toks.push_back(std::move(t));
    } else if (isIdentStart(c)) {
      size_t start = i;
      while (i < s.size() && isIdentChar(s[i])) ++i;
      toks.push_back({Tok::Ident, std::string(s.substr(start, i - start)), {}});
    } else {
      return std::unexpected(Error(at + "unexpected character '" + std::string(1, c) + "' in action"));
    }
  }
  return toks;
}

// ---- expressions ----

class ExprParser {
 public:
  // The map is kept by reference and the expressions built here point into it, so it must outlive
  // the parser as well as the tree.
  ExprParser(std::vector<Tok> toks, const FuncMap& funcs, std::string at)
      : toks_(std::move(toks)), funcs_(funcs), at_(std::move(at)) {}

  kestrova::Result<Expr> ParseAll() {
    auto e = command();
    if (!e) return e;
    // One command has to use up the whole action. "{{.A .B}}" reads .A as the value and fails on
    // the token after it.
    if (pos_ != toks_.size()) return fail("unexpected \"" + toks_[pos_].text + "\" in action");
    return e;
  }

 private:
  std::unexpected<Error> fail(const std::string& msg) const { return std::unexpected(Error(at_ + msg)); }

  // Names are resolved while parsing, so an unknown function is reported even when its branch
  // would never run. Argument counts and types are left to the function itself when it is called.
  kestrova::Result<Expr> function(const std::string& name) {
    auto it = funcs_.find(name);
    if (it == funcs_.end()) return fail("function \"" + name + "\" not defined");
    Expr e;
    e.kind = Expr::Call;
    e.fnName = name;
    e.fn = &it->second;
    return e;
  }

  // A function call with its arguments, or one operand.
  kestrova::Result<Expr> command() {
    if (pos_ >= toks_.size()) return fail("missing value");
    if (toks_[pos_].kind == Tok::Ident && toks_[pos_].text != "true" && toks_[pos_].text != "false") {
      auto call = function(toks_[pos_++].text);
      if (!call) return call;
      // Arguments run to the end of the action or to a closing paren, which is left unconsumed:
      // operand checks it for a nested call, and ParseAll rejects it at the top level.
      while (pos_ < toks_.size() && toks_[pos_].kind != Tok::RParen) {
        auto arg = operand();
        if (!arg) return arg;
        call->args.push_back(std::move(*arg));
      }
      return call;
    }
    return operand();
  }

  kestrova::Result<Expr> operand() {
    if (pos_ >= toks_.size()) return fail("missing value");
    Tok& t = toks_[pos_++];
    Expr e;
    switch (t.kind) {
      case Tok::Field:
        e.kind = Expr::Field;
        e.path = std::move(t.path);
        return e;
      case Tok::Var:
        e.kind = Expr::Var;
        e.var = t.text;
        e.path = std::move(t.path);
        return e;
      case Tok::Str:
        e.literal = Value(t.text);
        return e;
      case Tok::Int:
        e.literal = Value(t.i);
        return e;
      case Tok::Float:
        e.literal = Value(t.d);
        return e;
      case Tok::Ident:
        if (t.text == "true" || t.text == "false") {
          e.literal = Value(t.text == "true");
          return e;
        }
        // A function name in argument position is a call without arguments. "eq (len .A) 3" needs
        // its parentheses: without them len would get nothing, and .A and 3 would go to eq.
        return function(t.text);
      case Tok::LParen: {
        auto inner = command();
        if (!inner) return inner;
        if (pos_ >= toks_.size() || toks_[pos_].kind != Tok::RParen) return fail("unclosed left paren");
        ++pos_;
        return inner;
      }
      case Tok::RParen:
        break;
    }
    return fail("unexpected \")\" in action");
  }

  std::vector<Tok> toks_;
  size_t pos_ = 0;
  const FuncMap& funcs_;
  std::string at_;
};

// ---- where in the HTML a printed value lands ----

struct HtmlState {
  // The state lasts from one text run to the next, because an action may split a tag, as with an
  // if block around an attribute.
  bool inTag = false;
  bool readingName = false;
  // The quote sign of the attribute value being read, or 0 outside one. While it is set, a ">"
  // does not end the tag.
  char quote = 0;
  bool inStyle = false;
  std::string tagName;

  void Feed(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (!inTag) {
        // Inside <style> only its end tag ends the raw text.
        if (inStyle && !(c == '<' && i + 1 < s.size() && s[i + 1] == '/')) continue;
        if (c == '<') {
          // The name is collected afresh for each tag. White space ends it, so a style tag with
          // attributes still counts as "style" once its ">" arrives.
          inTag = true;
          readingName = true;
          tagName.clear();
        }
        continue;
      }
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
        readingName = false;
      } else if (c == '>') {
        inTag = false;
        if (tagName == "style") inStyle = true;
        if (tagName == "/style") inStyle = false;
      } else if (readingName) {
        // The slash is kept in the name so that the end tag compares as "/style", and letters are
        // lowered because HTML tag names ignore case.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '!') {
          tagName += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
          readingName = false;
        }
      }
    }
  }
};

// ---- structure: if / range / with blocks ----

class Parser {
 public:
  Parser(const std::string& name, std::vector<Item> items, const FuncMap& funcs)
      : name_(name), items_(std::move(items)), funcs_(funcs) {}

  kestrova::Result<std::vector<Node>> Parse() {
    std::string stop;
    auto nodes = list(stop);
    if (!nodes) return nodes;
    // At the top level the list may end only because the items ran out; a stop word here is an end
    // or else without a block to belong to.
    if (!stop.empty()) return std::unexpected(Error(where(name_, stopLine_) + "unexpected {{" + stop + "}}"));
    return nodes;
  }

 private:
  // Parses nodes until {{end}} or {{else…}}; `stop` gets the action that ended the list, with the
  // rest of an "else if" left in `elseIf_`.
  kestrova::Result<std::vector<Node>> list(std::string& stop) {
    std::vector<Node> nodes;
    // An empty stop on return means the items ran out. That is success for Parse but an error for
    // block, which still waits for its end.
    stop.clear();
    while (pos_ < items_.size()) {
      Item& it = items_[pos_++];
      if (!it.isAction) {
        // The feed comes first because the next line moves the text out of the item. It sees the
        // text after trimming, exactly as it will be output.
        html_.Feed(it.text);
        nodes.push_back(Node{Node::Text, std::move(it.text), false, it.line, {}, {}});
        continue;
      }
      std::string_view body = it.text;
      while (!body.empty() && isSpace(body.front())) body.remove_prefix(1);
      while (!body.empty() && isSpace(body.back())) body.remove_suffix(1);
      if (body.starts_with("/*")) continue;
      const std::string at = where(name_, it.line);
      // The keyword is cut at white space only. "{{if (eq .A 1)}}" opens a block, while "{{if(eq
      // .A 1)}}" has no such word and would be read as a call of a function named "if".
      std::string_view word = body.substr(0, body.find_first_of(" \t\r\n"));
      std::string_view rest = word.size() < body.size() ? body.substr(word.size()) : std::string_view{};

      if (word == "end" || word == "else") {
        stop = std::string(word);
        stopLine_ = it.line;
        elseIf_.clear();
        std::string_view r = rest;
        while (!r.empty() && isSpace(r.front())) r.remove_prefix(1);
        if (word == "else" && !r.empty()) {
          // "if" must be followed by white space or nothing. For "else if .X" the text " .X" is
          // handed to block; with nothing behind "if" the expression parser there reports a
          // missing value.
          if (!r.starts_with("if") || (r.size() > 2 && !isSpace(r[2]))) {
            return std::unexpected(Error(at + "unexpected \"" + std::string(r) + "\" after else"));
          }
          elseIf_ = std::string(r.substr(2));
          stop = "else if";
        } else if (word == "end" && !r.empty()) {
          return std::unexpected(Error(at + "unexpected \"" + std::string(r) + "\" in end"));
        }
        return nodes;
      }
      if (word == "if" || word == "range" || word == "with") {
        auto n = block(word, rest, it.line);
        if (!n) return std::unexpected(n.error());
        nodes.push_back(std::move(*n));
        continue;
      }
      // Blocks were handled above and are not held back by this check, so an if may stand inside a
      // tag to switch literal attributes. Only printing a value there is refused.
      if (html_.inTag) return std::unexpected(Error(at + "a value may not be printed inside a tag"));
      auto e = expr(body, at);
      if (!e) return std::unexpected(e.error());
      Node n{Node::Print, {}, html_.inStyle, it.line, {}, {}};
      n.exprs.push_back(std::move(*e));
      nodes.push_back(std::move(n));
    }
    return nodes;
  }

  kestrova::Result<Expr> expr(std::string_view text, const std::string& at) {
    auto toks = tokenize(text, at);
    if (!toks) return std::unexpected(toks.error());
    return ExprParser(std::move(*toks), funcs_, at).ParseAll();
  }

  // Works with list by mutual recursion: list calls block for a nested opening word, and block
  // calls list for each body, which consumes the items up to the matching end or else.
  kestrova::Result<Node> block(std::string_view word, std::string_view condText, int line) {
    const std::string at = where(name_, line);
    Node n;
    n.kind = word == "if" ? Node::If : word == "range" ? Node::Range : Node::With;
    n.line = line;
    std::string cond(condText);
    std::string stop;
    // Each turn adds one condition and its body, which keeps exprs and bodies paired by index.
    // Only an if goes round again; an "else if" in a range or with block leaves the loop and is
    // refused below.
    while (true) {
      auto e = expr(cond, at);
      if (!e) return std::unexpected(e.error());
      n.exprs.push_back(std::move(*e));
      auto body = list(stop);
      if (!body) return std::unexpected(body.error());
      n.bodies.push_back(std::move(*body));
      if (stop == "else if" && n.kind == Node::If) {
        cond = elseIf_;
        continue;
      }
      break;
    }
    if (stop == "else") {
      // This list overwrites stop, so the check below demands an end after the else body. A second
      // else or an else if is reported at its own line.
      auto elseBody = list(stop);
      if (!elseBody) return std::unexpected(elseBody.error());
      n.bodies.push_back(std::move(*elseBody));
    }
    if (stop != "end") {
      // Running out of items is reported at the line where the block was opened, since there is no
      // stop word to point at.
      if (stop.empty()) return std::unexpected(Error(at + "unexpected EOF: {{" + std::string(word) + "}} has no {{end}}"));
      return std::unexpected(Error(where(name_, stopLine_) + "unexpected {{" + stop + "}}"));
    }
    return n;
  }

  const std::string& name_;
  std::vector<Item> items_;
  size_t pos_ = 0;
  const FuncMap& funcs_;
  HtmlState html_;
  std::string elseIf_;
  int stopLine_ = 0;
};

// ---- values at execution time ----

std::string typeName(const Value& v) {
  // The numbers follow the order of the alternatives in Value::Storage; adding or moving an
  // alternative there means changing this table too.
  switch (v.V.index()) {
    case 0: return "nil";
    case 1: return "bool";
    case 2: return "int";
    case 3: return "float";
    case 4: return "string";
    case 5: return "css";
    case 6: return "list";
    default: return "object";
  }
}

bool truth(const Value& v) {
  return std::visit(
      [](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        // Nil, false, zero and empty text, CSS or lists count as unset. An object counts as set
        // even when it has no fields, as only its pointer is tested.
        if constexpr (std::is_same_v<T, std::monostate>) return false;
        else if constexpr (std::is_same_v<T, bool>) return x;
        else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) return x != 0;
        else if constexpr (std::is_same_v<T, std::string>) return !x.empty();
        else if constexpr (std::is_same_v<T, SafeCSS>) return !x.Text.empty();
        else if constexpr (std::is_same_v<T, std::shared_ptr<const List>>) return x && !x->empty();
        else return x != nullptr;
      },
      v.V);
}

// Gives no text for lists and objects, which the callers turn into an error. Nil prints as
// nothing, so an unset value leaves no mark on the page.
std::optional<std::string> plainText(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v.V)) return *s;
  if (const auto* i = std::get_if<int64_t>(&v.V)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v.V)) return platform::FormatFloatV(*d);
  if (const auto* b = std::get_if<bool>(&v.V)) return std::string(*b ? "true" : "false");
  if (const auto* c = std::get_if<SafeCSS>(&v.V)) return c->Text;
  if (v.IsNil()) return std::string();
  return std::nullopt;
}

std::optional<double> number(const Value& v) {
  if (const auto* d = std::get_if<double>(&v.V)) return *d;
  if (const auto* i = std::get_if<int64_t>(&v.V)) return static_cast<double>(*i);
  return std::nullopt;
}

// Values of one type compare directly, and an int with a float as doubles, so 1 equals 1.0. Other
// mixes are errors rather than false, such as nil against a string, and so are two lists, objects
// or CSS values.
kestrova::Result<bool> equal(const Value& a, const Value& b) {
  if (a.V.index() == b.V.index()) {
    if (const auto* s = std::get_if<std::string>(&a.V)) return *s == std::get<std::string>(b.V);
    if (const auto* i = std::get_if<int64_t>(&a.V)) return *i == std::get<int64_t>(b.V);
    if (const auto* d = std::get_if<double>(&a.V)) return *d == std::get<double>(b.V);
    if (const auto* x = std::get_if<bool>(&a.V)) return *x == std::get<bool>(b.V);
    if (a.IsNil()) return true;
  } else if (auto x = number(a), y = number(b); x && y) {
    return *x == *y;
  }
  return std::unexpected(Error("incompatible types for comparison: " + typeName(a) + " and " + typeName(b)));
}

kestrova::Result<int> compare(const Value& a, const Value& b) {
  // Numbers come first, whatever the mix of int and float; strings are ordered by their bytes.
  // Bools and nil have no order and give an error.
  if (auto x = number(a), y = number(b); x && y) return *x < *y ? -1 : *x > *y ? 1 : 0;
  const auto* s = std::get_if<std::string>(&a.V);
  const auto* t = std::get_if<std::string>(&b.V);
  if (s && t) return s->compare(*t) < 0 ? -1 : s->compare(*t) > 0 ? 1 : 0;
  return std::unexpected(Error("incompatible types for comparison: " + typeName(a) + " and " + typeName(b)));
}

kestrova::Result<Value> printfFn(std::span<const Value> args) {
  if (args.empty()) return std::unexpected(Error("printf: missing format"));
  const auto* fmt = std::get_if<std::string>(&args[0].V);
  if (fmt == nullptr) return std::unexpected(Error("printf: format is a " + typeName(args[0])));
  std::string out;
  // The next argument to use; 0 is the format itself. It must equal the argument count at the end,
  // so surplus arguments are errors just like missing ones.
  size_t next = 1;
  for (size_t i = 0; i < fmt->size(); ++i) {
    char c = (*fmt)[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= fmt->size()) return std::unexpected(Error("printf: format ends in %"));
    if ((*fmt)[i] == '%') {
      out += '%';
      continue;
    }
    int decimals = 6;
    if ((*fmt)[i] == '.') {
      // A dot resets the default of 6, so "%.f" means no decimals. For "%.1f%%" and 12.5 the digit
      // loop gives 1, FormatFixed gets 12.5 and 1, and the doubled percent adds one sign.
      decimals = 0;
      while (++i < fmt->size() && std::isdigit(static_cast<unsigned char>((*fmt)[i]))) {
        decimals = decimals * 10 + ((*fmt)[i] - '0');
        // Tested after each digit, so a long run of digits stops here before the int can overflow.
        if (decimals > 30) return std::unexpected(Error("printf: precision too large"));
      }
      if (i >= fmt->size()) return std::unexpected(Error("printf: format ends in a precision"));
    }
    const char verb = (*fmt)[i];
    if (next >= args.size()) return std::unexpected(Error(std::string("printf: missing argument for %") + verb));
    const Value& a = args[next++];
    if (verb == 'd') {
      const auto* v = std::get_if<int64_t>(&a.V);
      if (v == nullptr) return std::unexpected(Error("printf: %d wants an int, got " + typeName(a)));
      out += std::to_string(*v);
    } else if (verb == 'f') {
      const auto* v = std::get_if<double>(&a.V);
      if (v == nullptr) return std::unexpected(Error("printf: %f wants a float, got " + typeName(a)));
      out += platform::FormatFixed(*v, decimals);
    } else if (verb == 's' || verb == 'v') {
      auto t = plainText(a);
      // %s takes only a string, while %v takes whatever plainText can print. There is no
      // conversion for %d and %f either: an int given to %f is an error.
      if (!t || (verb == 's' && !std::holds_alternative<std::string>(a.V))) {
        return std::unexpected(Error(std::string("printf: %") + verb + " cannot print a " + typeName(a)));
      }
      out += *t;
    } else {
      return std::unexpected(Error(std::string("printf: unknown verb %") + verb));
    }
  }
  if (next != args.size()) return std::unexpected(Error("printf: too many arguments"));
  // The result is a plain string even when a SafeCSS value went in, so it cannot be printed inside
  // a style element.
  return Value(std::move(out));
}

// try_emplace leaves an existing entry alone, so a function of the same name passed by the caller
// replaces the built-in.
void addBuiltins(FuncMap& m) {
  auto need = [](std::span<const Value> a, size_t n, const char* name) -> Status {
    if (a.size() != n) {
      return Fail(std::string(name) + ": wants " + std::to_string(n) + " arguments, got " + std::to_string(a.size()));
    }
    return Ok();
  };
  m.try_emplace("eq", [](std::span<const Value> a) -> kestrova::Result<Value> {
    if (a.size() < 2) return std::unexpected(Error("eq: wants at least 2 arguments"));
    for (size_t i = 1; i < a.size(); ++i) {
      // Comparing stops at the first match, so a later argument of an incompatible type raises an
      // error only when nothing before it was equal.
      auto r = equal(a[0], a[i]);
      if (!r) return std::unexpected(Error::Wrap("eq", r.error()));
      if (*r) return Value(true);
    }
    return Value(false);
  });
  m.try_emplace("ne", [need](std::span<const Value> a) -> kestrova::Result<Value> {
    if (auto s = need(a, 2, "ne"); !s) return std::unexpected(s.error());
    auto r = equal(a[0], a[1]);
    if (!r) return std::unexpected(Error::Wrap("ne", r.error()));
    return Value(!*r);
  });
  m.try_emplace("gt", [need](std::span<const Value> a) -> kestrova::Result<Value> {
    if (auto s = need(a, 2, "gt"); !s) return std::unexpected(s.error());
    auto r = compare(a[0], a[1]);
    if (!r) return std::unexpected(Error::Wrap("gt", r.error()));
    return Value(*r > 0);
  });
  m.try_emplace("lt", [need](std::span<const Value> a) -> kestrova::Result<Value> {
    if (auto s = need(a, 2, "lt"); !s) return std::unexpected(s.error());
    auto r = compare(a[0], a[1]);
    if (!r) return std::unexpected(Error::Wrap("lt", r.error()));
    return Value(*r < 0);
  });
  m.try_emplace("not", [need](std::span<const Value> a) -> kestrova::Result<Value> {
    if (auto s = need(a, 1, "not"); !s) return std::unexpected(s.error());
    return Value(!truth(a[0]));
  });
  // Like the usual template "and"/"or": the deciding argument itself.
  m.try_emplace("and", [](std::span<const Value> a) -> kestrova::Result<Value> {
    if (a.empty()) return std::unexpected(Error("and: wants arguments"));
    // All arguments have been evaluated by Exec before this runs, so an earlier false one does not
    // keep a later one from failing. For "x", 0 and 5 the result is 0; when all are true it is the
    // last one.
    for (const auto& v : a) {
      if (!truth(v)) return v;
    }
    return a.back();
  });
  m.try_emplace("or", [](std::span<const Value> a) -> kestrova::Result<Value> {
    if (a.empty()) return std::unexpected(Error("or: wants arguments"));
    for (const auto& v : a) {
      if (truth(v)) return v;
    }
    return a.back();
  });
  m.try_emplace("len", [need](std::span<const Value> a) -> kestrova::Result<Value> {
    if (auto s = need(a, 1, "len"); !s) return std::unexpected(s.error());
    if (const auto* l = std::get_if<std::shared_ptr<const List>>(&a[0].V)) return Value(static_cast<int64_t>((*l)->size()));
    // Strings are measured in bytes, so a character that takes two bytes in UTF-8 counts as 2.
    if (const auto* s = std::get_if<std::string>(&a[0].V)) return Value(static_cast<int64_t>(s->size()));
    if (a[0].IsNil()) return Value(int64_t{0});
    return std::unexpected(Error("len of a " + typeName(a[0])));
  });
  m.try_emplace("printf", printfFn);
}

// ---- execution ----

class Exec {
 public:
  // Holds references to the name, output and root, and lives for a single Execute call; only the
  // variable stack is its own.
  Exec(const std::string& name, std::string& out, const Value& root) : name_(name), out_(out), root_(root) {}

  Status Run(const std::vector<Node>& nodes, const Value& dot) {
    for (const Node& n : nodes) {
      // The first failure ends the run at every level above it, and what was already appended
      // stays in the output.
      if (auto s = one(n, dot); !s) return s;
    }
    return Ok();
  }

 private:
  std::unexpected<Error> fail(int line, const std::string& msg) const {
    return std::unexpected(Error(where(name_, line) + msg));
  }

  Status one(const Node& n, const Value& dot) {
    switch (n.kind) {
      case Node::Text:
        out_ += n.text;
        return Ok();
      case Node::Print: {
        auto v = eval(n.exprs[0], dot, n.line);
        if (!v) return std::unexpected(v.error());
        // Character references are not decoded inside a style element, so escaping would not work
        // there; a value must carry the SafeCSS type instead.
        if (n.inStyle) {
          const auto* css = std::get_if<SafeCSS>(&v->V);
          if (css == nullptr) return fail(n.line, "a " + typeName(*v) + " value inside <style> is not marked as safe CSS");
          out_ += css->Text;
          return Ok();
        }
        auto text = plainText(*v);
        if (!text) return fail(n.line, "cannot print a " + typeName(*v));
        AppendEscapedHTML(out_, *text);
        return Ok();
      }
      case Node::If:
        for (size_t i = 0; i < n.exprs.size(); ++i) {
          auto v = eval(n.exprs[i], dot, n.line);
          if (!v) return std::unexpected(v.error());
          // Conditions are evaluated in order, and those after the first true one are not
          // evaluated at all.
          if (truth(*v)) return Run(n.bodies[i], dot);
        }
        if (n.bodies.size() > n.exprs.size()) return Run(n.bodies.back(), dot);
        return Ok();
      case Node::With: {
        auto v = eval(n.exprs[0], dot, n.line);
        if (!v) return std::unexpected(v.error());
        // The value becomes the dot for the body, while the else body keeps the outer dot. Run
        // gets a reference to it, and v lives until Run returns.
        if (truth(*v)) return Run(n.bodies[0], *v);
        if (n.bodies.size() > 1) return Run(n.bodies[1], dot);
        return Ok();
      }
      case Node::Range: {
        auto v = eval(n.exprs[0], dot, n.line);
        if (!v) return std::unexpected(v.error());
        // The pointer borrows from v, which keeps the list alive through the loop. Nil leaves it
        // null and is treated like an empty list.
        const List* list = nullptr;
        if (const auto* l = std::get_if<std::shared_ptr<const List>>(&v->V)) {
          list = l->get();
        } else if (!v->IsNil()) {
          return fail(n.line, "range can't iterate over a " + typeName(*v));
        }
        if (list == nullptr || list->empty()) {
          if (n.bodies.size() > 1) return Run(n.bodies[1], dot);
          return Ok();
        }
        for (size_t i = 0; i < list->size(); ++i) {
          vars_.emplace_back("index", Value(static_cast<int64_t>(i)));
          auto s = Run(n.bodies[0], (*list)[i]);
          // Popped before the status is checked, so the stack is balanced on failure too. In
          // nested ranges the inner index hides the outer one until its round ends.
          vars_.pop_back();
          if (!s) return s;
        }
        return Ok();
      }
    }
    return Ok();
  }

  // Follows the path one object at a time and returns a copy of the value found; an empty path
  // gives the start value itself. A missing field is an error rather than nil, and so is a step
  // into something that is not an object.
  kestrova::Result<Value> walk(const Value& start, const std::vector<std::string>& path, int line) {
    const Value* cur = &start;
    for (const auto& key : path) {
      const auto* obj = std::get_if<std::shared_ptr<const Object>>(&cur->V);
      if (obj == nullptr || *obj == nullptr) {
        return fail(line, "can't evaluate field " + key + " in a " + typeName(*cur) + " value");
      }
      auto it = (*obj)->find(key);
      if (it == (*obj)->end()) return fail(line, "can't evaluate field " + key + ": no such field");
      cur = &it->second;
    }
    return *cur;
  }

  kestrova::Result<Value> eval(const Expr& e, const Value& dot, int line) {
    switch (e.kind) {
      case Expr::Literal:
        return e.literal;
      case Expr::Field:
        return walk(dot, e.path, line);
      case Expr::Var: {
        // The root stays the data given to Execute, so "$.A" reaches it even where range or with
        // has changed the dot.
        if (e.var.empty()) return walk(root_, e.path, line);
        // Searched from the newest entry, so the innermost range wins.
        for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
          if (it->first == e.var) return walk(it->second, e.path, line);
        }
        return fail(line, "undefined variable $" + e.var);
      }
      case Expr::Call: {
        std::vector<Value> args;
        args.reserve(e.args.size());
        for (const auto& a : e.args) {
          // A nested call runs here, before the outer function is called, and its failure is
          // passed on unchanged, as it already carries the template position.
          auto v = eval(a, dot, line);
          if (!v) return v;
          args.push_back(std::move(*v));
        }
        auto r = (*e.fn)(args);
        if (!r) return std::unexpected(Error(where(name_, line) + "error calling " + e.fnName + ": " + r.error().Message(), r.error()));
        return r;
      }
    }
    return Value();
  }

  const std::string& name_;
  std::string& out_;
  const Value& root_;
  std::vector<std::pair<std::string, Value>> vars_;
};

}  // namespace

kestrova::Result<Template> Template::Parse(std::string name, std::string_view text, FuncMap funcs) {
  addBuiltins(funcs);
  Template t;
  // The name is stored before parsing because Parser keeps a reference to it for its error
  // messages.
  t.name_ = std::move(name);
  // The map takes its final place before parsing, since the expressions store pointers to its
  // entries. Copies of the Template share this map and the tree, both const.
  auto shared = std::make_shared<const FuncMap>(std::move(funcs));
  auto items = splitItems(t.name_, text);
  if (!items) return std::unexpected(items.error());
  auto nodes = Parser(t.name_, std::move(*items), *shared).Parse();
  if (!nodes) return std::unexpected(nodes.error());
  t.funcs_ = std::move(shared);
  t.root_ = std::make_shared<const std::vector<Node>>(std::move(*nodes));
  return t;
}

Status Template::Execute(std::string& out, const Value& data) const {
  // A default-constructed Template has no tree; only Parse sets one.
  if (!root_) return Fail("template: " + name_ + ": not parsed");
  // The data serves both as the root and as the first dot.
  return Exec(name_, out, data).Run(*root_, data);
}

}  // namespace kestrova::report::tmpl
