#pragma once
// A page object with named members, and a function member the page can call. A function
// takes one argument and answers one value; the host calls it on the main thread.

#include "Platform/JS/JSBase.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace JS {

class Function : public Base {
 public:
  using Callback = std::function<Ref<Base>(Ref<Base>)>;

  Function(std::string name, Callback callback)
      : Base(Kind::Function), name_(std::move(name)), callback_(std::move(callback)) {}

  const std::string& GetName() const { return name_; }
  // A function without a callback answers undefined (a null reference).
  Ref<Base> Call(const Ref<Base>& argument) const { return callback_ ? callback_(argument) : nullptr; }

 private:
  std::string name_;
  Callback callback_;
};

class Object : public Base {
 public:
  explicit Object(std::string name = {}) : Base(Kind::Object), name_(std::move(name)) {}

  const std::string& GetName() const { return name_; }
  void AddItem(const Ref<Function>& function) { items_.emplace_back(function->GetName(), function); }
  void AddItem(std::string name, Ref<Base> value) { items_.emplace_back(std::move(name), std::move(value)); }

  const std::vector<std::pair<std::string, Ref<Base>>>& Items() const { return items_; }
  // The first member with that name, when it is a function.
  Ref<Function> FindFunction(const std::string& name) const;

 private:
  std::string name_;
  std::vector<std::pair<std::string, Ref<Base>>> items_;
};

}  // namespace JS
