#pragma once
// A primitive page value: undefined, a number, a boolean, null or a string.

#include "Platform/GS/UniString.h"
#include "Platform/JS/JSBase.h"

#include <cstdint>
#include <string>

namespace JS {

class Value : public Base {
 public:
  enum Type : int { UNDEFINED = 0, DOUBLE = 1, INTEGER = 2, BOOL = 3, NULLTYPE = 4, STRING = 5 };

  Value() : Base(Kind::Value) {}
  explicit Value(double number) : Base(Kind::Value), type_(DOUBLE), double_(number) {}
  explicit Value(std::int64_t number) : Base(Kind::Value), type_(INTEGER), integer_(number) {}
  explicit Value(bool flag) : Base(Kind::Value), type_(BOOL), bool_(flag) {}
  explicit Value(std::nullptr_t) : Base(Kind::Value), type_(NULLTYPE) {}
  explicit Value(GS::UniString text) : Base(Kind::Value), type_(STRING), string_(std::move(text)) {}
  explicit Value(const char* utf8) : Value(GS::UniString(utf8)) {}

  Type GetType() const { return type_; }
  double GetDouble() const { return double_; }
  std::int64_t GetInteger() const { return integer_; }
  bool GetBool() const { return bool_; }
  const GS::UniString& GetString() const { return string_; }

 private:
  Type type_ = UNDEFINED;
  double double_ = 0.0;
  std::int64_t integer_ = 0;
  bool bool_ = false;
  GS::UniString string_;
};

// The host library's conversion: a null reference gives null, a value gives itself, and
// an object, array or function raises ClassCastException.
Ref<Value> CastToValue(const Ref<Base>& base);

}  // namespace JS
