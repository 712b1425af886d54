#include "git/commits.h"

#include <charconv>
#include <cstring>

#include "git/trees.h"

namespace kestrova::git {
namespace {

// A date text's time zone: "+hh:mm" or "-hh:mm" as (hhmm << 1 | negative), or one of these.
constexpr uint16_t kZoneUtc = 0xfffe;  // "Z"
constexpr uint16_t kZoneOdd = 0xffff;  // any other text, kept as it came

// The time zone of a date text in the form %cI prints: "YYYY-MM-DDThh:mm:ss" and a zone.
uint16_t ZoneOf(std::string_view t) {
  if (t.size() == 20 && t[19] == 'Z') return kZoneUtc;
  if (t.size() != 25 || (t[19] != '+' && t[19] != '-') || t[22] != ':') return kZoneOdd;
  int hhmm = 0;
  for (size_t k : {20, 21, 23, 24}) {
    if (t[k] < '0' || t[k] > '9') return kZoneOdd;
    hhmm = hhmm * 10 + (t[k] - '0');
  }
  return static_cast<uint16_t>(hhmm << 1 | (t[19] == '-' ? 1 : 0));
}

void Digits(char* out, int64_t v, int width) {
  for (int k = width - 1; k >= 0; --k, v /= 10) out[k] = static_cast<char>('0' + v % 10);
}

// The text %cI prints for this timestamp in this zone (the wall-clock time there); empty past the
// years of four digits.
std::string DateText(uint64_t t, uint16_t zone) {
  if (zone == kZoneOdd || t > 253402300799) return {};
  int64_t offset = 0;
  if (zone != kZoneUtc) {
    const int hhmm = zone >> 1;
    offset = (hhmm / 100 * 60 + hhmm % 100) * 60;
    if (zone & 1) offset = -offset;
  }
  const int64_t local = static_cast<int64_t>(t) + offset;
  int64_t days = local / 86400;
  int64_t secs = local % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  // Days since 1970-01-01 to the civil date, in eras of 400 years that start on March 1st.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0 || year > 9999) return {};
  std::string s(zone == kZoneUtc ? 20 : 25, '\0');
  Digits(&s[0], year, 4);
  s[4] = '-';
  Digits(&s[5], month, 2);
  s[7] = '-';
  Digits(&s[8], day, 2);
  s[10] = 'T';
  Digits(&s[11], secs / 3600, 2);
  s[13] = ':';
  Digits(&s[14], secs / 60 % 60, 2);
  s[16] = ':';
  Digits(&s[17], secs % 60, 2);
  if (zone == kZoneUtc) {
    s[19] = 'Z';
  } else {
    s[19] = zone & 1 ? '-' : '+';
    Digits(&s[20], (zone >> 1) / 100, 2);
    s[22] = ':';
    Digits(&s[23], (zone >> 1) % 100, 2);
  }
  return s;
}

int LowerHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Appends the raw bytes of a full object name as git prints it (lowercase); false otherwise.
bool AppendRaw(std::string_view hex, size_t bytes, std::string& out) {
  if (hex.size() != 2 * bytes) return false;
  for (size_t k = 0; k < bytes; ++k) {
    int hi = LowerHex(hex[2 * k]);
    int lo = LowerHex(hex[2 * k + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return true;
}

}  // namespace

CommitListing::CommitListing(Git plain, Context ctx) : git_(std::move(plain)), ctx_(std::move(ctx)) {}

CommitListing::~CommitListing() {
  StopReadingAhead();
  if (stream_ && !ended_) (void)stream_->Finish(true);
}

void CommitListing::ReadAhead() {
  if (asked_ || readingAhead_) return;
  // git starts on this thread, which waits for the listing: a child is stopped when the thread that
  // started it ends.
  if (!Start()) return;
  stopAhead_ = false;
  readingAhead_ = true;
  ahead_ = platform::Executor::Shared().Submit([this] {
    while (!stopAhead_ && ReadOne()) {
    }
  });
}

std::optional<uint32_t> CommitListing::Lookup(std::string_view raw) const {
  if (slots_.empty()) return std::nullopt;
  uint64_t h = 0;
  std::memcpy(&h, raw.data(), sizeof h);
  const size_t mask = slots_.size() - 1;
  for (size_t s = (h * 0x9e3779b97f4a7c15u) >> 32 & mask;; s = (s + 1) & mask) {
    if (slots_[s] == 0) return std::nullopt;
    const uint32_t i = slots_[s] - 1;
    if (std::memcmp(name(i), raw.data(), hashBytes_) == 0) return i;
  }
}

uint32_t CommitListing::Intern(std::string_view raw) {
  if (auto i = Lookup(raw)) return *i;
  const uint32_t i = count_++;
  if ((i & kBlockMask) == 0) {
    records_.push_back(std::make_unique_for_overwrite<record[]>(size_t{1} << kBlockBits));
    names_.push_back(std::make_unique_for_overwrite<char[]>((size_t{1} << kBlockBits) * 2 * hashBytes_));
  }
  meta(i) = record{0, 0, kUnlisted, 0, kZoneOdd, 0};
  std::memcpy(name(i), raw.data(), hashBytes_);
  // At most half full: grown (and every name placed again) before it would be more.
  const bool grow = size_t{count_} * 2 > slots_.size();
  if (grow) slots_.assign(slots_.empty() ? size_t{1} << 15 : slots_.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  for (uint32_t k = grow ? 0 : i; k <= i; ++k) {
    uint64_t h = 0;
    std::memcpy(&h, name(k), sizeof h);
    size_t s = (h * 0x9e3779b97f4a7c15u) >> 32 & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = k + 1;
  }
  return i;
}

uint32_t CommitListing::InternAuthor(std::string_view name) {
  auto it = authorIndex_.find(name);
  if (it != authorIndex_.end()) return it->second;
  const auto i = static_cast<uint32_t>(authors_.size());
  authors_.emplace_back(name);
  authorIndex_.emplace(authors_.back(), i);
  return i;
}

std::string CommitListing::Hash(uint32_t i) const {
  return RawToHex(std::string_view(name(i), hashBytes_));
}

std::string CommitListing::IsoDate(uint32_t i) const {
  const record& r = meta(i);
  if (r.zone != kZoneOdd) return DateText(r.date, r.zone);
  auto it = oddDates_.find(i);
  return it == oddDates_.end() ? std::string() : it->second;
}

// A line git would not print: the listing ends here and callers ask git per item.
bool CommitListing::Malformed() {
  ended_ = true;
  (void)stream_->Finish(true);
  return false;
}

// Starts git once; false when it could not start or the listing has ended.
bool CommitListing::Start() {
  if (!started_) {
    started_ = true;
    auto s = git_.Start(ctx_, CommitListingArgs(), false);
    // A listing that cannot start or ends early answers less; callers then ask git per item.
    if (!s) {
      ended_ = true;
      return false;
    }
    stream_ = std::move(*s);
  }
  return !ended_;
}

// One commit: "<timestamp> commit <hash> <parent>...\n" then "\x1f<tree>\x1f<cI>\x1f<an>\n".
bool CommitListing::ReadOne() {
  if (!Start()) return false;
  if (!stream_->ReadLine(header_) || !stream_->ReadLine(fields_)) {
    ended_ = true;
    (void)stream_->Finish();
    return false;
  }
  std::string_view h = header_;
  size_t sp = h.find(' ');
  uint64_t date = 0;
  auto [ptr, ec] = std::from_chars(h.data(), h.data() + (sp == std::string_view::npos ? 0 : sp), date);
  if (sp == std::string_view::npos || ec != std::errc() || h.substr(sp + 1, 7) != "commit ") return Malformed();
  h.remove_prefix(sp + 8);
  if (hashBytes_ == 0) {
    const size_t first = h.substr(0, h.find(' ')).size();
    if (first != 40 && first != 64) return Malformed();
    hashBytes_ = first / 2;
  }
  // The names of the commit and its parents, then its tree, raw one after the other.
  raw_.clear();
  size_t ids = 0;
  while (true) {
    size_t e = h.find(' ');
    if (!AppendRaw(h.substr(0, e), hashBytes_, raw_)) return Malformed();
    ++ids;
    if (e == std::string_view::npos) break;
    h.remove_prefix(e + 1);
  }
  if (ids - 1 > UINT16_MAX || fields_.empty() || fields_[0] != '\x1f') return Malformed();
  std::string_view f = std::string_view(fields_).substr(1);
  size_t u1 = f.find('\x1f');
  size_t u2 = u1 == std::string_view::npos ? u1 : f.find('\x1f', u1 + 1);
  if (u2 == std::string_view::npos || !AppendRaw(f.substr(0, u1), hashBytes_, raw_)) return Malformed();
  const std::string_view iso = f.substr(u1 + 1, u2 - u1 - 1);

  ids_.clear();
  for (size_t k = 0; k < ids; ++k) ids_.push_back(Intern(std::string_view(raw_).substr(k * hashBytes_, hashBytes_)));
  const uint32_t self = ids_[0];
  record& c = meta(self);
  if (c.position != kUnlisted) return Malformed();  // listed twice
  c.firstParent = static_cast<uint32_t>(parents_.size());
  parents_.insert(parents_.end(), ids_.begin() + 1, ids_.end());
  c.parentCount = static_cast<uint16_t>(ids - 1);
  c.date = date;
  c.position = listed_++;
  c.author = InternAuthor(f.substr(u2 + 1));
  c.zone = ZoneOf(iso);
  if (c.zone != kZoneOdd && DateText(date, c.zone) != iso) c.zone = kZoneOdd;
  if (c.zone == kZoneOdd) oddDates_.emplace(self, iso);
  std::memcpy(name(self) + hashBytes_, raw_.data() + ids * hashBytes_, hashBytes_);
  if (!head_) head_ = self;
  return true;
}

std::optional<uint32_t> CommitListing::Head() {
  StopReadingAhead();
  if (!head_) ReadOne();
  return head_;
}

std::optional<uint32_t> CommitListing::Find(std::string_view hash) {
  StopReadingAhead();
  // The first line sets the length of object names.
  if (!Head()) return std::nullopt;
  std::string raw;
  if (!AppendRaw(hash, hashBytes_, raw)) return std::nullopt;
  if (auto i = Lookup(raw)) {
    if (Load(*i)) return *i;
    return std::nullopt;
  }
  while (ReadOne()) {
    auto i = Lookup(raw);
    if (i && meta(*i).position != kUnlisted) return *i;
  }
  return std::nullopt;
}

bool CommitListing::Load(uint32_t i) {
  StopReadingAhead();
  while (meta(i).position == kUnlisted) {
    if (!ReadOne()) return false;
  }
  return true;
}

}  // namespace kestrova::git
