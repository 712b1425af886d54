#pragma once
// Reading analyzer results in tests: the item list of a given kind, its paths, a count.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "analyzer/fields.h"

namespace kestrova::testing {

// The items as a T; a result of another kind fails the test that asked.
template <class T>
T& As(analyzer::Items& items) {
  T* v = items.Get<T>();
  if (v == nullptr) throw std::runtime_error("the result holds items of another kind");
  return *v;
}
template <class T>
const T& As(const analyzer::Items& items) {
  const T* v = items.Get<T>();
  if (v == nullptr) throw std::runtime_error("the result holds items of another kind");
  return *v;
}

template <class Item>
std::vector<Item> ListItems(const analyzer::Result& r) {
  return As<std::vector<Item>>(r.Items);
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
