#pragma once
// A member of a web-service record that may be absent: a has-value flag followed by the value.

#include <utility>

namespace QV_webservice {

template <typename T>
class OptionalField {
 public:
  OptionalField() : has_value_(false), value_() {}
  explicit OptionalField(const T& value) : has_value_(true), value_(value) {}

  void Set(const T& value) {
    value_ = value;
    has_value_ = true;
  }
  void Set(T&& value) {
    value_ = std::move(value);
    has_value_ = true;
  }
  // The value is kept; only the flag drops.
  void Clear() { has_value_ = false; }
  bool HasValue() const { return has_value_; }
  const T& Value() const { return value_; }
  T& MutableValue() { return value_; }
  // The value when present, else the fallback.
  T ValueOr(const T& fallback) const { return has_value_ ? value_ : fallback; }

 private:
  bool has_value_;
  T value_;
};

}  // namespace QV_webservice
