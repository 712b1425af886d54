#pragma once
// Reading analyzer results in tests: the item list of a given kind, its paths, a count.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "analyzer/model.h"

namespace kestrova::testing {

template <class Item>
std::vector<Item> ListItems(const analyzer::Result& r) {
  return std::get<std::vector<Item>>(r.Items);
}

template <class Item>
std::vector<std::string> ListPaths(const analyzer::Result& r) {
  std::vector<std::string> p;
  for (const auto& i : ListItems<Item>(r)) p.push_back(i.Filepath);
  return p;
}

inline int64_t SummaryCount(const analyzer::Result& r, const std::string& key) {
  return std::get<int64_t>(r.Summary.at(key));
}

}  // namespace kestrova::testing
