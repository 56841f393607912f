#pragma once

#include <stdexcept>

namespace tresk {

// The dependency tree of the installed distributions could not be computed.
class PipDepTreeProcessingException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tresk
