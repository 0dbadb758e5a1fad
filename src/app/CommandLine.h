// Splitting the program's command line into words.
#pragma once

#include <string>
#include <vector>

// The words of a command line: blanks (space, tab) separate words, double
// quotes group blanks into a word and are removed. A quote inside a word
// that has begun stays in it; the closing quote then ends the word, and what
// follows it up to the next blank belongs to no word. At most 512 words are
// kept; further words are dropped (only the second word is ever used).
std::vector<std::string> ParseCommandLine(const std::string& commandLine);

// The words of the process: on this platform the shell has split them already.
std::vector<std::string> CommandLineWords(int argc, char** argv);
