/*
 * Finds resources by type and name, ignoring ASCII case, in a bundle built into a module or in a
 * folder listed by uires.idx. The bundle provider looks names up in a BundleIndex shared by all
 * users of that bundle and copies the bytes out of its entries. The folder provider turns the
 * listing into a map at Init and reads the file itself at each GetRawBuffer.
 */
#include "kit/res/res_provider.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "platform/os/mutex.h"
#include "platform/text/ascii_case.h"

namespace SOUI {
namespace {

using sarnovel::platform::AsciiToLower;

bool ReadWholeFile(const std::string& path, std::string* out) {
  // O_NOFOLLOW refuses a symlink as the last part of the path, and O_NONBLOCK keeps the open from
  // waiting on a FIFO. The type is then checked on the open descriptor, so the check and the reads
  // concern the same file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // Cleared only once the file is open; after a read error `out` may hold part of the content.
  out->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// Refuses ".." only as a whole component: "a/../b" fails, "a..b/c" passes. Only '/' separates, so
// backslashes must be converted first.
bool SafeRelativePath(const std::string& rel) {
  if (rel.empty() || rel.front() == '/') return false;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    if (rel.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// The key of a type and a name: both as UTF-8 with ASCII letters lowered, joined by a NUL
// (which no entry's C strings hold). Short keys are built in `buffer_` without an allocation.
class LowerKey {
 public:
  // "PNG" and "Logo" give "png\0logo". The view points into this object, so it must not outlive
  // it.
  LowerKey(std::u16string_view type, std::u16string_view name) {
    const bool ascii = std::all_of(type.begin(), type.end(), [](char16_t c) { return c < 0x80; }) &&
                       std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; });
    if (ascii && type.size() + 1 + name.size() <= sizeof(buffer_)) {
      char* out = buffer_;
      for (char16_t c : type) *out++ = static_cast<char>(AsciiToLower(c));
      *out++ = '\0';
      for (char16_t c : name) *out++ = static_cast<char>(AsciiToLower(c));
      view_ = std::string_view(buffer_, static_cast<size_t>(out - buffer_));
    } else {
      long_ = AsciiLower(U8(type));
      long_.push_back('\0');
      long_ += AsciiLower(U8(name));
      view_ = long_;
    }
  }
  std::string_view view() const { return view_; }

 private:
  char buffer_[128];
  std::string long_;
  std::string_view view_;
};

}  // namespace

BundleIndex::BundleIndex(const KitResourceBundle* bundle)
    : entries_(bundle->entries), entry_count_(bundle->entry_count) {
  keys_.reserve(entry_count_);
  std::string key;
  for (uint32_t i = 0; i < entry_count_; ++i) {
    // Must build the same key as LowerKey, or lookups would miss.
    key = AsciiLower(std::string_view(entries_[i].type));
    key.push_back('\0');
    key += AsciiLower(std::string_view(entries_[i].name));
    keys_.emplace(key, i);  // the first entry of a key stands, as a search in order finds it
  }
}

const BundleIndex& BundleIndex::Of(const KitResourceBundle* bundle) {
  static sarnovel::platform::Mutex mu;
  // Never freed: providers keep pointers to them, and a bundle lives as long as its module.
  static std::map<std::tuple<const void*, const void*, uint32_t>, std::unique_ptr<BundleIndex>> indexes GUARDED_BY(mu);
  sarnovel::platform::MutexLock lock(mu);
  // Keyed by the entries too: a module unloaded and another loaded at its address is indexed anew.
  std::unique_ptr<BundleIndex>& slot = indexes[{bundle, bundle->entries, bundle->entry_count}];
  // Built under the lock, so a second caller waits and gets the finished index.
  if (!slot) slot.reset(new BundleIndex(bundle));
  return *slot;
}

const KitResourceEntry* BundleIndex::Find(std::u16string_view type, std::u16string_view name) const {
  // The temporary key lives until the end of this statement, long enough for the search.
  auto it = keys_.find(LowerKey(type, name).view());
  return it == keys_.end() ? nullptr : &entries_[it->second];
}

// Splits at the first colon, so "a:b:c" gives "a" and "b:c". Without a colon the outputs stay
// untouched.
bool SplitResId(std::u16string_view id, std::u16string_view* type, std::u16string_view* name) {
  const size_t colon = id.find(u':');
  if (colon == std::u16string_view::npos) return false;
  *type = id.substr(0, colon);
  *name = id.substr(colon + 1);
  return true;
}

bool SplitResId(std::u16string_view id, SStringW* type, SStringW* name) {
  std::u16string_view t, n;
  if (!SplitResId(id, &t, &n)) return false;
  *type = SStringW(t);
  *name = SStringW(n);
  return true;
}

bool SResProviderPEImpl::Init(HINSTANCE module) {
  // A null name gives a handle for the main program. Closing it below does not unload the program,
  // so `fn` can still be called.
  void* handle = module ? module : dlopen(nullptr, RTLD_NOW);
  using Fn = const KitResourceBundle* (*)();
  auto fn = reinterpret_cast<Fn>(dlsym(handle, kKitResourceSymbol));
  if (!module) dlclose(handle);
  return fn && Init(fn());
}

bool SResProviderPEImpl::Init(const KitResourceBundle* bundle) {
  if (!bundle || bundle->version != kKitResourceBundleVersion) return false;
  bundle_ = bundle;
  index_ = &BundleIndex::Of(bundle);
  return true;
}

const KitResourceEntry* SResProviderPEImpl::Find(std::u16string_view type, std::u16string_view name) const {
  return index_ ? index_->Find(type, name) : nullptr;
}

bool SResProviderPEImpl::HasResource(std::u16string_view type, std::u16string_view name) const {
  return Find(type, name) != nullptr;
}

bool SResProviderPEImpl::GetRawBuffer(std::u16string_view type, std::u16string_view name, std::string* out) const {
  const KitResourceEntry* e = Find(type, name);
  if (!e) return false;
  out->assign(e->data, e->size);
  return true;
}

// The listing is read and parsed before the members change, so a failed Init keeps the earlier
// folder and files.
bool SResProviderFilesImpl::Init(const std::string& folder) {
  std::string index;
  if (!ReadWholeFile(folder + "/uires.idx", &index)) return false;
  SXmlDoc doc;
  if (!doc.Load(index, folder + "/uires.idx")) return false;
  folder_ = folder;
  files_.clear();
  for (pugi::xml_node group : doc.root().children()) {
    for (pugi::xml_node file : group.children("file")) {
      std::string rel = file.attribute("path").value();
      // Has to precede the check, which would take "..\x" for one harmless name.
      for (char& c : rel)
        if (c == '\\') c = '/';
      if (!SafeRelativePath(rel)) {
        KitLog("resource path \"" + rel + "\" refused: it leaves the folder, in " + DescribeXmlNode(file));
        continue;
      }
      // The group's element name is the type. emplace keeps the first file listed under a key.
      files_.emplace(std::make_pair(AsciiLower(U16(group.name())), AsciiLower(U16(file.attribute("name").value()))),
                     rel);
    }
  }
  return true;
}

bool SResProviderFilesImpl::HasResource(std::u16string_view type, std::u16string_view name) const {
  return files_.count({AsciiLower(type), AsciiLower(name)}) > 0;
}

// Can fail for a resource that HasResource reports, since that consults the listing and not the
// disk.
bool SResProviderFilesImpl::GetRawBuffer(std::u16string_view type, std::u16string_view name, std::string* out) const {
  auto it = files_.find({AsciiLower(type), AsciiLower(name)});
  return it != files_.end() && ReadWholeFile(folder_ + "/" + it->second, out);
}

}  // namespace SOUI
