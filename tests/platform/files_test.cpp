/*
 * Exercises whole-file reading and writing, the wording of size limits and the owner of a file
 * descriptor against the real file system. Tests that need files build them in a temporary folder.
 * Failures are compared by message text, and the SystemError found through As tells a failed
 * system call, with its errno, from a refusal the reader decided on by itself. The writing tests
 * follow a file from OutputFile::Create, which puts a temporary file beside the target, to the
 * commit that replaces the target. Two of them fork a child, because a killed process or a lowered
 * file-size limit can't be tried in the test process itself.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "support/repo.h"

namespace kestrova::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

// F_GETFD only reads the descriptor's flags, so asking changes nothing, and it fails for a number
// that is not open. The answer is about the number and not its owner: a later open may reuse the
// number, so ask before opening anything else.
bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(ReadWholeFile, RegularFilesUpToTheLimit) {
  TempDir dir;
  struct Case {
    std::string what;
    std::string content;
    std::size_t limit;
  };
  // The limit is inclusive: 100 bytes pass a limit of 100, and an empty file passes a limit of 0.
  // The last content gives its length of 4, since a string built from the bare literal would end
  // at the zero byte.
  const Case cases[] = {
      {"empty", "", 0},
      {"short", "{\"hub_url\":\"x\"}\n", kKiB},
      {"exactly the limit", std::string(100, 'a'), 100},
      {"more than one read", std::string(200 * kKiB + 3, 'b'), kMiB},
      {"bytes kept as they are", std::string("a\0b\xff", 4), 4},
  };
  for (const Case& c : cases) {
    // One name serves all cases, so bytes left over from the 200 KiB content would show up in the
    // short case after it.
    const std::string path = dir.Path() + "/f";
    WriteFile(path, c.content);
    auto got = ReadWholeFile(path, c.limit);
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().Message();
    EXPECT_EQ(*got, c.content) << c.what;
  }
}

// Paths someone else may have placed: each must fail at once, without blocking or filling memory.
TEST(ReadWholeFile, RefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  const std::string d = dir.Path();
  struct Case {
    std::string what;
    // Returns nothing because a failed ASSERT leaves only the function it stands in. If mkfifo
    // fails, the loop below still goes on to the read.
    std::function<void(const std::string&)> make;
    std::size_t limit;
    std::string why;  // after "read <path>: "
  };
  // The refusal names the limit and not the file's size: 3 * 1024 + 1 = 3073 bytes against a limit
  // of 3072 gives "larger than 3 KiB". The sparse file is stretched to one byte past 1 MiB without
  // that much data being written.
  const Case cases[] = {
      {"FIFO without a writer", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, kMiB,
       "not a regular file"},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, kMiB,
       "not a regular file"},
      {"directory", [](const std::string& p) { fs::create_directory(p); }, kMiB, "not a regular file"},
      {"sparse file past the limit",
       [](const std::string& p) {
         WriteFile(p, "");
         fs::resize_file(p, kMiB + 1);
       },
       kMiB, "larger than 1 MiB"},
      {"one byte past the limit", [](const std::string& p) { WriteFile(p, std::string(101, 'x')); }, 100,
       "larger than 100 bytes"},
      {"odd limit in KiB", [](const std::string& p) { WriteFile(p, std::string(3 * kKiB + 1, 'x')); }, 3 * kKiB,
       "larger than 3 KiB"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh name for each case: writing a plain file over an earlier case's FIFO could block,
    // and writing over the link would go to the device.
    const std::string path = d + "/case" + std::to_string(n++);
    c.make(path);
    auto got = ReadWholeFile(path, c.limit);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error().Message(), "read " + path + ": " + c.why) << c.what;
    // No system call failed here, so the error must not carry an errno that a caller could act on.
    EXPECT_EQ(got.error().As<SystemError>(), nullptr) << c.what;
  }
}

TEST(ReadWholeFile, FollowsLinksOnlyWhenAsked) {
  TempDir dir;
  const std::string file = dir.Path() + "/file", link = dir.Path() + "/link";
  WriteFile(file, "content");
  fs::create_symlink(file, link);
  // With value_or a failed read becomes a plain mismatch with "?" instead of an access to a
  // missing value.
  EXPECT_EQ(ReadWholeFile(link, kMiB).value_or("?"), "content");
  EXPECT_EQ(ReadWholeFile(file, kMiB, FollowLinks::No).value_or("?"), "content");
  auto got = ReadWholeFile(link, kMiB, FollowLinks::No);
  ASSERT_FALSE(got.has_value());
  // The path appears twice because the outer text names the whole operation and the inner one the
  // call that failed. ELOOP is what open reports when it is told not to follow a link and the last
  // part of the path is one.
  EXPECT_EQ(got.error().Message(), "read " + link + ": open " + link + ": too many levels of symbolic links");
  ASSERT_NE(got.error().As<SystemError>(), nullptr);
  EXPECT_EQ(got.error().As<SystemError>()->Errno, ELOOP);
}

TEST(ReadWholeFile, LimitHoldsWhenTheSizeIsNotKnownBeforehand) {
  // Regular, but stat reports size 0: only the reading loop can see that it is too large.
  auto got = ReadWholeFile("/proc/self/status", 16);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "read /proc/self/status: larger than 16 bytes");
  // The same file reads well under a larger limit, so the refusal above comes from the bytes read
  // and not from the reported size of 0.
  EXPECT_TRUE(ReadWholeFile("/proc/self/status", kMiB).has_value());
}

TEST(ReadWholeFile, SystemFailuresCarryTheirErrno) {
  TempDir dir;
  const std::string missing = dir.Path() + "/missing.json";
  auto got = ReadWholeFile(missing, kMiB);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "read " + missing + ": open " + missing + ": no such file or directory");
  // As has to look through the added layer, so callers can still tell ENOENT after the error was
  // given more context.
  const Error wrapped = Error::Wrap("outer", got.error());
  ASSERT_NE(wrapped.As<SystemError>(), nullptr);
  EXPECT_EQ(wrapped.As<SystemError>()->Errno, ENOENT);

  const std::string underFile = dir.Path() + "/plain";
  WriteFile(underFile, "x");
  // The parent of this path is a regular file, which the system reports as ENOTDIR and not as
  // ENOENT.
  auto notDir = ReadWholeFile(underFile + "/x", kMiB);
  ASSERT_FALSE(notDir.has_value());
  ASSERT_NE(notDir.error().As<SystemError>(), nullptr);
  EXPECT_EQ(notDir.error().As<SystemError>()->Errno, ENOTDIR);
}

TEST(ReadWholeFile, PermissionDeniedCarriesEACCES) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  TempDir dir;
  const std::string locked = dir.Path() + "/locked";
  WriteFile(locked, "secret");
  // Mode 0 shuts out the owner too. The folder can still be cleaned up, since removing a file
  // needs rights on the folder and not on the file.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  auto denied = ReadWholeFile(locked, kMiB);
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().Message(), "read " + locked + ": open " + locked + ": permission denied");
  ASSERT_NE(denied.error().As<SystemError>(), nullptr);
  EXPECT_EQ(denied.error().As<SystemError>()->Errno, EACCES);
}

TEST(WriteWholeFile, FailureCarriesTheErrno) {
  TempDir dir;
  const std::string path = dir.Path() + "/no/such/dir/out.html";
  auto st = WriteWholeFile(path, "x");
  ASSERT_FALSE(st.has_value());
  // The message names the path the caller gave, not a temporary name. Unlike the reader's errors
  // it has no outer "read"-like prefix before "open".
  EXPECT_EQ(st.error().Message(), "open " + path + ": no such file or directory");
  ASSERT_NE(st.error().As<SystemError>(), nullptr);
  EXPECT_EQ(st.error().As<SystemError>()->Errno, ENOENT);
}

// The names in a folder, but for those given.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  // Names starting with a dot are listed too, which is how leftover temporary files show up. The
  // iterator has no fixed order, hence the sort before callers compare with a literal list.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, ReplacesTheFileWholeKeepingItsModeAndFollowingLinks) {
  TempDir dir;
  const std::string real = dir.Path() + "/report.html";
  WriteFile(real, "old");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  // Both targets are relative and resolve against the folder that holds the link: chain.html leads
  // to latest.html, and that to report.html.
  ASSERT_EQ(::symlink("report.html", (dir.Path() + "/latest.html").c_str()), 0);
  ASSERT_EQ(::symlink("latest.html", (dir.Path() + "/chain.html").c_str()), 0);

  ASSERT_TRUE(WriteWholeFile(dir.Path() + "/chain.html", "new page").has_value());
  EXPECT_EQ(testing::ReadFile(real), "new page");
  // A rename onto the name as given would have turned the link into a regular file and left
  // report.html old.
  EXPECT_TRUE(fs::is_symlink(dir.Path() + "/latest.html"));
  EXPECT_TRUE(fs::is_symlink(dir.Path() + "/chain.html"));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask drops the file type bits: 0100640 & 07777 is 0640. The replacement is a new file, so
  // the mode has to be carried over to it.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(namesIn(dir.Path()), (std::vector<std::string>{"chain.html", "latest.html", "report.html"}));

  // A link to a file not there yet creates the file at the link's target.
  ASSERT_EQ(::symlink("later.json", (dir.Path() + "/dangling").c_str()), 0);
  ASSERT_TRUE(WriteWholeFile(dir.Path() + "/dangling", "{}").has_value());
  EXPECT_EQ(testing::ReadFile(dir.Path() + "/later.json"), "{}");
}

TEST(OutputFile, ARunCutShortLeavesTheEarlierContent) {
  TempDir dir;
  const std::string path = dir.Path() + "/out.json";
  WriteFile(path, "earlier content");
  {
    // The inner scope ends the uncommitted OutputFile, whose destructor must remove its temporary
    // file; the folder listing below checks that.
    auto f = OutputFile::Create(path);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(testing::ReadFile(path), "earlier content");  // nothing truncated yet
  }                                                         // never committed: as when the program stops before writing
  EXPECT_EQ(testing::ReadFile(path), "earlier content");
  EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"out.json"});

  // A write that fails half way (the file-size limit, in a child process) keeps it too.
  const pid_t pid = ::fork();
  // With SIGXFSZ ignored, going past 4096 bytes makes the write fail with an error instead of
  // killing the process. The limit is set in a child because an unprivileged process can't raise
  // its hard limit again.
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto st = WriteWholeFile(path, std::string(100000, 'x'));
    // The child reports through its exit status, as a failed EXPECT there would not reach the
    // parent. _exit skips destructors; otherwise the child would remove the folder the parent
    // still uses.
    _exit(!st && st.error().Message() == "write " + path + ": file too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testing::ReadFile(path), "earlier content");
  EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"out.json"});
}

// A write killed between creating its temporary file and renaming it leaves the file behind; the
// next write of the same target removes it, and nothing else: not a file another write still
// holds, not one just made, not what only looks like one.
TEST(OutputFile, NextWriteRemovesWhatAKilledWriteLeftAndNothingElse) {
  TempDir dir;
  const std::string path = dir.Path() + "/out.json";
  WriteFile(path, "earlier content");
  const std::string prefix = ".out.json.tmp";
  // Lists the folder anew at each call, keeping what starts like a temporary file of this target.
  auto temps = [&] {
    std::vector<std::string> names = namesIn(dir.Path());
    std::erase_if(names, [&](const std::string& n) { return !n.starts_with(prefix); });
    return names;
  };

  const pid_t pid = ::fork();
  if (pid == 0) {
    // SIGKILL can't be caught, so f's destructor never runs and its temporary file stays. The
    // process's lock ends with it.
    auto f = OutputFile::Create(path);
    ::kill(::getpid(), SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const auto left = temps();
  ASSERT_EQ(left.size(), 1u);
  const std::string killed = left[0];

  auto live = OutputFile::Create(path);  // a write still at work
  ASSERT_TRUE(live.has_value());
  // From here on kept gathers every name that must survive the next write. It starts with the live
  // write's temporary file, found by leaving out the killed one's.
  std::vector<std::string> kept = temps();
  std::erase(kept, killed);
  ASSERT_EQ(kept.size(), 1u);

  // Near misses of a temporary name: no digits, a letter among them, ten digits, a leading zero, a
  // minus sign, no leading dot, another target, a further suffix.
  for (const char* name : {".out.json.tmp", ".out.json.tmp12x", ".out.json.tmp1234567890", ".out.json.tmp0123",
                           ".out.json.tmp-5", "out.json.tmp123", ".other.json.tmp123", ".out.json.tmp123.bak"}) {
    WriteFile(dir.Path() + "/" + name, "not ours");
    kept.push_back(name);
  }
  // The next three have well-formed names but are a link, a folder and a FIFO, so the name alone
  // must not be enough to remove something.
  ASSERT_EQ(::symlink("elsewhere", (dir.Path() + "/.out.json.tmp777").c_str()), 0);
  WriteFile(dir.Path() + "/elsewhere", "a link's target");
  fs::create_directory(dir.Path() + "/.out.json.tmp888");
  ASSERT_EQ(::mkfifo((dir.Path() + "/.out.json.tmp999").c_str(), 0600), 0);
  kept.insert(kept.end(), {".out.json.tmp777", "elsewhere", ".out.json.tmp888", ".out.json.tmp999"});
  // Everything as old as a killed write's leftover would be...
  const timespec old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  // Two hours are taken off the live write's file as well, so only its lock can save it.
  // AT_SYMLINK_NOFOLLOW dates the link itself instead of its missing or unrelated target.
  for (const std::string& name : namesIn(dir.Path())) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir.Path() + "/" + name).c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << name;
  }
  // ...but one unlocked temporary file made just now (a writer between creating and locking it).
  WriteFile(dir.Path() + "/.out.json.tmp4242", "just made");
  kept.push_back(".out.json.tmp4242");

  ASSERT_TRUE(WriteWholeFile(path, "new content").has_value());
  EXPECT_EQ(testing::ReadFile(path), "new content");
  kept.push_back("out.json");
  std::sort(kept.begin(), kept.end());
  // Comparing the full listing checks both directions: the killed write's file is gone, and
  // nothing in kept went with it.
  EXPECT_EQ(namesIn(dir.Path()), kept);

  // The write that was at work all along still puts its file in place.
  ASSERT_TRUE(live->Commit("live content").has_value());
  EXPECT_EQ(testing::ReadFile(path), "live content");
}

TEST(OutputFile, WritesFifosAndDevicesWhereTheyAre) {
  TempDir dir;
  const std::string fifo = dir.Path() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader comes first, since opening a FIFO for writing waits for one. O_NONBLOCK lets this
  // open return although there is no writer yet.
  UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  EXPECT_TRUE(WriteWholeFile(fifo, "through the pipe").has_value());
  char got[64] = {};
  // "through the pipe" is 16 bytes, and the zeroed buffer ends the string for the comparison
  // below.
  EXPECT_EQ(::read(reader.get(), got, sizeof got), 16);
  EXPECT_STREQ(got, "through the pipe");
  EXPECT_TRUE(WriteWholeFile("/dev/null", "gone").has_value());
  EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"pipe"});

  // What a device refuses is its own error, with its errno.
  auto full = WriteWholeFile("/dev/full", "x");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().Message(), "write /dev/full: no space left on device");
  ASSERT_NE(full.error().As<SystemError>(), nullptr);
  EXPECT_EQ(full.error().As<SystemError>()->Errno, ENOSPC);
}

TEST(ByteSize, NamesLimitsInTheLargestWholeUnit) {
  struct Case {
    std::size_t n;
    const char* want;
  };
  // A unit is used only when it divides the number evenly: 1536 is one and a half KiB and stays in
  // bytes, while 1 MiB + 1 KiB becomes 1025 KiB. Zero stays in bytes, and 1 alone takes the
  // singular.
  for (const Case& c :
       {Case{0, "0 bytes"}, Case{1, "1 byte"}, Case{1023, "1023 bytes"}, Case{1024, "1 KiB"}, Case{1536, "1536 bytes"},
        Case{1024 * 1024, "1 MiB"}, Case{16 * kMiB, "16 MiB"}, Case{kMiB + kKiB, "1025 KiB"}}) {
    EXPECT_EQ(ByteSize(c.n), c.want) << c.n;
  }
}

TEST(UniqueFd, ClosesExactlyOnceWhateverHappensToIt) {
  int raw = -1;
  {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    raw = fd.get();
    ASSERT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw)) << "closed when the owner goes away";

  UniqueFd a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  raw = a.get();
  UniqueFd b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), raw);
  UniqueFd c(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int replaced = c.get();
  // c already owns a descriptor here, which has to be closed before it takes over b's, or it would
  // leak.
  c = std::move(b);
  EXPECT_FALSE(isOpen(replaced)) << "move assignment closes what it replaces";
  EXPECT_EQ(c.get(), raw);
  EXPECT_TRUE(isOpen(raw));

  EXPECT_EQ(c.Close(), 0);
  EXPECT_FALSE(c);
  EXPECT_FALSE(isOpen(raw));
  EXPECT_EQ(c.Close(), 0) << "closing twice is a no-op";

  UniqueFd kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  raw = kept.Release();
  EXPECT_FALSE(kept);
  EXPECT_TRUE(isOpen(raw)) << "released, not closed";
  // A descriptor closed behind the owner's back: Close reports it instead of hiding it.
  UniqueFd stale(raw);
  ASSERT_EQ(::close(raw), 0);
  // Close hands back the errno itself, with 0 for success, and not -1 as the system call does.
  EXPECT_EQ(stale.Close(), EBADF);
}

}  // namespace
}  // namespace kestrova::platform
