// A temporary program folder as the windowed program finds it: the virus worker and its
// certificates, the test signature database as the one database, and the junk rules, with a
// fresh data home that holds no store generations. The folder lookups point at it while the
// object lives.
#pragma once

#include <optional>
#include <string>

#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::content::testing {

class TestProgramFolder {
 public:
  // <root>/VirusWorker/{Sarnovel.VirusWorker.Native, certs/, database/{sarnovel-test.ndb,
  // main.cvd}}, <root>/package/junkfileconfig.xml; data home <tree>/data, home <tree>/home.
  TestProgramFolder();
  ~TestProgramFolder();
  TestProgramFolder(const TestProgramFolder&) = delete;
  TestProgramFolder& operator=(const TestProgramFolder&) = delete;

  const std::string& root() const { return root_; }
  const std::string& home() const { return home_; }
  std::string database() const { return root_ + "/VirusWorker/database"; }

 private:
  platform::testing::TempTree tree_;
  std::string root_;
  std::string home_;
  std::optional<platform::testing::ScopedFolders> folders_;
};

}  // namespace sarnovel::content::testing
