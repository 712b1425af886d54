#pragma once
// The fields of an item type, in the order the JSON report writes them, with their JSON names.
// Each analysis lists its item's fields once (a FieldsOf specialisation beside the item); the JSON
// writer and every view read items through that list.
#include <functional>
#include <memory>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "analyzer/model.h"

namespace kestrova::analyzer {

template <class Item, class Value>
struct Field {
  std::string_view Key;
  Value Item::*Member;
};

template <class Item>
struct FieldsOf;

// Calls fn(key, value) for every field of the item, in order. The value is the member itself:
// a string, an int64_t, a double, or a vector of items with fields of their own.
template <class Item, class Fn>
void ForEachField(const Item& item, Fn&& fn) {
  std::apply([&](const auto&... f) { (std::invoke(fn, f.Key, item.*(f.Member)), ...); }, FieldsOf<Item>::List);
}

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};

template <class Item>
platform::Json ItemJSON(const Item& item);

template <class T>
platform::Json FieldJSON(const T& v) {
  if constexpr (IsList<T>::value) {
    platform::Json a = platform::Json::array();
    for (const auto& i : v) a.push_back(ItemJSON(i));
    return a;
  } else {
    return v;
  }
}

// An item as a JSON object, members in field order.
template <class Item>
platform::Json ItemJSON(const Item& item) {
  platform::Json o = platform::Json::object();
  ForEachField(item, [&](std::string_view key, const auto& value) { o[std::string(key)] = FieldJSON(value); });
  return o;
}

template <class T>
struct Items::Held final : Items::Holder {
  explicit Held(T v) : Value(std::move(v)) {}
  std::unique_ptr<Holder> Clone() const override { return std::make_unique<Held>(Value); }
  int64_t Len() const override {
    if constexpr (IsList<T>::value) {
      return static_cast<int64_t>(Value.size());
    } else {
      return 1;
    }
  }
  platform::Json ToJSON() const override {
    if constexpr (IsList<T>::value) {
      return FieldJSON(Value);
    } else {
      return ItemJSON(Value);
    }
  }
  T Value;
};

template <class T>
requires(!std::is_same_v<std::decay_t<T>, Items>) Items::Items(T value)
    : held_(std::make_unique<Held<std::decay_t<T>>>(std::move(value))) {}

}  // namespace kestrova::analyzer
