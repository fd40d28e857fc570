#pragma once

// The readings of the simulations: a DAT record per meter serial number, and
// the serial numbers read back out of DAT and CSV files.

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sim {

using Serials = std::set<std::string>;

inline std::string record(const std::string& serial) {
  return "RD|1|0042|ELEC|A|03-15-2024 07:08:09|KWH|01|" + serial + "|R|1|152.75\r\n";
}

// The meter serial numbers of a DAT file's records.
inline Serials serialsOfDat(const std::string& content) {
  Serials serials;
  std::istringstream lines(content);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("RD|")) continue;
    std::vector<std::string> fields;
    std::istringstream cut(line);
    for (std::string field; std::getline(cut, field, '|');) fields.push_back(field);
    if (fields.size() > 8) serials.insert(fields[8]);
  }
  return serials;
}

// The meter serial numbers of a CSV file's rows, each as often as it appears.
inline std::vector<std::string> rowsOfCsv(const std::string& content) {
  std::vector<std::string> serials;
  std::istringstream lines(content);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(",")) continue;
    const std::size_t end = line.find(',', 1);
    serials.push_back(line.substr(1, end - 1));
  }
  return serials;
}

inline Serials serialsOfCsv(const std::string& content) {
  const std::vector<std::string> rows = rowsOfCsv(content);
  return {rows.begin(), rows.end()};
}

}  // namespace sim
