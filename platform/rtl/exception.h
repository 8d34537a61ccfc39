#pragma once
// The general exception class of the platform layer. Hosts misusing an engine interface get one of
// these with a fixed text; script errors are never reported this way.
#include <stdexcept>
#include <string>

namespace brn {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

}  // namespace brn
