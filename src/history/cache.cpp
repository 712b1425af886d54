/*
 * Stores answers about a repository's git history in one file per repository, inside a folder that
 * several repositories share. Open verifies the digest of the whole file but parses only its
 * "older" lines; the first lookup of another kind, or Save, makes Load parse the rest exactly
 * once. Lookups answer from read_, while the Add methods collect this run's findings in added_
 * under mu_, so adding does not disturb pointers already handed out. Save merges added_, read_ and
 * whatever the file holds by then, replaces the file by a rename, and trims the folder. Unusable
 * cache content counts as absent and does not make Open fail.
 */
#include "history/cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "platform/digest.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/trace.h"

namespace kestrova::history {
namespace {

// The file: a header, the view's digest, the entries, and the digest of everything before it.
//   kestrova history cache 2\n
//   view <sha256 of the view>\n
//   older <hex> <time>\n   a commit of that commit's history has this committer time (newest first)
//   commit <hex> <n>\n  then n times  <path>\0<date>\0  then \n   (newest first)
//   merge <hex> <n>\n   then n times  <hash>\0<author>\0 then \n   (git's order)
//   functions <hex> <n>\n  then n times  <path>\0<lines>\0 then \n   (newest first; the files in
//                          the order asked, each line "<line> <changes> <name>\n", most changed first)
//   sha256 <sha256 of all the bytes above>\n
// A path holds any byte but NUL; a date holds neither NUL nor a line feed.
constexpr std::string_view kMagic = "kestrova history cache 2\n";
// The two name patterns must stay distinct: a temporary name begins with a dot, and listFiles
// takes a kept file only when its name does not.
constexpr std::string_view kSuffix = ".history";
constexpr std::string_view kTempPrefix = ".history-";
constexpr size_t kMaxFileBytes = 256 * platform::kMiB;

// Lets unique_ptr close the directory on every way out of listFiles; it is not called for a null
// pointer, so a failed opendir never reaches closedir.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Accepts lower case only and refuses the empty string. What passes holds no space, NUL or line
// feed, so encode can put it in a header line without quoting.
bool isHex(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Reads "<word> " at the front of `in` and the rest of its line; false when the line is otherwise.
bool takeLine(std::string_view& in, std::string_view word, std::string_view& rest) {
  // `word` carries its own trailing space: for "older ab 5\n" and the word "older ", rest becomes
  // "ab 5". On false `in` is left untouched, which lets parseOlder stop at the first line of
  // another kind and hand it on.
  if (!in.starts_with(word)) return false;
  const size_t nl = in.find('\n');
  if (nl == std::string_view::npos) return false;
  rest = in.substr(word.size(), nl - word.size());
  in.remove_prefix(nl + 1);
  return true;
}

// The field is a view into the text behind `in`, without its NUL, and may be empty. When no NUL is
// left `in` does not move.
bool takeField(std::string_view& in, std::string_view& field) {
  const size_t nul = in.find('\0');
  if (nul == std::string_view::npos) return false;
  field = in.substr(0, nul);
  in.remove_prefix(nul + 1);
  return true;
}

// Whether the file begins as every file this program writes here does.
bool startsWithMagic(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting should the name
  // be a FIFO by now; the caller's lstat was a separate, earlier step.
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  std::string head(kMagic.size(), '\0');
  size_t got = 0;
  // A read may return fewer bytes than asked for, so it is repeated until the magic's length is
  // reached. End of file or an error leaves `got` short, and the answer is then false.
  while (got < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got == head.size() && head == kMagic;
}

// One directory entry as lstat saw it. `used` is the modification time, which Save also renews
// when it has nothing to write, so it orders files by last use and not only by last write.
struct cacheFile {
  std::string path;
  uint64_t bytes = 0;
  timespec used{};
  bool temp = false;  // a write's temporary file
};

// Our files in dir, oldest use first.
std::vector<cacheFile> listFiles(const std::string& dir, bool withTemps) {
  // A folder that cannot be opened, such as one not made yet, gives an empty list and no error;
  // ClearCache then reports zero files.
  std::vector<cacheFile> files;
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return files;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view name(e->d_name);
    const bool ours = name.ends_with(kSuffix) && !name.starts_with('.');
    const bool temp = name.starts_with(kTempPrefix);
    if (!ours && !(withTemps && temp)) continue;
    cacheFile f{platform::JoinPath(dir, name)};
    f.temp = temp;
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is no regular file and is passed over,
    // whatever it points to.
    if (::lstat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Only what this program wrote goes: the user's own files, a kept one opening as every one it
    // writes does, a write's temporary file private as it makes them.
    if (st.st_uid != ::geteuid()) continue;
    // The two kinds need different proof: a write cut short may not hold the magic yet, so a
    // temporary file is known by its exact 0600 permissions instead.
    if (temp ? (st.st_mode & 0777) != 0600 : !startsWithMagic(f.path)) continue;
    f.bytes = static_cast<uint64_t>(st.st_size);
    f.used = st.st_mtim;
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const cacheFile& a, const cacheFile& b) {
    return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec : a.used.tv_nsec < b.used.tv_nsec;
  });
  return files;
}

// The entries of the sources' `field` by commit, in the order first met, those of one commit
// combined; at most kCacheEntriesPerRepository.
template <class Contents, class T, class Combine>
std::vector<std::pair<std::string, T>> byCommit(const Contents* const (&sources)[3],
                                                std::vector<std::pair<std::string, T>> Contents::*field,
                                                Combine combine) {
  // Position means priority. With the sources {C}, {B, C} and null the result is C, B: C takes the
  // place where it was first met, and its second value goes through combine into the first. The
  // cut comes after all the combining and drops the entries at the end, those only later sources
  // knew.
  std::vector<std::pair<std::string, T>> out;
  for (const Contents* from : sources) {
    if (from == nullptr) continue;
    for (const auto& [commit, value] : from->*field) {
      auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == commit; });
      if (it == out.end()) {
        out.emplace_back(commit, value);
      } else {
        combine(it->second, value);
      }
    }
  }
  if (out.size() > kCacheEntriesPerRepository) out.resize(kCacheEntriesPerRepository);
  return out;
}

}  // namespace

// A variable that is unset, empty or a relative path is passed over, so the folder never depends
// on the current directory. Without an absolute path in either variable there is no default.
std::optional<std::string> DefaultCacheDir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    return platform::JoinPath(xdg, "kestrova");
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return platform::JoinPath(platform::JoinPath(home, ".cache"), "kestrova");
  }
  return std::nullopt;
}

// The repository's digest names the file, while the view's digest is only compared with the one
// inside it. A changed view therefore finds the same file, gets nothing from it, and replaces it
// at the next write. Null comes back only when a digest cannot be computed; a missing or rejected
// file gives an empty cache that can still be added to and saved.
std::shared_ptr<HistoryCache> HistoryCache::Open(const std::string& dir, const git::HistoryIdentity& id) {
  auto c = std::make_shared<HistoryCache>();
  auto repoKey = platform::Sha256Hex(id.Repository, 16);
  auto view = platform::Sha256Hex(id.View);
  if (!repoKey || !view) return nullptr;
  c->dir_ = dir;
  c->file_ = platform::JoinPath(dir, *repoKey + std::string(kSuffix));
  c->view_ = std::move(*view);
  // Only the old commits are read now; the rest waits for Load.
  std::string why;
  if (auto body = c->verified(c->rejected_, &why)) {
    std::string_view rest = *body;
    if (parseOlder(rest, c->read_)) {
      // The dates stand first after the old commits.
      c->keepsDates_ = rest.starts_with("commit ");
      // `rest` is a view into `body`, which ends with this block, so the unparsed sections are
      // copied and owned until Load.
      c->unread_ = std::string(rest);
      why = "read: " + std::to_string(c->read_.older.size()) + " window starts" +
            (c->keepsDates_ ? ", dates of dead files" : "") + "; the rest is read while git lists the window";
    } else {
      c->rejected_ = true;
      // parseOlder may have added some lines before it met the bad one; none of them is kept.
      c->read_ = {};
      why = "damaged";
    }
  }
  if (c->rejected_) why += ": rewritten when the run ends";
  platform::Trace("history cache " + c->file_ + ": " + why);
  return c;
}

// Const because lookups trigger it. call_once makes concurrent first callers wait until the parse
// is done, so afterwards they read read_ and mergeAt_ without taking mu_.
void HistoryCache::Load() const {
  std::call_once(loaded_, [this] {
    if (!parseEntries(unread_, read_)) {
      rejected_ = true;
      read_.dates.clear();
      read_.merges.clear();
      platform::Trace("history cache " + file_ + ": damaged entries: rewritten when the run ends");
    } else if (!unread_.empty()) {
      platform::Trace("history cache " + file_ + ": " + std::to_string(read_.dates.size()) +
                      " heads with dates of dead files, " + std::to_string(read_.merges.size()) + " merge ranges");
    }
    // parseEntries copied every field into strings of its own, so nothing in read_ points into
    // this text and its memory can be given back.
    unread_.clear();
    unread_.shrink_to_fit();
    // Indexes stay right because read_.merges does not change after this. For a merge listed twice
    // emplace keeps the first.
    for (size_t i = 0; i < read_.merges.size(); ++i) mergeAt_.emplace(read_.merges[i].first, i);
  });
}

// Returns the sections between the view line and the digest line. `rejected` tells the two kinds
// of nullopt apart: true for a file that is there but cannot be used, false when there is none or
// it is sound but belongs to another view.
std::optional<std::string> HistoryCache::verified(bool& rejected, std::string* why) const {
  rejected = false;
  if (auto notOurs = platform::NotPrivate(file_)) {
    rejected = true;
    if (why != nullptr) *why = *notOurs;
    return std::nullopt;
  }
  auto content = platform::ReadWholeFile(file_, kMaxFileBytes, platform::FollowLinks::No);
  if (!content) {
    const auto* sys = content.error().As<SystemError>();
    // Only ENOENT means that no file exists yet. Any other failure, including one that carries no
    // errno, counts as a rejected file.
    rejected = sys == nullptr || sys->Errno != ENOENT;
    if (why != nullptr) *why = rejected ? "cannot be read (" + content.error().Message() + ")" : "none yet";
    return std::nullopt;
  }
  // Set ahead of the checks so that each early return below reports damage; it is cleared once the
  // digest, the magic and the view line have all held.
  rejected = true;
  if (why != nullptr) *why = "damaged or not ours";
  std::string_view all = *content;
  // The digest line closes the file: a file cut short or changed anywhere fails here.
  if (all.size() < kMagic.size() || !all.ends_with('\n')) return std::nullopt;
  // Searching from size - 2 skips the final line feed and finds the one that ends the line before.
  // For the 13 bytes "A\nB\nsha256 x\n" the search starts at 11 and gives 3, so the body is
  // "A\nB\n" and the tail "sha256 x\n". The length test above keeps the subtraction from wrapping.
  const size_t last = all.rfind('\n', all.size() - 2);
  if (last == std::string_view::npos) return std::nullopt;
  std::string_view body = all.substr(0, last + 1);
  std::string_view tail = all.substr(last + 1);
  std::string_view sum;
  if (!takeLine(tail, "sha256 ", sum) || !tail.empty()) return std::nullopt;
  auto expected = platform::Sha256Hex(body);
  if (!expected || sum != *expected) return std::nullopt;
  if (!body.starts_with(kMagic)) return std::nullopt;
  body.remove_prefix(kMagic.size());
  std::string_view view;
  if (!takeLine(body, "view ", view)) return std::nullopt;
  rejected = false;
  // Made under another view: sound, but about another history.
  if (view != view_) {
    if (why != nullptr) *why = "kept for another view of the history (replace refs, grafts or the shallow boundary)";
    return std::nullopt;
  }
  // The offset is the length of the magic and view lines. `body` still knows its size after the
  // erase, and resizing to it cuts off the digest line.
  content->erase(0, static_cast<size_t>(body.data() - content->data()));
  content->resize(body.size());
  return std::move(*content);
}

// Moves `body` past the "older" lines and leaves it at the first other line, where parseEntries
// takes over. On false `c` may be partly filled, so both callers discard it.
bool HistoryCache::parseOlder(std::string_view& body, Contents& c) {
  std::string_view line;
  while (takeLine(body, "older ", line)) {
    const size_t sp = line.find(' ');
    if (sp == std::string_view::npos || !isHex(line.substr(0, sp))) return false;
    const std::string_view timeText = line.substr(sp + 1);
    int64_t time = 0;
    auto [end, ec] = std::from_chars(timeText.data(), timeText.data() + timeText.size(), time);
    // from_chars stops quietly at the first character that is no digit: "12x" gives 12 with `end`
    // at the x, so `end` must be the end of the text. A number too large for int64_t is reported
    // through ec.
    if (timeText.empty() || ec != std::errc() || end != timeText.data() + timeText.size()) return false;
    c.older.emplace_back(std::string(line.substr(0, sp)), time);
  }
  return true;
}

// An empty body is valid and adds nothing, which Load relies on when there was no usable file.
// Sections are accepted in any order; one bad section fails the whole parse, with the earlier ones
// already in `c`.
bool HistoryCache::parseEntries(std::string_view body, Contents& c) {
  // "<kind> <hex> <n>\n", n pairs of NUL-terminated fields, "\n".
  auto section = [&](std::string_view kind, std::string& name, auto&& pair) {
    std::string_view header;
    if (!takeLine(body, kind, header)) return false;
    const size_t sp = header.find(' ');
    if (sp == std::string_view::npos || !isHex(header.substr(0, sp))) return false;
    const std::string_view countText = header.substr(sp + 1);
    size_t count = 0;
    auto [end, ec] = std::from_chars(countText.data(), countText.data() + countText.size(), count);
    if (ec != std::errc() || end != countText.data() + countText.size()) return false;
    name.assign(header.substr(0, sp));
    // The count only bounds the loop and reserves no memory, so a number larger than the data can
    // fill ends with takeField finding no further NUL.
    for (size_t i = 0; i < count; ++i) {
      std::string_view first, second;
      if (!takeField(body, first) || !takeField(body, second) || !pair(first, second)) return false;
    }
    if (!body.starts_with('\n')) return false;
    body.remove_prefix(1);
    return true;
  };
  while (!body.empty()) {
    std::string name;
    if (body.starts_with("commit ")) {
      PathDates dates;
      auto add = [&](std::string_view path, std::string_view date) {
        // These are the limits AddLastChanges applies when adding, but there only the pair is left
        // out, while here it fails the parse.
        if (path.empty() || date.find('\n') != std::string_view::npos) return false;
        dates.emplace(path, date);
        return true;
      };
      if (!section("commit ", name, add)) return false;
      c.dates.emplace_back(std::move(name), std::move(dates));
    } else if (body.starts_with("functions ")) {
      FunctionLists lists;
      auto add = [&](std::string_view path, std::string_view text) {
        std::vector<git::FunctionChange> functions;
        // Empty text is accepted and gives an empty list, so a file without any changed functions
        // is remembered as such.
        while (!text.empty()) {
          const size_t nl = text.find('\n');
          if (nl == std::string_view::npos) return false;
          const std::string_view line = text.substr(0, nl);
          text.remove_prefix(nl + 1);
          git::FunctionChange f;
          const size_t a = line.find(' ');
          const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
          if (b == std::string_view::npos) return false;
          const auto number = [](std::string_view t, int64_t& v) {
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            return !t.empty() && ec == std::errc() && end == t.data() + t.size();
          };
          if (!number(line.substr(0, a), f.Line) || !number(line.substr(a + 1, b - a - 1), f.Changes)) return false;
          f.Name = std::string(line.substr(b + 1));
          functions.push_back(std::move(f));
        }
        lists.emplace_back(std::string(path), std::move(functions));
        return true;
      };
      if (!section("functions ", name, add)) return false;
      c.functions.emplace_back(std::move(name), std::move(lists));
    } else {
      // Any other word ends up here, and section then insists on "merge ", so an unknown kind of
      // section fails the parse.
      MergeRange range;
      auto add = [&](std::string_view hash, std::string_view author) {
        if (!isHex(hash)) return false;
        range.push_back({std::string(hash), std::string(author)});
        return true;
      };
      if (!section("merge ", name, add)) return false;
      c.merges.emplace_back(std::move(name), std::move(range));
    }
  }
  return true;
}

// Reads the file as it is now, completely and without touching read_, so that Save can take in
// what another run has written since Open.
std::optional<HistoryCache::Contents> HistoryCache::read(bool& rejected) const {
  auto body = verified(rejected);
  if (!body) return std::nullopt;
  std::string_view rest = *body;
  Contents c;
  if (!parseOlder(rest, c) || !parseEntries(rest, c)) {
    rejected = true;
    return std::nullopt;
  }
  return c;
}

// The order of the sections matters to Open: parseOlder reads only from the front, and the first
// section after the "older" lines tells whether dates are kept. The names and fields are written
// unescaped, so they must already have passed the checks of the Add methods or of the parser.
std::string HistoryCache::encode(const Contents& c) const {
  std::string out(kMagic);
  out += "view " + view_ + "\n";
  auto field = [&](std::string_view f) {
    out += f;
    out += '\0';
  };
  for (const auto& [commit, time] : c.older) out += "older " + commit + " " + std::to_string(time) + "\n";
  for (const auto& [commit, dates] : c.dates) {
    out += "commit " + commit + " " + std::to_string(dates.size()) + "\n";
    // In path order, so that the same entries always make the same bytes.
    std::vector<const std::pair<const std::string, std::string>*> sorted;
    sorted.reserve(dates.size());
    for (const auto& pd : dates) sorted.push_back(&pd);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* pd : sorted) {
      field(pd->first);
      field(pd->second);
    }
    out += '\n';
  }
  for (const auto& [merge, range] : c.merges) {
    out += "merge " + merge + " " + std::to_string(range.size()) + "\n";
    for (const RangeCommit& rc : range) {
      field(rc.Hash);
      field(rc.Author);
    }
    out += '\n';
  }
  for (const auto& [key, lists] : c.functions) {
    out += "functions " + key + " " + std::to_string(lists.size()) + "\n";
    for (const auto& [path, functions] : lists) {
      field(path);
      std::string text;
      for (const git::FunctionChange& f : functions) {
        text += std::to_string(f.Line) + " " + std::to_string(f.Changes) + " " + f.Name + "\n";
      }
      field(text);
    }
    out += '\n';
  }
  // Should the digest fail, the line is written without one, and verified turns the file down when
  // it is next read.
  auto sum = platform::Sha256Hex(out);
  out += "sha256 " + (sum ? *sum : std::string()) + "\n";
  return out;
}

// The extra NUL marks where the files end: files a, b without commits give "a\0b\0\0", while file
// a with commit b gives "a\0\0b\0". The order within both lists counts. The hexadecimal result is
// a key AddFunctions accepts.
Expected<std::string> FunctionsKey(const std::string& head, const std::vector<std::string>& files,
                                   const std::vector<std::string>& commits, size_t perFile) {
  std::string text = head + '\0' + std::to_string(perFile) + '\0';
  for (const std::string& f : files) text += f + '\0';
  text += '\0';
  for (const std::string& c : commits) text += c + '\0';
  return platform::Sha256Hex(text);
}

// Finds only what the file held, not what this run has added. The pointer leads into read_ and is
// good for as long as the cache object lives.
const FunctionLists* HistoryCache::Functions(std::string_view key) const {
  Load();
  for (const auto& [k, lists] : read_.functions) {
    if (k == key) return &lists;
  }
  return nullptr;
}

// Null means the commit has no entry; an entry without any paths gives a pointer to an empty map.
const PathDates* HistoryCache::LastChanges(std::string_view commit) const {
  Load();
  for (const auto& [c, dates] : read_.dates) {
    if (c == commit) return &dates;
  }
  return nullptr;
}

// Does not call Load, since Open has already parsed these lines and Load leaves them alone. It can
// therefore answer before the rest of the file is parsed.
std::optional<int64_t> HistoryCache::OlderCommit(std::string_view commit) const {
  for (const auto& [c, time] : read_.older) {
    if (c == commit) return time;
  }
  return std::nullopt;
}

const MergeRange* HistoryCache::Merge(std::string_view merge) const {
  Load();
  auto it = mergeAt_.find(std::string(merge));
  return it == mergeAt_.end() ? nullptr : &read_.merges[it->second].second;
}

// Pairs paths and dates by index up to the shorter list. A pair the format cannot hold is left out
// and the others are kept, even if that leaves the commit an empty map.
void HistoryCache::AddLastChanges(const std::string& commit, const std::vector<std::string>& paths,
                                  const std::vector<std::string>& dates) {
  if (!isHex(commit)) return;
  PathDates found;
  for (size_t i = 0; i < paths.size() && i < dates.size(); ++i) {
    // The explicit length 2 is needed: read as a C string, "\0\n" would end at once and match
    // nothing.
    if (paths[i].empty() || paths[i].find('\0') != std::string::npos ||
        dates[i].find_first_of(std::string_view("\0\n", 2)) != std::string::npos) {
      continue;
    }
    found.emplace(paths[i], dates[i]);
  }
  const std::lock_guard lock(mu_);
  added_.dates.emplace_back(commit, std::move(found));
}

// One commit may be added with several times; Save folds them into the smallest.
void HistoryCache::AddOlderCommit(const std::string& commit, int64_t time) {
  if (!isHex(commit)) return;
  const std::lock_guard lock(mu_);
  added_.older.emplace_back(commit, time);
}

// One name or path the format cannot hold refuses the whole entry: a lookup returns the lists as a
// unit, and a gap in them would not show.
void HistoryCache::AddFunctions(const std::string& key, FunctionLists lists) {
  if (!isHex(key)) return;
  for (const auto& [path, functions] : lists) {
    if (path.find('\0') != std::string::npos) return;
    for (const git::FunctionChange& f : functions) {
      if (f.Name.find_first_of(std::string_view("\0\n", 2)) != std::string::npos) return;
    }
  }
  const std::lock_guard lock(mu_);
  added_.functions.emplace_back(key, std::move(lists));
}

// Every hash is checked here because parseEntries fails on one that is not hexadecimal, which
// would cost the file's other entries as well.
void HistoryCache::AddMerge(const std::string& merge, MergeRange range) {
  if (!isHex(merge)) return;
  for (const RangeCommit& rc : range) {
    if (!isHex(rc.Hash) || rc.Author.find('\0') != std::string::npos) return;
  }
  const std::lock_guard lock(mu_);
  added_.merges.emplace_back(merge, std::move(range));
}

// Load comes first: until it has run, read_ lacks all but the older commits and rejected_ may
// still change. An error means the new file did not get into place, and added_ is then kept for
// another try.
Status HistoryCache::Save() {
  Load();
  const std::lock_guard lock(mu_);
  // A file kept for another view leaves read_ empty, so it is not touched here and goes on ageing
  // towards removal.
  if (added_.older.empty() && added_.dates.empty() && added_.merges.empty() && added_.functions.empty()) {
    // Nothing new: the file only records that it was used.
    if (!rejected_ &&
        (!read_.older.empty() || !read_.dates.empty() || !read_.merges.empty() || !read_.functions.empty())) {
      ::utimensat(AT_FDCWD, file_.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
      platform::Trace("history cache " + file_ + ": nothing new to keep");
    }
    return Ok();
  }
  // This run's findings first, then what it read, then what another run wrote since.
  bool rejected = false;
  // Sections of another view or a damaged file come back as nullopt, and the rename below then
  // replaces them.
  std::optional<Contents> onDisk = read(rejected);
  Contents merged;
  const Contents* const sources[] = {&added_, &read_, onDisk ? &*onDisk : nullptr};
  // insert does not overwrite: when two sources date the same path, this run's date beats the one
  // read at the start, and that one beats the one now on disk.
  merged.dates = byCommit(sources, &Contents::dates,
                          [](PathDates& into, const PathDates& more) { into.insert(more.begin(), more.end()); });
  // Per commit the oldest time known: it answers for the longest windows.
  merged.older = byCommit(sources, &Contents::older, [](int64_t& into, int64_t more) { into = std::min(into, more); });
  // One key's functions are the same whoever found them.
  merged.functions = byCommit(sources, &Contents::functions, [](FunctionLists&, const FunctionLists&) {});
  // The views point into the strings of the sources, so `seen` must not be consulted once added_
  // is emptied below.
  std::unordered_set<std::string_view> seen;
  for (const Contents* from : sources) {
    if (from == nullptr) continue;
    for (const auto& [merge, range] : from->merges) {
      // Leaves only the inner loop; once the cap is reached, each later source stops at its first
      // merge. Earlier sources thus have the first claim on the room.
      if (merged.merges.size() >= kCacheMerges) break;
      if (seen.insert(merge).second) merged.merges.emplace_back(merge, range);
    }
  }
  if (auto st = platform::MakePrivateDirs(dir_); !st) return st;
  // The temporary file is made in the same folder, so the rename stays within one file system and
  // a reader finds either the old file or the complete new one.
  auto tmp = platform::WritePrivateTemp(dir_, kTempPrefix, encode(merged));
  RETURN_IF_ERROR(tmp);
  if (::rename(tmp->c_str(), file_.c_str()) != 0) {
    // Saved before unlink, which may change errno.
    const int err = errno;
    ::unlink(tmp->c_str());
    return Fail(platform::SystemFailure("rename", file_, err));
  }
  platform::Trace("history cache " + file_ + ": written: " + std::to_string(merged.older.size()) + " window starts, " +
                  std::to_string(merged.dates.size()) + " heads with dates of dead files, " +
                  std::to_string(merged.merges.size()) + " merge ranges" +
                  (merged.functions.empty() ? "" : ", " + std::to_string(merged.functions.size()) + " function lists"));
  // Emptied only after the rename has succeeded; a later Save then writes nothing unless more was
  // added.
  added_ = {};
  // The folder stays under its bound: other repositories' files go, least recently used first,
  // and so do the temporary files of writes that were cut short.
  const auto now = std::chrono::system_clock::now();
  std::vector<cacheFile> files = listFiles(dir_, true);
  uint64_t total = 0;
  for (const cacheFile& f : files) total += f.bytes;
  for (const cacheFile& f : files) {
    const auto age = now - std::chrono::system_clock::time_point(std::chrono::seconds(f.used.tv_sec));
    // A young temporary file may belong to a write still under way, so only stale ones go,
    // whatever the total. Other files go only while the total is over the bound: with a bound of
    // 100 and files of 60, 50 and 30, oldest first, removing the 60 leaves 80 and the rest stay.
    // The file just written stays even if it alone exceeds the bound.
    if (f.temp ? age < platform::kStaleTempAge : total <= kCacheMaxBytes || f.path == file_) continue;
    // A file that cannot be removed still counts towards the total, so the next oldest is tried.
    // It is no error for Save, whose own file is already in place.
    if (::unlink(f.path.c_str()) == 0) total -= f.bytes;
  }
  return Ok();
}

// Removes what listFiles recognises, fresh temporary files included, and leaves the folder itself.
// A file that has vanished since the listing is neither an error nor counted; any other failure
// stops the loop, with the earlier files already gone.
Expected<ClearedCache> ClearCache(const std::string& dir) {
  ClearedCache cleared;
  for (const cacheFile& f : listFiles(dir, true)) {
    if (::unlink(f.path.c_str()) != 0) {
      if (errno == ENOENT) continue;
      return Fail(platform::SystemFailure("remove", f.path, errno));
    }
    ++cleared.Files;
    cleared.Bytes += f.bytes;
  }
  return cleared;
}

}  // namespace kestrova::history
