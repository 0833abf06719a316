// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files written for other programs: a set of files made under temporary names and put in place
// together once all of them are on the disk, so that a failure leaves the old set exactly as it
// was; and text cleaned of the characters that would reach a reader's terminal as commands.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Formats {

// A file that cannot be written. what() is "file: reason".
class OutputError : public std::runtime_error
{
public:
    OutputError(std::string file, std::string reason);
    const std::string& file() const { return file_; }
    const std::string& reason() const { return reason_; }

private:
    std::string file_;
    std::string reason_;
};

// One file of a set, written under its temporary name until the set is committed.
class OutputFile
{
public:
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends bytes (buffered). Throws OutputError when the disk refuses them.
    void Write(std::string_view bytes);
    // The bytes written so far.
    std::uint64_t Size() const { return size_; }
    const std::filesystem::path& Target() const { return target_; }

private:
    friend class OutputSet;
    OutputFile(std::filesystem::path target, std::filesystem::path temporary, int fd);
    void Flush();
    void Close(); // flushes, syncs and closes; throws OutputError

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool remove_ = false; // no file: the target is removed
    std::string buffer_;
    std::uint64_t size_ = 0;
};

// The files of one export in the directory dir. Each file is created under a new name beside
// its target (exclusive, never through a link); Commit() syncs them all and only then puts each
// in its target's place, in the order they were added, with the old files kept until every one
// is placed: a failure on the way puts the old ones back. A set not committed removes its
// files when it ends, and the targets are untouched. Whatever stands at a target (a symlink, a
// hard link) is replaced as a name, never written through; a directory there is refused.
class OutputSet
{
public:
    // Creates dir (and its parents) when missing. Throws OutputError.
    explicit OutputSet(std::filesystem::path dir);
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // A new file that will stand at dir/name. A temporary file of name left by an export that
    // was killed is removed here.
    OutputFile& Add(const std::string& name);
    // dir/name is removed with the commit, where it is there: a file of an older set that the
    // new one has no place for and that a reader would take with it.
    void Remove(const std::string& name);
    // Puts every file in place, or none of them. Throws OutputError.
    void Commit();

    const std::filesystem::path& Dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::vector<std::unique_ptr<OutputFile>> files_;
    bool committed_ = false;
};

// utf8 with every control character (C0 but the line feed, DEL and C1) left out and each tab
// made a space; dropped counts what was left out. Such a character would reach a terminal
// through a viewer that prints the text as it is (an escape sequence, a bell, a backspace).
std::string PrintableText(std::string_view utf8, std::uint64_t& dropped);

} // namespace Formats
