#include "git/trees.h"

#include <algorithm>
#include <charconv>

namespace kestrova::git {
namespace {

constexpr size_t kGenerationBytes = 12u << 20;
constexpr size_t kMaxInFlight = 4096;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint32_t CanonicalMode(uint32_t mode) {
  switch (mode & 0170000) {
    case 0100000:
      return (mode & 0100) ? 0100755 : 0100644;
    case 0120000:
      return 0120000;
    case 0040000:
      return kModeTree;
    default:
      return kModeGitlink;
  }
}

std::string HexToRaw(std::string_view hex) {
  std::string raw(hex.size() / 2, '\0');
  for (size_t i = 0; i < raw.size(); ++i) {
    int hi = HexValue(hex[2 * i]);
    int lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return {};
    raw[i] = static_cast<char>((hi << 4) | lo);
  }
  return raw;
}

std::string RawToHex(std::string_view raw) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex(raw.size() * 2, '0');
  for (size_t i = 0; i < raw.size(); ++i) {
    auto b = static_cast<unsigned char>(raw[i]);
    hex[2 * i] = digits[b >> 4];
    hex[2 * i + 1] = digits[b & 15];
  }
  return hex;
}

// Entries are "<octal mode> <name>\0<raw object name>".
Expected<std::shared_ptr<const Tree>> Tree::Parse(std::string raw, size_t oidBytes) {
  auto t = std::make_shared<Tree>();
  t->raw_ = std::move(raw);
  std::string_view s = t->raw_;
  while (!s.empty()) {
    size_t sp = s.find(' ');
    size_t nul = s.find('\0');
    if (sp == std::string_view::npos || nul == std::string_view::npos || sp > nul || nul + 1 + oidBytes > s.size()) {
      return Fail("malformed tree object");
    }
    uint32_t mode = 0;
    for (char c : s.substr(0, sp)) {
      if (c < '0' || c > '7') return Fail("malformed tree object");
      mode = mode * 8 + static_cast<uint32_t>(c - '0');
    }
    t->entries_.push_back({s.substr(sp + 1, nul - sp - 1), s.substr(nul + 1, oidBytes), CanonicalMode(mode)});
    s.remove_prefix(nul + 1 + oidBytes);
  }
  t->byName_.resize(t->entries_.size());
  for (uint32_t i = 0; i < t->byName_.size(); ++i) t->byName_[i] = i;
  std::stable_sort(t->byName_.begin(), t->byName_.end(),
                   [&](uint32_t a, uint32_t b) { return t->entries_[a].name < t->entries_[b].name; });
  return std::shared_ptr<const Tree>(std::move(t));
}

const TreeEntry* Tree::Find(std::string_view name) const {
  auto it = std::lower_bound(byName_.begin(), byName_.end(), name,
                             [&](uint32_t i, std::string_view n) { return entries_[i].name < n; });
  if (it == byName_.end() || entries_[*it].name != name) return nullptr;
  return &entries_[*it];
}

TreeReader::TreeReader(Git plain, Context ctx) : git_(std::move(plain)), ctx_(std::move(ctx)) {}

TreeReader::~TreeReader() {
  if (stream_) (void)stream_->Finish(true);
}

Status TreeReader::Open() {
  if (broken_) return Fail(*broken_);
  if (stream_) return Ok();
  // Reading trees from all over the history would otherwise keep a large cache of delta bases.
  // Answers are buffered by git until asked for with "flush", so that they come in few writes.
  auto s = git_.Start(ctx_,
                      {"-c", "core.deltaBaseCacheLimit=8m", "-c", "core.packedGitLimit=128m", "-c",
                       "core.packedGitWindowSize=32m", "cat-file", "--batch-command", "--buffer"},
                      true);
  if (!s) {
    broken_ = s.error();
    return Fail(std::move(s.error()));
  }
  stream_ = std::move(*s);
  return Ok();
}

std::shared_ptr<const Tree> TreeReader::Cached(std::string_view oid) {
  if (auto it = young_.find(oid); it != young_.end()) return it->second;
  if (auto it = old_.find(oid); it != old_.end()) {
    auto t = it->second;
    old_.erase(it);
    Keep(std::string(oid), t);
    return t;
  }
  return nullptr;
}

void TreeReader::Keep(std::string oid, std::shared_ptr<const Tree> tree) {
  youngBytes_ += tree->Bytes() + oid.size();
  young_.emplace(std::move(oid), std::move(tree));
  if (youngBytes_ > kGenerationBytes) {
    old_ = std::move(young_);
    young_.clear();
    youngBytes_ = 0;
  }
}

void TreeReader::Ask(std::string_view oid) {
  unsent_ += "contents ";
  unsent_ += RawToHex(oid);
  unsent_ += '\n';
  asked_.emplace(oid, static_cast<uint64_t>(requests_++));
  inFlight_.emplace_back(oid);
  ++unsentCount_;
}

void TreeReader::Want(std::string_view oid) {
  if (inFlight_.size() >= kMaxInFlight || asked_.contains(oid) || Cached(oid)) return;
  if (!Open()) return;
  Ask(oid);
}

// Requests go out together: when an answer is needed that was not asked for yet, or once enough
// have gathered.
Status TreeReader::Flush() {
  if (unsent_.empty()) return Ok();
  unsent_ += "flush\n";
  bool ok = stream_->Process().Write(unsent_);
  unsent_.clear();
  unsentCount_ = 0;
  if (!ok) {
    broken_ = Error("cat-file stopped reading");
    return Fail(*broken_);
  }
  return Ok();
}

Expected<std::shared_ptr<const Tree>> TreeReader::Get(std::string_view oid) {
  if (auto t = Cached(oid)) return t;
  if (auto st = Open(); !st) return Fail(std::move(st.error()));
  auto it = asked_.find(oid);
  if (it == asked_.end()) {
    Ask(oid);
    it = asked_.find(oid);
  }
  const uint64_t firstUnsent = static_cast<uint64_t>(requests_) - unsentCount_;
  if (it->second >= firstUnsent || unsentCount_ >= 32) {
    if (auto st = Flush(); !st) return Fail(std::move(st.error()));
  }
  while (!inFlight_.empty()) {
    std::string next = std::move(inFlight_.front());
    inFlight_.pop_front();
    asked_.erase(next);
    auto t = ReadAnswer(next);
    if (next == oid) return t;
    if (!t && broken_) return t;
  }
  return Fail("tree " + RawToHex(oid) + " was not answered");
}

// "<hex> tree <size>\n<content>\n", or "<hex> missing\n" (also for other kinds of answer).
Expected<std::shared_ptr<const Tree>> TreeReader::ReadAnswer(std::string_view oid) {
  platform::StreamingProcess& p = stream_->Process();
  // Reads on until `done`; false, with the reader broken, when git's output ends first.
  auto fillUntil = [&](auto done) {
    while (!done()) {
      if (!p.Fill()) {
        auto st = stream_->Finish();
        broken_ = st ? Error("cat-file ended early") : st.error();
        return false;
      }
    }
    return true;
  };
  size_t nl = std::string_view::npos;
  if (!fillUntil([&] { return (nl = p.Buffered().find('\n')) != std::string_view::npos; })) return Fail(*broken_);
  std::string header(p.Buffered().substr(0, nl));
  p.Consume(nl + 1);
  std::string_view h = header;
  size_t s1 = h.find(' ');
  size_t s2 = s1 == std::string_view::npos ? s1 : h.find(' ', s1 + 1);
  if (s2 == std::string_view::npos) return Fail("object " + RawToHex(oid) + ": " + header);
  size_t size = 0;
  std::string_view sizeText = h.substr(s2 + 1);
  auto [ptr, ec] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
  if (ec != std::errc()) {
    broken_ = Error("unexpected cat-file answer: " + header);
    return Fail(*broken_);
  }
  if (!fillUntil([&] { return p.Buffered().size() >= size + 1; })) return Fail(*broken_);
  std::string content(p.Buffered().substr(0, size));
  p.Consume(size + 1);
  if (h.substr(s1 + 1, s2 - s1 - 1) != "tree") return Fail("object " + RawToHex(oid) + " is not a tree");
  auto t = Tree::Parse(std::move(content), oid.size());
  if (!t) return t;
  Keep(std::string(oid), *t);
  return t;
}

}  // namespace kestrova::git
