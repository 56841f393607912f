#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tresk_python_dependencies/requirement_generator/validated_record.hpp"

namespace tresk {

// The input of one resolution: the root requirements file, where the pinned file goes, and the
// extra indexes and trusted hosts that pip-compile is given. Paths are held in normal form
// (platform::normal_path); every setter checks again, as building does.
class GeneratorInput {
 public:
  static constexpr std::array<FieldDescription, 5> FIELDS{{
      {"input_path", "Reference to the req.in file"},
      {"output_path", "Outputh path were the req.txt file will be created"},
      {"txt_name", "Name of the req.txt file that will be created"},
      {"extras_list", "List of --extra-index-url values to be used."},
      {"trusted_domain_list", "List of trusted domains"},
  }};
  static constexpr const char* DEFAULT_OUTPUT_PATH = ".";
  static constexpr const char* DEFAULT_TXT_NAME = "tresk_runtime_pinned_versions.txt";

  explicit GeneratorInput(const std::filesystem::path& input_path,
                          const std::filesystem::path& output_path = DEFAULT_OUTPUT_PATH,
                          std::string txt_name = DEFAULT_TXT_NAME,
                          std::vector<std::string> extras_list = {},
                          std::vector<std::string> trusted_domain_list = {});

  // The check of output_path: the path as given, or "." (the working folder) for an empty one.
  static std::filesystem::path set_output_path(const std::filesystem::path& output_path);

  const std::filesystem::path& input_path() const { return input_path_; }
  const std::filesystem::path& output_path() const { return output_path_; }
  const std::string& txt_name() const { return txt_name_; }
  const std::vector<std::string>& extras_list() const { return extras_list_; }
  const std::vector<std::string>& trusted_domain_list() const { return trusted_domain_list_; }

  // The pinned requirements file: output_path joined with txt_name, from the current values.
  std::filesystem::path txt_path() const;

  void set_input_path(const std::filesystem::path& input_path);
  // The setter of output_path; the name set_output_path is the field's check.
  void assign_output_path(const std::filesystem::path& output_path);
  void set_txt_name(std::string txt_name);
  void set_extras_list(std::vector<std::string> extras_list);
  void set_trusted_domain_list(std::vector<std::string> trusted_domain_list);

 private:
  std::filesystem::path input_path_;
  std::filesystem::path output_path_;
  std::string txt_name_;
  std::vector<std::string> extras_list_;
  std::vector<std::string> trusted_domain_list_;
};

}  // namespace tresk
