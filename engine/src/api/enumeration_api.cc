// Exports of the walks.
#include "engine/src/core/export_guard.h"
#include "engine/src/fs/walk.h"

using namespace sarnovel::engine;

namespace {

// Turns plain C arguments into a folder walk or a subfolder listing that reports to the caller's
// callback. Both file exports end in Walk, which fills the options, wraps the callback and its
// context in a visitor and runs WalkFiles; the directory export goes straight to ListSubfolders. A
// null or empty root or a null callback is refused before a walk or listing starts.
sn_status Walk(const char16_t* root, const char16_t* pattern, uint32_t recurse, const ProtectedRoots* protection,
               sn_file_callback callback, void* context, uint32_t* cancel) {
  if (root == nullptr || root[0] == u'\0' || callback == nullptr) return SN_INVALID_ARGUMENT;
  WalkOptions options;
  // A string view must not be built from a null pointer, so a null pattern becomes an empty view.
  options.pattern = pattern == nullptr ? std::u16string_view() : std::u16string_view(pattern);
  options.recurse = recurse != 0;
  options.protection = protection;
  options.cancel = CancelFlag(cancel);
  CallbackVisitor visitor(callback, context);
  return WalkFiles(root, options, visitor).code();
}

}  // namespace

extern "C" {

SN_API sn_status sn_enumerate_files(const char16_t* root, const char16_t* pattern, uint32_t recurse,
                                    sn_file_callback callback, void* context, uint32_t* cancel) {
  return GuardStatus([&] { return Walk(root, pattern, recurse, nullptr, callback, context, cancel); });
}

SN_API sn_status sn_enumerate_files_ex(const char16_t* root, const char16_t* pattern, uint32_t recurse,
                                       uint32_t protect, const char16_t* system_root, const char16_t* user_home,
                                       sn_file_callback callback, void* context, uint32_t* cancel) {
  return GuardStatus([&] {
    // Protection needs both folders: if either is null, the walk runs as it does with protect 0.
    if (protect == 0 || system_root == nullptr || user_home == nullptr) {
      return Walk(root, pattern, recurse, nullptr, callback, context, cancel);
    }
    // The options keep only a pointer to this object, so it has to stay alive until Walk returns.
    const ProtectedRoots protection(system_root, user_home);
    return Walk(root, pattern, recurse, &protection, callback, context, cancel);
  });
}

SN_API sn_status sn_enumerate_directories(const char16_t* root, sn_directory_callback callback, void* context,
                                          uint32_t* cancel) {
  return GuardStatus([&] {
    if (root == nullptr || root[0] == u'\0' || callback == nullptr) return sn_status{SN_INVALID_ARGUMENT};
    return ListSubfolders(root, callback, context, CancelFlag(cancel)).code();
  });
}

}  // extern "C"
