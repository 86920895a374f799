// Frame animations on the host's 10 ms timeline.
//
// "animateimg" plays the states of its "skin" as frames: one frame every max(1, speed / 10)
// ticks ("speed" ms per frame, default 50), from "autoStart" (default 1), "repeat" rounds
// (-1 forever; after the last round it stops on the last frame). It is on the timeline only
// while playing and visible: it joins on Start, when shown and when it paints while playing,
// and leaves when it or an ancestor is hidden, when it stops and when it is destroyed (a tick
// that finds it hidden or detached also leaves).
//
// "gifplayer" plays a "skin" of class "skinani" (e.g. "gif") with each frame's own delay,
// counted in timeline ticks. The program registers "gifplayer" and the "gif" skin.
#pragma once

#include "kit/window/swindow.h"

namespace SOUI {

class SAnimateImgWnd : public SWindow, public ITimelineHandler {
  SOUI_CLASS_NAME_EX(SAnimateImgWnd, SWindow, u"animateimg", Window)
 public:
  ~SAnimateImgWnd() override;
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  void Start();
  void Stop();
  bool IsPlaying() const { return playing_; }
  int GetCurrentFrame() const { return frame_; }
  void SetCurrentFrame(int frame);
  int GetFrameCount() const;
  // Ticks counted towards the next frame.
  int GetDelayCounter() const { return ticks_; }
  void SetDelayCounter(int ticks) { ticks_ = ticks; }
  bool IsOnTimeline() const { return registered_ != nullptr; }
  int GetSpeed() const { return speed_; }
  int GetRepeat() const { return repeat_; }

  void OnNextFrame() override;
  // One tick of the frame step; true when the current frame changed.
  bool FrameStep();

 protected:
  // WM_SHOWWINDOW: joins the timeline when shown while playing, leaves it when hidden.
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnPaint(IRenderTarget* rt) override;
  void OnInitFinished(pugi::xml_node node) override;
  // Ticks the current frame stays.
  virtual int FrameTicks() const;
  void Join();
  void Leave();

 private:
  int speed_ = 50;
  bool auto_start_ = true;
  int repeat_ = -1;
  int rounds_ = 0;
  int frame_ = 0;
  int ticks_ = 0;
  bool playing_ = false;
  ISwndContainer* registered_ = nullptr;
};

class SGifPlayer : public SAnimateImgWnd {
  SOUI_CLASS_NAME_EX(SGifPlayer, SAnimateImgWnd, u"gifplayer", Window)
 protected:
  int FrameTicks() const override;
};

}  // namespace SOUI
