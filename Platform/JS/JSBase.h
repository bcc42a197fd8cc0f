#pragma once
// The host browser's JavascriptEngine values as the add-on sees them: a page value is a
// JS::Base of one of three kinds. Values cross between the page and the add-on only on
// the main thread.

#include "Platform/GS/Exceptions.h"

#include <memory>

namespace JS {

template <class T>
using Ref = std::shared_ptr<T>;

class Base {
 public:
  enum class Kind { Value, Object, Function };

  virtual ~Base() = default;
  Kind GetKind() const { return kind_; }

 protected:
  explicit Base(Kind kind) : kind_(kind) {}

 private:
  Kind kind_;
};

// Raised by the conversion of an object, array or function to a JS::Value.
using ClassCastException = GS::ClassCastException;

}  // namespace JS
