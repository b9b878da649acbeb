// Memory that runs out, as the application's entry reports it: the one
// EOutOfMemory made at start, copied without memory; a failure that escapes
// as std::bad_alloc; a later failure of a run in which memory ran out where
// its failure could not travel on; and a report that itself runs out.
#include "platform/out_of_memory.h"

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/application.h"
#include "tests/support/recording_platform.h"

namespace {

using platform_testing::RecordingPlatform;

TEST(OutOfMemoryTest, TheFailureIsMadeAtStartAndCopiedWithoutMemory) {
  const platform::EOutOfMemory& made = platform::OutOfMemory();
  EXPECT_STREQ(made.ClassName(), "EOutOfMemory");
  EXPECT_EQ(made.Message(), "Speicher reicht nicht aus");
  // A copy, as a throw makes one, shares the text: nothing to allocate.
  const platform::EOutOfMemory copy(made);
  EXPECT_EQ(&copy.Message(), &made.Message());
  try {
    throw made;
  } catch (const platform::Exception& thrown) {
    EXPECT_EQ(&thrown.Message(), &made.Message());
    EXPECT_EQ(thrown.Address(), made.Address());
  }
}

const std::string kOutOfMemory = "EOutOfMemory: Speicher reicht nicht aus";

TEST(OutOfMemoryTest, WhatTheReportNames) {
  const struct {
    const char* what;
    void (*body)(platform::Platform& host);
    std::string report;
  } cases[] = {
      {"bad_alloc", [](platform::Platform&) { throw std::bad_alloc(); }, kOutOfMemory},
      {"a failure", [](platform::Platform&) { throw platform::EWriteError("Stream-Write-Fehler "); },
       "EWriteError: Stream-Write-Fehler "},
      {"a failure after memory ran out where it could not travel on",
       [](platform::Platform&) {
         platform::NoteOutOfMemory();
         throw platform::EFCreateError("Kann Datei x nicht erstellen");
       },
       kOutOfMemory},
      {"another exception", [](platform::Platform&) { throw std::runtime_error("other"); },
       "Exception: other"},
      {"another exception after memory ran out",
       [](platform::Platform&) {
         platform::NoteOutOfMemory();
         throw std::runtime_error("other");
       },
       kOutOfMemory},
  };
  for (const auto& c : cases) {
    RecordingPlatform host;
    EXPECT_EQ(platform::RunOn(host, c.body), 1) << c.what;
    EXPECT_EQ(host.Reports(), std::vector<std::string>{c.report}) << c.what;
  }
  // Each run starts without the note of an earlier one.
  RecordingPlatform host;
  EXPECT_EQ(platform::RunOn(host, [](platform::Platform&) {}), 0);
  EXPECT_FALSE(platform::MemoryRanOut());
  EXPECT_TRUE(host.Reports().empty());
}

// A host whose report needs memory that is not there (the hosts' own need
// none): the memory failure is reported in its place, and nothing escapes.
class ReportOutOfMemory : public RecordingPlatform {
 public:
  void ReportUncaught(const platform::Exception& failure) override {
    if (&failure.Message() != &platform::OutOfMemory().Message()) throw std::bad_alloc();
    RecordingPlatform::ReportUncaught(failure);
  }
};

TEST(OutOfMemoryTest, AReportThatRunsOutReportsTheMemory) {
  ReportOutOfMemory host;
  EXPECT_EQ(platform::RunOn(host, [](platform::Platform&) {
              throw platform::EResNotFound("Ressource Test5 nicht gefunden");
            }),
            1);
  EXPECT_EQ(host.Reports(), std::vector<std::string>{kOutOfMemory});
}

}  // namespace
