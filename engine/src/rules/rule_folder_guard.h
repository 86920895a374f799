// What a junk rule may sweep. The rules file decides what is default-selected for deletion and
// its path can be overridden, so a rule that points anywhere dangerous contributes nothing.
#pragma once

#include <string_view>

namespace sarnovel::engine {

// A folder path that is absolute (POSIX) and has no "." or ".." component.
bool IsPlainAbsoluteFolder(std::u16string_view folder);

// A folder a rule may sweep: plain absolute, neither the system root, the user home nor a folder
// that holds either, and not in one of the system root's protected folders (/etc, /usr, /var/lib
// …); ASCII case folded, so only more is spared. Both roots canonical.
bool MaySweepFolder(std::u16string_view folder, std::u16string_view system_root, std::u16string_view user_home);

// A file-name pattern without a separator.
bool IsPlainPattern(std::u16string_view pattern);

}  // namespace sarnovel::engine
