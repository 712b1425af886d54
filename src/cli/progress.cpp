/*
 * Keeps one status line current on a terminal from two sides: callers change the text through Set,
 * and a background thread redraws it so that the elapsed time moves between changes. Both write
 * under the same mutex, so their output never interleaves. Destruction stops the thread first and
 * erases the line last.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files.h"
#include "platform/strings.h"

namespace kestrova::cli {

namespace {

constexpr std::string_view kClear = "\r\033[K";
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

// The window's width, or 80 when the terminal does not say.
int Columns(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

std::unique_ptr<ProgressLine> ProgressLine::OnTerminal(int fd) {
  if (::isatty(fd) != 1) return nullptr;
  return std::make_unique<ProgressLine>(fd);
}

// ticker_ is the last member declared, so everything Tick uses is already initialized when the
// thread starts.
ProgressLine::ProgressLine(int fd) : fd_(fd), ticker_([this] { Tick(); }) {}

ProgressLine::~ProgressLine() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joining before the final clear ensures that no late redraw puts the line back. The lock is
  // released by then, since Tick needs it to leave its wait.
  ticker_.join();
  (void)platform::WriteAll(fd_, kClear, "/dev/stderr");
}

void ProgressLine::Set(std::string what) {
  std::lock_guard lock(mu_);
  what_ = std::move(what);
  Draw();
}

std::string ProgressLine::Render(std::string_view what, std::chrono::milliseconds elapsed, int width) {
  char time[32];
  // Tenths are cut, not rounded: 12380 ms shows as 12.3s.
  std::snprintf(time, sizeof time, "%lld.%llds", static_cast<long long>(elapsed.count() / 1000),
                static_cast<long long>(elapsed.count() % 1000 / 100));
  std::string line = "kestrova \u00b7 " + platform::VisibleText(what) + " \u00b7 " + time;
  // One column short of the width, so that the cursor never wraps to a new line.
  const size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
  const std::vector<size_t> starts = platform::CharacterStarts(line);
  if (starts.size() > room) line.resize(starts[room]);
  return line;
}

void ProgressLine::Draw() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  const std::string text = std::string(kClear) + Render(what_, elapsed, Columns(fd_));
  (void)platform::WriteAll(fd_, text, "/dev/stderr");
}

void ProgressLine::Tick() {
  std::unique_lock lock(mu_);
  // The wait releases the mutex, so Set can run meanwhile; a timeout returns false and redraws,
  // stopping_ ends the loop.
  while (!wake_.wait_for(lock, kRedrawEvery, [this] { return stopping_; })) {
    if (!what_.empty()) Draw();
  }
}

}  // namespace kestrova::cli
