#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace os {

// Sets the process up for an unattended run: standard streams that no file
// of a job can take the place of, enough file descriptors for one job per
// file, and no dialog box that would wait for a person. Called first.
void prepareUnattendedProcess();

// How many more files the process may open, all kinds together: its limit
// less the files open now (also those a launcher left open); none where the
// system sets no limit that a run could reach.
std::optional<std::size_t> openFileLimit();

// The argument list as UTF-8 text; element 0 is the program as invoked.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The process's number, which no other process running now has.
std::uint64_t processId();

// Ends the process at once with the status; nothing is flushed or waited for,
// since the program keeps no output back.
[[noreturn]] void endProcess(int status);

}  // namespace os
