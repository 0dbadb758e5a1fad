// quorrel-convert's command line: the options CLI11 defines and parses, and a
// quick reading of the common plain forms that gives the same result without
// building the parser.
#pragma once

#include <string>

#include "cli/Convert.h"

struct CommandLine {
    ConvertOptions options;
    bool info = false, unpack = false, listFormats = false, animate = false, frames = false, gif = false,
         list = false;
    std::string sample;           // --make-sample FILE
    std::string memory;           // --memory SIZE, as written
    bool outputGiven = false;     // -o was on the line (perhaps with an empty name)
    bool directoryGiven = false;  // -d was on the line

    bool operator==(const CommandLine&) const = default;
};

// Reads the arguments into `line` (whose options hold the defaults). Returns
// -1 when the program is to go on, else the exit status after CLI11 has
// printed the help, the version or the usage error.
int ParseCommandLine(int argc, const char* const* argv, CommandLine* line);

// The command line read only when it has the plain form: input files (not
// starting with '-') and flags without values, each flag once. Returns false
// for anything else, which CLI11 then reads; where it returns true, CLI11 reads
// the same into the same fields.
bool ReadPlainCommandLine(int argc, const char* const* argv, CommandLine* line);

// The command line read by CLI11 alone: ParseCommandLine's result.
int ParseFullCommandLine(int argc, const char* const* argv, CommandLine* line);

// The --help text.
std::string CommandLineHelp();
