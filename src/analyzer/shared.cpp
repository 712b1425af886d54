#include "analyzer/shared.h"

#include <cmath>

#include "analyzer/analyzer.h"
#include "platform/gofmt.h"

namespace kestrova::analyzer {

Expected<ChurnTable> churnByFile(const RunInputs& in) {
  auto lines = in.Git.LogNameOnly(in.Ctx, in.Since, in.Pathspecs);
  RETURN_IF_ERROR(lines);
  ChurnTable t;
  for (std::string& path : git::NameOnlyPaths(*lines)) {
    auto [it, inserted] = t.counts.try_emplace(path, 0);
    if (inserted) t.order.push_back(std::move(path));
    ++it->second;
  }
  return t;
}

Expected<int64_t> countCommitsInWindow(const RunInputs& in) {
  auto lines = in.Git.Log(in.Ctx, windowLog(in, "format:%H"));
  RETURN_IF_ERROR(lines);
  auto beside = mergesBeside(in);
  RETURN_IF_ERROR(beside);
  const std::vector<std::string> hashes = git::NonBlankLines(*lines);
  return static_cast<int64_t>(
      std::count_if(hashes.begin(), hashes.end(), [&](const std::string& h) { return !beside->contains(h); }));
}

git::LogOptions windowLog(const RunInputs& in, std::string_view format) {
  git::LogOptions o;
  o.Format = format;
  o.Since = in.Since;
  o.Paths = in.Pathspecs;
  return o;
}

git::LogOptions windowMergesLog(const RunInputs& in, std::string_view format) {
  git::LogOptions o = windowLog(in, format);
  o.ExtraArgs = {"--merges"};
  o.Paths.clear();
  return o;
}

git::LogOptions subjectsLog(const RunInputs& in) {
  // Under folders each subject comes after its commit's hash, so that the merges git lists beside
  // them can be left out.
  return windowLog(in, in.Pathspecs.empty() ? "format:%s" : "format:%H%x1f%s");
}

git::LogOptions folderMergesLog(const RunInputs& in) {
  git::LogOptions o = windowLog(in, git::MergeChangesFormat);
  o.ExtraArgs = {"--merges", "--diff-merges=first-parent", "--name-only"};
  return o;
}

Expected<FolderMerges> folderMerges(const RunInputs& in) {
  auto lines = in.Git.Log(in.Ctx, folderMergesLog(in));
  RETURN_IF_ERROR(lines);
  FolderMerges m;
  for (git::MergeChanges& c : git::ParseMergeChanges(*lines)) {
    if (c.Changed) {
      m.Into.push_back(std::move(c.Merge));
    } else {
      m.Beside.insert(std::move(c.Merge.Hash));
    }
  }
  return m;
}

Expected<std::unordered_set<std::string>> mergesBeside(const RunInputs& in) {
  if (in.Pathspecs.empty()) return std::unordered_set<std::string>{};
  auto m = folderMerges(in);
  RETURN_IF_ERROR(m);
  return std::move(m->Beside);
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

double roundTo(double value, int digits) {
  double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

}  // namespace kestrova::analyzer
