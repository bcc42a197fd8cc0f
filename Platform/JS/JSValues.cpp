/*
 * Turns page references into primitive values without copying existing ones, and searches an
 * object's members in order, where a non-function under the wanted name ends the search with null.
 */
#include "Platform/JS/JSObject.h"
#include "Platform/JS/JSValue.h"

namespace JS {

Ref<Value> CastToValue(const Ref<Base>& base) {
  if (!base) return std::make_shared<Value>(nullptr);
  if (base->GetKind() != Base::Kind::Value) throw ClassCastException();
  return std::static_pointer_cast<Value>(base);
}

Ref<Function> Object::FindFunction(const std::string& name) const {
  for (const auto& [itemName, value] : items_) {
    if (itemName == name) {
      return value && value->GetKind() == Kind::Function ? std::static_pointer_cast<Function>(value) : nullptr;
    }
  }
  return nullptr;
}

}  // namespace JS
