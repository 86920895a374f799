// The widget tree.
//
// A widget has a name, an id, pointer-sized user data and a handle (SWND) unique while it
// lives; it owns its children (front-most last). Its rectangles, all in host client
// coordinates: window (GetWindowRect), client (window less margin), content (client less
// padding), where children are laid out. Layout is coalesced by the host: one layout and one
// dirty-region paint per loop turn. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kit/core/sobject.h"
#include "kit/layout/anchor_layout.h"
#include "kit/layout/box_layout.h"
#include "kit/render/render_types.h"
#include "kit/res/skin_pool.h"
#include "kit/window/swnd_types.h"

namespace SOUI {

class SWindow : public SObject {
  SOUI_CLASS_NAME_EX(SWindow, SObject, u"window", Window)
 public:
  SWindow();
  ~SWindow() override;

  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  // Class defaults, the "class" style, then the element's attributes; then its children.
  bool InitFromXml(pugi::xml_node node) override;

  // --- identity
  SWND GetSwnd() const { return swnd_; }
  const SStringW& GetName() const { return name_; }
  void SetName(std::u16string_view name) { name_ = SStringW(name); }
  int GetID() const { return id_; }
  void SetID(int id) { id_ = id; }
  uintptr_t GetUserData() const { return user_data_; }
  uintptr_t SetUserData(uintptr_t data) { return std::exchange(user_data_, data); }
  static SWindow* FromSwnd(SWND swnd);  // null when no such widget lives

  // --- tree
  SWindow* GetParent() const { return parent_; }
  SWindow* GetRoot();
  const std::vector<SWindow*>& GetChildren() const { return children_; }
  size_t GetChildrenCount() const { return children_.size(); }
  // Takes ownership; `after` null appends (front-most), else inserts after that child.
  void InsertChild(SWindow* child, SWindow* after = nullptr);
  // Detaches without destroying; the caller owns the child again.
  bool RemoveChild(SWindow* child);
  bool DestroyChild(SWindow* child);
  void DestroyAllChildren();
  // Creates children from each element below `node` (or from XML text holding one root whose
  // children are created). False when nothing could be created.
  bool CreateChildren(pugi::xml_node node);
  bool CreateChildren(std::u16string_view xml);
  // A new widget of the tag through the application's factories, or null.
  static SWindow* CreateWindowByName(std::u16string_view tag);

  // Breadth-first within `depth` levels (-1: any).
  SWindow* FindChildByName(std::u16string_view name, int depth = -1) const;
  SWindow* FindChildByID(int id, int depth = -1) const;
  // Typed: the first widget of that name whose class is T (or derives from it); a miss logs
  // "FindChildByName2 Failed, no window of class [..] with name of [..] was found within [..] levels".
  template <class T>
  T* FindChildByName2(std::u16string_view name, int depth = -1) const {
    T* found = nullptr;
    Walk(depth, [&](SWindow* w) {
      if (w->name_ == name && (found = dynamic_cast<T*>(w)) != nullptr) return true;
      return false;
    });
    if (!found) LogFindMiss(T::GetClassName(), name, depth);
    return found;
  }

  // --- host
  ISwndContainer* GetContainer() const;
  void SetContainer(ISwndContainer* container);  // the root; children ask their root

  // --- state
  // `update`: repaint (and relayout when display changes) now.
  void SetVisible(bool visible, bool update = false);
  // The own flag; with `check_parent` also every ancestor's.
  bool IsVisible(bool check_parent = false) const;
  bool IsDisplay() const { return display_; }
  void EnableWindow(bool enable, bool update = false);
  bool IsDisabled(bool check_parent = false) const;
  void SetCheck(bool checked);
  bool IsChecked() const { return checked_; }
  bool IsMsgTransparent() const { return msg_transparent_; }
  int GetState() const;  // WndState_*
  void ModifyState(bool hover, bool pushdown);
  bool IsHover() const { return hover_; }
  bool IsFocusable() const { return focusable_; }

  // --- text
  // Translated through the nearest "trCtx" unless `raw`.
  SStringW GetWindowText(bool raw = false) const;
  void SetWindowText(std::u16string_view text);
  SStringW GetToolTipText() const;
  void SetToolTipText(std::u16string_view text) { tip_ = SStringW(text); }
  // The tip the host shows while the mouse is at `pt` (host client coordinates) over this
  // widget; views whose rows take no messages answer for the row under the point. A widget
  // without a tip text of its own has none, whether its text is cut or not.
  virtual SwndToolTip ToolTipAt(POINT pt) const;
  // The nearest "trCtx" of this widget, its ancestors, then the host.
  SStringW GetTrCtx() const;

  // --- geometry
  void GetWindowRect(RECT* rect) const { *rect = rect_; }
  RECT GetWindowRect() const { return rect_; }
  void GetClientRect(RECT* rect) const;  // window less margin
  RECT GetClientRect() const;
  RECT GetContentRect() const;  // client less padding
  RECT GetPadding() const;      // px at the widget's scale
  RECT GetMargin() const;
  int GetScale() const { return scale_; }
  // Sends UM_SETSCALE to this widget and every descendant.
  void SetScale(int scale);
  // A fixed rectangle (floating, outside the parent's layout), or null: back to the layout.
  void Move(const RECT* rect);
  void Move(const RECT& rect) { Move(&rect); }
  bool IsFloat() const { return float_; }
  // Marks this widget's layout dirty and asks the host for a layout.
  void RequestRelayout();
  // Lays out the children (and theirs) within the content rectangle; called by the host.
  void UpdateLayout();
  void UpdateChildrenPosition() { UpdateLayout(); }
  // The px size this widget wraps to ("size" -1).
  virtual SIZE GetDesiredSize(int width_hint, int height_hint);
  // Layout input of this widget inside its parent.
  AnchorInput GetAnchorInput();
  BoxChild GetBoxChild();
  // The region that takes input (widget coordinates relative to its window rectangle); null
  // for the whole rectangle.
  void SetWindowRgn(IRegion* region, bool redraw = true);
  IRegion* GetWindowRgn() const { return region_.get(); }
  // Whether a host-client point hits this widget (its rectangle and region).
  bool HitTest(POINT pt) const;

  // --- painting
  void Invalidate();
  void InvalidateRect(const RECT& rect);
  // Paints this widget and its children that meet `dirty` (host coordinates).
  void PaintTree(IRenderTarget* rt, const RECT& dirty);
  // Selects the widget's font and text colour for its state into `rt` (as before painting).
  void BeforePaintEx(IRenderTarget* rt);
  // The widget's own text drawing, with its alignment flags added to `format`.
  virtual void DrawText(IRenderTarget* rt, std::u16string_view text, RECT* rect, UINT format);
  UINT GetTextAlign() const { return text_align_; }
  ISkinObj* GetBkgndSkin() const;
  CAutoRefPtr<IFont> GetStateFont(int state) const;
  COLORREF GetStateTextColor(int state) const;

  // --- events
  int SubscribeEvent(int event_id, EventHandler handler);
  bool UnsubscribeEvent(int subscription);
  // Own subscribers, then each ancestor's, then the host hook, while bubbleUp stays set.
  bool FireEvent(EventArgs& e);
  bool FireCommand();

  // --- messages
  // Sends a message to this widget's message map. `handled` (may be null) reports whether the
  // map took it.
  LRESULT SSendMessage(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0, BOOL* handled = nullptr);
  void SetMsgHandled(bool handled) { msg_handled_ = handled; }
  bool IsMsgHandled() const { return msg_handled_; }
  bool SetTimer(UINT id, UINT elapse);
  bool KillTimer(UINT id);

 protected:
  // The message map: return true when handled (set `result`). Derived maps call the base's
  // for what they leave.
  virtual bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);
  virtual void OnPaint(IRenderTarget* rt);
  // The margin in colorBorder, then the skin by state (unless `with_skin` is false: controls
  // whose skin is their content) or colorBkgnd.
  void PaintBackground(IRenderTarget* rt, bool with_skin);
  virtual void OnScaleChanged(int scale);
  virtual void OnStateChanged(int /*old_state*/, int /*new_state*/) { Invalidate(); }
  // After the children were laid out (the widget's own rectangle is final): widgets that
  // place children themselves do it here.
  virtual void OnChildrenLaidOut() {}
  // Mouse, in host client coordinates.
  virtual void OnLButtonDown(POINT) {}
  virtual void OnLButtonUp(POINT) {}
  virtual void OnMouseHover() {}
  virtual void OnMouseLeave() {}
  virtual void OnInitFinished(pugi::xml_node node) override;
  // Where the children are laid out: the content rectangle; scrolling views shift it.
  virtual RECT GetChildrenLayoutRect() const { return GetContentRect(); }
  void ApplyStyleClass(std::u16string_view name);

  bool focusable_ = false;

 private:
  friend class SHostWnd;
  static const SAttrTable<SWindow>& AttrTable();
  HRESULT Relayout(bool loading);
  HRESULT Repaint(bool loading, bool wraps_text = false);
  bool Walk(int depth, const std::function<bool(SWindow*)>& fn) const;
  static void LogFindMiss(const char16_t* cls, std::u16string_view name, int depth);
  void LayoutChildren();
  SIZE MeasureContent(int width_hint, int height_hint);

  SWND swnd_;
  SStringW name_;
  int id_ = 0;
  uintptr_t user_data_ = 0;
  SWindow* parent_ = nullptr;
  std::vector<SWindow*> children_;       // owned; front-most last
  ISwndContainer* container_ = nullptr;  // set on the root only

  // layout
  std::vector<PosItem> pos_;
  SizeSpec width_, height_;
  double offset_x_ = 0, offset_y_ = 0;
  enum class LayoutKind { Anchor, VBox, HBox } layout_ = LayoutKind::Anchor;
  int gravity_ = kGravityStart;
  int layout_gravity_ = kGravityInherit;
  SLayoutSize interval_;
  double weight_ = 0;
  std::vector<SLayoutSize> padding_, margin_, extend_;
  bool float_ = false;
  bool layout_dirty_ = true;
  RECT rect_{};
  int scale_ = 100;
  CAutoRefPtr<IRegion> region_;

  // state
  bool visible_ = true;
  bool display_ = true;
  bool disabled_ = false;
  bool checked_ = false;
  bool hover_ = false;
  bool pushdown_ = false;
  bool msg_transparent_ = false;

  // look
  SStringW text_;
  SStringW tip_;
  SStringW tr_ctx_;
  SStringW skin_name_;
  COLORREF color_bkgnd_ = CR_INVALID;
  COLORREF color_border_ = CR_INVALID;
  POINT round_{0, 0};  // "round": corner radii of the background colour, in pixels
  COLORREF color_text_[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
  SStringW font_[4];
  UINT text_align_ = 0;  // DT_ flags from "align", "valign", "dotted", "multiLines"

  // events
  struct Subscription {
    int id;
    int event;
    EventHandler handler;
  };
  std::vector<Subscription> subscriptions_;
  int next_subscription_ = 1;
  bool msg_handled_ = true;
};

}  // namespace SOUI
