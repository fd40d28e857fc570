#pragma once

// The bookkeeping of readings that both simulations keep: what the exporter
// wrote and which of its files and readings it gave up, what an importer
// took from CSV files (each reading once), the checks that judge by them,
// and a run's log lines told apart from its total.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "captured_diagnostics.h"
#include "readings.h"
#include "simulated_file_system.h"

namespace sim {

class ReadingLedger {
 public:
  using NodeId = SimulatedFileSystem::NodeId;

  explicit ReadingLedger(SimulatedFileSystem& fs) : fs_(fs) {}

  // A reading the exporter writes now: its serial number, owed from here on.
  std::string newSerial();
  // A reading that is owed though the exporter did not write it here.
  void owe(const std::string& serial) { written_.insert(serial); }
  // A new file of the exporter's at the path, with that many new readings;
  // their serial numbers, in order.
  std::vector<std::string> exporterWrites(const std::string& path, int records);

  // The exporter gave up the file and its readings.
  void withdraw(NodeId node);
  // The exporter gave up the file (a link's target), its readings aside.
  void withdrawFile(NodeId node) { withdrawnNodes_.insert(node); }
  // The exporter gave up the file: its readings are no longer owed once it
  // has no DAT name in the source folder. A name in a run's folder there is
  // none: the run is the file's keeper on its way to the archive (where it
  // puts a file back by a second name and the removal of the first, the
  // exporter may replace or delete the file in between, as it may once it is
  // back); nor is a name that someone else gave it elsewhere.
  void takenBack(NodeId node);
  bool withdrawn(NodeId node) const { return withdrawnNodes_.contains(node); }
  const std::set<NodeId>& withdrawnFiles() const { return withdrawnNodes_; }

  // A file the exporter made, and not in the archive: one it may still change.
  bool isExporters(NodeId node) const { return exported_.contains(node) && !inArchive(node); }
  bool inArchive(NodeId node) const;

  // The importer took the reading from a CSV file of the stem; false when it
  // had taken it before.
  [[nodiscard]] bool import(const std::string& stem, const std::string& serial);
  bool importedAs(const std::string& stem, const std::string& serial) const;

  // A file the run wrote: only its CSV files may be.
  void checkWrite(NodeId node, std::vector<std::string>& faults) const;
  // At the end: every reading owed was imported or is still in a DAT file of
  // the source folder ("in").
  void checkNoneLost(std::vector<std::string>& faults) const;

 private:
  SimulatedFileSystem& fs_;
  int serial_ = 0;
  Serials written_;
  Serials withdrawn_;
  Serials imported_;
  std::set<NodeId> exported_;
  std::set<NodeId> withdrawnNodes_;
  std::map<std::string, Serials> collected_;  // by stem
};

// A run's log lines, its total line apart, and its tally.
struct RunLog {
  std::vector<std::string> lines;
  std::optional<std::string> total;
  std::uint64_t tally = 0;
};

RunLog runLog(const fakes::CapturedDiagnostics& seen);

}  // namespace sim
