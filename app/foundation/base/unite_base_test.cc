/*
 * Checks the buffer's capacity bookkeeping, the separate error and info texts and the debug
 * switch. Derived fills the protected buffers and overrides one getter, which lets a test tell
 * virtual dispatch apart from the stored text.
 */
#include "app/foundation/base/unite_base.h"

#include <gtest/gtest.h>

namespace sarnovel {
namespace {

class Derived : public CUniteBase {
 public:
  const char16_t* GetErrorText() override { return u"override"; }
  void Fail(std::u16string_view what) { error_buffer().Format(u"Err:%s,Derived::Fail", std::u16string(what)); }
  void Inform(std::u16string_view what) { info_buffer().Assign(what); }
};

TEST(UniteBase, FreshObjectHasEmptyTextsIn260Units) {
  CUniteBase base;
  EXPECT_EQ(std::u16string(base.GetErrorText()), u"");
  EXPECT_EQ(std::u16string(base.GetInfoText()), u"");
  WideTextBuffer buf;
  EXPECT_EQ(buf.capacity(), 260u);
}

TEST(UniteBase, BufferGrowsForLongMessagesAndRecordsSmallerCapacities) {
  WideTextBuffer buf;
  const std::u16string long_text(300, u'x');
  buf.Format(u"%s", long_text);
  EXPECT_EQ(buf.capacity(), 301u);
  EXPECT_EQ(std::u16string(buf.text()), long_text);
  // Kept to show later that a shorter message does not move the text.
  const char16_t* block = buf.text();
  buf.Format(u"%s", std::u16string(10, u'y'));
  EXPECT_EQ(buf.capacity(), 11u);
  EXPECT_EQ(buf.text(), block);  // the block is reused
  EXPECT_EQ(std::u16string(buf.text()), std::u16string(10, u'y'));
  buf.Format(u"%s", std::u16string(200, u'z'));  // past the recorded capacity, within the block
  EXPECT_EQ(std::u16string(buf.text()), std::u16string(200, u'z'));
  // The 200 units of z plus the terminator set 201, which Reserve hands back as the previous
  // capacity.
  EXPECT_EQ(buf.Reserve(5), 201u);
}

TEST(UniteBase, ClearersTouchOnlyTheirTextAndDispatchIsVirtual) {
  Derived d;
  d.Fail(u"bad input");
  d.Inform(u"note");
  CUniteBase& base = d;
  EXPECT_EQ(std::u16string(base.ErrorText()), u"override");
  // The qualified call bypasses the override and reads what Fail really stored.
  EXPECT_EQ(std::u16string(base.CUniteBase::GetErrorText()), u"Err:bad input,Derived::Fail");
  // Derived does not override ClearErrorText, so this returns the real buffer, now empty.
  EXPECT_EQ(std::u16string(base.ResetErrorText()), u"");
  EXPECT_EQ(std::u16string(base.InfoText()), u"note");
  EXPECT_EQ(std::u16string(base.ResetInfoText()), u"");
}

TEST(UniteBase, DebugStrSwitch) {
  CDebugStr off(0);
  EXPECT_EQ(off.enabled(), 0);
  // Check does not look at the switch, so it is true even when off.
  EXPECT_TRUE(off.Check());
  off.Enable();
  EXPECT_EQ(off.enabled(), 1);
  EXPECT_EQ(CDebugStr().enabled(), 1);
}

}  // namespace
}  // namespace sarnovel
