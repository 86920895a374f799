/*
 * Builds a program folder on disk with a link to the worker, a test database, the junk rules and,
 * when there are some, the kit's font aliases, then points the folder lookups at it. The
 * constructor lays out the files first and installs the lookups last; the destructor clears the
 * environment variable set on the way.
 */
#include "app/content/testing/test_program_folder.h"

#include <cstdlib>
#include <filesystem>

#include "platform/sys/user_folders.h"
#include "virus_worker/test/test_database.h"

namespace sarnovel::content::testing {

namespace fs = std::filesystem;

TestProgramFolder::TestProgramFolder() : root_(tree_.root() + "/program"), home_(tree_.root() + "/home") {
  const fs::path worker_dir = fs::path(root_) / "VirusWorker";
  fs::create_directories(worker_dir);
  fs::create_directories(home_);
  fs::create_directories(tree_.root() + "/data");
  fs::create_symlink(VIRUS_WORKER_PROGRAM, worker_dir / "Sarnovel.VirusWorker.Native");
  virus::testing::WriteTestDatabase(worker_dir);
  // The worker reads only the test signatures while the variable names them; the placeholder
  // makes the folder count as a database.
  virus::testing::WriteFile(worker_dir / "database" / "main.cvd", "placeholder\n");
  ::setenv("SARNOVEL_VIRUS_DB_FILE", virus::testing::kDatabaseFile, 1);
  fs::create_directories(fs::path(root_) / "package");
  fs::copy_file(JUNK_RULES_FILE, fs::path(root_) / "package" / "junkfileconfig.xml");
  // The kit reads its font aliases beside the program.
  const fs::path fonts = fs::path(platform::ExecutablePath()).parent_path() / "kit-fonts.conf";
  // Fonts are optional: the error-code overloads keep a missing or failed copy from throwing,
  // unlike the other file steps.
  std::error_code ignored;
  if (fs::exists(fonts, ignored)) fs::copy_file(fonts, fs::path(root_) / "kit-fonts.conf", ignored);
  platform::FolderInputs inputs;
  inputs.program_folder = root_;
  inputs.home = home_;
  inputs.xdg_data_home = tree_.root() + "/data";
  inputs.xdg_cache_home = tree_.root() + "/cache";
  inputs.xdg_config_home = tree_.root() + "/config";
  inputs.tmpdir = tree_.root();
  // folders_ is the last member, so it is destroyed first and the lookups end before tree_ goes.
  folders_.emplace(inputs);
}

TestProgramFolder::~TestProgramFolder() { ::unsetenv("SARNOVEL_VIRUS_DB_FILE"); }

}  // namespace sarnovel::content::testing
