#pragma once
// One live line on a terminal's standard error while a run works: the analysis at work, how many
// are done, and the time so far. Redrawn in place, kept within the window's width, and cleared when
// the run ends, so that it never mixes with what the command prints.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kestrova::cli {

class ProgressLine {
 public:
  // A line on fd when it is a terminal; nullptr otherwise (a file, a pipe, a CI log).
  static std::unique_ptr<ProgressLine> OnTerminal(int fd);

  explicit ProgressLine(int fd);
  ~ProgressLine();  // clears the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // What the run is doing now ("hotspots 1/8").
  void Set(std::string what);

  // The line for these parts, cut to width columns (counted in characters, not bytes).
  static std::string Render(std::string_view what, std::chrono::milliseconds elapsed, int width);

 private:
  void Draw();  // with mu_ held
  void Tick();

  const int fd_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::string what_;
  std::thread ticker_;
};

}  // namespace kestrova::cli
