// Test support for module switching, the test hooks and the UI probe: the fixture host with
// the program's report rows, an analytics tracker that records into a list, every "SARNOVEL_"
// variable cleared before and after each test, and readers of the probe document.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/content/testing/host_fixture.h"
#include "app/content/ui_probe.h"
#include "app/online/analytics_tracker.h"

namespace sarnovel::content::testing {

// The members of one probe document in their order, values as written; empty when the text
// is not one whole document.
inline std::vector<std::pair<std::string, std::string>> ParseProbe(const std::string& text) {
  // The text is cut at line feeds, which works because a writer that escapes control bytes leaves
  // none inside a value. For "{\n  \"a\": 1\n}\n", 13 bytes, end is 11, the place of the closing
  // brace, and the one line between yields the member a with the value 1. An empty object also
  // gives an empty list, so the caller can't tell it from a malformed text.
  std::vector<std::pair<std::string, std::string>> members;
  if (text.size() < 4 || text.compare(0, 2, "{\n") != 0 || text.compare(text.size() - 3, 3, "\n}\n") != 0) return {};
  size_t at = 2;
  const size_t end = text.size() - 2;
  while (at < end) {
    size_t eol = text.find('\n', at);
    std::string line = text.substr(at, eol - at);
    at = eol + 1;
    const bool last = at >= end;
    // Every line but the last must end in a comma, which is dropped here so that it doesn't become
    // part of the value.
    if (!last) {
      if (line.empty() || line.back() != ',') return {};
      line.pop_back();
    }
    if (line.compare(0, 3, "  \"") != 0) return {};
    // The search starts after the opening quote and takes the first match, so a value that holds
    // the same three characters can't move the end of the key.
    const size_t close = line.find("\": ", 3);
    if (close == std::string::npos) return {};
    members.emplace_back(line.substr(3, close - 3), line.substr(close + 3));
  }
  return members;
}

// A text value comes back with its quotes and escapes, so a test expects "\"Start\"" and not
// "Start". The result for an absent key has no quotes around it and so differs from any quoted
// text value.
inline std::string ProbeValue(const std::vector<std::pair<std::string, std::string>>& members, const std::string& key) {
  for (const auto& m : members) {
    if (m.first == key) return m.second;
  }
  return "<missing>";
}

// The base constructor has already made a host with default options, so SetUp fills options_ and
// then replaces that host. The callbacks capture this and write into the members below.
class SwitchingTest : public HostTest {
 protected:
  // SetUp and TearDown both walk this list. A variable that a test sets but that isn't named here
  // would stay set for the next test in the process.
  static constexpr const char* kVariables[] = {"SARNOVEL_UI_PROBE",
                                               "SARNOVEL_AUTO_PAGE",
                                               "SARNOVEL_AUTO_SCAN",
                                               "SARNOVEL_AUTO_CLEAN",
                                               "SARNOVEL_AUTO_CANCEL_SCAN",
                                               "SARNOVEL_VIRUS_THREAT_FIXTURE",
                                               "SARNOVEL_FORCE_REPORT_LAYOUT",
                                               "SARNOVEL_SCAN_ROOT",
                                               "SARNOVEL_SCAN_HOLD_MS",
                                               "SARNOVEL_USER_HOME",
                                               "SARNOVEL_SYSTEM_ROOT",
                                               "SARNOVEL_JUNK_RULES_PATH"};

  void SetUp() override {
    // Cleared before ResetHost, so the host under test is made with none of them set.
    for (const char* name : kVariables) ::unsetenv(name);
    program_res_ = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
    program_res_->Init(brevalo_ui_bundle());
    app_->AddResProvider(program_res_.get(), nullptr);
    options_.make_tracker = [this] {
      // The fixed time of 1000 and ids built from the prefix alone, such as "x_id" for "x", make
      // the recorded events the same on every run.
      return std::make_unique<analytics::Tracker>(
          analytics::TrackerConfig{"1.0", "test", "linux"}, [this](const analytics::Event& e) { events_.push_back(e); },
          [] { return uint64_t{1000}; }, [](const std::string& prefix) { return prefix + "_id"; });
    };
    // The document is stored before on_probe_ runs, so the hook finds it as the last entry of
    // documents_. The hook is looked up at each call, so a test may set it after the host is made.
    options_.probe_observer = [this](const std::string& document) {
      documents_.push_back(document);
      if (on_probe_) on_probe_(document);
    };
    // Must come after both callbacks are in options_, since the host is built from them here.
    ResetHost();
  }
  void TearDown() override {
    // The host goes first, while events_ and documents_ still exist. The base destructor would be
    // too late, because the members of this class are gone by then.
    host_.reset();
    window_.reset();
    kit::test::RunUntilIdle();
    for (const char* name : kVariables) ::unsetenv(name);
  }

  // With no key, the name alone decides. With a key, the property must be present and equal, so a
  // key with the default value counts events whose property is there but empty, not those that
  // lack it.
  int CountEvents(const std::string& name, const std::string& key = {}, const std::string& value = {}) {
    return int(std::count_if(events_.begin(), events_.end(), [&](const analytics::Event& e) {
      if (e.name != name) return false;
      if (key.empty()) return true;
      auto it = e.properties.find(key);
      return it != e.properties.end() && it->second == value;
    }));
  }
  std::string ProbePath() const { return program_.root() + "/" + kUiProbeFileName; }
  // A file that can't be opened reads as an empty string, which ParseProbe turns into no members.
  std::string ReadProbe() const {
    std::ifstream in(ProbePath(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The "ui_state" of each document seen, consecutive repeats dropped.
  std::vector<std::string> StatesSeen() const {
    // Start, Start, GenerateReport, Start becomes Start, GenerateReport, Start, each still in
    // quotes. A document that doesn't parse adds "<missing>".
    std::vector<std::string> states;
    for (const std::string& d : documents_) {
      const std::string state = ProbeValue(ParseProbe(d), "ui_state");
      if (states.empty() || states.back() != state) states.push_back(state);
    }
    return states;
  }

  std::vector<analytics::Event> events_;
  std::vector<std::string> documents_;
  std::function<void(const std::string&)> on_probe_;
};

}  // namespace sarnovel::content::testing
