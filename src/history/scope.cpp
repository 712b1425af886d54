#include "history/scope.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>

#include "platform/format.h"

namespace kestrova::history {

namespace {

// The length of the bracket expression at the start of glob ("[...]"), or 0 when it is unclosed.
std::size_t ClassLength(std::string_view glob) {
  std::size_t i = 1;
  if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) ++i;
  if (i < glob.size() && glob[i] == ']') ++i;  // a leading ']' is a member
  while (i < glob.size() && glob[i] != ']') ++i;
  return i < glob.size() ? i + 1 : 0;
}

// Whether c is a member of the bracket expression cls ("[...]", as ClassLength measured it).
bool InClass(std::string_view cls, char c) {
  std::string_view body = cls.substr(1, cls.size() - 2);
  bool negate = false;
  if (!body.empty() && (body.front() == '!' || body.front() == '^')) {
    negate = true;
    body.remove_prefix(1);
  }
  bool found = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i + 2 < body.size() && body[i + 1] == '-') {
      if (static_cast<unsigned char>(body[i]) <= static_cast<unsigned char>(c) &&
          static_cast<unsigned char>(c) <= static_cast<unsigned char>(body[i + 2])) {
        found = true;
      }
      i += 2;
    } else if (body[i] == c) {
      found = true;
    }
  }
  return found != negate;
}

// One step of a glob. A byte step reads one byte of a set; the others read any number of bytes.
struct Token {
  enum Kind : std::uint8_t {
    kByte,       // one byte, one of those in bytes
    kStar,       // "*": any bytes but '/'
    kFolders,    // "**/": nothing, or anything that ends with '/'
    kEverything  // a final "**": whatever is left
  };
  Kind kind = kByte;
  std::bitset<256> bytes;
};

struct Tokens {
  std::vector<Token> steps;
  bool unclosedClass = false;  // the steps end before a '[' that has no ']'
};

// The steps of glob, left to right. Only a '/' of the glob reads a '/' of the text: '?' and bracket
// expressions never do, and an escaped '/' reads nothing at all.
Tokens Tokenize(std::string_view glob) {
  Tokens out;
  std::bitset<256> notSlash;
  notSlash.set();
  notSlash.reset('/');
  std::size_t p = 0;
  while (p < glob.size()) {
    const std::string_view rest = glob.substr(p);
    if (rest.starts_with("**") && (rest.size() == 2 || rest[2] == '/')) {
      out.steps.push_back({rest.size() == 2 ? Token::kEverything : Token::kFolders, {}});
      p += rest.size() == 2 ? 2 : 3;
      continue;
    }
    const char c = rest.front();
    if (c == '*') {
      while (p < glob.size() && glob[p] == '*') ++p;
      out.steps.push_back({Token::kStar, {}});
      continue;
    }
    Token t;
    if (c == '?') {
      t.bytes = notSlash;
      ++p;
    } else if (c == '[') {
      const std::size_t n = ClassLength(rest);
      if (n == 0) {
        // Nothing can get past it: the glob matches nothing from here on.
        out.steps.push_back(t);
        out.unclosedClass = true;
        return out;
      }
      for (int b = 0; b < 256; ++b) {
        if (b != '/' && InClass(rest.substr(0, n), static_cast<char>(b))) t.bytes.set(static_cast<std::size_t>(b));
      }
      p += n;
    } else {
      char want = c;
      if (c == '\\' && rest.size() > 1) {
        want = rest[1];
        ++p;
      }
      if (want != '/' || c == '/') t.bytes.set(static_cast<unsigned char>(want));
      ++p;
    }
    out.steps.push_back(t);
  }
  return out;
}

}  // namespace

// A glob as a nondeterministic automaton run on bit sets of states, a word per 64 states: state i
// is "the first i steps matched", the last one is the match. Every step but a byte step may match
// nothing, so it also leads to the next state at once; a "**/" step has one more state of its own,
// inside the folders it matches, which stays on at every byte and leads to the next state at a '/'.
// Reading a byte costs a few operations per word, so a match costs time proportional to the text's
// length times the glob's, however many '*' the glob holds.
class CompiledGlob {
 public:
  explicit CompiledGlob(const std::vector<Token>& steps) : accept_(steps.size()), words_(steps.size() / 64 + 1) {
    star_.assign(words_, 0);
    everything_.assign(words_, 0);
    folders_.assign(words_, 0);
    empty_.assign(words_, 0);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      switch (steps[i].kind) {
        case Token::kByte:
          break;
        case Token::kStar:
          set(star_, i);
          set(empty_, i);
          break;
        case Token::kFolders:
          set(folders_, i);
          set(empty_, i);
          break;
        case Token::kEverything:
          set(everything_, i);
          set(empty_, i);
          break;
      }
    }
    // The byte steps that read each byte, then one row per class of bytes that the same steps read.
    std::vector<std::uint64_t> perByte(256 * words_, 0);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].kind != Token::kByte) continue;
      for (std::size_t b = 0; b < 256; ++b) {
        if (steps[i].bytes.test(b)) perByte[b * words_ + i / 64] |= std::uint64_t{1} << (i % 64);
      }
    }
    std::size_t classes = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      const auto row = perByte.begin() + static_cast<std::ptrdiff_t>(b * words_);
      std::size_t c = 0;
      while (c < classes && !std::equal(row, row + static_cast<std::ptrdiff_t>(words_),
                                        reads_.begin() + static_cast<std::ptrdiff_t>(c * words_))) {
        ++c;
      }
      if (c == classes) {
        reads_.insert(reads_.end(), row, row + static_cast<std::ptrdiff_t>(words_));
        ++classes;
      }
      classOf_[b] = static_cast<std::uint8_t>(c);
    }
  }

  // A run from the start state; Feed it bytes, then ask whether what it read matches.
  class Run {
   public:
    explicit Run(const CompiledGlob& g) : g_(g) {
      const std::size_t w = g.words_;
      if (w <= kInline) {
        states_ = inline_.data();
      } else {
        heap_.resize(3 * w);
        states_ = heap_.data();
      }
      Restart();
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void Restart() {
      std::fill(states_, states_ + 2 * g_.words_, 0);
      on()[0] = 1;
      settle(on());
    }

    void Feed(unsigned char b) {
      const std::size_t w = g_.words_;
      std::uint64_t* cur = on();
      std::uint64_t* in = inside();
      std::uint64_t* next = states_ + 2 * w;
      const std::uint64_t* reads = g_.reads_.data() + std::size_t{g_.classOf_[b]} * w;
      std::uint64_t carry = 0, insideCarry = 0;
      for (std::size_t k = 0; k < w; ++k) {
        const std::uint64_t moved = cur[k] & reads[k];
        std::uint64_t n = (moved << 1) | carry;
        carry = moved >> 63;
        n |= cur[k] & (b == '/' ? g_.everything_[k] : (g_.star_[k] | g_.everything_[k]));
        if (b == '/') {
          n |= (in[k] << 1) | insideCarry;
          insideCarry = in[k] >> 63;
        }
        next[k] = n;
      }
      std::copy(next, next + w, cur);
      settle(cur);
    }

    bool Matched() const { return (on()[g_.accept_ / 64] >> (g_.accept_ % 64)) & 1; }
    // No state is on: nothing that follows can match.
    bool Dead() const {
      for (std::size_t k = 0; k < 2 * g_.words_; ++k) {
        if (states_[k] != 0) return false;
      }
      return true;
    }

   private:
    static constexpr std::size_t kInline = 2;

    std::uint64_t* on() const { return states_; }
    std::uint64_t* inside() const { return states_ + g_.words_; }

    // Follows the steps that may match nothing: in each run of them, every state from the first one
    // on up to the state past the run. Adding the on states of a run to the run's mask carries from
    // the lowest of them to the state past the run, and flips what lies between.
    void settle(std::uint64_t* cur) const {
      std::uint64_t* in = inside();
      unsigned carry = 0;
      for (std::size_t k = 0; k < g_.words_; ++k) {
        const std::uint64_t e = g_.empty_[k];
        const std::uint64_t x = cur[k] & e;
        const std::uint64_t part = e + x;
        const std::uint64_t sum = part + carry;
        carry = (part < e || sum < part) ? 1U : 0U;
        cur[k] |= sum ^ e;
        in[k] |= cur[k] & g_.folders_[k];
      }
    }

    const CompiledGlob& g_;
    std::array<std::uint64_t, 3 * kInline> inline_{};
    std::vector<std::uint64_t> heap_;
    std::uint64_t* states_ = nullptr;
  };

 private:
  static void set(std::vector<std::uint64_t>& bits, std::size_t i) { bits[i / 64] |= std::uint64_t{1} << (i % 64); }

  std::size_t accept_;
  std::size_t words_;
  std::vector<std::uint64_t> star_, everything_, folders_, empty_;
  std::vector<std::uint64_t> reads_;  // words_ per class of bytes
  std::array<std::uint8_t, 256> classOf_{};
};

namespace {

// Whether g matches path or one of its leading folders ("a", "a/b" for "a/b/c.py"), path itself
// left out when foldersOnly.
bool MatchesPrefix(const CompiledGlob& g, std::string_view path, bool foldersOnly) {
  CompiledGlob::Run run(g);
  for (const char c : path) {
    if (c == '/' && run.Matched()) return true;
    run.Feed(static_cast<unsigned char>(c));
    if (run.Dead()) return false;
  }
  return !foldersOnly && run.Matched();
}

// Whether g matches a folder name of path, or its file name unless foldersOnly.
bool MatchesName(const CompiledGlob& g, std::string_view path, bool foldersOnly) {
  CompiledGlob::Run run(g);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    if (end == std::string_view::npos && foldersOnly) return false;
    const std::string_view name = path.substr(start, end == std::string_view::npos ? end : end - start);
    run.Restart();
    for (const char c : name) {
      run.Feed(static_cast<unsigned char>(c));
      if (run.Dead()) break;
    }
    if (run.Matched()) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

bool GlobMatch(std::string_view glob, std::string_view text) {
  const CompiledGlob g(Tokenize(glob).steps);
  CompiledGlob::Run run(g);
  for (const char c : text) {
    run.Feed(static_cast<unsigned char>(c));
    if (run.Dead()) return false;
  }
  return run.Matched();
}

Expected<PathPattern> PathPattern::Parse(std::string_view text) {
  if (text.size() > kMaxPatternBytes) {
    std::size_t n = 40;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // a whole character
    return Fail("pattern " + platform::Quote(text.substr(0, n)) + "... is " + std::to_string(text.size()) +
                " bytes long; a pattern may be at most " + std::to_string(kMaxPatternBytes) + " bytes");
  }
  PathPattern p;
  p.text_ = std::string(text);
  std::string_view g = text;
  if (g.ends_with('/')) {
    p.foldersOnly_ = true;
    while (g.ends_with('/')) g.remove_suffix(1);
  }
  // A leading '/' or "./" (any number of them) is the top of the repository.
  bool top = false;
  while (true) {
    if (g.starts_with('/')) {
      g.remove_prefix(1);
    } else if (g.starts_with("./") || g == ".") {
      g.remove_prefix(1);
      top = true;
    } else {
      break;
    }
    p.anchored_ = true;
  }
  if (g.empty()) {
    if (top) return p;  // the top folder: every path
    return Fail("empty pattern " + platform::Quote(p.text_));
  }
  if (g.find('/') != std::string_view::npos) p.anchored_ = true;
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (g[i] == '\\' && i + 1 == g.size()) return Fail("pattern " + platform::Quote(p.text_) + " ends with '\\'");
    if (g[i] == '\\') ++i;
  }
  Tokens tokens = Tokenize(g);
  if (tokens.unclosedClass) return Fail("pattern " + platform::Quote(p.text_) + " has an unclosed '['");
  p.glob_ = std::make_shared<const CompiledGlob>(tokens.steps);
  return p;
}

bool PathPattern::Matches(std::string_view path) const {
  if (!glob_) return true;
  return anchored_ ? MatchesPrefix(*glob_, path, foldersOnly_) : MatchesName(*glob_, path, foldersOnly_);
}

bool PathFilter::Passes(const std::string& path) const {
  if (suffixes_ && !matchesExtensions(path, *suffixes_)) return false;
  if (!include_.empty()) {
    bool any = false;
    for (const auto& p : include_) any = any || p.Matches(path);
    if (!any) return false;
  }
  for (const auto& p : exclude_) {
    if (p.Matches(path)) return false;
  }
  return !excludedPaths_ || !excludedPaths_->contains(path);
}

ExtensionFilter buildExtensionFilter(const std::vector<std::string>& extensions) {
  if (extensions.empty()) return std::nullopt;
  for (const auto& e : extensions) {
    if (e == kEveryExtension) return std::nullopt;
  }
  std::vector<std::string> f;
  f.reserve(extensions.size());
  for (const auto& e : extensions) {
    std::string_view v = e;
    if (!v.empty() && v.front() == '.') v.remove_prefix(1);
    f.push_back("." + platform::ToLowerASCII(v));
  }
  return f;
}

bool matchesExtensions(const std::string& path, const std::vector<std::string>& filter) {
  std::string lower = platform::ToLowerASCII(path);
  for (const auto& suffix : filter) {
    if (lower.ends_with(suffix)) return true;
  }
  return false;
}

Status AddPolicyScope(PathSelection& selection, const std::vector<std::string>& vendoredPaths, bool flagGiven) {
  for (const std::string& text : vendoredPaths) {
    auto p = PathPattern::Parse(text);
    if (!p) return Fail("vendored path " + platform::Quote(text) + ": " + p.error().Message());
    selection.Vendored.push_back(std::move(*p));
  }
  // Attributes that mark nothing are news to who asked for them to be read, not to a policy that
  // reads them wherever they are.
  selection.WarnNothingMarked = flagGiven;
  return Ok();
}

}  // namespace kestrova::history
