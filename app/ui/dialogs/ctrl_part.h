// Caption areas: "captionex", a caption that can instead move itself inside its host, and
// "part", a caption whose content comes from its own layout resource ("src") and which hands
// the messages its host forwards to a handler object, so a caption or bottom bar is run by a
// class of its own. UI thread only.
#pragma once

#include "kit/control/caption.h"

namespace SOUI {

class SCaptionEx : public SCaption {
  SOUI_CLASS_NAME_EX(SCaptionEx, SCaption, u"captionex", Window)
 public:
  enum Mode { kMoveInHost = 0, kCaption = 1 };
  // 0: dragging moves the control inside its host; 1: the kit's caption; other: the mouse is
  // swallowed.
  void SetMode(int mode) { mode_ = mode; }
  int GetMode() const { return mode_; }

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  int mode_ = kCaption;
  bool dragging_ = false;
  POINT last_{};  // host client coordinates
};

class SCtrlPart;
class SHostWnd;

// Runs a part: the host forwards WM_COPYDATA, WM_COMMAND, WM_TIMER, WM_INITDIALOG and messages
// from WM_USER up to the part, which calls these. A call marks the message handled with
// SetMsgHandled(true); otherwise it goes on to the caption and the kit (and the host offers it
// to its next part).
class ISCtrlPartHandler {
 public:
  ISCtrlPartHandler(SHostWnd* host, SWindow* part) : host_(host), part_(part) {}
  virtual ~ISCtrlPartHandler() = default;

  virtual void OnInitDialog(UINT msg, WPARAM wparam, LPARAM lparam) = 0;
  virtual void OnCommand(UINT code, UINT id, LPARAM lparam) = 0;
  // The value becomes the answer of the send to the part.
  virtual LRESULT OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) = 0;
  virtual void OnCopyData(WPARAM wparam, LPARAM lparam) = 0;
  virtual void OnTimer(UINT_PTR /*id*/) { SetMsgHandled(false); }

  SHostWnd* GetHost() const { return host_; }
  SWindow* GetPartWindow() const { return part_; }
  int GetTag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }
  SWindow* FindPartChildByName(std::u16string_view name, int depth = -1) const;
  SWindow* FindPartChildById(int id, int depth = -1) const;
  void InvalidatePart();

 protected:
  void SetMsgHandled(bool handled);

 private:
  SHostWnd* host_;
  SWindow* part_;
  int tag_ = 0;
};

class SCtrlPart : public SCaptionEx {
  SOUI_CLASS_NAME_EX(SCtrlPart, SCaptionEx, u"part", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  // Replaces the children with the "include" root of the resource `src` names ("TYPE:name",
  // "LAYOUT" without a colon). Empty: nothing changes; a missing resource leaves the part empty.
  void LoadPartLayout(std::u16string_view src);
  const SStringW& GetSrc() const { return src_; }
  // Not owned. Sends the part WM_INITDIALOG, so the handler initialises at once.
  void SetPartHandler(ISCtrlPartHandler* handler);
  ISCtrlPartHandler* GetPartHandler() const { return handler_; }

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  SStringW src_;
  ISCtrlPartHandler* handler_ = nullptr;
};

// Registers "captionex" and "part" with the kit's object factory.
void RegisterPartControls(class SObjectFactoryMgr& mgr);

}  // namespace SOUI
