/*
 * Answers small questions about the machine and writes desktop launcher files. Autostart entries
 * and shortcuts share one path: command text is split into arguments, each is quoted again by the
 * Exec rules, the result is escaped as an entry value, and WriteEntry replaces the file.
 * HasAutoRunEntry undoes only the escaping when it reads an entry back. Other functions draw on
 * uname, the registry wrapper or the kernel's route tables, or give a fixed answer.
 */
#include "app/foundation/os_helpers/system_utils.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "app/foundation/base/file_queries.h"
#include "app/foundation/os_helpers/disk_helpers.h"
#include "app/foundation/system/registry_ex.h"
#include "app/foundation/system/sys_info.h"
#include "platform/sys/atomic_replace.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

// A value of a desktop entry: backslashes, line breaks and tabs escaped, '%' doubled so the
// launcher does not take it for a field code.
std::string EntryValue(const std::string& text, bool exec) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '%':
        // Field codes exist only in Exec, so in Name or Comment a doubled sign would be shown as
        // two.
        out += exec ? "%%" : "%";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One argument of an Exec line, quoted by the desktop entry rules when it needs to be.
std::string ExecArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    // EntryValue later doubles these backslashes: a$b becomes "a\$b" here and "a\\$b" in the file.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The arguments of a command line as the desktop entry rules read them: split at blanks
// outside double quotes; inside quotes a backslash keeps the next '"', '`', '$' or '\\' literal.
std::vector<std::string> CommandArguments(const std::string& command) {
  std::vector<std::string> args;
  std::string arg;
  // in_arg is kept apart from the text so that an empty pair of quotes still counts: a "" b gives
  // three arguments.
  bool in_arg = false, quoted = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < command.size() &&
                 std::string_view("\"`$\\").find(command[i + 1]) != std::string_view::npos) {
        arg += command[++i];
      } else {
        arg += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_arg) args.push_back(std::move(arg));
      arg.clear();
      in_arg = false;
    } else {
      in_arg = true;
      if (c == '"') {
        // Quotes may open inside an argument, which goes on after them: a"b c"d gives the one
        // argument ab cd.
        quoted = true;
      } else {
        arg += c;
      }
    }
  }
  if (in_arg) args.push_back(std::move(arg));
  return args;
}

// A command line with every argument quoted by the desktop entry rules where it holds a
// reserved character, so no launcher reads it differently from what was meant.
std::string ExecCommand(const std::string& command) {
  std::string out;
  for (const std::string& arg : CommandArguments(command)) {
    if (!out.empty()) out += ' ';
    out += ExecArgument(arg);
  }
  return out;
}

// Undoes EntryValue for an Exec value in one left-to-right pass, so an escaped backslash followed
// by n gives a backslash and an n, not a line break. The Exec quotes stay, and so does a lone
// backslash at the end.
std::string EntryUnescaped(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
    } else if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

// The name becomes part of a path: a slash could lead out of the folder, and a zero character
// would cut the path short.
bool IsPlainName(const std::u16string& name) {
  return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string::npos &&
         name.find(u'\0') == std::u16string::npos;
}

std::string AutostartFolder() {
  const std::string config = platform::ConfigHome();
  return config.empty() ? std::string() : config + "/autostart";
}

bool WriteEntry(const std::string& path, const std::string& text) {
  const size_t slash = path.rfind('/');
  // A file directly under the root has its slash at 0, where substr would give an empty folder.
  // The path must contain a slash.
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  return platform::ReplaceFileAtomically(path, folder, text, 0644) == 0;
}

bool HasDefaultRoute(const RouteTables& tables) {
  std::ifstream routes(tables.ipv4);
  std::string line;
  std::getline(routes, line);  // header
  while (std::getline(routes, line)) {
    std::istringstream f(line);
    std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
    if (!(f >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    const unsigned long bits = std::strtoul(flags.c_str(), nullptr, 16);
    // Both fields must be zero, since a zero destination with another mask covers only part of the
    // addresses. Flags are hexadecimal: 0003 has the up bit 0x1 set.
    if (destination == "00000000" && mask == "00000000" && (bits & 0x1) && iface != "lo") return true;
  }
  // This table has no header line, and the interface name comes last. Like the first, it counts as
  // having no routes when it cannot be opened.
  std::ifstream routes6(tables.ipv6);
  while (std::getline(routes6, line)) {
    std::istringstream f(line);
    std::string destination, prefix, source, source_prefix, next_hop, metric, refcnt, use, flags, iface;
    if (!(f >> destination >> prefix >> source >> source_prefix >> next_hop >> metric >> refcnt >> use >> flags >>
          iface)) {
      continue;
    }
    const unsigned long bits = std::strtoul(flags.c_str(), nullptr, 16);
    // Up (0x1) and not a reject route (0x200), which the loopback holds by default.
    if (destination == std::string(32, '0') && prefix == "00" && (bits & 0x1) && !(bits & 0x200) && iface != "lo") {
      return true;
    }
  }
  return false;
}

}  // namespace

uint32_t ShutdownSystem(uint32_t, bool) { return 0; }

bool EnableShutdownPrivilege() { return false; }

bool HasAutoRunEntry(const std::u16string& value_name) {
  if (!IsPlainName(value_name)) return false;
  const std::string folder = AutostartFolder();
  if (folder.empty()) return false;
  std::ifstream in(folder + "/" + platform::Utf16ToUtf8Lossless(value_name) + ".desktop");
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Exec=", 0) != 0) continue;
    const std::u16string command = platform::Utf8ToUtf16Lossless(EntryUnescaped(line.substr(5)));
    // The first Exec line decides. A unit takes two bytes, so 512 units pass and 513 do not; the
    // quotes written around arguments count too.
    return command.size() * 2 <= 1024;
  }
  return false;
}

bool SetAutoRunEntry(bool enable, const std::u16string& value_name, const std::u16string& command) {
  if (!IsPlainName(value_name)) return false;
  const std::string folder = AutostartFolder();
  if (folder.empty()) return false;
  const std::string path = folder + "/" + platform::Utf16ToUtf8Lossless(value_name) + ".desktop";
  if (!enable) {
    struct stat st;
    // lstat looks at the link itself, so a symlink whose target is gone is still found and
    // removed.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return ::unlink(path.c_str()) == 0;
  }
  if (platform::CreateFolderChain(folder, 0755) != 0) return false;
  const std::string text =
      "[Desktop Entry]\nType=Application\nName=" + EntryValue(platform::Utf16ToUtf8Lossless(value_name), false) +
      "\nExec=" + EntryValue(ExecCommand(platform::Utf16ToUtf8Lossless(command)), true) +
      "\nX-GNOME-Autostart-enabled=true\n";
  return WriteEntry(path, text);
}

bool CreateShortcut(const std::u16string& link_path_in, const std::u16string& target, const std::u16string& arguments,
                    const std::u16string& description, const std::u16string& icon_path, int) {
  std::u16string link_path = link_path_in;
  if (link_path.size() >= 4 && link_path.compare(link_path.size() - 4, 4, u".lnk") == 0) {
    // /d/App.lnk becomes /d/App.desktop, and its Name below is then App.
    link_path.replace(link_path.size() - 4, 4, u".desktop");
  }
  if (link_path.empty() || link_path[0] != u'/') return false;
  const std::u16string folder = ParentDirectory(link_path);
  if (!IsDirectory(folder)) CreateDirectoryPath(folder);
  if (!IsDirectory(folder)) return false;
  std::u16string name = link_path.substr(link_path.rfind(u'/') + 1);
  // Cuts the last extension only: My.App.desktop gives My.App. A name whose only dot comes first
  // stays whole.
  if (const size_t dot = name.rfind(u'.'); dot != std::u16string::npos && dot > 0) name.resize(dot);
  std::string exec = ExecArgument(platform::Utf16ToUtf8Lossless(target));
  if (!arguments.empty()) {
    // The target is one argument whatever blanks it holds, but this text is split first; blanks
    // alone leave nothing to add.
    const std::string quoted = ExecCommand(platform::Utf16ToUtf8Lossless(arguments));
    if (!quoted.empty()) exec += ' ' + quoted;
  }
  std::string text =
      "[Desktop Entry]\nType=Application\nName=" + EntryValue(platform::Utf16ToUtf8Lossless(name), false) + "\n";
  if (!description.empty()) text += "Comment=" + EntryValue(platform::Utf16ToUtf8Lossless(description), false) + "\n";
  text += "Exec=" + EntryValue(exec, true) + "\n";
  text += "Path=" + EntryValue(platform::Utf16ToUtf8Lossless(folder), false) + "\n";
  if (!icon_path.empty()) text += "Icon=" + EntryValue(platform::Utf16ToUtf8Lossless(icon_path), false) + "\n";
  return WriteEntry(ToFileSystemPath(link_path), text);
}

FileVersion GetFileVersion(const std::u16string&) { return FileVersion(); }

FileVersion ParseKernelRelease(const char* release) {
  uint32_t parts[4] = {};
  const char* p = release ? release : "";
  for (int i = 0; i < 4; ++i) {
    if (*p < '0' || *p > '9') break;
    char* end = nullptr;
    parts[i] = static_cast<uint32_t>(std::strtoul(p, &end, 10));
    p = end;
    if (*p != '.') break;
    ++p;
  }
  return FileVersion{parts[0], parts[1], parts[2], parts[3]};
}

const FileVersion* GetKernelFileVersion() {
  static const FileVersion version = [] {
    utsname u{};
    FileVersion v = ::uname(&u) == 0 ? ParseKernelRelease(u.release) : FileVersion();
    if (v.major >= 10) {
      CRegistryEx2 reg(platform::HKEY_LOCAL_MACHINE, kWindowsVersionKey, u"UBR", true);
      if (reg.GetKey() != nullptr) {
        const auto ubr = static_cast<int32_t>(reg.GetDword(v.revision));
        // The comparison is signed, so a value with its top bit set counts as negative and leaves
        // the revision alone.
        if (ubr > static_cast<int32_t>(v.revision)) v.revision = static_cast<uint32_t>(ubr);
      }
    }
    return v;
  }();
  return &version;
}

bool HasD3DCompiler() { return false; }

bool IsD3DCompilerUsable() {
  const bool compiler = HasD3DCompiler();
  const FileVersion* kernel = GetKernelFileVersion();
  return compiler && kernel->major >= 10 && kernel->build >= 18362;
}

bool IsWindows10OrLater() {
  CRegistryEx2 reg(platform::HKEY_LOCAL_MACHINE, kWindowsVersionKey, u"CurrentMajorVersionNumber", true);
  if (reg.GetKey() == nullptr) return false;
  // Marks an absent value, so that a stored 0 is still taken as a version.
  const uint32_t missing = 0xFFFFFFFFu;
  const uint32_t major = reg.GetDword(missing);
  if (major != missing) return major > 9;
  // Falls back to the text form, where 6.3 gives false and 10.0 gives true.
  reg.SetValueName(u"CurrentVersion");
  const std::string text = platform::Utf16ToUtf8Lossless(reg.GetSz());
  return !text.empty() && std::strtod(text.c_str(), nullptr) >= 10;
}

uint32_t GetNativeArchitecture(const SysInfoSource& system) {
  SYSTEM_INFO info;
  CSysInfo::ReadNativeSystemInfo(&info, system);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return 0;
    case PROCESSOR_ARCHITECTURE_AMD64:
      return 1;
    case PROCESSOR_ARCHITECTURE_ARM64:
      return 3;
    default:
      return 4;
  }
}

int CopyMaxPath(char16_t destination[260], const char16_t* source) {
  if (destination == nullptr) return 22;
  if (source == nullptr) {
    destination[0] = 0;
    return 22;
  }
  const size_t n = std::char_traits<char16_t>::length(source);
  // 259 units and the terminator just fill the buffer; 260 units do not fit.
  if (n >= 260) {
    destination[0] = 0;
    return 34;
  }
  std::copy(source, source + n + 1, destination);
  return 0;
}

bool IsWow64() { return false; }

bool IsInternetConnected(uint32_t* flags, const RouteTables& tables) {
  const bool online = HasDefaultRoute(tables);
  // Written when offline too, so the caller is not left with an old value. A default route shows a
  // way out, not that a server answers.
  if (flags != nullptr) *flags = online ? 0x02 : 0;
  return online;
}

bool ReleaseSemaphoreRetry(platform::CountedSemaphore* semaphore, int32_t count, int32_t* previous) {
  if (semaphore == nullptr) return false;
  // There is no time limit: the thread stays here until others take enough from the semaphore.
  // Only the full error is retried; a count of 0, say, fails at once.
  for (;;) {
    const uint32_t e = semaphore->Release(count, previous);
    if (e == 0) return true;
    if (e != platform::kErrorTooManyPosts) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace sarnovel
