// The widget's attribute table: one typed setter per attribute name.
#include "kit/core/kit_services.h"
#include "kit/res/ui_def.h"
#include "kit/window/swindow.h"

namespace SOUI {
namespace {

// Callers answer nullopt with E_FAIL before touching the widget, so a value that is not a number
// leaves the old setting in place. Nonzero counts as true: "2" sets the flag just as "1" does.
std::optional<bool> Flag(std::u16string_view v) {
  auto n = ParseInt(v);
  if (!n) return std::nullopt;
  return *n != 0;
}

using Table = SAttrTable<SWindow>;

}  // namespace

// While loading, the field is only stored and no layout is requested; layout_dirty_ starts out
// true anyway.
HRESULT SWindow::Relayout(bool loading) {
  if (!loading) RequestRelayout();
  return S_OK;
}

// `wraps_text` is passed by attributes that can change the measured size of the text. Even then a
// relayout is requested only if width or height wraps its content; a widget sized otherwise just
// repaints.
HRESULT SWindow::Repaint(bool loading, bool wraps_text) {
  if (loading) return S_OK;
  if (wraps_text && (width_.mode == kSizeWrapContent || height_.mode == kSizeWrapContent)) RequestRelayout();
  Invalidate();
  return S_OK;
}

HRESULT SWindow::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  // Whatever the table returns ends the lookup, E_FAIL included, so a bad value for a known name
  // is not offered to the base class.
  if (auto r = AttrTable().Apply(*this, name, value, loading)) return *r;
  return SObject::SetAttribute(name, value, loading);
}

const SAttrTable<SWindow>& SWindow::AttrTable() {
  // Built on the first call and shared by every SWindow from then on. The setters therefore
  // capture nothing about a particular widget; they get it as an argument.
  static const Table table = [] {
    Table t;
    t.Add(u"name", [](SWindow& w, std::u16string_view v, bool) {
      w.name_ = SStringW(v);
      // An id set earlier wins over one derived from the name, and an "id" read later overwrites
      // the derived one. So name="ok" with id="7" ends as 7 in either order, and a later rename
      // keeps a nonzero id.
      if (w.id_ == 0) {
        if (IKitServices* app = KitServices()) w.id_ = app->Name2ID(w.name_);
      }
      // S_FALSE is still a success code; setters use it when they do not go through Relayout or
      // Repaint, which return S_OK.
      return S_FALSE;
    });
    t.Int(u"id", &SWindow::id_, S_FALSE);
    t.Add(u"pos", [](SWindow& w, std::u16string_view v, bool loading) {
      auto p = ParsePos(v);
      if (!p) return E_FAIL;
      w.pos_ = *p;
      return w.Relayout(loading);
    });
    t.Add(u"size", [](SWindow& w, std::u16string_view v, bool loading) {
      auto s = ParseSize(v);
      if (!s) return E_FAIL;
      // Writes the same two fields as "width" and "height" below, so whichever attribute is
      // applied last decides an axis.
      std::tie(w.width_, w.height_) = *s;
      return w.Relayout(loading);
    });
    for (auto [key, member] : {std::pair{u"width", &SWindow::width_}, std::pair{u"height", &SWindow::height_}}) {
      // The init-capture copies the member pointer, because the setter runs long after the loop
      // variable is gone; before C++20 a structured binding cannot be captured by its plain name.
      t.Add(key, [member = member](SWindow& w, std::u16string_view v, bool loading) {
        auto s = ParseSizeSpec(v);
        if (!s) return E_FAIL;
        w.*member = *s;
        return w.Relayout(loading);
      });
    }
    t.Add(u"offset", [](SWindow& w, std::u16string_view v, bool loading) {
      auto o = ParseOffset(v);
      if (!o) return E_FAIL;
      std::tie(w.offset_x_, w.offset_y_) = *o;
      return w.Relayout(loading);
    });
    // An empty value selects the anchor layout, as "soui" does. An unknown word fails and keeps
    // the current layout.
    t.Add(u"layout", [](SWindow& w, std::u16string_view v, bool loading) {
      if (EqualsNoCase(v, u"vbox"))
        w.layout_ = LayoutKind::VBox;
      else if (EqualsNoCase(v, u"hbox"))
        w.layout_ = LayoutKind::HBox;
      else if (v.empty() || EqualsNoCase(v, u"soui"))
        w.layout_ = LayoutKind::Anchor;
      else
        return E_FAIL;
      return w.Relayout(loading);
    });
    for (auto [key, member] :
         {std::pair{u"gravity", &SWindow::gravity_}, std::pair{u"layout_gravity", &SWindow::layout_gravity_}}) {
      t.Add(key, [member = member](SWindow& w, std::u16string_view v, bool loading) {
        // Failure is a negative number here, not an empty optional. "gravity" is used when this
        // widget places its own children, while "layout_gravity" is handed to the parent's box
        // layout by GetBoxChild.
        const int g = ParseGravity(v);
        if (g < 0) return E_FAIL;
        w.*member = g;
        return w.Relayout(loading);
      });
    }
    t.Add(u"interval", [](SWindow& w, std::u16string_view v, bool loading) {
      auto s = ParseLayoutSize(v);
      if (!s) return E_FAIL;
      w.interval_ = *s;
      return w.Relayout(loading);
    });
    t.Add(u"weight", [](SWindow& w, std::u16string_view v, bool loading) {
      auto n = ParseDouble(v);
      // Zero is accepted and is also the default; a negative weight is refused.
      if (!n || *n < 0) return E_FAIL;
      w.weight_ = *n;
      return w.Relayout(loading);
    });
    for (auto [key, member] : {std::pair{u"padding", &SWindow::padding_}, std::pair{u"margin", &SWindow::margin_},
                               std::pair{u"extend", &SWindow::extend_}}) {
      t.Add(key, [member = member](SWindow& w, std::u16string_view v, bool loading) {
        auto e = ParseEdges(v);
        if (!e) return E_FAIL;
        // Edges are stored unscaled and converted to pixels on each read, so a change of scale
        // needs no second parse.
        w.*member = *e;
        return w.Relayout(loading);
      });
    }
    for (auto [key, member] : {std::pair{u"float", &SWindow::float_}, std::pair{u"display", &SWindow::display_}}) {
      t.Add(key, [member = member](SWindow& w, std::u16string_view v, bool loading) {
        auto f = Flag(v);
        if (!f) return E_FAIL;
        // With "float" set, the parent's layout skips the widget, which keeps the rectangle it
        // last had until something moves it.
        w.*member = *f;
        return w.Relayout(loading);
      });
    }
    for (auto key : {u"show", u"visible"}) {
      t.Add(key, [](SWindow& w, std::u16string_view v, bool loading) {
        auto f = Flag(v);
        if (!f) return E_FAIL;
        // `!loading` becomes the `update` argument: a change at run time shows at once, one made
        // during loading does not ask for it.
        w.SetVisible(*f, !loading);
        return S_FALSE;
      });
    }
    for (auto [key, enables] : {std::pair{u"enable", true}, std::pair{u"disable", false}}) {
      t.Add(key, [enables = enables](SWindow& w, std::u16string_view v, bool loading) {
        auto f = Flag(v);
        if (!f) return E_FAIL;
        // One setter serves both names by comparing the flag with what the name means. enable="1"
        // gives true == true, so enabled; disable="1" gives true == false, so disabled;
        // disable="0" gives false == false, so enabled.
        w.EnableWindow(*f == enables, !loading);
        return S_FALSE;
      });
    }
    for (auto key : {u"checked", u"check"}) {
      t.Add(key, [](SWindow& w, std::u16string_view v, bool) {
        auto f = Flag(v);
        if (!f) return E_FAIL;
        w.SetCheck(*f);
        return S_FALSE;
      });
    }
    t.Bool(u"msgTransparent", &SWindow::msg_transparent_, S_FALSE);
    // Whether a click gives the widget the keyboard focus; each class has its own default.
    t.Bool(u"focusable", &SWindow::focusable_, S_FALSE);
    t.Add(u"text", [](SWindow& w, std::u16string_view v, bool loading) {
      // GetString resolves the value now and the result is what is stored; translation happens
      // later, in GetWindowText.
      w.text_ = SUiDef::Get().GetString(v);
      return w.Repaint(loading, true);
    });
    t.Add(u"tip", [](SWindow& w, std::u16string_view v, bool) {
      w.tip_ = SUiDef::Get().GetString(v);
      return S_FALSE;
    });
    t.String(u"trCtx", &SWindow::tr_ctx_, S_FALSE);
    t.Add(u"skin", [](SWindow& w, std::u16string_view v, bool loading) {
      // Only the name is kept and no skin is looked up, so a name that matches no skin does not
      // fail here.
      w.skin_name_ = SStringW(v);
      return w.Repaint(loading);
    });
    t.Add(u"class", [](SWindow& w, std::u16string_view v, bool) {
      w.ApplyStyleClass(v);
      return S_OK;
    });
    for (auto [key, member] :
         {std::pair{u"colorBkgnd", &SWindow::color_bkgnd_}, std::pair{u"colorBorder", &SWindow::color_border_}}) {
      t.Add(key, [member = member](SWindow& w, std::u16string_view v, bool loading) {
        auto c = SUiDef::Get().GetColor(v);
        if (!c) return E_FAIL;
        w.*member = *c;
        return w.Repaint(loading);
      });
    }
    // The position in this list is the index into color_text_ and font_, so "colorTextPush" writes
    // color_text_[2] and plain "font" writes font_[0]. Reordering it would send attributes to the
    // wrong state.
    static constexpr std::u16string_view kStates[] = {u"", u"Hover", u"Push", u"Disable"};
    for (int i = 0; i < 4; ++i) {
      t.Add(SStringW(u"colorText") + SStringW(kStates[i]), [i](SWindow& w, std::u16string_view v, bool loading) {
        auto c = SUiDef::Get().GetColor(v);
        if (!c) return E_FAIL;
        w.color_text_[i] = *c;
        return w.Repaint(loading);
      });
      t.Add(SStringW(u"font") + SStringW(kStates[i]), [i](SWindow& w, std::u16string_view v, bool loading) {
        // Parsed only to reject a malformed description; the result is dropped and the text itself
        // is stored. A font alters text size, hence the wrapping repaint below.
        if (!ParseFontDesc(v, FontDesc{})) return E_FAIL;
        w.font_[i] = SStringW(v);
        return w.Repaint(loading, true);
      });
    }
    // "round" is "x,y", the background colour's corner radii; "0,0" fills the square.
    t.Add(u"round", [](SWindow& w, std::u16string_view v, bool loading) {
      // "4,6" splits into "4" and "6". A single number without a comma is refused, and so is a
      // negative radius.
      const size_t comma = v.find(u',');
      if (comma == std::u16string_view::npos) return E_FAIL;
      auto x = ParseInt(v.substr(0, comma)), y = ParseInt(v.substr(comma + 1));
      if (!x || !y || *x < 0 || *y < 0) return E_FAIL;
      w.round_ = {*x, *y};
      return w.Repaint(loading);
    });
    t.Add(u"align", [](SWindow& w, std::u16string_view v, bool loading) {
      UINT bits = 0;
      if (EqualsNoCase(v, u"center"))
        bits = DT_CENTER;
      else if (EqualsNoCase(v, u"right"))
        bits = DT_RIGHT;
      else if (!EqualsNoCase(v, u"left"))
        return E_FAIL;
      // DT_LEFT is 0, so "left" needs only the clearing. The mask leaves the other flags alone:
      // DT_RIGHT | DT_VCENTER with "center" becomes DT_CENTER | DT_VCENTER.
      w.text_align_ = (w.text_align_ & ~(DT_CENTER | DT_RIGHT)) | bits;
      return w.Repaint(loading);
    });
    t.Add(u"valign", [](SWindow& w, std::u16string_view v, bool loading) {
      UINT bits = 0;
      if (EqualsNoCase(v, u"middle") || EqualsNoCase(v, u"center"))
        bits = DT_VCENTER;
      else if (EqualsNoCase(v, u"bottom"))
        bits = DT_BOTTOM;
      else if (!EqualsNoCase(v, u"top"))
        return E_FAIL;
      // DT_TOP is 0 too, so "top" is simply neither bit set.
      w.text_align_ = (w.text_align_ & ~(DT_VCENTER | DT_BOTTOM)) | bits;
      return w.Repaint(loading);
    });
    // "dotted" is 1 (cut at the end), "path" (cut folders, the file name whole) or 0.
    t.Add(u"dotted", [](SWindow& w, std::u16string_view v, bool loading) {
      // Both bits are cleared before one is set, so switching between "path" and "1" never leaves
      // the two ellipsis styles combined.
      const UINT bits = DT_END_ELLIPSIS | DT_PATH_ELLIPSIS;
      // Tested before Flag, which would reject the word as not being a number.
      if (EqualsNoCase(v, u"path")) {
        w.text_align_ = (w.text_align_ & ~bits) | DT_PATH_ELLIPSIS;
        return w.Repaint(loading, true);
      }
      auto f = Flag(v);
      if (!f) return E_FAIL;
      w.text_align_ = (w.text_align_ & ~bits) | (*f ? DT_END_ELLIPSIS : 0);
      return w.Repaint(loading, true);
    });
    t.Add(u"multiLines", [](SWindow& w, std::u16string_view v, bool loading) {
      auto f = Flag(v);
      if (!f) return E_FAIL;
      // Line breaking changes the text's height as well as its look, so a wrapping widget is laid
      // out again.
      w.text_align_ = *f ? (w.text_align_ | DT_WORDBREAK) : (w.text_align_ & ~DT_WORDBREAK);
      return w.Repaint(loading, true);
    });
    // Accepted for markup written for the original kit; nothing here depends on them (a plain
    // widget's text is never edited, so "readOnly" has nothing to change either).
    for (auto key : {u"cache", u"alpha", u"data", u"cursor", u"readOnly"})
      t.Add(key, [](SWindow&, std::u16string_view, bool) { return S_FALSE; });
    return t;
  }();
  return table;
}

}  // namespace SOUI
