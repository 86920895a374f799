// The probe document: written after every page commit and at each step of the flows while
// "SARNOVEL_UI_PROBE" is "1". A write that fails is only counted, in the next document that
// gets through; no flow ever waits on or stops for it.
#include "app/content/probe_flow.h"

#include <algorithm>
#include <utility>

namespace sarnovel::content {

ProbeFlow::ProbeFlow(const Environment& env, const ProbeHooks& hooks, HostServices& services, PageSessions& sessions,
                     PageStates& pages, CleanControl& clean, ReportControl& reports,
                     std::function<void(UiProbeSnapshot& snapshot)> describe,
                     std::function<void(const std::string& document)> observer)
    : env_(env),
      hooks_(hooks),
      services_(services),
      sessions_(sessions),
      pages_(pages),
      clean_(clean),
      reports_(reports),
      describe_(std::move(describe)),
      observer_(std::move(observer)) {}

void ProbeFlow::Write() {
  if (!hooks_.ProbeOn()) return;
  const std::string folder = env_.ProgramFolder();
  if (folder.empty()) return;
  std::string document;
  const UiProbeWriteResult result = WriteUiProbeFile(folder, [&] {
    ++sequence_;
    UiProbeSnapshot s;
    if (describe_) describe_(s);
    motion_frames_ = std::max(motion_frames_, s.scan_motion_timeline_frames);
    s.scan_motion_timeline_frames = motion_frames_;
    s.probe_sequence = sequence_;
    s.probe_write_failures = write_failures_;
    s.shell_init_complete = shell_init_complete_;
    document = FormatUiProbe(s);
    return document;
  });
  if (!result.written) {
    ++write_failures_;
    return;
  }
  if (observer_) observer_(document);
}

}  // namespace sarnovel::content
