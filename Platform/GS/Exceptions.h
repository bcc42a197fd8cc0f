#pragma once
// The host library's exceptions that the add-on can meet: a null reference followed, and
// a page value read as a kind it is not.

#include <stdexcept>

namespace GS {

class NullPointerException : public std::logic_error {
 public:
  NullPointerException() : std::logic_error("Null pointer.") {}
};

class ClassCastException : public std::logic_error {
 public:
  ClassCastException() : std::logic_error("Bad cast.") {}
};

}  // namespace GS
