// snvirus setting SECTION KEY [VALUE]: one setting of config.ini, read or written through the
// program's own settings writer, so the file keeps the encoding the program reads (a line
// appended in UTF-8 to the UTF-16 file the program writes is never read).
#include <cstdio>
#include <optional>
#include <string>

#include "app/foundation/base/environment.h"
#include "app/foundation/base/file_ini.h"
#include "app/online/config_root.h"
#include "platform/os/win_error.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/private_profile.h"
#include "platform/text/utf.h"
#include "tools/common/exit_codes.h"
#include "tools/common/printable.h"
#include "tools/snvirus/commands.h"

namespace sarnovel::snvirus {

int Setting(const Environment& env, const std::vector<std::string>& args) {
  using platform::Utf16ToUtf8Lossless;
  using platform::Utf8ToUtf16Lossless;
  if (args.size() != 2 && args.size() != 3) {
    std::fprintf(stderr, "usage: snvirus setting SECTION KEY [VALUE]\n");
    return tools::kExitUsage;
  }
  std::u16string root;
  if (!GetConfigRoot(env, root)) {
    std::fprintf(stderr,
                 "snvirus setting: no configuration folder is known (neither XDG_CONFIG_HOME nor HOME is set)\n");
    return tools::kExitUsage;
  }
  const std::u16string file = GetConfigIniPath(env);
  // What the line names is the user's or the file's text: each printed through the escaping rule.
  const std::string shown = tools::Printable(file);
  const std::string shown_section = tools::Printable(args[0]);
  const std::string shown_key = tools::Printable(args[1]);
  const std::u16string section = Utf8ToUtf16Lossless(args[0]);
  const std::u16string key = Utf8ToUtf16Lossless(args[1]);
  if (args.size() == 2) {
    const std::optional<std::u16string> value = platform::ReadProfileValue(file, section, key);
    if (!value) {
      std::fprintf(stderr, "snvirus setting: [%s] %s is not set in %s\n", shown_section.c_str(), shown_key.c_str(),
                   shown.c_str());
      return tools::kExitUsage;
    }
    std::printf("%s\n", tools::Printable(*value).c_str());
    return tools::kExitDone;
  }
  // The folder as the program makes it on its first start (0700, the XDG rule for its base).
  if (const uint32_t e = platform::CreateFolderChain(Utf16ToUtf8Lossless(root), 0700)) {
    std::fprintf(stderr, "snvirus setting: cannot create %s (error %u)\n", tools::Printable(root).c_str(), e);
    return tools::kExitPartial;
  }
  CFileIni ini;
  ini.SetFile(file);  // a new file starts as the program starts one: UTF-16LE with its mark
  ini.SetSection(section);
  if (!ini.SetString(key, Utf8ToUtf16Lossless(args[2]))) {
    const uint32_t e = platform::GetLastError();
    if (e == platform::kErrorInvalidParameter) {
      std::fprintf(stderr,
                   "snvirus setting: [%s] %s cannot hold that value as given (a line break, '=' in the key, ']' in the "
                   "section, blanks at the value's ends or quotes around it)\n",
                   shown_section.c_str(), shown_key.c_str());
      return tools::kExitUsage;
    }
    std::fprintf(stderr, "snvirus setting: cannot write %s (error %u)\n", shown.c_str(), e);
    return tools::kExitPartial;
  }
  std::printf("%s: [%s] %s=%s\n", shown.c_str(), shown_section.c_str(), shown_key.c_str(),
              tools::Printable(args[2]).c_str());
  return tools::kExitDone;
}

}  // namespace sarnovel::snvirus
