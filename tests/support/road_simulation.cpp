#include "road_simulation.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "captured_diagnostics.h"
#include "job/hand_over.h"
#include "job/job_road.h"
#include "job/run_road.h"
#include "os/path_rules.h"
#include "reading_ledger.h"
#include "readings.h"
#include "run/batch_run.h"
#include "simulated_file_system.h"

namespace sim {

namespace {

using NodeId = SimulatedFileSystem::NodeId;

const char* const kActNames[kActs] = {
    "exporter appends",
    "exporter replaces",
    "exporter deletes",
    "exporter takes away",
    "exporter adds a file",
    "importer takes CSV",
    "importer renames CSV",
    "sweeper empties archive",
    "hard link at CSV to other DAT",
    "hard link at CSV to outside",
    "hard link at CSV to archived",
    "symlink at CSV to other DAT",
    "symlink at CSV to outside",
    "hard link at DAT to archived",
    "symlink at DAT to archived",
    "other run locks DAT",
    "other run locks CSV",
    "lease on CSV",
    "run killed",
};

std::string stemOf(const std::string& name) {
  const std::size_t dot = name.find('.');
  return name.substr(0, dot);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Jobs one after another, each to its end before the next starts, as the
// single interferences and their pairs count the operations of one job.
class OneJobAtATime final : public run::JobStarter {
 public:
  bool start(std::function<void()>& work) override {
    work();
    return true;
  }
  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
            const std::function<bool()>& ready) override {
    // No job is running while another waits here, so none can make it ready.
    if (!ready()) changed.wait(lock, ready);
  }
};

class World {
 public:
  explicit World(const Layout& layout)
      : layout_(layout),
        out_(layout.outputInSource ? "in" : "out"),
        fs_({"in", "out", "arc", "outside"}),
        ledger_(fs_) {
    fs_.noReplaceSupported = layout.noReplaceSupported;
    for (int file = 0; file < layout.datFiles; ++file) ledger_.exporterWrites(dat(file), 2);
    // An earlier run archived a file of the first one's name, and its CSV
    // file was collected.
    const NodeId old = fs_.createFile("arc/F0.dat", record("OLD"));
    archived_.push_back({"F0", fs_.node(old).content});
    (void)ledger_.import("F0", "OLD");
    ledger_.owe("OLD");
    precious_ = fs_.createFile("outside/precious", "PRECIOUS");
    fs_.onWrite = [this](NodeId node) { checkWrite(node); };
  }

  Outcome run(std::vector<Interference> interferences) {
    // By point; those at one point in the order given.
    std::vector<std::pair<int, std::size_t>> order;
    for (std::size_t index = 0; index < interferences.size(); ++index) {
      order.emplace_back(interferences[index].point, index);
    }
    std::ranges::sort(order);
    std::vector<Interference> sorted;
    for (const auto& [point, index] : order) sorted.push_back(interferences[index]);
    interferences = std::move(sorted);
    int operations = 0;
    std::size_t next = 0;
    fs_.beforeCall = [&](const std::string& operation, const std::string& path) {
      while (next < interferences.size() && interferences[next].point == operations) {
        act(interferences[next], operation, path);
        ++next;
      }
      ++operations;
      noteOpenThroughLink(operation, path);
    };
    RunResult first = runProgram(1);
    fs_.beforeCall = [this](const std::string& operation, const std::string& path) {
      noteOpenThroughLink(operation, path);
    };
    notePutBackSecondNames(first);
    if (!fs_.killed()) checkOutcome(first);
    // Undisturbed from here on.
    fs_.releaseLocksElsewhere();
    for (int run = 2; run <= 3; ++run) {
      collect();
      fs_.revive();
      (void)runProgram(run);
    }
    collect();
    checkEnd();
    return {operations, faults_, trace_.str()};
  }

 private:
  // Where the file that the listing found at a DAT name stands towards the
  // archive: it was there at the listing (an earlier run converted it, and
  // someone reached it again through a link at the DAT name), the run moved
  // it there, or neither.
  enum class Archived { beforeTheListing, byTheRun, no };

  // One DAT name's history in a run, booked once: the file the listing found
  // at it (a symbolic link's target), the names that reached that file then,
  // and when the file was archived; the promises are judged from it.
  struct DatName {
    NodeId file = 0;
    bool symbolicLink = false;
    std::vector<std::string> names;
    Archived archived = Archived::no;
  };

  struct RunResult {
    int status = 0;
    std::vector<std::string> lines;  // but the total
    std::optional<std::string> total;
    std::uint64_t tally = 0;
    std::map<std::string, DatName> listed;  // by DAT path
  };

  std::string dat(int file) const { return "in/F" + std::to_string(file) + ".dat"; }
  std::string csv(int file) const { return out_ + "/F" + std::to_string(file) + ".csv"; }
  std::string arc(int file) const { return "arc/F" + std::to_string(file) + ".dat"; }
  std::string otherDat(int file) const {
    return file + 1 < layout_.datFiles ? dat(file + 1) : std::string("in/B.dat");
  }

  std::optional<NodeId> fileAt(const std::string& path) const {
    auto node = fs_.nodeAt(path);
    if (!node || fs_.node(*node).kind != Node::Kind::file) return std::nullopt;
    return node;
  }

  void act(const Interference& interference, const std::string& operation,
           const std::string& path) {
    trace_ << "  before " << operation << " " << path << ": " << actName(interference.act)
           << " (file " << interference.file << ")\n";
    // The acts are declared family by family.
    const Act kind = interference.act;
    const int f = interference.file;
    if (kind <= Act::exporterAddsFile) {
      exporterActs(kind, f);
    } else if (kind <= Act::sweeperEmptiesArchive) {
      collectorActs(kind, f);
    } else if (kind <= Act::symbolicLinkAtDatToArchived) {
      linkActs(kind, f);
    } else {
      otherRunActs(kind, f);
    }
  }

  void exporterTakesAway(const std::string& path) {
    auto node = fs_.nodeAt(path);
    if (!node) return;
    const std::string away = "outside/away" + std::to_string(++outsideNames_);
    fs_.moveName(path, away);
    ledger_.withdraw(*node);
    // A link at the DAT name was listed as the file it leads to.
    if (auto target = fs_.resolve(away, os::LinkAtName::follow)) ledger_.withdrawFile(*target);
  }

  // The exporter's acts on its DAT files.
  void exporterActs(Act act, int f) {
    switch (act) {
      case Act::exporterAppends:
        // To a file of its own only: through a link that someone made at the
        // DAT name to an archived file, the exporter changes the archive.
        if (auto node = fileAt(dat(f)); node && ledger_.isExporters(*node)) {
          fs_.append(*node, record(ledger_.newSerial()));
        }
        break;
      case Act::exporterReplaces: {
        auto old = fs_.nodeAt(dat(f));
        ledger_.exporterWrites("in/new.tmp", 1);
        fs_.moveName("in/new.tmp", dat(f));
        if (old) ledger_.takenBack(*old);
        break;
      }
      case Act::exporterDeletes:
        if (auto node = fs_.nodeAt(dat(f))) {
          fs_.removeName(dat(f));
          ledger_.takenBack(*node);
        }
        break;
      case Act::exporterTakesAway:
        exporterTakesAway(dat(f));
        break;
      case Act::exporterAddsFile:
        ledger_.exporterWrites("in/N" + std::to_string(++newFiles_) + ".dat", 1);
        break;
      default:
        break;
    }
  }

  // The importer's acts on CSV files, and the sweeper's on the archive.
  void collectorActs(Act act, int f) {
    switch (act) {
      case Act::importerTakesCsv:
        if (auto node = fileAt(csv(f)); node && !fs_.lockedByProgram(*node)) take(csv(f));
        break;
      case Act::importerRenamesCsv:
        if (fs_.nodeAt(csv(f))) {
          fs_.moveName(csv(f), csv(f) + ".taken" + std::to_string(++takenNames_));
        }
        break;
      case Act::sweeperEmptiesArchive:
        for (const std::string& name : fs_.namesIn("arc")) {
          const std::string archived = "arc/" + name;
          auto node = fs_.resolve(archived, os::LinkAtName::follow);
          archived_.push_back({stemOf(name), node ? fs_.node(*node).content : "<nothing>"});
          if (node) sweptSinceListing_.insert(*node);
          if (node) noteDeliveredAgain(*node);
          fs_.moveName(archived, "outside/swept" + std::to_string(++outsideNames_));
        }
        break;
      default:
        break;
    }
  }

  // Links that someone makes at CSV and DAT names.
  void linkActs(Act act, int f) {
    switch (act) {
      case Act::hardLinkAtCsvToOtherDat:
        if (fs_.nodeAt(otherDat(f))) fs_.addName(otherDat(f), csv(f));
        break;
      case Act::hardLinkAtCsvToOutside:
        fs_.addName("outside/precious", csv(f));
        break;
      case Act::hardLinkAtCsvToArchived:
        if (fs_.nodeAt(arc(0))) fs_.addName(arc(0), csv(f));
        break;
      case Act::symbolicLinkAtCsvToOtherDat:
        if (!fs_.nodeAt(csv(f))) fs_.createLink(csv(f), otherDat(f));
        break;
      case Act::symbolicLinkAtCsvToOutside:
        if (!fs_.nodeAt(csv(f))) fs_.createLink(csv(f), "outside/precious");
        break;
      case Act::hardLinkAtDatToArchived:
        if (auto node = fs_.nodeAt(arc(f)); node && !fs_.nodeAt(dat(f))) {
          fs_.addName(arc(f), dat(f));
          linkedBack_.insert(*node);
          secondNamed_.insert(*node);
        }
        break;
      case Act::symbolicLinkAtDatToArchived:
        if (!fs_.nodeAt(dat(f))) {
          fs_.createLink(dat(f), arc(f));
          if (auto target = fileAt(arc(f))) {
            linkedBack_.insert(*target);
            noteDeliveredAgain(*target);
          }
        }
        break;
      default:
        break;
    }
  }

  // Another run's locks, another program's lease, and the run killed.
  void otherRunActs(Act act, int f) {
    switch (act) {
      case Act::otherRunLocksDat:
        if (auto node = fs_.resolve(dat(f), os::LinkAtName::follow)) {
          fs_.holdLockElsewhere(*node);
          lockedElsewhere_.insert(*node);
        }
        break;
      case Act::otherRunLocksCsv:
        if (auto node = fs_.nodeAt(csv(f))) {
          fs_.holdLockElsewhere(*node);
          lockedElsewhere_.insert(*node);  // it may be a DAT file too
        }
        break;
      case Act::leaseOnCsv:
        if (auto node = fileAt(csv(f))) fs_.lease(*node);
        break;
      case Act::runKilled:
        fs_.kill();
        break;
      default:
        break;
    }
  }

  // A run of the program, by the program's own road: the files left on their
  // way to the archive put back, then the DAT files the listing finds, one
  // job after another. In the first run, another DAT file arrives just after
  // the listing.
  RunResult runProgram(int number) {
    fakes::CapturedDiagnostics seen;
    const run::RunSettings settings{"in", out_, "arc", -5};
    RunResult result;
    int listings = 0;
    fs_.afterList = [&](const std::string& folder) {
      // The first listing is the put-back's, the second the batch's.
      if (folder != "in" || ++listings != 2) return;
      for (const std::string& name : fs_.namesIn("in")) {
        const std::string path = "in/" + name;
        auto node = fs_.resolve(path, os::LinkAtName::follow);
        if (!run::isDatFileName(name) || !node) continue;
        DatName& booked = result.listed[path];
        booked.file = *node;
        booked.symbolicLink = fs_.nodeAt(path) != node;
        booked.names = fs_.namesOf(*node);
        if (ledger_.inArchive(*node)) booked.archived = Archived::beforeTheListing;
        if (booked.symbolicLink && ledger_.inArchive(*node)) linkedBack_.insert(*node);
        if (booked.symbolicLink || !ledger_.inArchive(*node)) noteDeliveredAgain(*node);
      }
      sweptSinceListing_.clear();
      if (number == 1) ledger_.exporterWrites("in/B.dat", 2);
    };
    OneJobAtATime starter;
    result.status = job::runFolders(settings, seen.diagnostics,
                                    {fs_, starter, "a-" + std::to_string(number), 1});
    fs_.afterList = nullptr;
    RunLog log = runLog(seen);
    result.lines = std::move(log.lines);
    result.total = std::move(log.total);
    result.tally = log.tally;
    trace_ << "run " << number << (fs_.killed() ? " (killed)" : "") << ":\n";
    for (const std::string& line : result.lines) trace_ << "  " << line << "\n";
    return result;
  }

  // An archived file put back for converting by a link: one that a symbolic
  // link at a DAT name leads to when made, listed or opened, or one given a
  // second name at its DAT name once the archive no longer names it (the
  // sweeper took it, or a later move replaced its archive name). Its readings
  // may rightly be imported again.
  void noteDeliveredAgain(NodeId node) {
    if (!linkedBack_.contains(node)) return;
    for (const std::string& serial : serialsOfDat(fs_.node(node).content)) {
      deliveredAgain_.insert(serial);
    }
  }

  // A symbolic link at a DAT name to the archive is converted by every run,
  // through to whichever file is archived there when the job opens it.
  void noteOpenThroughLink(const std::string& operation, const std::string& path) {
    if (operation != "open" || !path.starts_with("in/")) return;
    const std::string name = path.substr(0, path.rfind(' '));
    if (name.find('/', 3) != std::string::npos) return;  // not a DAT name
    auto target = fs_.resolve(name, os::LinkAtName::follow);
    if (!target || fs_.nodeAt(name) == target || !ledger_.inArchive(*target)) return;
    linkedBack_.insert(*target);
    noteDeliveredAgain(*target);
  }

  // A second name of an archived file that someone put at a DAT name while
  // the run converted the file there (which the manual forbids) may be taken
  // for a file that took the name during the move: the run's line says it was
  // put back beside the DAT name, and the next run converts it there, its
  // readings again.
  void notePutBackSecondNames(const RunResult& run) {
    const std::string putBackAs = "; put back as ";
    for (const std::string& line : run.lines) {
      const std::size_t at = line.find(putBackAs);
      if (at == std::string::npos) continue;
      auto node = fileAt(line.substr(at + putBackAs.size()));
      if (!node || !secondNamed_.contains(*node) || !ledger_.inArchive(*node)) continue;
      for (const std::string& serial : serialsOfDat(fs_.node(*node).content)) {
        deliveredAgain_.insert(serial);
      }
    }
  }

  // Whether the readings are those of a file in the archive that no name in
  // the source folder (nor in a run's folder there) reaches: the file went
  // through, and its readings must never come again.
  bool isOfArchivedFile(const Serials& readings) const {
    const auto inSource = [](const std::string& name) { return name.starts_with("in/"); };
    return std::ranges::any_of(fs_.namesIn("arc"), [&](const std::string& name) {
      auto node = fileAt("arc/" + name);
      if (!node || std::ranges::any_of(fs_.namesOf(*node), inSource)) return false;
      const Serials archived = serialsOfDat(fs_.node(*node).content);
      return std::ranges::includes(archived, readings);
    });
  }

  // A reading imported once more is a fault, but for one that the importer
  // took before its file was archived (between runs, or as an act: the run
  // converts that file anew, rightly) and one of an archived file put back
  // for converting by a link.
  void take(const std::string& path) {
    auto node = fs_.nodeAt(path);
    const std::string name = path.substr(path.find('/') + 1);
    const std::vector<std::string> rows = rowsOfCsv(fs_.node(*node).content);
    const bool early = !isOfArchivedFile(Serials(rows.begin(), rows.end()));
    Serials inThisFile;
    for (const std::string& serial : rows) {
      const bool twiceHere = !inThisFile.insert(serial).second;
      const bool before = !ledger_.import(stemOf(name), serial);
      if (twiceHere ||
          (before && !takenEarly_.contains(serial) && !deliveredAgain_.contains(serial))) {
        faults_.push_back("reading " + serial + " is imported twice (from " + path + ")");
      }
      if (early) takenEarly_.insert(serial);
    }
    fs_.removeName(path);
  }

  // The importer between runs takes every CSV file.
  void collect() {
    for (const std::string& name : fs_.namesIn(out_)) {
      const std::string path = out_ + "/" + name;
      if (contains(name, ".csv") && fileAt(path)) take(path);
    }
  }

  void checkWrite(NodeId node) { ledger_.checkWrite(node, faults_); }

  // At the run's end: a file not in the archive at the listing that is there
  // now, or that the sweeper took from there since, was moved there by the
  // run (nobody else puts files in the archive).
  void bookArchived(DatName& booked) const {
    if (booked.archived == Archived::no &&
        (ledger_.inArchive(booked.file) || sweptSinceListing_.contains(booked.file))) {
      booked.archived = Archived::byTheRun;
    }
  }

  // The booked history, for a fault's line.
  std::string describe(const DatName& booked) const {
    std::string text = "it led to file " + std::to_string(booked.file) +
                       (booked.symbolicLink ? " through a symbolic link" : "") + ", named";
    for (const std::string& name : booked.names) text += " " + name;
    text += booked.archived == Archived::beforeTheListing ? ", archived before the listing"
            : booked.archived == Archived::byTheRun       ? ", archived by the run"
                                                          : ", not archived";
    if (ledger_.withdrawn(booked.file)) text += ", withdrawn by the exporter";
    if (lockedElsewhere_.contains(booked.file)) text += ", locked by another run";
    return text;
  }

  void checkOutcome(RunResult& first) {
    if (first.tally != first.lines.size()) faults_.push_back("the tally differs from the lines");
    if ((first.status == 0) != (first.tally == 0) ||
        first.total.has_value() != (first.tally != 0)) {
      faults_.push_back("the exit status or the total line does not follow the tally");
    }
    for (auto& [path, booked] : first.listed) {
      bookArchived(booked);
      // A file that an earlier run converted and archived is owed nothing:
      // its readings were collected, whatever becomes of the link that
      // reached it and of any link made at its DAT name since.
      const bool archived = booked.archived == Archived::byTheRun;
      const bool excused = booked.archived == Archived::beforeTheListing ||
                           ledger_.withdrawn(booked.file) || lockedElsewhere_.contains(booked.file);
      if (first.status == 0 && !archived && !excused) {
        faults_.push_back("exit status 0, but " + path +
                          " was neither archived nor left to another run: " + describe(booked));
      }
      for (const std::string& line : first.lines) {
        if (archived && contains(line, path + " ") && !contains(line, "put back")) {
          faults_.push_back("a failure line for " + path + ", which was archived: " + line);
        }
      }
    }
  }

  void checkEnd() {
    for (const std::string& name : fs_.namesIn("in")) {
      // The undisturbed runs remove a second name of an archived file, as a
      // link someone made at a DAT name leaves it.
      if (auto node = fs_.nodeAt("in/" + name);
          run::isDatFileName(name) && node && ledger_.inArchive(*node)) {
        faults_.push_back("in/" + name + " still names an archived file after the last run");
      }
    }
    ledger_.checkNoneLost(faults_);
    for (const std::string& name : fs_.namesIn("arc")) {
      auto node = fs_.resolve("arc/" + name, os::LinkAtName::follow);
      archived_.push_back({stemOf(name), node && fs_.node(*node).kind == Node::Kind::file
                                             ? fs_.node(*node).content
                                             : "<nothing>"});
    }
    for (const auto& [stem, content] : archived_) {
      if (content == "<nothing>") {
        faults_.push_back("the archive holds " + stem + ", which leads to no file");
        continue;
      }
      for (const std::string& serial : serialsOfDat(content)) {
        if (!ledger_.importedAs(stem, serial)) {
          faults_.push_back("the archive holds " + stem + " with reading " + serial +
                            ", which no collected CSV file of its stem has");
        }
      }
    }
    if (fs_.node(precious_).content != "PRECIOUS" || fs_.nodeAt("outside/precious") != precious_) {
      faults_.push_back("a file outside the folders changed");
    }
  }

  Layout layout_;
  std::string out_;
  SimulatedFileSystem fs_;
  ReadingLedger ledger_;
  int newFiles_ = 0;
  int outsideNames_ = 0;
  int takenNames_ = 0;
  NodeId precious_ = 0;
  std::set<NodeId> sweptSinceListing_;  // by the sweeper, since the last listing
  std::set<NodeId> lockedElsewhere_;
  Serials takenEarly_;            // by the importer before their DAT file was archived
  std::set<NodeId> linkedBack_;   // archived files given a DAT name again
  std::set<NodeId> secondNamed_;  // those of them given it by a hard link
  Serials deliveredAgain_;
  std::vector<std::pair<std::string, std::string>> archived_;  // stem, content
  std::vector<std::string> faults_;
  std::ostringstream trace_;
};

}  // namespace

const char* actName(Act act) { return kActNames[static_cast<int>(act)]; }

Outcome simulate(const Layout& layout, const std::vector<Interference>& interferences) {
  World world(layout);
  return world.run(interferences);
}

Outcome simulateSeed(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  Layout layout;
  layout.outputInSource = random() % 2 == 0;
  layout.noReplaceSupported = random() % 4 != 0;
  layout.datFiles = 1 + static_cast<int>(random() % 4);
  // Jobs make about thirty operations each.
  const int points = 30 * layout.datFiles;
  std::vector<Interference> interferences(1 + random() % 4);
  for (Interference& interference : interferences) {
    interference.act = static_cast<Act>(random() % kActs);
    interference.file = static_cast<int>(random() % static_cast<std::uint64_t>(layout.datFiles));
    interference.point = static_cast<int>(random() % static_cast<std::uint64_t>(points));
  }
  return simulate(layout, interferences);
}

}  // namespace sim
