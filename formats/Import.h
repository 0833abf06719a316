// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The import of one or more sources into a Taliver data directory: each article read, mapped
// and written as it comes, and what each source gave counted for its summary.

#include "DatWriter.h"
#include "Reader.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Formats {

struct ImportSource
{
    std::unique_ptr<Reader> reader;
    std::string name; // UTF-8; "" for the source's own name
};

// What one source gave.
struct SourceSummary
{
    std::string format;
    std::string name;           // the name given, else the source's own
    std::uint64_t articles = 0; // read, damaged ones included
    std::uint64_t words = 0;    // entries written, by kind
    std::uint64_t phrases = 0;
    std::uint64_t references = 0;
    std::map<std::string, std::uint64_t> skipped; // headwords that gave no entry, by reason
    Tally changes;                                // characters and texts changed, by kind
    Tally dropped;                                // what the reader dropped (media)
};

struct ImportResult
{
    std::vector<SourceSummary> sources;
    WrittenCounts written;
};

struct ImportProgress
{
    std::uint64_t bytesRead = 0; // of all sources so far
    std::uint64_t bytesTotal = 0;
    std::uint64_t articles = 0;
};

// The import stopped by its caller (an interrupt).
class Interrupted : public std::runtime_error
{
public:
    Interrupted() : std::runtime_error("interrupted") {}
};

// Reads every source in turn into a new data directory that replaces target only when all of
// them are read and every file is written. With several sources, each word and phrase of a
// source that is not a Taliver data directory begins with the source's name ("[name] "), and
// the entries of one headword follow in the order the sources are given. progress is called
// after each article; stop, when set, is looked at as often and ends the import with
// Interrupted. Throws FormatError for a source that cannot be read, WriteError for a directory
// that cannot be written; target is then as it was.
//
// threads is the number of cores to use: 0 for MachineThreads(), 1 for the caller's thread
// alone. With more, one thread reads the sources, as many as threads parse and map their
// articles, and the caller's writes them in the order read: the directory, the summaries and a
// failure (the first, with its file, place and reason) are what one thread gives. A reader is
// then read from the reading thread alone (and parsed, where it cuts, by the others).
ImportResult Import(std::vector<ImportSource>& sources, const std::filesystem::path& target,
                    const std::function<void(const ImportProgress&)>& progress = {},
                    const std::atomic<bool>* stop = nullptr, unsigned threads = 0);

// The threads an import uses by default: the cores this process may run on, 1 to 16.
unsigned MachineThreads();

} // namespace Formats
