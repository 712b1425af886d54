/*
 * Builds the cache command, which has no action of its own, and hangs clear under it. Clear asks
 * the history code for its default folder, empties it and prints how many files and bytes went; a
 * failure in either step returns before that line is printed.
 */
#include "cli/cache_cmd.h"

#include "history/cache.h"
#include "platform/files.h"
#include "platform/format.h"

namespace kestrova::cli {
namespace {

// "512 bytes", "3.4 KiB", "1.2 MiB".
std::string roughSize(uint64_t n) {
  if (n < 1024) return std::to_string(n) + (n == 1 ? " byte" : " bytes");
  const bool mib = n >= platform::kMiB;
  // Counts in tenths of the unit and adds half a unit before dividing, so whole-number division
  // rounds to the nearest tenth: 3482 bytes give (34820 + 512) / 1024 = 34, shown as "3.4 KiB".
  // The unit is picked before rounding, so 1048575 bytes still read "1024.0 KiB".
  const uint64_t tenths =
      (n * 10 + (mib ? platform::kMiB : platform::kKiB) / 2) / (mib ? platform::kMiB : platform::kKiB);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + (mib ? " MiB" : " KiB");
}

}  // namespace

std::unique_ptr<platform::cli::Command> NewCacheCmd() {
  auto cmd = std::make_unique<platform::cli::Command>();
  cmd->Use = "cache";
  cmd->Short = "Manage the history cache that speeds up repeat runs";
  cmd->Long =
      "analyze and report keep what a run learns of a repository's history (when\n"
      "each file last changed) in $XDG_CACHE_HOME/kestrova, else ~/.cache/kestrova,\n"
      "so that a later run of the same repository walks only the commits that are\n"
      "new. Entries are keyed by commit, so a rewritten history never reuses them;\n"
      "the folder is kept under 512 MiB, the least recently used repositories going\n"
      "first. --no-cache turns it off for one run.";
  cmd->Args = platform::cli::NoArgs();

  auto clear = std::make_unique<platform::cli::Command>();
  clear->Use = "clear";
  clear->Short = "Remove everything the history cache holds";
  clear->Args = platform::cli::ExactArgs(0);
  clear->Run = [](platform::cli::Command& c, const std::vector<std::string>&) -> kestrova::Status {
    auto dir = history::DefaultCacheDir();
    if (!dir) return Fail("no cache folder: neither XDG_CACHE_HOME nor HOME names an absolute path");
    auto cleared = history::ClearCache(*dir);
    if (!cleared) return Fail(Error::Wrap("clear the cache", cleared.error()));
    c.Out() << "Removed " << cleared->Files << (cleared->Files == 1 ? " file" : " files") << " ("
            << roughSize(cleared->Bytes) << ") from " << platform::Quote(*dir) << "\n";
    return Ok();
  };
  // Ownership passes to the parent here and clear is empty afterwards, so its fields have to be
  // set above.
  cmd->AddCommand(std::move(clear));
  return cmd;
}

}  // namespace kestrova::cli
