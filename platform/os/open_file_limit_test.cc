#include "platform/os/open_file_limit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "platform/testing/child_checks.h"

namespace sarnovel::platform {
namespace {

// In a child whose limit is 16: the count of free descriptors follows what is opened, and the
// soft limit, once lowered below the hard one, goes back up to it.
TEST(OpenFileLimit, FreeDescriptorsAreCountedAndTheSoftLimitIsRaisedToTheHard) {
  const std::string report = testing::ReportUnderOpenFileLimit(16, 5, [] {
    std::string seen = "free " + std::to_string(DescriptorsFree(100));
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    seen += " then " + std::to_string(DescriptorsFree(100)) + " counted up to 3: " + std::to_string(DescriptorsFree(3));
    ::close(fd);
    rlimit lowered{8, 16};
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    seen += " limit " + std::to_string(OpenFileLimit(1000));
    RaiseOpenFileLimit();
    return seen + " raised " + std::to_string(OpenFileLimit(1000));
  });
  EXPECT_EQ(report, "free 5 then 4 counted up to 3: 3 limit 8 raised 16");
}

}  // namespace
}  // namespace sarnovel::platform
