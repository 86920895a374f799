/*
 * Loads a UI definition document into a default font, named strings and colours, styles, skins and
 * class defaults, and answers lookups against whichever definition is current. Init reads the root
 * document and has Section find each part, either inline or in a document of its own. SUiDef
 * resolves text through the current definition and passes object creation to the factory manager.
 * The cached class defaults live inside the definition, so switching to another definition also
 * switches the cache.
 */
#include "kit/res/ui_def.h"

#include "kit/core/kit_log.h"
#include "kit/res/res_provider_mgr.h"
#include "kit/res/skin_pool.h"
#include "kit/values/color.h"
#include "platform/os/mutex.h"
#include "platform/text/ascii_case.h"

namespace SOUI {

using sarnovel::platform::AsciiToLower;

SUiDefInfo::SUiDefInfo() : skins_(std::make_unique<SSkinPool>()), styles_(std::make_unique<SStylePool>()) {
  font_.face = u"微软雅黑";
  font_.size = 14;
}
SUiDefInfo::~SUiDefInfo() = default;

// An element without "src" belongs to the root document, so Init must have put that document at
// docs_.front() before calling this. A missing element gives an empty pair silently, while a
// source that does not load is also logged.
std::pair<pugi::xml_node, std::shared_ptr<SXmlDoc>> SUiDefInfo::Section(const IResProvider& provider,
                                                                        pugi::xml_node uidef, const char* name) {
  pugi::xml_node node = uidef.child(name);
  if (!node) return {};
  const char* src = node.attribute("src").value();
  if (!*src) return {node, docs_.front()};
  SStringW type, res;
  auto doc = std::make_shared<SXmlDoc>();
  if (!SplitResId(U16(src), &type, &res) || !LoadXmlFromProvider(provider, doc.get(), type, res)) {
    KitLog(std::string("UI definition source \"") + src + "\" not found, in " + DescribeXmlNode(node));
    return {};
  }
  pugi::xml_node section = doc->doc().child(name);
  if (!section) section = doc->root();
  docs_.push_back(doc);
  return {section, std::move(doc)};
}

// An FNV-1a style hash that starts from the type and folds ASCII case, so "Button" and "button"
// land in the same bucket. It must stay in step with ClassKeyEqual, which ignores case too.
size_t SUiDefInfo::ClassKeyHash::operator()(const ClassKey& k) const {
  size_t h = 1469598103934665603ull ^ static_cast<size_t>(k.type);
  for (char16_t c : k.name) h = (h ^ AsciiToLower(c)) * 1099511628211ull;
  return h;
}

bool SUiDefInfo::ClassKeyEqual::operator()(const ClassKey& a, const std::pair<int, SStringW>& b) const {
  return a.type == b.first && EqualsNoCase(a.name, b.second);
}

bool SUiDefInfo::Init(const IResProvider& provider, std::u16string_view type, std::u16string_view name) {
  {
    // The cached nodes were found through the present objattr_, which a successful load replaces.
    sarnovel::platform::MutexLock lock(class_defaults_mu_);
    class_defaults_.clear();
  }
  auto doc = std::make_shared<SXmlDoc>();
  if (!LoadXmlFromProvider(provider, doc.get(), type, name)) return false;
  pugi::xml_node uidef = doc->doc().child("uidef");
  if (!uidef) return false;
  // Goes to the front because Section takes docs_.front() as the owner of inline elements; on a
  // second Init, earlier documents move back but stay alive.
  docs_.insert(docs_.begin(), std::move(doc));
  if (pugi::xml_node f = uidef.child("font")) {
    if (*f.attribute("face").value()) font_.face = U16(f.attribute("face").value());
    // A size that does not parse or is not positive keeps the earlier value, which is 14 on a new
    // object.
    if (auto n = ParseInt(U16(f.attribute("size").value())); n && *n > 0) font_.size = *n;
  }
  if (pugi::xml_node n = Section(provider, uidef, "string").first) strings_.Init(n);
  if (pugi::xml_node n = Section(provider, uidef, "color").first) colors_.Init(n);
  if (auto [n, owner] = Section(provider, uidef, "style"); n) styles_->Init(n, std::move(owner));
  if (pugi::xml_node n = Section(provider, uidef, "skin").first) skins_->LoadSkins(n);
  objattr_ = uidef.child("objattr");
  return true;
}

pugi::xml_node SUiDefInfo::ObjDefAttr(std::u16string_view class_name) const {
  for (pugi::xml_node n : objattr_.children())
    if (EqualsNoCase(std::string_view(n.name()), class_name)) return n;
  return {};
}

SUiDef::SUiDef() : current_(std::make_shared<SUiDefInfo>()) {}

SUiDef& SUiDef::Get() {
  static SUiDef* def = [] {
    auto* d = new SUiDef();  // lives for the process: objects may ask during static teardown
    SetDefaultAttrSource(d);
    return d;
  }();
  return *def;
}

// Null is ignored, which keeps current_ non-null for the methods that dereference it unchecked.
void SUiDef::SetCurrent(std::shared_ptr<SUiDefInfo> info) {
  if (info) current_ = std::move(info);
}

std::optional<COLORREF> SUiDef::GetColor(std::u16string_view text) const {
  constexpr std::u16string_view kPrefix = u"@color/";
  if (text.substr(0, kPrefix.size()) == kPrefix) {
    const COLORREF* c = current_->NamedColors().Find(text.substr(kPrefix.size()));
    // An undefined name ends in nullopt and is not tried as colour text.
    if (c) return *c;
    KitLog("named colour \"" + U8(text) + "\" not defined");
    return std::nullopt;
  }
  return ParseColor(text);
}

SStringW SUiDef::GetString(std::u16string_view text) const {
  constexpr std::u16string_view kPrefix = u"@string/";
  if (text.substr(0, kPrefix.size()) == kPrefix) {
    const SStringW* s = current_->NamedStrings().Find(text.substr(kPrefix.size()));
    if (s) return *s;
    KitLog("named string \"" + U8(text) + "\" not defined");
  }
  // An undefined name also arrives here, so the caller gets the whole reference back, "@string/"
  // included.
  return SStringW(text);
}

namespace {
void LogNoFactoryManager(pugi::xml_node node) {
  KitLog("no factory manager for <" + std::string(node.name()) + "> in " + DescribeXmlNode(node));
}
}  // namespace

std::unique_ptr<SObject> SUiDef::CreateFromXml(pugi::xml_node node, int type) const {
  if (!factories_) {
    LogNoFactoryManager(node);
    return nullptr;
  }
  return factories_->CreateFromXml(node, type);
}

bool SUiDef::CanCreate(pugi::xml_node node, int type) const {
  if (!factories_) {
    LogNoFactoryManager(node);
    return false;
  }
  return factories_->FactoryFor(node, type) != nullptr;
}

pugi::xml_node SUiDef::DefaultAttributes(std::u16string_view class_name) const {
  return current_->ObjDefAttr(class_name);
}

SStringW SUiDef::BaseClassOf(std::u16string_view class_name, int type) const {
  return factories_ ? factories_->BaseClassOf(class_name, type) : SStringW();
}

// The generation is compared under the lock before the lookup, so entries made with another
// manager, or with another state of the same one, are dropped first.
void SUiDef::ClassDefaults(std::u16string_view class_name, int type, ClassDefaultList* out) const {
  SUiDefInfo& info = *current_;
  // A generation names one state of one manager; none set is generation 0.
  const uint64_t generation = factories_ ? factories_->Generation() : 0;
  sarnovel::platform::MutexLock lock(info.class_defaults_mu_);
  if (info.class_defaults_generation_ != generation) {
    info.class_defaults_.clear();
    info.class_defaults_generation_ = generation;
  }
  // The key only views class_name, so a hit builds no string; the lower-case copy is made when an
  // entry is stored.
  auto it = info.class_defaults_.find(SUiDefInfo::ClassKey{type, class_name});
  if (it == info.class_defaults_.end()) {
    // The qualified call runs the base class's walk; an unqualified one would recurse into this
    // override.
    IDefaultAttrSource::ClassDefaults(class_name, type, out);
    info.class_defaults_.emplace(
        std::pair(type, AsciiLower(class_name)),
        std::vector<pugi::xml_node_struct*>(out->nodes.begin(), out->nodes.begin() + out->count));
    return;
  }
  out->count = it->second.size();
  std::copy(it->second.begin(), it->second.end(), out->nodes.begin());
}

}  // namespace SOUI
