/*
 * Renders an error and its causes as text by walking the cause pointers from the outermost message
 * inwards.
 */
#include "host/common/error.h"

namespace vorn {

std::string Error::chain() const {
  std::string out = message_;
  for (const Error* c = cause(); c != nullptr; c = c->cause()) {
    out += ": ";
    out += c->message();
  }
  return out;
}

std::string Error::detailed() const {
  std::string out = message_;
  if (cause() == nullptr) return out;
  out += "\n\nCaused by:";
  int depth = 0;
  // Counted beforehand, because causes are numbered only when there are two or more.
  for (const Error* c = cause(); c != nullptr; c = c->cause()) ++depth;
  int i = 0;
  for (const Error* c = cause(); c != nullptr; c = c->cause(), ++i) {
    out += "\n    ";
    if (depth > 1) out += std::to_string(i) + ": ";
    out += c->message();
  }
  return out;
}

}  // namespace vorn
