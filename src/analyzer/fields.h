#pragma once
// The fields of an item type, in the order the JSON report writes them, with their JSON names.
// Each analysis lists its item's fields once (a FieldsOf specialisation beside the item); the JSON
// writer and every view read items through that list.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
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
// A list of records that only some items carry, written only where it is set.
template <class T>
struct IsOptionalList : std::false_type {};
template <class T>
struct IsOptionalList<std::optional<std::vector<T>>> : std::true_type {};

// The names of an item's fields in its JSON, in order; a field that is a list of records holds the
// names of theirs.
struct FieldShape {
  std::string_view Key;
  std::vector<FieldShape> Fields;  // empty for a plain value
  bool Optional = false;           // only some items carry it
};

template <class Item>
std::vector<FieldShape> FieldShapesOf() {
  std::vector<FieldShape> out;
  auto one = [&](const auto& field) {
    using Value = std::decay_t<decltype(std::declval<const Item&>().*(field.Member))>;
    if constexpr (IsList<Value>::value) {
      out.push_back({field.Key, FieldShapesOf<typename Value::value_type>()});
    } else if constexpr (IsOptionalList<Value>::value) {
      out.push_back({field.Key, FieldShapesOf<typename Value::value_type::value_type>(), true});
    } else {
      out.push_back({field.Key, {}});
    }
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, FieldsOf<Item>::List);
  return out;
}

// An analysis's items in its JSON: a list of records or a single one, and the record's fields.
struct ItemsShape {
  bool List = false;
  std::vector<FieldShape> Fields;
};

template <class T>
ItemsShape ItemsShapeOf() {
  if constexpr (IsList<T>::value) {
    return {true, FieldShapesOf<typename T::value_type>()};
  } else {
    return {false, FieldShapesOf<T>()};
  }
}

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
  ForEachField(item, [&](std::string_view key, const auto& value) {
    if constexpr (IsOptionalList<std::decay_t<decltype(value)>>::value) {
      if (value) o[std::string(key)] = FieldJSON(*value);
    } else {
      o[std::string(key)] = FieldJSON(value);
    }
  });
  return o;
}

template <class Item>
Expected<Item> ItemFromJSON(const platform::Json& j);

// A field's value read back from the JSON a report wrote; the error names what was expected.
template <class T>
Expected<T> FieldFromJSON(const platform::Json& j) {
  if constexpr (IsOptionalList<T>::value) {
    auto list = FieldFromJSON<typename T::value_type>(j);
    RETURN_IF_ERROR(list);
    return T(std::move(*list));
  } else if constexpr (IsList<T>::value) {
    if (!j.is_array()) return Fail("a list is expected");
    T out;
    for (const platform::Json& e : j) {
      auto item = ItemFromJSON<typename T::value_type>(e);
      RETURN_IF_ERROR(item);
      out.push_back(std::move(*item));
    }
    return out;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return Fail("a string is expected");
    return j.get<std::string>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!j.is_number()) return Fail("a number is expected");
    return j.get<double>();
  } else {
    static_assert(std::is_same_v<T, int64_t>);
    if (!j.is_number_integer()) return Fail("an integer is expected");
    return j.get<int64_t>();
  }
}

// An item from its JSON object: every field must be there with its type; members the item does
// not know are passed over, as a later version may add some.
template <class Item>
Expected<Item> ItemFromJSON(const platform::Json& j) {
  if (!j.is_object()) return Fail("an object is expected");
  Item item;
  Status failed = Ok();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          if (!failed) return;
          using Value = std::decay_t<decltype(item.*(field.Member))>;
          auto it = j.find(std::string(field.Key));
          if (it == j.end()) {
            if (!IsOptionalList<Value>::value) failed = Fail(std::string(field.Key) + ": missing");
            return;
          }
          auto value = FieldFromJSON<Value>(*it);
          if (!value) {
            failed = Fail(Error::Wrap(std::string(field.Key), std::move(value.error())));
            return;
          }
          item.*(field.Member) = std::move(*value);
        };
        (one(f), ...);
      },
      FieldsOf<Item>::List);
  RETURN_IF_ERROR(failed);
  return item;
}

// An analysis's items (a list of records, or one record) from the JSON a report wrote of them.
template <class T>
Expected<Items> ItemsFromJSON(const platform::Json& j) {
  Expected<T> value;
  if constexpr (IsList<T>::value) {
    value = FieldFromJSON<T>(j);
  } else {
    value = ItemFromJSON<T>(j);
  }
  RETURN_IF_ERROR(value);
  return Items(std::move(*value));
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
