// Pixel probes of indented report rows: a copy of the report's tree-row template with plain
// kit widgets standing in for the program's own controls, indented 30 px per level.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/kit_string.h"
#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "kit/view/slistview.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::TestApp;

// The tree-row template: expander, check (holding its glyph), icon, a text box and the size.
constexpr const char16_t* kReportTreeItem =
    u"<template><window size=\"-2,42\">"
    u"<window name=\"report_tree_expand\" pos=\"8,|0,@16,@16\" offset=\"0,-0.5\" colorBkgnd=\"#3070FF\"/>"
    u"<window name=\"report_row_check\" pos=\"32,|0,@25,@25\" offset=\"0,-0.5\" colorBkgnd=\"#20A020\">"
    u"<window name=\"report_check_icon\" pos=\"4,|0,@16,@16\" offset=\"0,-0.5\" colorBkgnd=\"#107010\"/></window>"
    u"<window name=\"report_row_icon\" pos=\"65,|0,@24,@24\" offset=\"0,-0.5\" colorBkgnd=\"#C03030\"/>"
    u"<window name=\"report_row_text\" pos=\"96,|0,-162,@22\" offset=\"0,-0.5\" layout=\"vbox\">"
    u"<text name=\"report_row_name\" size=\"-2,22\"/><text name=\"report_row_path\" size=\"-2,18\" show=\"0\"/>"
    u"</window><text name=\"report_row_size\" pos=\"-150,10,-30,-10\" align=\"right\"/></window></template>";

// Row r stands at depth r; its columns move right by 30 px a level.
class DepthAdapter : public SAdapterBase {
 public:
  int getCount() override { return 3; }
  void getView(int position, SWindow* item, pugi::xml_node tpl) override {
    if (item->GetChildrenCount() == 0) item->CreateChildren(tpl);
    const int indent = position * 30;
    auto place = [&](const char16_t* name, int left, const char* rest) {
      item->FindChildByName(name)->SetAttribute(u"pos", U16(std::to_string(indent + left) + rest));
    };
    place(u"report_tree_expand", 8, ",|0,@16,@16");
    place(u"report_row_check", 32, ",|0,@25,@25");
    place(u"report_row_icon", 65, ",|0,@24,@24");
    item->RequestRelayout();
  }
};

TEST(ReportRowPixels, ColumnsOfIndentedRows) {
  TestApp app;
  const LayoutUnit old_unit = GetDefaultUnit();
  SetDefaultUnit(LayoutUnit::dp);
  {
    SHostWnd host;
    ASSERT_NE(host.Create(nullptr, 0, 0, 600, 200), nullptr);
    const std::u16string xml = u"<root><listview name=\"lv\" pos=\"0,0,-0,-0\" colorItemBkgnd=\"#FFFFFF\">" +
                               std::u16string(kReportTreeItem).replace(9, 0, u" itemHeight=\"42\"") +
                               u"</listview></root>";
    ASSERT_TRUE(host.GetRoot()->CreateChildren(xml));
    pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
    auto* lv = host.FindChildByName2<SListView>(u"lv");
    auto* adapter = new DepthAdapter();
    lv->SetAdapter(adapter);
    adapter->Release();
    kit::test::RunUntilIdle();

    constexpr uint32_t kWhite = 0xFFFFFFFF;
    // The first background pixel above and below each (a centred 16-px box covers 13..28,
    // 25 px 9..33, 24 px 9..32).
    struct Probe {
      const char* what;
      int x, above, below;
      uint32_t ink, edge;
    } probes[] = {
        {"expander", 16, -9, 8, 0xFF3070FF, 0xFF3070FF},
        {"check", 44, -13, 13, 0xFF107010, 0xFF20A020},  // its glyph in the middle
        {"icon", 77, -13, 12, 0xFFC03030, 0xFFC03030},
    };
    for (int depth = 0; depth < 3; ++depth) {
      for (const Probe& p : probes) {
        SCOPED_TRACE(std::string(p.what) + " at depth " + std::to_string(depth));
        const int x = p.x + 30 * depth, y = 21 + 42 * depth;
        EXPECT_EQ(kit::test::PixelAt(host, x, y), p.ink);
        EXPECT_EQ(kit::test::PixelAt(host, x, y + p.above + 1), p.edge);
        EXPECT_EQ(kit::test::PixelAt(host, x, y + p.below - 1), p.edge);
        EXPECT_EQ(kit::test::PixelAt(host, x, y + p.above), kWhite);
        EXPECT_EQ(kit::test::PixelAt(host, x, y + p.below), kWhite);
      }
      // Where a row one level deeper has its icon, this row has background.
      EXPECT_EQ(kit::test::PixelAt(host, 77 + 30 * (depth + 1), 21 + 42 * depth), kWhite);
    }
  }
  kit::test::RunUntilIdle();
  SetDefaultUnit(old_unit);
}

}  // namespace
}  // namespace SOUI
