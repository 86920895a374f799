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

// A scan or clean is short of descriptors by those free at its start, whatever the limit: most of
// a limit of a thousand can be taken already, and a low limit with most of it free is short too.
TEST(OpenFileLimit, ShortOfDescriptorsByThoseFreeNotByTheLimit) {
  const struct {
    int limit;
    int free;
    const char* report;
  } cases[] = {
      {1024, 7, "1024 with 7 free"}, {1024, 300, "plenty"},     {1024, 255, "1024 with 255 free"},
      {1024, 256, "plenty"},         {64, 5, "64 with 5 free"}, {200, 150, "200 with 150 free"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.free));
    const std::string report = testing::ReportUnderOpenFileLimit(c.limit, c.free, [] {
      const std::optional<DescriptorRoom> room = ShortOfDescriptors();
      if (!room) return std::string("plenty");
      return std::to_string(room->limit) + " with " + std::to_string(room->free) + " free";
    });
    EXPECT_EQ(report, c.report);
  }
}

}  // namespace
}  // namespace sarnovel::platform
