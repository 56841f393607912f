// Child processes on Windows: CreateProcessW with a quoted command line, pipes read by threads.
#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <thread>

#include "tresk_python_dependencies/platform/environment.hpp"
#include "tresk_python_dependencies/platform/process_child.hpp"
#include "tresk_python_dependencies/platform/unicode.hpp"

namespace tresk::platform {
namespace {

// A handle closed when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  HANDLE* out() {
    reset();
    return &handle_;
  }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

std::string system_reason(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

// Quotes one argument so that the Microsoft C runtime's parser (CommandLineToArgvW, and the
// startup code of every program built with MSVC or MinGW) gives it back unchanged: backslashes
// are literal except before a quote, where each must be doubled, and so must those before the
// closing quote that we add.
std::wstring quote_argument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file to run. CreateProcessW would search a bare name itself, but in the folder of this
// program and the working folder first; we look only on PATH, as posix_spawnp does, trying the
// name with ".exe" added too.
std::optional<std::filesystem::path> find_program(const std::wstring& program) {
  const std::filesystem::path name(program);
  // "python" is python.exe rather than a file "python" beside it; "python3.11" is the name
  // itself if there is one, else python3.11.exe.
  const std::filesystem::path with_exe(program + L".exe");
  std::vector<std::filesystem::path> names = {with_exe, name};
  if (name.has_extension()) {
    std::swap(names[0], names[1]);
  }
  if (program.find_first_of(L"\\/:") != std::wstring::npos) {
    for (const auto& candidate : names) {
      if (is_file(candidate)) {
        return candidate;
      }
    }
    return std::nullopt;
  }
  const std::wstring path = utf8_to_wide(get_environment("PATH").value_or(""));
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) {
      end = path.size();
    }
    std::wstring folder = path.substr(start, end - start);
    std::erase(folder, L'"');
    start = end + 1;
    if (folder.empty()) {
      continue;
    }
    for (const auto& candidate : names) {
      if (is_file(std::filesystem::path(folder) / candidate)) {
        return std::filesystem::path(folder) / candidate;
      }
    }
  }
  return std::nullopt;
}

// Names compare without regard to case, as Windows compares them. Entries such as
// "=C:=C:\\work" (the working folder of each drive) begin with "=", which is part of the name.
std::wstring_view entry_name(const std::wstring& entry) {
  return std::wstring_view(entry).substr(0, entry.find(L'=', 1));
}

int compare_names(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

// The child's environment block: ours (SystemRoot included, without which much of Windows fails
// in the child) with the changes applied. Windows expects the block sorted by name, without
// regard to case; some programs look names up by bisection in it.
std::wstring environment_block(const ProcessOptions& options) {
  std::vector<std::wstring> entries;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    entries.emplace_back(entry);
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : options.environment_changes) {
    const std::wstring wide_name = utf8_to_wide(name);
    std::erase_if(entries, [&wide_name](const std::wstring& entry) {
      return compare_names(entry_name(entry), wide_name) == 0;
    });
    if (value) {
      entries.push_back(wide_name + L"=" + utf8_to_wide(*value));
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return compare_names(entry_name(a), entry_name(b)) < 0;
  });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  if (entries.empty()) {
    block += L'\0';
  }
  return block;
}

void read_all(HANDLE pipe, std::string* target) {
  std::array<char, 65536> buffer;
  DWORD size = 0;
  while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &size, nullptr) &&
         size > 0) {
    target->append(buffer.data(), size);
  }
}

// Owns the attribute list that limits what the child inherits.
class AttributeList {
 public:
  explicit AttributeList(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ok_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
          UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                    handles.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~AttributeList() { DeleteProcThreadAttributeList(list_); }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return ok_ ? list_ : nullptr; }

 private:
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
};

// The job of every child of this process, made on first use and never closed: the system
// closes it when this process ends, however it ends (TerminateProcess included), and
// KILL_ON_JOB_CLOSE then ends every process in it. Breakaway is not allowed, silent or asked
// for, so that the children's own children (pip's) end too. Null when the system refuses a job.
HANDLE children_job() {
  static const HANDLE job = [] {
    // Not inheritable: a child holding the handle would keep the job open after we are gone.
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (made != nullptr &&
        !SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                 sizeof(limits))) {
      CloseHandle(made);
      made = nullptr;
    }
    return made;
  }();
  return job;
}

}  // namespace

ProcessResult run_child(const std::vector<std::string>& arguments, const ProcessOptions& options) {
  const std::string& program = arguments.front();
  const auto executable = find_program(utf8_to_wide(program));
  if (!executable) {
    throw ProcessStartError(program, system_reason(ERROR_FILE_NOT_FOUND));
  }
  std::wstring command_line;
  for (const auto& argument : arguments) {
    command_line += (command_line.empty() ? L"" : L" ") + quote_argument(utf8_to_wide(argument));
  }

  // The child's three standard handles: inheritable copies of ours, the write ends of pipes, or
  // the null device. Only these are inherited (the handle list below): another handle of ours
  // held open in a child, a pipe end above all, would keep our reads from ever ending.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::array<OutputMode, 3> modes = {OutputMode::kInherit, options.standard_output,
                                           options.standard_error};
  const std::array<DWORD, 3> standard = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  std::array<Handle, 3> child_ends;
  std::array<Handle, 3> read_ends;
  std::vector<HANDLE> inherited;
  for (size_t i = 0; i < modes.size(); ++i) {
    if (modes[i] == OutputMode::kCapture) {
      if (!CreatePipe(read_ends[i].out(), child_ends[i].out(), &inheritable, 0)) {
        throw ProcessStartError(program, system_reason(GetLastError()));
      }
      SetHandleInformation(read_ends[i].get(), HANDLE_FLAG_INHERIT, 0);
    } else if (modes[i] == OutputMode::kDiscard) {
      *child_ends[i].out() =
          CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                      OPEN_EXISTING, 0, nullptr);
    } else {
      const HANDLE own = GetStdHandle(standard[i]);
      if (own != nullptr && own != INVALID_HANDLE_VALUE) {
        DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), child_ends[i].out(), 0,
                        TRUE, DUPLICATE_SAME_ACCESS);
      }
    }
    if (child_ends[i].get() != nullptr && child_ends[i].get() != INVALID_HANDLE_VALUE) {
      inherited.push_back(child_ends[i].get());
    }
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_ends[0].get();
  startup.StartupInfo.hStdOutput = child_ends[1].get();
  startup.StartupInfo.hStdError = child_ends[2].get();
  const AttributeList attributes(inherited);
  // Suspended until it is in the job, so that it cannot start a process outside it.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (attributes.get() != nullptr && !inherited.empty()) {
    startup.lpAttributeList = attributes.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  std::wstring environment = environment_block(options);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(executable->c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                      environment.data(), nullptr, &startup.StartupInfo, &process)) {
    throw ProcessStartError(program, system_reason(GetLastError()));
  }
  Handle process_handle;
  *process_handle.out() = process.hProcess;
  Handle thread_handle;
  *thread_handle.out() = process.hThread;
  // When this process already runs in a job that allows no job below it (before Windows 8, or
  // one with limits that a nested job cannot keep), the assignment fails: the child then runs
  // outside our job rather than the command failing, as it did before there was one.
  const HANDLE job = children_job();
  if (job != nullptr) {
    AssignProcessToJobObject(job, process_handle.get());
  }
  if (ResumeThread(thread_handle.get()) == static_cast<DWORD>(-1)) {
    const DWORD error = GetLastError();
    TerminateProcess(process_handle.get(), 1);
    throw ProcessStartError(program, system_reason(error));
  }
  thread_handle.reset();
  // Our copies of the child's ends must go, or the reads below would never see the end.
  for (auto& end : child_ends) {
    end.reset();
  }

  // Both pipes are read at once, one on a thread of its own: a child that fills one pipe while
  // we wait on the other would block forever, and we with it.
  ProcessResult result;
  std::thread error_reader;
  if (read_ends[2].get() != nullptr) {
    error_reader = std::thread(read_all, read_ends[2].get(), &result.standard_error);
  }
  if (read_ends[1].get() != nullptr) {
    read_all(read_ends[1].get(), &result.standard_output);
  }
  if (error_reader.joinable()) {
    error_reader.join();
  }
  WaitForSingleObject(process_handle.get(), INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process_handle.get(), &exit_code);
  result.exit_code = static_cast<int>(exit_code);
  return result;
}

}  // namespace tresk::platform
#endif
