// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The writer of a Taliver data directory: all 61 files, each with its header line, written as
// entries come into a new directory beside the one they replace, and put in its place whole.

#include "Mapping.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Formats {

// A data directory that could not be written. what() is "path: what failed: the system's
// reason".
class WriteError : public std::runtime_error
{
public:
    WriteError(const std::filesystem::path& path, const std::string& failed, int error);
    WriteError(const std::filesystem::path& path, const std::string& reason);
};

struct WrittenCounts
{
    std::uint64_t words = 0;      // entries with senses in the word files
    std::uint64_t references = 0; // reference entries, those of the е spellings included
    std::uint64_t phrases = 0;    // entries of the phrase files
    std::uint64_t eSpellings = 0; // references added from an е spelling to its ё headword
    std::uint64_t links = 0;      // keys of the article index
};

class DatWriter
{
public:
    // Prepares a new directory beside target (the dat directory itself; its parent is made
    // when missing), holding every data file with its header line. A target that is there
    // must be a directory of data files (or empty), or a symbolic link: anything else is
    // refused, never replaced. Throws WriteError.
    explicit DatWriter(const std::filesystem::path& target);
    // Without Commit, removes the new directory and leaves target as it was.
    ~DatWriter();
    DatWriter(const DatWriter&) = delete;
    DatWriter& operator=(const DatWriter&) = delete;

    // Appends the entry's line to its file. Throws WriteError.
    void Write(const Entry& entry);
    // The same for an entry whose line (EntryLine) is made already: an import that maps on
    // several threads makes the lines there.
    void WriteLine(EntryKind kind, int file, const Codes& codes, std::string_view line);
    // Appends "key#page" to the article index, unless the key (without case) is there.
    void Write(const PageLink& link);

    // Adds, for every headword with ё whose е spelling no word entry has, a reference from
    // that spelling ("береза|1|2|2|@берёза"); writes every file whole to the disk and puts
    // the new directory in place of target, the old one then removed. Throws WriteError, and
    // target is then as it was.
    void Commit();

    const WrittenCounts& Counts() const;
    // The new directory while it is being written.
    const std::filesystem::path& NewDirectory() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Formats
