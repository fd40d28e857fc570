#include "world_simulation.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "captured_diagnostics.h"
#include "job/job_road.h"
#include "job/run_road.h"
#include "reading_ledger.h"
#include "readings.h"
#include "run/batch_run.h"
#include "scheduler.h"

namespace sim {

namespace {

using NodeId = SimulatedFileSystem::NodeId;
using Fault = os::FileFault::Kind;

// Whether the calling thread is a run's own (not one of its jobs).
thread_local bool onRunThread = false;
// The last path of a file (a DAT, CSV or hand-over name) that the calling
// thread's calls named: a job's own, since each job has its thread (or runs
// on its run's thread, one after another, where threads are refused).
thread_local std::string lastFileOfThread;
// The job starter of the run whose thread calls.
thread_local const ScheduledStarter* runStarter = nullptr;

// The failures a real system gives each operation (POSIX's words; the
// Windows half gives its own words of the same kinds).
std::optional<os::FileFault> systemFault(const std::string& operation, std::uint64_t draw) {
  static const std::map<std::string, std::vector<os::FileFault>> kFaults = {
      {"open",
       {{Fault::other, "Permission denied"},
        {Fault::other, "Input/output error"},
        {Fault::other, "Too many open files"}}},
      {"status", {{Fault::other, "Input/output error"}}},
      {"statusAt", {{Fault::other, "Permission denied"}, {Fault::other, "Input/output error"}}},
      {"duplicate", {{Fault::other, "Too many open files"}}},
      {"tryLock", {{Fault::other, "No locks available"}}},
      {"read", {{Fault::other, "Input/output error"}}},
      {"write",
       {{Fault::other, "No space left on device"},
        {Fault::other, "Input/output error"},
        {Fault::other, "Disk quota exceeded"}}},
      {"truncate", {{Fault::other, "Input/output error"}}},
      {"sync", {{Fault::other, "Input/output error"}, {Fault::other, "No space left on device"}}},
      {"close", {{Fault::other, "Input/output error"}}},
      {"rename",
       {{Fault::other, "Permission denied"},
        {Fault::other, "Invalid cross-device link"},
        {Fault::other, "No space left on device"}}},
      {"renameNoReplace",
       {{Fault::other, "Permission denied"}, {Fault::other, "Input/output error"}}},
      {"link", {{Fault::other, "Operation not permitted"}, {Fault::other, "Too many links"}}},
      {"remove", {{Fault::other, "Permission denied"}}},
      {"list", {{Fault::other, "Input/output error"}}},
      {"makeFolder",
       {{Fault::other, "Permission denied"}, {Fault::other, "No space left on device"}}},
      {"removeFolder", {{Fault::other, "Permission denied"}}},
      {"syncFolder", {{Fault::other, "Input/output error"}}},
  };
  auto found = kFaults.find(operation);
  if (found == kFaults.end()) return std::nullopt;
  return found->second[draw % found->second.size()];
}

std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class World {
 public:
  World(std::uint64_t seed, const FaultMix& mix, bool everyCall)
      : seed_(seed),
        mix_(mix),
        everyCall_(everyCall),
        random_(seed ^ 0x9E3779B97F4A7C15ULL),
        out_(mix.outputInSource ? "in" : "out"),
        fs_({"in", "out", "arc", "outside"}, mix.names),
        ledger_(fs_),
        scheduler_(seed, [this] { reportHang(); }) {
    fs_.noReplaceSupported = mix.noReplaceSupported;
    fs_.processOf = [] { return Scheduler::currentProcess(); };
    for (int file = 0; file < mix.files; ++file) exporterWrites("in/" + datName(file), 2);
    precious_ = fs_.createFile("outside/precious", "PRECIOUS");
    fs_.onWrite = [this](NodeId node) { checkWrite(node); };
    fs_.beforeCall = [this](const std::string& operation, const std::string& path) {
      beforeCall(operation, path);
    };
    fs_.faultOf = [this](const std::string& operation) { return drawFault(operation); };
    if (mix.partialWrites) {
      fs_.bytesTaken = [this](std::size_t offered) {
        return random_() % 2 == 0 ? offered : 1 + random_() % offered;
      };
    }
    // The run's own listing, the last before its first job: a job lists the
    // source folder too (to find whether another run took its file), and so
    // does a job run on the run's thread where a thread is refused.
    fs_.afterList = [this](const std::string& folder) {
      if (folder == "in" && onRunThread && runStarter != nullptr && runStarter->started == 0) {
        listedBy_[Scheduler::currentProcess()] = datFilesListed();
      }
    };
  }

  WorldOutcome run() {
    for (int group = 1; group <= mix_.groups; ++group) {
      runGroup(1 + static_cast<int>(random_() % static_cast<std::uint64_t>(mix_.runsAtOnce)), true);
      importSome();
      if (random_() % 2 == 0) exporterAdds();
    }
    // Undisturbed from here on: what is left is put right.
    for (int quiet = 0; quiet < 2; ++quiet) runGroup(1, false);
    importAll();
    checkEnd();
    outcome_.faults = faults_;
    outcome_.trace = trace_.str();
    outcome_.mix = mix_.describe();
    outcome_.switches = scheduler_.switches();
    return outcome_;
  }

 private:
  struct Run {
    int process = 0;
    int status = -1;  // -1: ended without a status (killed)
    std::vector<std::string> lines;
    std::optional<std::string> total;
    std::uint64_t tally = 0;
    std::map<std::string, NodeId> listed;
  };

  // 230 bytes in common, then a letter of its own: too long for the
  // hand-over's ending whole.
  static std::string longName(char own) {
    std::string name(230, 'P');
    name.push_back(own);
    name.append(".dat");
    return name;
  }

  std::string datName(int file) const {
    if (mix_.names == NameRule::windows && file == 0) return "NORTH_20240315.DAT";
    if (mix_.longNames) return longName(static_cast<char>('a' + file));
    return "F" + std::to_string(file) + ".dat";
  }

  void exporterWrites(const std::string& path, int records) {
    trace_ << "  exporter writes " << path << ":";
    for (const std::string& serial : ledger_.exporterWrites(path, records)) trace_ << " " << serial;
    trace_ << "\n";
  }

  // A new DAT file; on Windows also one whose name is the short name of an
  // earlier file's.
  void exporterAdds() {
    std::string name = "N" + std::to_string(++newFiles_) + ".dat";
    if (mix_.names == NameRule::windows && random_() % 2 == 0) name = "NORTH_~1.DAT";
    if (mix_.longNames && random_() % 2 == 0) {
      name = longName(static_cast<char>('k' + newFiles_ % 8));
    }
    if (fs_.nodeAt("in/" + name) || csvWaits(name)) return;
    exporterWrites("in/" + name, 2);
  }

  // Whether a CSV file of the DAT name's own stem (not one that its short
  // name reaches) waits for the importer: the exporter gives a name again
  // only once the importer took it, since its new file's CSV file would
  // rightly replace that one.
  bool csvWaits(const std::string& datName) const {
    const std::string stem = stemKey(datName);
    return std::ranges::any_of(fs_.namesIn(out_), [&](const std::string& name) {
      return isCsvName(name) && stemKey(name) == stem;
    });
  }

  std::map<std::string, NodeId> datFilesListed() const {
    std::map<std::string, NodeId> listed;
    for (const std::string& name : fs_.namesIn("in")) {
      auto node = fs_.resolve("in/" + name, os::LinkAtName::follow);
      if (run::isDatFileName(name) && node) listed["in/" + name] = *node;
    }
    return listed;
  }

  // Runs that overlap; an undisturbed one when `disturbed` is false.
  void runGroup(int runs, bool disturbed) {
    disturbed_ = disturbed;
    cutInGroup_ = false;
    locksFailedInGroup_ = false;
    touchedInGroup_.clear();
    sweptInGroup_.clear();
    std::vector<Run> group(static_cast<std::size_t>(runs));
    for (Run& run : group) {
      run.process = ++processes_;
      live_.insert(run.process);
      scheduler_.spawn(run.process, [this, &run] { runProgram(run); });
    }
    scheduler_.runAll();
    outcome_.runs += group.size();
    for (const Run& run : group) checkRun(run, group);
  }

  void runProgram(Run& run) {
    onRunThread = true;
    fakes::CapturedDiagnostics seen;
    const run::RunSettings settings{"in", out_, "arc", -5};
    ScheduledStarter starter(scheduler_, run.process);
    runStarter = &starter;
    if (disturbed_ && mix_.threadsRefused) starter.refuseNext = random_() % 3 == 0;
    trace_ << "run " << run.process << " starts; in:";
    for (const std::string& name : fs_.namesIn("in")) trace_ << " " << name;
    trace_ << "; arc:";
    for (const std::string& name : fs_.namesIn("arc")) trace_ << " " << name;
    for (const std::string& folder : fs_.foldersIn("in")) {
      trace_ << "; in/" << folder << ":";
      for (const std::string& name : fs_.namesIn("in/" + folder)) trace_ << " " << name;
    }
    trace_ << "\n";
    const int status =
        job::runFolders(settings, seen.diagnostics, {fs_, starter, runTag(run.process), 64});
    const bool killed = fs_.killed();
    live_.erase(run.process);
    run.status = killed ? -1 : status;
    RunLog log = runLog(seen);
    run.lines = std::move(log.lines);
    run.total = std::move(log.total);
    run.tally = log.tally;
    run.listed = listedBy_[run.process];
    trace_ << "run " << run.process << (killed ? " killed" : " ends with " + std::to_string(status))
           << "\n";
    for (const std::string& line : run.lines) trace_ << "  " << run.process << ": " << line << "\n";
    if (run.status == 0) noteReportedDone(run);
  }

  // What a run that ends with 0 reported done: every listed file that it
  // moved into the archive itself (one it left to another run is that run's
  // to report).
  void noteReportedDone(const Run& run) {
    for (const auto& [path, node] : run.listed) {
      if (inArchive(node) && movedBy_[run.process].contains(nameOf(path))) {
        reportedDone_[node] = run.process;
      }
    }
  }

  // As long as the program's own tags (a process number and a time in
  // nanoseconds, in hexadecimal), but the same for every replay.
  static std::string runTag(int process) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "%x-%llx", 4000 + process,
                  0x17a0000000000000ULL + static_cast<unsigned long long>(process));
    return tag;
  }

  void beforeCall(const std::string& operation, const std::string& path) {
    ++outcome_.calls;
    scheduler_.switchPoint();
    lastPath_ = path;
    if (namesFile(path)) lastFileOfThread = path;
    // A rename out of a run's folder is a move into the archive (or back).
    if (operation == "rename" && contains(path, ".archiving/")) {
      movedBy_[Scheduler::currentProcess()].insert(nameOf(path));
    }
    if (everyCall_)
      trace_ << "    " << Scheduler::currentProcess() << " " << operation << " " << path << "\n";
    if (!disturbed_ || fs_.killed()) return;
    const int process = Scheduler::currentProcess();
    if (chance(mix_.acts)) act(operation, path);
    if (chance(mix_.kills) && !killedOnce_.contains(process)) {
      killedOnce_.insert(process);
      ++outcome_.kills;
      trace_ << "  " << process << " before " << operation << " " << path << ": killed\n";
      fs_.kill(process);
      return;
    }
    if (!cutInGroup_ && chance(mix_.powerCuts)) powerCut(operation, path);
  }

  bool chance(int perMille) {
    return perMille > 0 && static_cast<int>(random_() % 1000) < perMille;
  }

  std::optional<os::FileFault> drawFault(const std::string& operation) {
    if (!disturbed_) return std::nullopt;
    // Memory is refused only where the systems' calls allocate: those that
    // take a path (the Windows half converts every path), never a close.
    static const std::set<std::string> kAllocating = {
        "open",   "statusAt", "rename",     "renameNoReplace", "link",
        "remove", "list",     "makeFolder", "removeFolder",    "syncFolder"};
    if (!onRunThread && kAllocating.contains(operation) && chance(mix_.memoryRefused)) {
      ++outcome_.injected;
      trace_ << "  " << Scheduler::currentProcess() << " " << operation << ": memory refused\n";
      noteFaultAtPath();
      throw std::bad_alloc();
    }
    if (!chance(mix_.callFaults)) return std::nullopt;
    auto drawn = systemFault(operation, random_());
    if (!drawn) return std::nullopt;
    if (operation == "tryLock") locksFailedInGroup_ = true;
    ++outcome_.injected;
    trace_ << "  " << Scheduler::currentProcess() << " " << operation << " " << lastPath_ << ": "
           << drawn->message << "\n";
    noteFaultAtPath();
    return drawn;
  }

  // The run's lines about the paths of a faulty call are true. A fault at a
  // folder (a look at the source folder, the run's folder made) stops the
  // job whose call it was, whose line then names its own file: the fault is
  // also noted at the file the thread named last.
  void noteFaultAtPath() {
    faultedPaths_.insert({Scheduler::currentProcess(), lastPath_});
    if (!namesFile(lastPath_) && !lastFileOfThread.empty()) {
      faultedPaths_.insert({Scheduler::currentProcess(), lastFileOfThread});
    }
  }

  // Whether a call's path (for a call on a handle, the path and the mode it
  // was opened with) ends in a DAT or CSV name, not a folder.
  bool namesFile(const std::string& label) const {
    const std::string name = nameOf(label.substr(0, label.find(' ')));
    return run::isDatFileName(name) || isCsvName(name);
  }

  void powerCut(const std::string& operation, const std::string& path) {
    cutInGroup_ = true;
    ++outcome_.powerCuts;
    trace_ << "  " << Scheduler::currentProcess() << " before " << operation << " " << path
           << ": power cut\n";
    std::vector<NodeId> nameless;
    for (NodeId node : ledger_.withdrawnFiles()) {
      if (fs_.namesOf(node).empty()) nameless.push_back(node);
    }
    fs_.powerCut([this] { return random_() % 2 == 0; });
    for (int process : live_) fs_.kill(process);
    for (NodeId node : nameless) reimportResurrected(node);
    for (const auto& [node, process] : reportedDone_) {
      if (!inArchive(node) && !sweptNodes_.contains(node)) {
        faults_.push_back("after the power cut, a file that run " + std::to_string(process) +
                          " reported done is no longer archived");
      }
    }
    for (const auto& [node, serials] : importedFrom_) {
      const auto inSource = [&](const std::string& name) { return name.starts_with("in/"); };
      if (node && std::ranges::any_of(fs_.namesOf(*node), inSource) &&
          !reportedDone_.contains(*node)) {
        reimportable_.insert(serials.begin(), serials.end());
      }
    }
  }

  // A file the exporter gave up (it replaced or deleted the file's one name)
  // while a move of the program's had left the file's old name not yet lasting
  // (a put-back out of a run's folder): the power cut gives the file that
  // name back, so a run rightly converts it again, under a free name when its
  // DAT name is taken. The readings of it that the CSV file of its DAT name
  // already holds (from its conversion before the move, which that run does
  // not write anew) may then be imported once more.
  void reimportResurrected(NodeId node) {
    const Serials serials = serialsOfDat(fs_.node(node).content);
    for (const std::string& name : fs_.namesOf(node)) {
      if (!name.starts_with("in/") || !run::isDatFileName(nameOf(name))) continue;
      const std::string stem = nameOf(name).substr(0, nameOf(name).rfind('.'));
      auto csv = datAt(out_ + "/" + stem + ".csv");
      if (!csv) continue;
      for (const std::string& serial : rowsOfCsv(fs_.node(*csv).content)) {
        if (serials.contains(serial)) reimportable_.insert(serial);
      }
    }
  }

  std::optional<NodeId> archivedNodeOf(const std::string& stem) const {
    for (const std::string& name : fs_.namesIn("arc")) {
      if (stemKey(name) == stem) return fs_.nodeAt("arc/" + name);
    }
    return std::nullopt;
  }

  std::optional<NodeId> datAt(const std::string& path) const {
    auto node = fs_.nodeAt(path);
    if (!node || fs_.node(*node).kind != Node::Kind::file) return std::nullopt;
    return node;
  }

  std::vector<std::string> sourceDatPaths() const {
    std::vector<std::string> paths;
    for (const std::string& name : fs_.namesIn("in")) {
      if (run::isDatFileName(name)) paths.push_back("in/" + name);
    }
    return paths;
  }

  void act(const std::string& operation, const std::string& path) {
    ++outcome_.acts;
    const std::vector<std::string> dats = sourceDatPaths();
    const std::string target = dats.empty() ? "in/none.dat" : dats[random_() % dats.size()];
    const char* what = "";
    switch (random_() % (mix_.foreignNames ? 6 : 5)) {
      case 0:
        what = "exporter appends";
        exporterAppends(target);
        break;
      case 1:
        what = "exporter replaces";
        exporterReplaces(target);
        break;
      case 2:
        what = "exporter deletes";
        exporterDeletes(target);
        break;
      case 3:
        what = "exporter adds a file";
        exporterAdds();
        break;
      case 4:
        what = "sweeper empties archive";
        sweep();
        break;
      case 5:
        what = "another program makes a name like the hand-over's";
        if (!fs_.nodeAt("in/B.dat.copy-1.archiving")) {
          foreign_.insert(fs_.createFile("in/B.dat.copy-1.archiving", record("FOREIGN")));
        }
        break;
    }
    touchedInGroup_.insert(target);
    trace_ << "  " << Scheduler::currentProcess() << " before " << operation << " " << path << ": "
           << what << " (" << target << ")\n";
  }

  void exporterAppends(const std::string& target) {
    auto node = datAt(target);
    if (!node || !ledger_.isExporters(*node)) return;
    const std::string serial = ledger_.newSerial();
    fs_.append(*node, record(serial));
    trace_ << "  exporter appends " << serial << "\n";
  }

  // Only a DAT file there: a new name would be a file added. And only one
  // of the exporter's own at its one name: a DAT name that a power cut left
  // as a second name of a file on its way (in the archive, or in a run's
  // folder) names a file whose CSV file waits, and the exporter gives a name
  // again only once the importer took that.
  void exporterReplaces(const std::string& target) {
    auto old = fs_.nodeAt(target);
    if (!old || fs_.namesOf(*old).size() != 1) return;
    exporterWrites("in/new.tmp", 1);
    fs_.moveName("in/new.tmp", target);
    ledger_.takenBack(*old);
  }

  void exporterDeletes(const std::string& target) {
    auto node = fs_.nodeAt(target);
    if (!node) return;
    fs_.removeName(target);
    ledger_.takenBack(*node);
  }

  // The sweeper may take a file away before the importer took its CSV file;
  // a later file of the same name then rightly writes that CSV file anew.
  // What the CSV file held at the sweep shows the swept file converted.
  void sweep() {
    for (const std::string& name : fs_.namesIn("arc")) {
      const std::string archived = "arc/" + name;
      auto node = fs_.resolve(archived, os::LinkAtName::follow);
      archivedContents_.push_back({stemKey(name), node ? fs_.node(*node).content : ""});
      const std::string csvPath = out_ + "/" + name.substr(0, name.rfind('.')) + ".csv";
      if (auto csv = datAt(csvPath)) {
        for (const std::string& serial : rowsOfCsv(fs_.node(*csv).content)) {
          convertedAtSweep_[stemKey(name)].insert(serial);
        }
      }
      if (node) {
        sweptNodes_.insert(*node);
        sweptInGroup_.insert(*node);
      }
      fs_.moveName(archived, "outside/swept" + std::to_string(++outsideNames_));
    }
  }

  bool inArchive(NodeId node) const { return ledger_.inArchive(node); }

  // A name's stem as the file system compares names.
  std::string stemKey(const std::string& name) const {
    std::string stem = name.substr(0, name.rfind('.'));
    return mix_.names == NameRule::windows ? upperCase(stem) : stem;
  }

  bool isCsvName(const std::string& name) const {
    const std::string extension = name.size() > 4 ? name.substr(name.size() - 4) : "";
    return upperCase(extension) == ".CSV";
  }

  // A CSV file taken whose DAT file a power cut then brings back into the
  // source folder, before any run reported it done (a killed run's move not
  // yet synced), may rightly be imported again once a run converts it anew.
  // So may one taken after a power cut that kept both names of such a move:
  // the file archived and still in a run's folder, which a put-back brings
  // back once the sweeper took the archived name.
  void take(const std::string& path) {
    const std::string key = stemKey(nameOf(path));
    const std::optional<NodeId> archived = archivedNodeOf(key);
    Serials& fromArchived = importedFrom_[archived];
    const auto inSource = [&](const std::string& name) { return name.starts_with("in/"); };
    const bool halfMoved = archived && outcome_.powerCuts > 0 &&
                           std::ranges::any_of(fs_.namesOf(*archived), inSource) &&
                           !reportedDone_.contains(*archived);
    for (const std::string& serial : rowsOfCsv(fs_.node(*fs_.nodeAt(path)).content)) {
      if (!ledger_.import(key, serial) && reimportable_.erase(serial) == 0) {
        faults_.push_back("reading " + serial + " is imported twice (from " + path + ")");
      }
      if (halfMoved) reimportable_.insert(serial);
      fromArchived.insert(serial);
    }
    fs_.removeName(path);
    trace_ << "  importer takes " << path << "\n";
  }

  // Between groups: some of the CSV files whose DAT files are archived and
  // gone from the source folder (a DAT file at both names is still on its
  // way, as a power cut may leave it).
  void importSome() {
    std::set<std::string> archivedStems;
    for (const std::string& name : fs_.namesIn("arc")) archivedStems.insert(stemKey(name));
    for (const std::string& path : sourceDatPaths()) archivedStems.erase(stemKey(nameOf(path)));
    for (const std::string& name : fs_.namesIn(out_)) {
      const std::string path = out_ + "/" + name;
      if (isCsvName(name) && datAt(path) && archivedStems.contains(stemKey(name)) &&
          random_() % 2 == 0) {
        take(path);
      }
    }
  }

  void importAll() {
    for (const std::string& name : fs_.namesIn(out_)) {
      const std::string path = out_ + "/" + name;
      if (isCsvName(name) && datAt(path)) take(path);
    }
  }

  void checkWrite(NodeId node) {
    ledger_.checkWrite(node, faults_);
    if (foreign_.contains(node)) faults_.push_back("the run wrote another program's file");
  }

  bool leftToAnotherRun(NodeId node) const {
    for (const std::string& name : fs_.namesOf(node)) {
      if (name.starts_with("in/") && contains(name, ".archiving")) return true;
    }
    return false;
  }

  // Another run of the group had the file in hand and did not finish it: it
  // stays for the next run, and a run that left it to that one was right.
  bool heldByAnotherRun(const Run& run, const std::vector<Run>& group,
                        const std::string& path) const {
    for (const Run& other : group) {
      if (other.process == run.process) continue;
      // A fault of a folder's call (a listing, a sync) may stop any of its jobs.
      if (other.status < 0 || faultedNear(other.process, path) || faultedAny(other.process)) {
        return true;
      }
      for (const std::string& line : other.lines) {
        if (mentions(line, path)) return true;
      }
    }
    return false;
  }

  void checkRun(const Run& run, const std::vector<Run>& group) {
    if (run.status < 0 || cutInGroup_) return;
    const std::string who = "run " + std::to_string(run.process);
    // A folder that cannot be listed is a line of its own and status 1, no
    // job and no total; the put-back before the listing and the syncs of the
    // folders after it may still give lines of their own, counted.
    const bool listingFailed = std::ranges::any_of(
        run.lines, [](const std::string& line) { return line.starts_with("open in: "); });
    if (run.tally + (listingFailed ? 1 : 0) != run.lines.size()) {
      faults_.push_back(who + ": the tally differs from the lines");
    }
    if ((run.status == 0) != (run.tally == 0 && !listingFailed) ||
        run.total.has_value() != (run.tally != 0 && !listingFailed)) {
      faults_.push_back(who + ": the exit status or the total line does not follow the tally");
    }
    for (const auto& [path, node] : run.listed) {
      const bool archived = inArchive(node) || sweptNodes_.contains(node);
      const bool excused = ledger_.withdrawn(node) || foreign_.contains(node);
      if (run.status == 0 && !archived && !excused && !leftToAnotherRun(node) &&
          !heldByAnotherRun(run, group, path)) {
        faults_.push_back(who + ": exit status 0, but " + path +
                          " was neither archived nor left to another run");
      }
      if (!archived || touchedInGroup_.contains(path)) continue;
      // A file that another run archived and the sweeper then took away
      // while this run ran is gone from every folder this run can look in:
      // its line that the file is gone is true.
      if (sweptInGroup_.contains(node) && !movedBy_[run.process].contains(nameOf(path))) continue;
      for (const std::string& line : run.lines) {
        // The job's own lines name its DAT path first: "open PATH: ..." or
        // "rename PATH ARCHIVEPATH: ...".
        if (!contains(line, " " + path + ":") && !contains(line, " " + path + " arc/")) continue;
        // Without a lock, overlapping runs may convert one file twice, and
        // the later one finds it archived by the other.
        if (contains(line, "put back") || faultedNear(run.process, path) || locksFailedInGroup_) {
          continue;
        }
        faults_.push_back(who + ": a failure line for " + path + ", which was archived: " + line);
      }
    }
  }

  // Whether a text names a path of the DAT file's job (its DAT, CSV,
  // archive or hand-over path): they share the stem.
  static bool mentions(const std::string& text, const std::string& datPath) {
    const std::string name = nameOf(datPath);
    return contains(text, "/" + name.substr(0, name.rfind('.')) + ".");
  }

  bool faultedAny(int process) const {
    return std::ranges::any_of(faultedPaths_,
                               [&](const auto& faulted) { return faulted.first == process; });
  }

  // A fault of a call on the file's own folder (a sync of it) is near it too.
  bool faultedNear(int process, const std::string& path) const {
    for (const auto& [faulted, faultPath] : faultedPaths_) {
      if (faulted == process && (mentions(faultPath, path) || path.starts_with(faultPath + "/"))) {
        return true;
      }
    }
    return false;
  }

  void checkEnd() {
    ledger_.checkNoneLost(faults_);
    for (const std::string& name : fs_.namesIn("arc")) {
      auto node = fs_.resolve("arc/" + name, os::LinkAtName::follow);
      archivedContents_.push_back({stemKey(name), node ? fs_.node(*node).content : ""});
    }
    for (const auto& [stem, content] : archivedContents_) {
      for (const std::string& serial : serialsOfDat(content)) {
        if (!ledger_.importedAs(stem, serial) && !convertedAtSweep_[stem].contains(serial)) {
          faults_.push_back("the archive holds " + stem + " with reading " + serial +
                            ", which no CSV file of its stem had (imported, or when swept)");
        }
      }
    }
    if (fs_.node(precious_).content != "PRECIOUS" || fs_.nodeAt("outside/precious") != precious_) {
      faults_.push_back("a file outside the folders changed");
    }
    for (NodeId node : foreign_) {
      if (fs_.namesOf(node) != std::vector<std::string>{"in/B.dat.copy-1.archiving"}) {
        faults_.push_back("another program's file in the source folder was renamed");
      }
    }
  }

  void reportHang() {
    std::fprintf(stderr, "seed %llu (%s): a call waits for ever\n%s",
                 static_cast<unsigned long long>(seed_), mix_.describe().c_str(),
                 trace_.str().c_str());
  }

  std::uint64_t seed_;
  FaultMix mix_;
  bool everyCall_;
  std::mt19937_64 random_;
  std::string out_;
  SimulatedFileSystem fs_;
  ReadingLedger ledger_;
  Scheduler scheduler_;
  bool disturbed_ = false;
  bool cutInGroup_ = false;
  bool locksFailedInGroup_ = false;
  int processes_ = 0;
  int newFiles_ = 0;
  int outsideNames_ = 0;
  std::string lastPath_;
  NodeId precious_ = 0;
  std::set<int> live_;
  std::set<int> killedOnce_;
  std::set<std::pair<int, std::string>> faultedPaths_;
  std::set<std::string> touchedInGroup_;
  std::set<NodeId> sweptInGroup_;
  std::map<int, std::map<std::string, NodeId>> listedBy_;
  std::map<NodeId, int> reportedDone_;
  std::map<int, std::set<std::string>> movedBy_;  // the DAT names each run moved
  std::set<NodeId> sweptNodes_;
  std::set<NodeId> foreign_;
  std::map<std::string, Serials> convertedAtSweep_;        // by stem
  std::map<std::optional<NodeId>, Serials> importedFrom_;  // by the DAT file archived
  Serials reimportable_;
  std::vector<std::pair<std::string, std::string>> archivedContents_;  // stem, content
  std::vector<std::string> faults_;
  std::ostringstream trace_;
  WorldOutcome outcome_;
};

}  // namespace

std::string FaultMix::describe() const {
  std::ostringstream text;
  text << (names == NameRule::windows ? "Windows names" : "POSIX names")
       << (outputInSource ? ", CSV files in the source folder" : "")
       << (noReplaceSupported ? "" : ", no rename that never replaces")
       << (longNames ? ", long names" : "") << ", " << files << " files, " << groups
       << " groups of up to " << runsAtOnce << " runs; per thousand calls: " << acts << " acts, "
       << callFaults << " call faults, " << memoryRefused << " memory refused, " << kills
       << " kills, " << powerCuts << " power cuts" << (partialWrites ? "; partial writes" : "")
       << (threadsRefused ? "; threads refused" : "")
       << (foreignNames ? "; names like the hand-over's" : "");
  return text.str();
}

FaultMix drawMix(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const auto pick = [&](std::initializer_list<int> values) {
    return *(values.begin() + random() % values.size());
  };
  FaultMix mix;
  mix.names = random() % 3 == 0 ? NameRule::windows : NameRule::bytes;
  mix.outputInSource = random() % 3 == 0;
  mix.noReplaceSupported = random() % 4 != 0;
  mix.longNames = random() % 4 == 0;
  mix.files = pick({1, 2, 3, 4});
  mix.groups = pick({1, 2, 3});
  mix.runsAtOnce = pick({1, 2, 3});
  mix.acts = pick({0, 5, 20, 60});
  mix.callFaults = pick({0, 0, 5, 20});
  mix.memoryRefused = pick({0, 0, 3});
  mix.kills = pick({0, 5, 20});
  mix.powerCuts = pick({0, 0, 5, 20});
  mix.partialWrites = random() % 3 == 0;
  mix.threadsRefused = random() % 4 == 0;
  mix.foreignNames = random() % 4 == 0;
  return mix;
}

WorldOutcome simulateWorld(std::uint64_t seed, const FaultMix& mix, bool everyCall) {
  World world(seed, mix, everyCall);
  return world.run();
}

WorldOutcome simulateWorld(std::uint64_t seed, bool everyCall) {
  return simulateWorld(seed, drawMix(seed), everyCall);
}

}  // namespace sim
