#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tresk {

// How records are written here.
//
// A record (GroupInput, GroupOutput, GeneratorInput, GeneratorOutput, the command-line elements)
// is a plain class whose fields are private and read through accessors named after the fields.
// - It is built from all of its values at once: the constructor takes the required fields as
//   parameters (a default is a parameter default, and a default is not checked), runs each
//   field's check and throws ValidationError naming the field when one fails, so a record that
//   exists has passed its checks.
// - A field check is a static member function named as the check it stands for; it receives the
//   value and returns what the record stores.
// - A record that re-validates on assignment has one setter per field, `set_<field>`, which runs
//   the same check and assigns only when it passes, so a failed assignment leaves the field as it
//   was. A record that does not re-validate has setters that store the value as it comes.
// - A field's description is a static constexpr FieldDescription of the record, in field order.
// - Derived values are member functions computed from the fields at each call.
// The C++ type of a field does the facility's type check: a value of another type does not
// compile, so only the checks on values of the right type can fail at run time.

// One field of a record: its name and the description that documents it.
struct FieldDescription {
  std::string_view name;
  std::string_view description;
};

// A record could not be built or a field could not be assigned.
class ValidationError : public std::invalid_argument {
 public:
  ValidationError(std::string field, const std::string& message)
      : std::invalid_argument(field + ": " + message), field_(std::move(field)) {}

  const std::string& field() const { return field_; }

 private:
  std::string field_;
};

}  // namespace tresk
