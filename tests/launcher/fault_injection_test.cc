// Whole runs of the launcher with one failing call each. A clean run is
// recorded first; then every call it made (of every platform operation, and
// of the decoder's table memory) is made to fail in turn, one run per call,
// and each run must end as the launcher's rules say: exit code, report,
// which files exist with which content, no handle or memory block held
// (except the one whose release was made to fail), and whether the shell was
// asked to open "Setup.exe".
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "launcher/manifest.h"
#include "launcher/sequence.h"
#include "lzh/dictionary_tables.h"
#include "lzh/memory_expand.h"
#include "path_separator.h"
#include "platform/application.h"
#include "tests/launcher/host_facts.h"
#include "tests/support/recording_platform.h"
#include "tests/support/test_folder.h"

namespace {

using platform_testing::Op;
using platform_testing::ReadWholeFile;
using platform_testing::RecordingPlatform;
using platform_testing::TestFolder;

constexpr char S = platform::kPathSeparator;
const std::string kStaging = "Inst-Setup_Velmora9_Win64";
constexpr int kRows = static_cast<int>(launcher::kPayloadRowCount);

// The decoder's table memory, counted, with one Get or Free made to fail.
class CountingTableMemory : public lzh::TableMemory {
 public:
  void FailGet(int nth) { fail_get_ = nth; }
  void FailFree(int nth) { fail_free_ = nth; }
  void* Get(std::size_t bytes) override {
    if (++gets_ == fail_get_) return nullptr;
    void* block = lzh::DefaultTableMemory().Get(bytes);
    if (block != nullptr) held_.insert(block);
    return block;
  }
  bool Free(void* block) override {
    if (++frees_ == fail_free_) return false;  // not given back: it stays held
    held_.erase(block);
    return lzh::DefaultTableMemory().Free(block);
  }
  int gets() const { return gets_; }
  int frees() const { return frees_; }
  std::size_t held() const { return held_.size(); }
  void ReleaseAll() {
    for (void* block : held_) lzh::DefaultTableMemory().Free(block);
    held_.clear();
  }

 private:
  int gets_ = 0, frees_ = 0, fail_get_ = 0, fail_free_ = 0;
  std::set<void*> held_;
};

// How a run ended, as one comparable line.
struct Outcome {
  int exit_code = 0;
  std::string report;           // "<class>: <message>", or "" for none
  bool staging_folder = true;   // the staging folder exists
  int staged = kRows;           // rows 1..staged hold their payload bytes
  std::string next_row = "-";   // the row after them: "absent", "empty", "1 byte"
  std::string setup_exe = "expansion";  // "expansion" or "absent"
  bool shell = true;            // the shell was asked to open "Setup.exe"
  std::vector<std::string> open_files;
  std::size_t held_blocks = 0;
  std::size_t held_tables = 0;

  std::string Line() const {
    std::ostringstream out;
    out << "exit " << exit_code << " | report '" << report << "' | folder "
        << (staging_folder ? "yes" : "no") << " | rows staged " << staged << ", next "
        << next_row << " | Setup.exe " << setup_exe << " | shell " << (shell ? "yes" : "no")
        << " | open [";
    for (const std::string& f : open_files) out << f << ";";
    out << "] | blocks " << held_blocks << " | tables " << held_tables;
    return out.str();
  }
};

std::string RowPath(int row) {
  return kStaging + S + launcher::PayloadManifest[row - 1].FileName;
}

Outcome Failed(const std::string& report, int staged, const std::string& next,
               const std::string& setup_exe) {
  Outcome o;
  o.exit_code = 1;
  o.report = report;
  o.staged = staged;
  o.next_row = next;
  o.setup_exe = setup_exe;
  o.shell = false;
  return o;
}

// One failing call: the nth call of an operation, with the result it gives.
struct Fault {
  bool table = false;        // a call of the decoder's table memory
  Op op = Op::Read;          // the platform operation
  bool table_free = false;   // for table memory: Free rather than Get
  int nth = 0;
  std::int64_t result = -1;  // for Read and Write: -1 or a short count
  std::string what;          // for messages
};

// Where in the run a call of the clean run falls.
struct Place {
  enum Kind { Setup, Row, OwnContainer, Driver, HandOver, End } kind;
  int row = 0;
  std::string subject;
  bool header_read = false;  // one of the two reads of the container's header
  bool digest = false;       // the look-up of the payload digest before the row
};

class FaultInjectionTest : public ::testing::Test {
 protected:
  // Runs the launcher once in a fresh folder with fault applied.
  Outcome RunWith(const Fault* fault, RecordingPlatform* keep_log = nullptr,
                  CountingTableMemory* keep_tables = nullptr) {
    TestFolder temp;
    RecordingPlatform host;
    host.SetPathRoot(temp.path());
    host.SetTempPath(temp.path() + S);
    CountingTableMemory tables;
    if (fault != nullptr && !fault->table) host.FailNth(fault->op, fault->nth, fault->result);
    if (fault != nullptr && fault->table) {
      fault->table_free ? tables.FailFree(fault->nth) : tables.FailGet(fault->nth);
    }
    Outcome o;
    {
      lzh::ScopedTableMemory use(tables);
      o.exit_code = platform::RunOn(host, launcher::RunLauncher);
    }
    const std::vector<std::string> reports = host.Reports();
    o.report = reports.empty() ? "" : reports.front() + (reports.size() > 1 ? " (and more)" : "");
    // Paths in the report are shown relative to the test folder, as in the log.
    const std::string root = temp.path() + S;
    for (std::size_t at = o.report.find(root); at != std::string::npos; at = o.report.find(root)) {
      o.report.erase(at, root.size());
    }
    o.shell = host.Count(Op::ShellExecute) == 1;
    o.open_files = host.OpenFiles();
    o.held_blocks = host.HeldBlocks();
    o.held_tables = tables.held();
    if (keep_log != nullptr) *keep_log = host;
    if (keep_tables != nullptr) *keep_tables = tables;
    // Let go of what a failed release kept, so that the files can be read
    // (a file still open without sharing cannot be, on Windows) and the
    // folder can go.
    host.ReleaseAll();
    tables.ReleaseAll();

    const std::string staging = temp / kStaging;
    o.staging_folder = platform_testing::FileExists(staging);
    o.staged = 0;
    while (o.staged < kRows && ReadWholeFile(staging + S + Name(o.staged + 1)) ==
                                   Payload(o.staged + 1)) {
      ++o.staged;
    }
    if (o.staged < kRows) {
      const std::string bytes = ReadWholeFile(staging + S + Name(o.staged + 1));
      o.next_row = bytes == "<missing>" ? "absent"
                   : bytes.empty()      ? "empty"
                   : bytes.size() == 1  ? "1 byte"
                                        : "other";
      for (int row = o.staged + 2; row <= kRows; ++row) {
        if (platform_testing::FileExists(staging + S + Name(row))) {
          o.next_row += ", later rows";
          break;
        }
      }
    }
    const std::string setup_exe = ReadWholeFile(staging + S + "Setup.exe");
    o.setup_exe = setup_exe == "<missing>" ? "absent"
                  : setup_exe == Expansion() ? "expansion"
                                             : "other";
    return o;
  }

  static std::string Name(int row) { return launcher::PayloadManifest[row - 1].FileName; }

  static const std::string& Payload(int row) {
    static const std::vector<std::string> rows = [] {
      std::vector<std::string> bytes;
      for (const launcher::PayloadRow& entry : launcher::PayloadManifest) {
        platform::Resource resource;
        bytes.push_back(
            platform::Platform::Default()->FindResource("FILE", entry.ResourceName, &resource)
                ? std::string(reinterpret_cast<const char*>(resource.data), resource.size)
                : "<no resource>");
      }
      return bytes;
    }();
    return rows[static_cast<std::size_t>(row - 1)];
  }

  static const std::string& Expansion() {
    static const std::string expansion = [] {
      const std::string& container = Payload(32);
      std::vector<std::uint8_t> bytes;
      if (!lzh::ExpandContainerInMemory(reinterpret_cast<const std::uint8_t*>(container.data()),
                                        container.size(), bytes)) {
        return std::string("<no expansion>");
      }
      return std::string(bytes.begin(), bytes.end());
    }();
    return expansion;
  }
};

// The places of the clean run's platform calls.
std::vector<Place> PlacesOf(const std::vector<platform_testing::Call>& calls) {
  std::vector<Place> places;
  int lookups = 0;
  int input_reads = 0;
  bool holding = false;
  bool ended = false;
  for (const auto& call : calls) {
    Place place{Place::Setup, 0, call.subject, false};
    // A launcher with "check_payload" looks its digest up before each row.
    const bool digest = call.op == Op::FindResource && call.subject.rfind("DIGEST ", 0) == 0;
    if (call.op == Op::FindResource && !digest) ++lookups;
    if (call.op == Op::OpenReadDenyWrite) holding = true;
    if (call.op == Op::RunMessageLoop) ended = true;
    if (ended) {
      place.kind = Place::End;
    } else if (holding) {
      place.kind = Place::HandOver;
    } else if (lookups > kRows) {
      place.kind = call.op == Op::FindResource ? Place::OwnContainer : Place::Driver;
      if (call.op == Op::Read && call.subject.find("Setup.ex_") != std::string::npos) {
        place.header_read = ++input_reads <= 2;
      }
    } else if (digest) {
      place.kind = Place::Row;
      place.row = lookups + 1;
      place.digest = true;
    } else if (lookups > 0) {
      place.kind = Place::Row;
      place.row = lookups;
    }
    places.push_back(place);
  }
  return places;
}

// What a run with this one failing call must end as.
bool Expected(const Fault& fault, const Place& place, Outcome* out) {
  Outcome ok;
  const std::string setup_exe_failure =
      "EFCreateError: Kann Datei " + kStaging + S + "Setup.exe nicht erstellen";
  const bool short_count = fault.result >= 0;
  // Memory that ran out inside the driver, which swallows every failure, is
  // still what the report names when the hand-over then fails.
  const std::string out_of_memory = "EOutOfMemory: Speicher reicht nicht aus";
  if (fault.table) {
    // Inside the driver's decoding: the run fails, the output is removed;
    // the launcher's own expansion in memory then finds no "Setup.exe".
    *out = Failed(fault.table_free ? setup_exe_failure : out_of_memory, kRows, "-", "absent");
    out->held_tables = fault.table_free ? 1 : 0;
    return true;
  }
  switch (place.kind) {
    case Place::Setup:
      switch (fault.op) {
        case Op::InitializeApplication: case Op::SetTitle: case Op::IsFolder:
        case Op::LockFolder:  // a run goes on without the lock between runs
          *out = ok;
          return true;
        case Op::GetTempPath:
          *out = Failed("Exception: Temporaeres Verzeichnis nicht gefunden", 0, "absent", "absent");
          out->staging_folder = false;
          return true;
        case Op::CreateFolder:
          // Where holding makes a missing folder itself, nothing is lost.
          if (launcher_testing::HoldMakesAMissingFolder(*platform::Platform::Default())) {
            *out = ok;
            return true;
          }
          [[fallthrough]];
        case Op::HoldPrivateFolder:
          *out = Failed("EFCreateError: Kann Datei " + RowPath(1) + " nicht erstellen", 0,
                        "absent", "absent");
          out->staging_folder = fault.op == Op::HoldPrivateFolder;
          return true;
        default:
          return false;
      }
    case Place::Row:
      switch (fault.op) {
        case Op::FindResource:
          *out = Failed(place.digest ? "EPayloadDamaged: Die Prüfsummen im Installationsprogramm "
                                       "sind beschädigt. Bitte laden Sie das "
                                       "Installationsprogramm erneut herunter."
                                     : "EResNotFound: Ressource Test" +
                                           std::to_string(place.row) + " nicht gefunden",
                        place.row - 1, "absent", "absent");
          return true;
        case Op::DeleteFile:  // there was no temporary file to remove
          *out = ok;
          return true;
        case Op::OpenReplaceable: case Op::Create: case Op::MoveOver:
          *out = Failed("EFCreateError: Kann Datei " + RowPath(place.row) + " nicht erstellen",
                        place.row - 1, "absent", "absent");
          return true;
        case Op::Write:
          // The temporary file is removed: the row's file is never there cut short.
          *out = Failed("EWriteError: Stream-Write-Fehler ", place.row - 1, "absent", "absent");
          return true;
        case Op::Close:
          if (!launcher_testing::RenamesAnOpenFile(*platform::Platform::Default())) {
            // The temporary file stays open and cannot take the row's name.
            *out = Failed("EFCreateError: Kann Datei " + RowPath(place.row) + " nicht erstellen",
                          place.row - 1, "absent", "absent");
          } else {
            // It takes the name, still open without sharing: only the
            // expansion needs one of the files again, and cannot open
            // "Setup.ex_" then.
            *out = std::string(launcher::PayloadManifest[place.row - 1].FileName) ==
                           launcher::kSetupContainerName
                       ? Failed(setup_exe_failure, kRows, "-", "absent")
                       : ok;
          }
          out->open_files = {place.subject};
          return true;
        default:
          return false;
      }
    case Place::OwnContainer:  // nothing to compare "Setup.exe" with
      *out = Failed(setup_exe_failure, kRows, "-", "expansion");
      return true;
    case Place::Driver:
      switch (fault.op) {
        case Op::GetMemory:
          *out = Failed(out_of_memory, kRows, "-", "absent");
          return true;
        case Op::OpenRead: case Op::Create: case Op::Write:
          *out = Failed(setup_exe_failure, kRows, "-", "absent");
          return true;
        case Op::Read:
          // A short fill is no failure: the next fill goes on from there.
          *out = short_count && !place.header_read ? ok
                                                   : Failed(setup_exe_failure, kRows, "-", "absent");
          return true;
        case Op::Flush:
          *out = ok;
          return true;
        case Op::FreeMemory:
          *out = ok;
          out->held_blocks = 1;
          return true;
        case Op::Close:
          // An output still open for writing cannot be held for the hand-over.
          if (place.subject.find("Setup.exe") != std::string::npos) {
            *out = Failed(setup_exe_failure, kRows, "-", "expansion");
          } else {
            *out = ok;
          }
          out->open_files = {place.subject};
          return true;
        default:
          return false;
      }
    case Place::HandOver:
      switch (fault.op) {
        case Op::OpenReadDenyWrite:
          *out = Failed(setup_exe_failure, kRows, "-", "expansion");
          return true;
        case Op::Read:  // a short read is read on
          *out = short_count ? ok : Failed(setup_exe_failure, kRows, "-", "expansion");
          return true;
        case Op::ShellExecute:  // asked, and nothing started: the report
          *out = Failed("EFExecuteError: Kann Datei " + kStaging + S + "Setup.exe nicht ausführen",
                        kRows, "-", "expansion");
          out->shell = true;
          return true;
        case Op::Close:
          *out = ok;
          out->open_files = {place.subject};
          return true;
        default:
          return false;
      }
    case Place::End:  // the message loop, the folder and the lock between runs let go
      *out = ok;
      if (fault.op == Op::Close) out->open_files = {place.subject};
      return fault.op == Op::RunMessageLoop || fault.op == Op::Close ||
             fault.op == Op::UnlockFolder;
  }
  return false;
}

TEST_F(FaultInjectionTest, EveryCallOfACleanRunFailingInTurn) {
  RecordingPlatform clean;
  CountingTableMemory clean_tables;
  const Outcome first = RunWith(nullptr, &clean, &clean_tables);
  ASSERT_EQ(first.Line(), Outcome().Line()) << "the clean run itself";
  ASSERT_GT(clean_tables.gets(), 0);

  const std::vector<platform_testing::Call>& calls = clean.calls();
  const std::vector<Place> places = PlacesOf(calls);
  std::vector<std::pair<Fault, Place>> cases;
  std::map<Op, int> nth;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Op op = calls[i].op;
    Fault fault;
    fault.op = op;
    fault.nth = ++nth[op];
    fault.result = op == Op::GetTempPath ? 0 : -1;
    fault.what = std::string(platform_testing::OpName(op)) + " #" + std::to_string(fault.nth) +
                 " (" + calls[i].line + ")";
    cases.emplace_back(fault, places[i]);
    if (op == Op::Read || op == Op::Write) {
      fault.result = 1;
      fault.what += ", moving 1 byte";
      cases.emplace_back(fault, places[i]);
    }
  }
  for (int n = 1; n <= clean_tables.gets(); ++n) {
    Fault fault;
    fault.table = true;
    fault.nth = n;
    fault.what = "table Get #" + std::to_string(n);
    cases.emplace_back(fault, Place{Place::Driver, 0, "", false});
  }
  for (int n = 1; n <= clean_tables.frees(); ++n) {
    Fault fault;
    fault.table = true;
    fault.table_free = true;
    fault.nth = n;
    fault.what = "table Free #" + std::to_string(n);
    cases.emplace_back(fault, Place{Place::Driver, 0, "", false});
  }

  int checked = 0;
  for (const auto& [fault, place] : cases) {
    Outcome expected;
    ASSERT_TRUE(Expected(fault, place, &expected)) << "no rule for " << fault.what;
    EXPECT_EQ(RunWith(&fault).Line(), expected.Line()) << fault.what;
    ++checked;
  }
  // Every operation of a run took part.
  for (Op op : {Op::FindResource, Op::GetTempPath, Op::IsFolder, Op::CreateFolder,
                Op::LockFolder, Op::HoldPrivateFolder, Op::OpenRead, Op::OpenReplaceable,
                Op::Create, Op::OpenReadDenyWrite, Op::Read, Op::Write, Op::Flush, Op::Close,
                Op::MoveOver, Op::DeleteFile, Op::UnlockFolder, Op::GetMemory, Op::FreeMemory,
                Op::ShellExecute}) {
    EXPECT_GT(nth[op], 0) << platform_testing::OpName(op);
  }
  EXPECT_GT(checked, 150);
  std::printf("%d runs, each with one failing call\n", checked);
}

}  // namespace
