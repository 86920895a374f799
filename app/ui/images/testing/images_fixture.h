// The window-base test application with the picture controls registered, and a plain host
// built from XML text.
#pragma once

#include <memory>
#include <string>

#include "app/ui/images/register_images.h"
#include "app/ui/testing/dialogs_fixture.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI::testing {

class ImagesTest : public DialogsTest {
 protected:
  ImagesTest() { RegisterImageControls(app.app()); }
  ~ImagesTest() override {
    // Drops the host and lets pending work run while the application in the base class still
    // exists.
    host_.reset();
    kit::test::RunUntilIdle();
  }
  SHostWnd& Host(std::u16string_view xml, int w, int h) {
    host_ = std::make_unique<SHostWnd>();
    // The children are created before the window, so it opens with its content in place. A second
    // call replaces the former host, and control pointers found in that one become invalid.
    EXPECT_TRUE(host_->GetRoot()->CreateChildren(xml));
    EXPECT_NE(host_->Create(nullptr, 0, 0, w, h), nullptr);
    sarnovel::platform::ShowWindow(host_->GetHwnd(), sarnovel::platform::SW_SHOW);
    kit::test::Snapshot(*host_);
    return *host_;
  }
  template <class T>
  T* Find(std::u16string_view name) {
    // Null both for an unknown name and for a control of another type. The expectation does not
    // stop the test, so callers assert the pointer before using it.
    T* w = dynamic_cast<T*>(host_->FindChildByName(name));
    EXPECT_NE(w, nullptr);
    return w;
  }

  std::unique_ptr<SHostWnd> host_;
};

}  // namespace SOUI::testing
