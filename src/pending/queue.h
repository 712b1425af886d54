#pragma once
// The local queue of payloads the hub did not receive: one JSON file each in the "pending"
// directory beside the settings file, named so that name order is queueing order.
//
// Runs of the program queue without a lock. A payload is written under a temporary name
// (".queue-XXXXXX") and then linked to its final name only if that name is still free, so two runs
// queueing in the same second never overwrite each other and no half-written .json is ever visible.
// Temporary files a killed run left behind are removed by a later Save or List once they are
// kStaleTempAge old. Sending the queue is one run's job at a time: see TryLockForDrain.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "payload/payload.h"
#include "platform/error.h"
#include "platform/fd.h"
#include "platform/files.h"

namespace kestrova::pending {

// A payload is a few kilobytes: a queue file far beyond that was not written by this program and
// is left alone rather than read into memory.
inline constexpr std::size_t kMaxEntryBytes = 16 * platform::kMiB;

// A temporary file this old belongs to no run still writing it (a save takes milliseconds).
inline constexpr std::chrono::seconds kStaleTempAge{3600};

struct Entry {
  std::string Path;  // queue directory joined with the file name
  payload::ReportPayload Payload;
};

// <settings dir>/pending.
Expected<std::string> pendingDir();

// Queues one payload as <UTC yyyymmddThhmmssZ>-<seq, at least 4 digits>.json, indented by two
// spaces, mode 0600, in a directory created with mode 0700.
kestrova::Status Save(const payload::ReportPayload& p);

// Whether the queue folder, when there is one, is the user's alone: what another user can write
// there would be posted with this user's credentials. An error naming it and what to do otherwise.
kestrova::Status CheckFolder();

// A queue file that can never be sent, moved out of the queue.
struct SetAside {
  std::string Name;   // its name in the queue
  std::string Where;  // where it is now
  std::string Why;    // what is wrong with it
};

// Every readable, decodable queue file, in name order (oldest first). A missing directory is an
// empty queue; files that cannot be read or are not regular files (symbolic links are not
// followed) are left out and left on disk. Files larger than kMaxEntryBytes or that do not decode
// are left out too; with `setAside` (the caller holds the drain's lock) they are moved to
// rejectedDir() and named there, so that no later run counts or reads them again.
Expected<std::vector<Entry>> List(std::vector<SetAside>* setAside = nullptr);

// Deletes one queue file; one that is already gone is no error.
kestrova::Status Remove(const std::string& path);

// <queue directory>/rejected: the payloads the hub refused for good, kept for the user and never
// sent again.
Expected<std::string> rejectedDir();

// Moves one queue file into rejectedDir() (created with mode 0700), under its own name or, when
// that is taken, the first free "<name without .json>-<n>.json". Returns its new path.
Expected<std::string> MoveToRejected(const std::string& path);

// What the queue directory holds under names ending in ".json".
struct Contents {
  // Regular files: the queue. One that can never be sent counts until a drain moves it aside.
  int64_t Queued = 0;
  // The names of everything else (FIFOs, symbolic links, devices, sockets, folders), in name order:
  // List never reads them, so they are never sent.
  std::vector<std::string> NeverSent;
};

// The queue directory's contents; empty on any failure (a missing directory included).
Contents Survey();

// Held by the run that sends the queue: an exclusive lock on the queue directory, released when
// this goes away (or the process ends).
class DrainLock {
 public:
  explicit DrainLock(platform::UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  platform::UniqueFd fd_;  // closed when there is no queue directory: nothing to send, nothing to guard
};

// The drain lock, or nullopt while another run holds it (that run sends the entries; this one
// leaves them alone). Never waits.
std::optional<DrainLock> TryLockForDrain();

// The file name for a queueing time (seconds since the epoch, UTC) and sequence number.
std::string FileName(int64_t unixSeconds, uint64_t seq);

}  // namespace kestrova::pending
