/*
 * Judges a simulated run by comparing sets that only grow: serial numbers written, withdrawn and
 * imported, and the nodes of files. Files are held by node, not by path, so a rename or a second
 * name does not lose track of them. The checks append to the caller's faults and go on, and
 * checkNoneLost is meant for the end, once the other methods have filled the sets. runLog shares
 * none of this state.
 */
#include "reading_ledger.h"

#include <algorithm>
#include <string_view>

#include "run/batch_run.h"

namespace sim {

namespace {

// Must stay the opening of util::words::kTotalErrorsLine, or runLog files the total among the
// ordinary lines.
constexpr std::string_view kTotalLine = "total errors while processing: ";

// A DAT name in the source folder itself, not in a run's folder there.
bool isSourceDatName(const std::string& path) {
  // The search starts after "in/": "in/a/b" has a slash at 4 and is refused.
  return path.starts_with("in/") && path.find('/', 3) == std::string::npos &&
         run::isDatFileName(path);
}

}  // namespace

std::string ReadingLedger::newSerial() {
  std::string serial = "S" + std::to_string(++serial_);
  written_.insert(serial);
  return serial;
}

std::vector<std::string> ReadingLedger::exporterWrites(const std::string& path, int records) {
  std::string content;
  std::vector<std::string> serials;
  for (int i = 0; i < records; ++i) {
    serials.push_back(newSerial());
    content += record(serials.back());
  }
  exported_.insert(fs_.createFile(path, content));
  return serials;
}

void ReadingLedger::withdraw(NodeId node) {
  // Reads the content as it is now, so a reading already gone from the file is not withdrawn.
  for (const std::string& serial : serialsOfDat(fs_.node(node).content)) withdrawn_.insert(serial);
  withdrawnNodes_.insert(node);
}

void ReadingLedger::takenBack(NodeId node) {
  if (fs_.node(node).kind != Node::Kind::file) return;
  for (const std::string& name : fs_.namesOf(node)) {
    if (isSourceDatName(name)) return;
  }
  withdraw(node);
}

bool ReadingLedger::inArchive(NodeId node) const {
  return std::ranges::any_of(fs_.namesOf(node),
                             [](const std::string& name) { return name.starts_with("arc/"); });
}

bool ReadingLedger::import(const std::string& stem, const std::string& serial) {
  collected_[stem].insert(serial);
  // The set's insert reports whether the serial is new under any stem, while collected_ notes it
  // per stem even when repeated.
  return imported_.insert(serial).second;
}

bool ReadingLedger::importedAs(const std::string& stem, const std::string& serial) const {
  auto found = collected_.find(stem);
  return found != collected_.end() && found->second.contains(serial);
}

void ReadingLedger::checkWrite(NodeId node, std::vector<std::string>& faults) const {
  for (const std::string& name : fs_.namesOf(node)) {
    if (name.starts_with("outside/") || run::isDatFileName(name) || name.starts_with("arc/")) {
      faults.push_back("the run wrote " + name + ", which is not its CSV file");
    }
  }
}

void ReadingLedger::checkNoneLost(std::vector<std::string>& faults) const {
  Serials kept = imported_;
  for (const std::string& name : fs_.namesIn("in")) {
    if (!run::isDatFileName(name)) continue;
    // A link counts by its target's content; a name that resolves to nothing keeps no reading.
    if (auto node = fs_.resolve("in/" + name, os::LinkAtName::follow)) {
      for (const std::string& s : serialsOfDat(fs_.node(*node).content)) kept.insert(s);
    }
  }
  for (const std::string& serial : written_) {
    if (!kept.contains(serial) && !withdrawn_.contains(serial)) {
      faults.push_back("reading " + serial + " is lost");
    }
  }
}

RunLog runLog(const fakes::CapturedDiagnostics& seen) {
  RunLog log;
  for (std::string& line : seen.logTexts()) {
    // The paths as the simulated file system writes them, on any host.
    std::ranges::replace(line, '\\', '/');
    if (line.starts_with(kTotalLine)) {
      log.total = std::move(line);
    } else {
      log.lines.push_back(std::move(line));
    }
  }
  log.tally = seen.tally.read();
  return log;
}

}  // namespace sim
