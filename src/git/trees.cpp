/*
 * Reads tree objects, and the objects that paths in a tree name, through two long-running cat-file
 * children with a cache in front of each. Want and WantEntry only gather requests; Get and Entry
 * send them when needed and read answers until their own arrives. Answers carry no request number,
 * so inFlight must keep the order of the requests, and each answer must be consumed whole before
 * the next is read. Once a channel is marked broken, it stays so and its error is returned to
 * later callers.
 */
#include "git/trees.h"

#include <algorithm>
#include <charconv>

namespace kestrova::git {
namespace {

// Each cache has a young and an old generation. These limits apply to the young one, so a cache
// can hold about twice as much.
constexpr size_t kGenerationBytes = 12u << 20;
constexpr size_t kGenerationEntries = 1u << 16;
constexpr size_t kMaxInFlight = 4096;

// Whether git reads "<tree>:<path>" on one request line as this path: a line ends at a line feed
// (and drops a carriage return before it), and a path that starts with "./" or "../" would be
// taken relative to the current folder.
bool Askable(std::string_view path) {
  return !path.empty() && path.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos &&
         !path.starts_with("./") && !path.starts_with("../");
}

// The tree is in raw bytes, which may include ':'. Keys stay distinct because the object names of
// one repository have the same length.
std::string EntryKey(std::string_view tree, std::string_view path) {
  std::string key(tree);
  key += ':';
  key += path;
  return key;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Keeps the file type and, for regular files, just the owner's execute bit: 0100664 becomes
// 0100644 and 0100775 becomes 0100755.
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
    // The raw object name may itself contain spaces or NULs, so it is skipped by length and not
    // searched. With 20-byte names, "100644 a" has its space at 6 and its NUL at 8, and the entry
    // takes 8 + 1 + 20 = 29 bytes.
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
  // Git sorts a folder as if its name ended in "/", so a file "a.b" comes before a folder "a".
  // Find's binary search needs plain name order, kept here as indexes while entries_ stays in
  // git's order.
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
  for (channel* ch : {&trees_, &entries_}) {
    if (ch->stream) (void)ch->stream->Finish(true);
  }
}

Status TreeReader::Open(channel& ch, std::vector<std::string> args) {
  // The first failure is final: the child is not started again, and the same error answers every
  // later call.
  if (ch.broken) return Fail(*ch.broken);
  if (ch.stream) return Ok();
  auto s = git_.Start(ctx_, std::move(args), true);
  if (!s) {
    ch.broken = s.error();
    return Fail(std::move(s.error()));
  }
  ch.stream = std::move(*s);
  return Ok();
}

Status TreeReader::Open() {
  return Open(trees_, TreeReaderArgs());
}

Status TreeReader::OpenEntries() {
  return Open(entries_, FolderReaderArgs());
}

std::shared_ptr<const Tree> TreeReader::Cached(std::string_view oid) {
  if (auto it = young_.find(oid); it != young_.end()) return it->second;
  if (auto it = old_.find(oid); it != old_.end()) {
    auto t = it->second;
    // Erased before Keep, which may replace old_ and so invalidate the iterator; t keeps the tree
    // alive meanwhile.
    old_.erase(it);
    Keep(std::string(oid), t);
    return t;
  }
  return nullptr;
}

// When the young generation outgrows its limit it becomes the old one, and the previous old one is
// dropped. Trees used since then survive, as Cached moves them back to young. A single tree above
// the limit goes straight to old, where it is still found.
void TreeReader::Keep(std::string oid, std::shared_ptr<const Tree> tree) {
  youngBytes_ += tree->Bytes() + oid.size();
  young_.emplace(std::move(oid), std::move(tree));
  if (youngBytes_ > kGenerationBytes) {
    old_ = std::move(young_);
    young_.clear();
    youngBytes_ = 0;
  }
}

// An empty answer is kept too, so a missing path is not asked for again while it stays cached.
void TreeReader::KeepEntry(std::string key, std::optional<std::string> answer) {
  youngEntries_.insert_or_assign(std::move(key), std::move(answer));
  if (youngEntries_.size() > kGenerationEntries) {
    oldEntries_ = std::move(youngEntries_);
    youngEntries_.clear();
  }
}

const std::optional<std::string>* TreeReader::CachedEntry(std::string_view key) {
  if (auto it = youngEntries_.find(key); it != youngEntries_.end()) return &it->second;
  if (auto it = oldEntries_.find(key); it != oldEntries_.end()) {
    auto pos = youngEntries_.insert(oldEntries_.extract(it)).position;
    return &pos->second;
  }
  return nullptr;
}

void TreeReader::Ask(std::string_view oid) {
  trees_.unsent += "contents ";
  trees_.unsent += RawToHex(oid);
  trees_.unsent += '\n';
  // Requests are numbered from 0 in the order they are written, which lets SendFor tell whether
  // one has gone out yet.
  trees_.asked.emplace(oid, trees_.requests++);
  trees_.inFlight.emplace_back(oid);
  ++trees_.unsentCount;
}

// Just a hint: it sends nothing and reports no failure. A tree skipped here because too many are
// in flight is asked for by Get when it is needed.
void TreeReader::Want(std::string_view oid) {
  if (trees_.inFlight.size() >= kMaxInFlight || trees_.asked.contains(oid) || Cached(oid)) return;
  if (!Open()) return;
  Ask(oid);
}

void TreeReader::AskEntry(std::string key, std::string_view tree, std::string_view path) {
  entries_.unsent += "info ";
  entries_.unsent += RawToHex(tree);
  entries_.unsent += ':';
  entries_.unsent += path;
  entries_.unsent += '\n';
  entries_.asked.emplace(key, entries_.requests++);
  entries_.inFlight.push_back(std::move(key));
  ++entries_.unsentCount;
}

void TreeReader::WantEntry(std::string_view tree, std::string_view path) {
  if (entries_.inFlight.size() >= kMaxInFlight || !Askable(path)) return;
  std::string key = EntryKey(tree, path);
  if (entries_.asked.contains(key) || CachedEntry(key) != nullptr || !OpenEntries()) return;
  AskEntry(std::move(key), tree, path);
}

// Requests go out together: when an answer is needed that was not asked for yet, or once enough
// have gathered.
Status TreeReader::Flush(channel& ch) {
  if (ch.unsent.empty()) return Ok();
  // Without this line the child may hold its answers in its own buffer while FillUntil waits for
  // them.
  ch.unsent += "flush\n";
  bool ok = ch.stream->Process().Write(ch.unsent);
  ch.unsent.clear();
  ch.unsentCount = 0;
  if (!ok) {
    ch.broken = Error("cat-file stopped reading");
    return Fail(*ch.broken);
  }
  return Ok();
}

Status TreeReader::SendFor(channel& ch, uint64_t n) {
  // The difference is the number of requests already sent. With 10 requests and 3 unsent, numbers
  // 0 to 6 are out, so n = 7 forces a flush and n = 5 does not. At 32 unsent they go out anyway,
  // giving the child work ahead of the reader.
  if (n >= ch.requests - ch.unsentCount || ch.unsentCount >= 32) return Flush(ch);
  return Ok();
}

Status TreeReader::FillUntil(channel& ch, const std::function<bool()>& done) {
  while (!done()) {
    if (!ch.stream->Process().Fill()) {
      auto st = ch.stream->Finish();
      ch.broken = st ? Error("cat-file ended early") : st.error();
      return Fail(*ch.broken);
    }
  }
  return Ok();
}

Expected<std::string> TreeReader::ReadHeader(channel& ch) {
  platform::StreamingProcess& p = ch.stream->Process();
  size_t nl = std::string_view::npos;
  if (auto st = FillUntil(ch, [&] { return (nl = p.Buffered().find('\n')) != std::string_view::npos; }); !st) {
    return Fail(std::move(st.error()));
  }
  std::string header(p.Buffered().substr(0, nl));
  p.Consume(nl + 1);
  return header;
}

Expected<std::shared_ptr<const Tree>> TreeReader::Get(std::string_view oid) {
  if (auto t = Cached(oid)) return t;
  if (auto st = Open(); !st) return Fail(std::move(st.error()));
  if (!trees_.asked.contains(oid)) Ask(oid);
  if (auto st = SendFor(trees_, trees_.asked.find(oid)->second); !st) return Fail(std::move(st.error()));
  // After Want(a), Want(b) and Want(c), Get(c) reads a and b first and leaves them in the cache. A
  // failure on one of those is passed over unless it broke the channel, since the next answer can
  // still be read.
  while (!trees_.inFlight.empty()) {
    std::string next = std::move(trees_.inFlight.front());
    trees_.inFlight.pop_front();
    trees_.asked.erase(next);
    auto t = ReadAnswer(next);
    if (next == oid) return t;
    if (!t && trees_.broken) return t;
  }
  return Fail("tree " + RawToHex(oid) + " was not answered");
}

Expected<std::optional<std::string>> TreeReader::Entry(std::string_view tree, std::string_view path) {
  // Gets the same answer as a path the tree does not have, without a request.
  if (!Askable(path)) return std::optional<std::string>();
  const std::string key = EntryKey(tree, path);
  if (const auto* e = CachedEntry(key)) return *e;
  if (auto st = OpenEntries(); !st) return Fail(std::move(st.error()));
  if (!entries_.asked.contains(key)) AskEntry(key, tree, path);
  if (auto st = SendFor(entries_, entries_.asked.find(key)->second); !st) return Fail(std::move(st.error()));
  while (!entries_.inFlight.empty()) {
    std::string next = std::move(entries_.inFlight.front());
    entries_.inFlight.pop_front();
    entries_.asked.erase(next);
    if (auto st = ReadEntry(next); !st) return Fail(std::move(st.error()));
    if (next == key) {
      // Found even if KeepEntry has just turned the generations, since the old one is searched
      // too.
      if (const auto* e = CachedEntry(key)) return *e;
      break;
    }
  }
  return Fail("path " + std::string(path) + " was not answered");
}

// "<hex>\n" for what the path names, or "<name as asked> missing\n".
Status TreeReader::ReadEntry(const std::string& key) {
  auto header = ReadHeader(entries_);
  if (!header) return Fail(std::move(header.error()));
  std::optional<std::string> answer;
  // Tested before the search for a space, because a missing answer repeats the path, which may
  // contain spaces itself.
  if (!header->ends_with(" missing")) {
    if (header->find(' ') != std::string::npos) {
      entries_.broken = Error("unexpected cat-file answer: " + *header);
      return Fail(*entries_.broken);
    }
    answer = std::move(*header);
  }
  KeepEntry(key, std::move(answer));
  return Ok();
}

// "<hex> tree <size>\n<content>\n", or "<hex> missing\n" (also for other kinds of answer).
Expected<std::shared_ptr<const Tree>> TreeReader::ReadAnswer(std::string_view oid) {
  auto header = ReadHeader(trees_);
  if (!header) return Fail(std::move(header.error()));
  platform::StreamingProcess& p = trees_.stream->Process();
  std::string_view h = *header;
  size_t s1 = h.find(' ');
  size_t s2 = s1 == std::string_view::npos ? s1 : h.find(' ', s1 + 1);
  // No content follows such an answer, so the stream is still in step and the channel is not
  // marked broken.
  if (s2 == std::string_view::npos) return Fail("object " + RawToHex(oid) + ": " + *header);
  size_t size = 0;
  std::string_view sizeText = h.substr(s2 + 1);
  auto [ptr, ec] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
  // Without a size, the start of the next answer is unknown, so the channel cannot be used
  // further.
  if (ec != std::errc()) {
    trees_.broken = Error("unexpected cat-file answer: " + *header);
    return Fail(*trees_.broken);
  }
  // One byte more than the size, for the line feed after the content: a tree of 66 bytes needs 67.
  if (auto st = FillUntil(trees_, [&] { return p.Buffered().size() >= size + 1; }); !st) {
    return Fail(std::move(st.error()));
  }
  std::string content(p.Buffered().substr(0, size));
  p.Consume(size + 1);
  // Checked after the content is consumed, so that an object of another kind does not leave its
  // bytes in front of the next answer.
  if (h.substr(s1 + 1, s2 - s1 - 1) != "tree") return Fail("object " + RawToHex(oid) + " is not a tree");
  auto t = Tree::Parse(std::move(content), oid.size());
  if (!t) return t;
  Keep(std::string(oid), *t);
  return t;
}

}  // namespace kestrova::git
