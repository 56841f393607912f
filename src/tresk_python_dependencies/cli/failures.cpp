/*
 * Rethrows the exception in flight through a ladder of handlers that pick a kind and a message,
 * joins the two into one line, masks the recorded URLs in it and writes it to the error stream.
 * URLs have to be handed over before a failure is reported, since only those stored by then are
 * masked. An exit request writes no line and passes its own status through.
 */
#include "tresk_python_dependencies/cli/failures.hpp"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tresk_python_dependencies/environment/served_environment.hpp"
#include "tresk_python_dependencies/package_extras_manager/package_extras_manager.hpp"
#include "tresk_python_dependencies/package_extras_manager/settings.hpp"
#include "tresk_python_dependencies/platform/process.hpp"
#include "tresk_python_dependencies/requirement_generator/exit_request.hpp"
#include "tresk_python_dependencies/requirement_generator/pipdeptree_processing_exception.hpp"
#include "tresk_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace tresk::cli {
namespace {

// The search resumes behind each inserted text, so a replacement that contains the search text, as
// "ab" does for "a", is not replaced again.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty() || from == to) {
    // An empty search text matches at every position, so the loop would keep inserting without
    // end.
    return;
  }
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The library writes "filesystem error: " in front of every such message; the kind says it.
std::string without_prefix(std::string message, std::string_view prefix) {
  // The comparison is cut to the message's length, so a message shorter than the prefix simply
  // compares unequal.
  if (message.compare(0, prefix.size(), prefix) == 0) {
    message.erase(0, prefix.size());
  }
  return message;
}

}  // namespace

void FailureReport::hide_urls(const std::vector<std::string>& urls) {
  hidden_urls_.insert(hidden_urls_.end(), urls.begin(), urls.end());
}

std::string FailureReport::line(const std::string& kind, const std::string& message) const {
  std::string text = message.empty() ? kind : kind + ": " + message;
  // Masking comes before line breaks turn into blanks, so a URL that holds a break is still found.
  for (const std::string& url : hidden_urls_) {
    replace_all(text, url, redact_url(url));
  }
  // One line, whatever the message holds: a second line could pass for output of its own.
  for (char& character : text) {
    if (character == '\n' || character == '\r') {
      character = ' ';
    }
  }
  return text;
}

int FailureReport::report_current_exception() const {
  std::string kind;
  std::string message;
  try {
    // A bare throw rethrows the exception being handled and ends the process if there is none.
    // Handlers are tried from top to bottom, so the standard base classes must stay below the
    // types derived from them: InvalidParameter, for one, lands in the std::invalid_argument
    // handler.
    throw;
  } catch (const ExitRequest& request) {
    // pip-compile has printed its own reason and the logger the system's; the status says it.
    return request.exit_status();
  } catch (const AssertionError&) {
    // The message stays empty, so the line is the kind alone.
    kind = "Assertion failed";
  } catch (const MissingVersionError& error) {
    kind = "Missing version";
    message = error.what();
  } catch (const InstallationError& error) {
    kind = "Installation failed";
    message = error.what();
  } catch (const PipDepTreeProcessingException& error) {
    kind = "Dependency tree error";
    message = error.what();
  } catch (const environment::InterpreterError& error) {
    kind = "Interpreter error";
    message = error.what();
  } catch (const platform::ProcessStartError& error) {
    kind = "Process error";
    message = error.what();
  } catch (const std::filesystem::filesystem_error& error) {
    kind = "File error";
    message = without_prefix(error.what(), "filesystem error: ");
  } catch (const std::invalid_argument& error) {
    kind = "Invalid value";
    message = error.what();
  } catch (const std::exception& error) {
    kind = "Error";
    message = error.what();
  } catch (...) {
    kind = "Unknown failure";
  }
  err_ << line(kind, message) << '\n';
  err_.flush();
  return 1;
}

}  // namespace tresk::cli
