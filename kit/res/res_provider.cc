#include "kit/res/res_provider.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"

namespace SOUI {
namespace {

bool ReadWholeFile(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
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

}  // namespace

bool SplitResId(std::u16string_view id, SStringW* type, SStringW* name) {
  const size_t colon = id.find(u':');
  if (colon == std::u16string_view::npos) return false;
  *type = SStringW(id.substr(0, colon));
  *name = SStringW(id.substr(colon + 1));
  return true;
}

bool SResProviderPEImpl::Init(HINSTANCE module) {
  void* handle = module ? module : dlopen(nullptr, RTLD_NOW);
  using Fn = const KitResourceBundle* (*)();
  auto fn = reinterpret_cast<Fn>(dlsym(handle, kKitResourceSymbol));
  if (!module) dlclose(handle);
  return fn && Init(fn());
}

bool SResProviderPEImpl::Init(const KitResourceBundle* bundle) {
  if (!bundle || bundle->version != kKitResourceBundleVersion) return false;
  bundle_ = bundle;
  return true;
}

const KitResourceEntry* SResProviderPEImpl::Find(std::u16string_view type, std::u16string_view name) const {
  if (!bundle_) return nullptr;
  const std::string t = U8(type);
  const std::string n = U8(name);
  for (uint32_t i = 0; i < bundle_->entry_count; ++i) {
    const KitResourceEntry& e = bundle_->entries[i];
    if (EqualsNoCase(t, e.type) && EqualsNoCase(n, e.name)) return &e;
  }
  return nullptr;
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
      for (char& c : rel)
        if (c == '\\') c = '/';
      if (!SafeRelativePath(rel)) {
        KitLog("resource path \"" + rel + "\" refused: it leaves the folder, in " + DescribeXmlNode(file));
        continue;
      }
      files_.emplace(std::make_pair(AsciiLower(U16(group.name())), AsciiLower(U16(file.attribute("name").value()))),
                     rel);
    }
  }
  return true;
}

bool SResProviderFilesImpl::HasResource(std::u16string_view type, std::u16string_view name) const {
  return files_.count({AsciiLower(type), AsciiLower(name)}) > 0;
}

bool SResProviderFilesImpl::GetRawBuffer(std::u16string_view type, std::u16string_view name, std::string* out) const {
  auto it = files_.find({AsciiLower(type), AsciiLower(name)});
  return it != files_.end() && ReadWholeFile(folder_ + "/" + it->second, out);
}

}  // namespace SOUI
