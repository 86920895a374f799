// The skins and style classes a layout lists in its own "skin" and "style" elements, pushed on
// the kit's pools while the window that loaded the layout lives. UI thread only.
#pragma once

#include <pugixml.hpp>

#include "kit/res/skin_pool.h"

namespace SOUI {

class LayoutResources {
 public:
  LayoutResources() = default;
  ~LayoutResources() { Clear(); }
  LayoutResources(const LayoutResources&) = delete;
  LayoutResources& operator=(const LayoutResources&) = delete;

  // Replaces what was loaded with what the layout's "SOUI" element lists.
  void Load(pugi::xml_node soui) {
    Clear();
    if (pugi::xml_node skins = soui.child("skin"); skins && skins_.LoadSkins(skins) > 0) {
      SSkinPoolMgr::Get().PushSkinPool(&skins_);
      skins_pushed_ = true;
    }
    if (pugi::xml_node styles = soui.child("style"); styles && styles_.Init(styles) > 0) {
      SStylePoolMgr::Get().PushStylePool(&styles_);
      styles_pushed_ = true;
    }
  }
  void Clear() {
    if (skins_pushed_) SSkinPoolMgr::Get().PopSkinPool(&skins_);
    if (styles_pushed_) SStylePoolMgr::Get().PopStylePool(&styles_);
    skins_pushed_ = styles_pushed_ = false;
    skins_.RemoveAll();
    styles_.RemoveAll();
  }

 private:
  SSkinPool skins_;
  SStylePool styles_;
  bool skins_pushed_ = false, styles_pushed_ = false;
};

}  // namespace SOUI
