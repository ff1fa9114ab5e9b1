// Errors raised by the platform layer and the code above it.
//
// `Error` is the project's own exception: every failure that "escapes" (as opposed to the
// operations that catch everything and return a boolean) is an `Error` or a subclass, with a
// message fit to show the user. Messages never carry a password or a token.
// `ConvertError` is the conversion error: reading a null value as text or integer, or a text
// that is not a valid integer.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ConvertError : public Error {
  public:
    using Error::Error;
};

}  // namespace platform
