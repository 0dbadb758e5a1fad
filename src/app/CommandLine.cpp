/*
 * Produces the program's words, either by splitting one command line string or by copying an argv
 * that is already split. Both stop adding words at kMaxWords and drop the rest without an error.
 */
#include "app/CommandLine.h"

namespace {
constexpr size_t kMaxWords = 512;
}

std::vector<std::string> ParseCommandLine(const std::string& commandLine)
{
    // The parser marks word starts and writes terminators over separators and
    // closing quotes; a word is the text from its start to its terminator.
    std::string buffer = commandLine;
    std::vector<size_t> starts;
    bool hasStart = false;
    size_t start = 0;
    bool inQuote = false;
    bool atSeparator = true;
    for (size_t i = 0; i < buffer.size(); ++i) {
        const char c = buffer[i];
        if (c == ' ' || c == '\t') {
            if (inQuote) {
                // Blanks inside quotes are text, so a word may begin with one.
                if (!hasStart) {
                    hasStart = true;
                    start = i;
                }
            } else if (!atSeparator) {
                buffer[i] = '\0';
                // An empty pair of quotes sets no start, so it adds no word.
                if (hasStart && starts.size() < kMaxWords)
                    starts.push_back(start);
                hasStart = false;
                atSeparator = true;
            }
        } else if (c == '"') {
            inQuote = !inQuote;
            if (!inQuote)
                buffer[i] = '\0';
        } else {
            if (!hasStart) {
                hasStart = true;
                start = i;
            }
            atSeparator = false;
        }
    }
    if (hasStart && starts.size() < kMaxWords)
        starts.push_back(start);

    std::vector<std::string> words;
    // Each word is read up to the first terminator written above; the last may end at the string's
    // own.
    for (size_t s : starts)
        words.emplace_back(buffer.c_str() + s);
    return words;
}

std::vector<std::string> CommandLineWords(int argc, char** argv)
{
    std::vector<std::string> words;
    for (int i = 0; i < argc && words.size() < kMaxWords; ++i)
        words.emplace_back(argv[i]);
    return words;
}
