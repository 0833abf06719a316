// SPDX-License-Identifier: GPL-3.0-or-later
// The data directory written beside the one it replaces: 61 files streamed as entries come,
// synced, and exchanged with the old directory in one rename.
#include "DatWriter.h"

#include "Input.h"
#include "StrTool/Catalogue.h"
#include "StrTool/Literal.h"
#include "StrTool/Text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h> // RENAME_EXCHANGE
#include <sys/syscall.h>
#endif

namespace Formats {

namespace {

namespace fs = std::filesystem;
using StrTool::Cp1251;

// Streams dictionary entries into data files of a hidden directory beside the target, then puts
// that directory in the target's place. The constructor checks what stands at the target, opens
// the files and queues their headers. The Write calls append lines through per-file buffers and
// note the headwords spelt with е or ё. Commit must come last: it derives the missing е references
// from those notes, flushes, syncs and renames. The committed flag tells the destructor whether
// the hidden directory still has to be deleted.
constexpr std::size_t kBufferBytes = std::size_t{1} << 16;

std::string Reason(const std::string& failed, int error)
{
    return failed + ": " + std::generic_category().message(error);
}

// The data files of a directory, by number, with the first letters each serves.
const std::map<int, std::string>& FileLetters()
{
    // Built once, on the first call. The bytes are tried in ascending order, so within a file's
    // string ё (B8) comes before е (E5). Number 0 means no file serves the byte.
    static const std::map<int, std::string> files = [] {
        std::map<int, std::string> letters;
        for (int byte = 0; byte < 256; ++byte) {
            const int number = StrTool::FileNumber(static_cast<char>(byte));
            if (number != 0) {
                letters[number].push_back(static_cast<char>(byte));
            }
        }
        return letters;
    }();
    return files;
}

// The header line of a data file, as the demo dictionary has it.
std::string Header(int number)
{
    // The index has no letters, so it must be answered before the lookup below, where at() throws
    // for an unknown number.
    if (number == StrTool::kArticleIndexNumber) {
        return Cp1251(u8"Таливер — указатель статей на сайте словаря.").str();
    }
    // A phrase file is numbered 100 above the word file of the same letters: 105 takes the letters
    // of 5.
    const bool phrases = number > 100;
    const std::string& letters = FileLetters().at(phrases ? number - 100 : number);
    std::string which;
    if (letters.size() == 1) {
        which = Cp1251(u8"на букву ").str() + StrTool::UpperChar(letters[0]);
    } else {
        which = Cp1251(u8"на буквы ").str();
        // е before ё, as the alphabet has them.
        std::string sorted = letters;
        if (sorted.find('\xE5') != std::string::npos) {
            sorted = "\xE5\xB8";
        }
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            which += (i == 0 ? "" : Cp1251(u8" и ").str()) + StrTool::UpperChar(sorted[i]);
        }
    }
    return (phrases ? Cp1251(u8"Таливер — словосочетания ").str()
                    : Cp1251(u8"Таливер — толковый словарь. Слова ").str()) +
           which + ".";
}

// Decides which names a directory may hold and still be replaced. The shape is tested first, so
// std::stoi sees one to three digits and can neither throw nor overflow; "007" and "5.bak" are
// refused.
bool IsDataFileName(const std::string& name)
{
    if (name.empty() || name.size() > 3 || name[0] == '0' ||
        name.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int number = std::stoi(name);
    return number == StrTool::kArticleIndexNumber ||
           FileLetters().count(number > 100 ? number - 100 : number) != 0;
}

// One open data file. The buffer holds lines not yet written, and fd is -1 while nothing is open;
// there is no destructor, so Commit or RemoveFresh has to close it.
struct OutFile
{
    int number = 0;
    int fd = -1;
    fs::path path;
    std::string buffer;
};

// Formats the codes by building the line of a reference with empty head and target and cutting one
// character off each end. The result is part of the key that tells headwords with ё apart.
std::string CodesText(const Codes& codes)
{
    Entry probe;
    probe.kind = EntryKind::Reference;
    probe.codes = codes;
    const std::string line = EntryLine(probe);
    return line.substr(1, line.size() - 2);
}

} // namespace

WriteError::WriteError(const fs::path& path, const std::string& failed, int error)
    : std::runtime_error(PathText(path) + ": " + Reason(failed, error))
{
}

// For refusals that have no errno behind them; the message is the path and the reason alone.
WriteError::WriteError(const fs::path& path, const std::string& reason)
    : std::runtime_error(PathText(path) + ": " + reason)
{
}

struct DatWriter::State
{
    fs::path target;
    fs::path fresh; // the new directory
    std::map<int, OutFile> files;
    WrittenCounts counts;
    // For the е spellings added at the end: the lowercased heads of the word files' entries
    // that hold an е (only those can be an е spelling), one after another and the end of
    // each, and the headwords with ё seen, each with its codes once.
    std::string eHeads;
    // Each head starts where the previous one ends: "мел" and "лето" are stored as "меллето" with
    // the ends 3 and 7.
    std::vector<std::size_t> eHeadEnds;
    std::vector<std::pair<std::string, Codes>> withYo;
    // Keys are the lowercased head, "|" and the codes, while withYo keeps the head as written and
    // in order of arrival.
    std::unordered_set<std::string> withYoSeen;
    std::unordered_set<std::string> linkKeys;
    std::string line; // the line of each entry written in turn
    bool committed = false;

    // write() may take part of the buffer, so the loop goes on from done until nothing is left,
    // and a call interrupted by a signal is repeated.
    void Flush(OutFile& file)
    {
        std::size_t done = 0;
        while (done < file.buffer.size()) {
            const ssize_t n =
                ::write(file.fd, file.buffer.data() + done, file.buffer.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A result of 0 sets no errno, so a full disk is reported in its place.
            if (n <= 0) {
                throw WriteError(file.path, "cannot write", n < 0 ? errno : ENOSPC);
            }
            done += static_cast<std::size_t>(n);
        }
        file.buffer.clear();
    }

    // Takes the line without its ending and adds CRLF. A number that has no file makes at() throw
    // std::out_of_range.
    void Append(int number, std::string_view line)
    {
        OutFile& file = files.at(number);
        file.buffer += line;
        file.buffer += "\r\n";
        if (file.buffer.size() >= kBufferBytes) {
            Flush(file);
        }
    }

    // Called from the destructor and from a failed constructor, so a failed removal is ignored.
    // Descriptors at -1 are skipped, which lets it run after a partial open or a partial Commit.
    void RemoveFresh() noexcept
    {
        for (auto& [number, file] : files) {
            if (file.fd >= 0) {
                ::close(file.fd);
                file.fd = -1;
            }
        }
        std::error_code ec;
        fs::remove_all(fresh, ec);
    }
};

DatWriter::DatWriter(const fs::path& given) : state_(std::make_unique<State>())
{
    State& s = *state_;
    fs::path target = given.lexically_normal();
    // A trailing slash leaves an empty file name: "out/dict/" becomes "out/dict".
    if (!target.has_filename() && target.has_parent_path()) {
        target = target.parent_path();
    }
    // The last component names both the hidden directory and the rename's destination, so it must
    // be a real name; "a/.." normalizes to "." and is refused.
    if (target.empty() || target.filename() == "." || target.filename() == "..") {
        throw WriteError(given, "not a name a directory can be written at");
    }
    s.target = target;
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
        throw WriteError(parent, "cannot create the directory", ec.value());
    }
    struct stat st
    {
    };
    // lstat looks at a symbolic link itself, so a link is accepted without checking what it points
    // to.
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            // Commit deletes the old directory with its contents, so a single foreign item stops
            // the replacement here. An empty directory passes.
            for (const auto& item : fs::directory_iterator(target, ec)) {
                const std::string name = PathText(item.path().filename());
                if (!IsDataFileName(name) || !item.is_regular_file(ec)) {
                    throw WriteError(target, "not replaced: it holds \"" + name +
                                                 "\", which is no data file");
                }
            }
            if (ec) {
                throw WriteError(target, "cannot read the directory", ec.value());
            }
        } else if (!S_ISLNK(st.st_mode)) {
            throw WriteError(target, "not replaced: it is there and is no directory");
        }
    } else if (errno != ENOENT) {
        throw WriteError(target, "cannot look at it", errno);
    }

    // For "out/dict" the pattern is "out/.dict.new-XXXXXX", and mkdtemp fills in the X's in place.
    // Sharing the target's parent lets Commit use rename, which cannot cross file systems.
    std::string pattern = PathText(parent / ("." + PathText(target.filename()) + ".new-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw WriteError(pattern, "cannot create the directory", errno);
    }
    s.fresh = pattern;
    // The destructor does not run when a constructor throws, so the half-made directory is removed
    // here.
    try {
        std::vector<int> numbers;
        for (const auto& [number, letters] : FileLetters()) {
            numbers.push_back(number);
        }
        for (const auto& [number, letters] : FileLetters()) {
            numbers.push_back(number + 100);
        }
        numbers.push_back(StrTool::kArticleIndexNumber);
        for (const int number : numbers) {
            OutFile& file = s.files[number];
            file.number = number;
            file.path = s.fresh / std::to_string(number);
            // The directory is new, so a file or link already standing at the name is an error and
            // is never opened.
            file.fd = ::open(file.path.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (file.fd < 0) {
                throw WriteError(file.path, "cannot create", errno);
            }
            // A buffer is flushed only after a line has taken it past the limit; the extra room
            // spares most such lines a reallocation.
            file.buffer.reserve(kBufferBytes + 4096);
            s.Append(number, Header(number));
        }
    } catch (...) {
        s.RemoveFresh();
        throw;
    }
}

// Also runs after a Commit that threw before setting the flag.
DatWriter::~DatWriter()
{
    if (!state_->committed) {
        state_->RemoveFresh();
    }
}

void DatWriter::Write(const Entry& entry)
{
    std::string& line = state_->line;
    line.clear();
    AppendEntryLine(line, entry);
    WriteLine(entry.kind, entry.file, entry.codes, line);
}

// Takes a line already formatted, without its ending. Phrases return early and take no part in the
// search for е spellings; words and references both do.
void DatWriter::WriteLine(EntryKind kind, int file, const Codes& codes, std::string_view line)
{
    State& s = *state_;
    s.Append(file, line);
    switch (kind) {
    case EntryKind::Phrase:
        ++s.counts.phrases;
        return;
    case EntryKind::Reference:
        ++s.counts.references;
        break;
    case EntryKind::Word:
        ++s.counts.words;
        break;
    }
    // A headword holds no "|": its line begins with it.
    const std::string_view head = line.substr(0, line.find('|'));
    const std::size_t begin = s.eHeads.size();
    // The lowercased head is written straight onto the end of eHeads and cut off again below
    // unless it holds an е. The view is taken after the resize, since growing may move the text.
    s.eHeads.resize(begin + head.size());
    StrTool::LowerInto(head, s.eHeads.data() + begin);
    const std::string_view lower = std::string_view(s.eHeads).substr(begin);
    // A head such as "ещё" has both letters and is noted in both places.
    if (lower.find('\xB8') != std::string_view::npos &&
        s.withYoSeen.insert(std::string(lower) + '|' + CodesText(codes)).second) {
        s.withYo.emplace_back(head, codes);
    }
    if (lower.find('\xE5') != std::string_view::npos) {
        s.eHeadEnds.push_back(s.eHeads.size());
    } else {
        s.eHeads.resize(begin);
    }
}

// An empty key or page is dropped silently, and so is a key already seen in any letter case: the
// first page wins.
void DatWriter::Write(const PageLink& link)
{
    State& s = *state_;
    if (link.key.empty() || link.page.empty() ||
        !s.linkKeys.insert(StrTool::AnsiLowerCase(link.key)).second) {
        return;
    }
    s.Append(StrTool::kArticleIndexNumber, link.key + "#" + link.page);
    ++s.counts.links;
}

// Adds the references first, as they go through the same buffers, then makes the files durable,
// and renames last. An error before the rename leaves the target untouched.
void DatWriter::Commit()
{
    State& s = *state_;
    // The е spellings that are headwords of their own; those added join them, so that two
    // headwords with ё of one е spelling add one reference.
    std::unordered_set<std::string> spelled;
    {
        std::vector<std::string> texts;
        texts.reserve(s.withYo.size());
        for (const auto& [head, codes] : s.withYo) {
            texts.push_back(StrTool::AnsiLowerCase(ESpelling(head)));
        }
        // The set holds views into texts, so it is built once texts has stopped growing. Matching
        // against it copies just the heads that are е spellings, not the whole list.
        const std::unordered_set<std::string_view> spellings(texts.begin(), texts.end());
        std::size_t begin = 0;
        for (const std::size_t end : s.eHeadEnds) {
            const std::string_view lower = std::string_view(s.eHeads).substr(begin, end - begin);
            begin = end;
            if (spellings.count(lower) != 0) {
                spelled.emplace(lower);
            }
        }
    }
    for (const auto& [head, codes] : s.withYo) {
        const std::string spelling = ESpelling(head);
        // With "мёд" written, "мед" is added as a reference to it unless "мед" is already a
        // headword. Where several heads share a spelling, the first gives the codes and the
        // target.
        if (!spelled.insert(StrTool::AnsiLowerCase(spelling)).second) {
            continue;
        }
        Entry reference;
        reference.kind = EntryKind::Reference;
        // The file follows the new spelling's first letter, lowercased.
        reference.file = StrTool::FileNumber(StrTool::LowerChar(spelling.front()));
        reference.head = spelling;
        reference.codes = codes;
        reference.target = head;
        s.Append(reference.file, EntryLine(reference));
        ++s.counts.references;
        ++s.counts.eSpellings;
    }
    for (auto& [number, file] : s.files) {
        s.Flush(file);
        // Synced before the rename, so that a crash cannot leave the target's name on files whose
        // contents never reached the disk.
        if (::fsync(file.fd) != 0) {
            throw WriteError(file.path, "cannot write to the disk", errno);
        }
        // Cleared before the result is checked: RemoveFresh must not close the number again, as it
        // may belong to another file by then.
        const int fd = std::exchange(file.fd, -1);
        if (::close(fd) != 0) {
            throw WriteError(file.path, "cannot close", errno);
        }
    }
    // Syncing the directory makes the names of the new files durable, as fsync on a file need not
    // do that.
    const int dir = ::open(s.fresh.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) {
        // Saved because close() may change errno.
        const int error = errno;
        if (dir >= 0) {
            ::close(dir);
        }
        throw WriteError(s.fresh, "cannot write to the disk", error);
    }
    ::close(dir);

    // The new directory takes the old one's name in one step where the system exchanges two
    // names; elsewhere the old one is moved aside first, and back when the new one cannot go.
    struct stat st
    {
    };
    // Looked at again, since the target may have appeared or gone since the constructor ran.
    const bool present = ::lstat(s.target.c_str(), &st) == 0;
    bool exchanged = false;
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    // A failure is not reported: a kernel or file system without the exchange falls through to the
    // two renames below.
    if (present && ::syscall(SYS_renameat2, AT_FDCWD, s.fresh.c_str(), AT_FDCWD, s.target.c_str(),
                             RENAME_EXCHANGE) == 0) {
        exchanged = true;
    }
#endif
    if (present && !exchanged) {
        std::string aside = PathText(s.fresh) + ".old";
        if (::rename(s.target.c_str(), aside.c_str()) != 0) {
            throw WriteError(s.target, "cannot move aside", errno);
        }
        if (::rename(s.fresh.c_str(), s.target.c_str()) != 0) {
            const int error = errno;
            ::rename(aside.c_str(), s.target.c_str());
            throw WriteError(s.target, "cannot put the new directory in place", error);
        }
        // Set before the old directory is deleted; from here on a failed deletion only leaves
        // files behind.
        s.committed = true;
        std::error_code ec;
        fs::remove_all(aside, ec);
    } else if (!present) {
        if (::rename(s.fresh.c_str(), s.target.c_str()) != 0) {
            throw WriteError(s.target, "cannot put the new directory in place", errno);
        }
        s.committed = true;
    } else {
        // The old directory (or link) now stands at the new one's name.
        s.committed = true;
        std::error_code ec;
        // After the exchange this path names the old directory. If it was a link, remove_all
        // deletes the link and not what it points to.
        fs::remove_all(s.fresh, ec);
    }
    const fs::path parent = s.target.has_parent_path() ? s.target.parent_path() : fs::path(".");
    // Makes the rename itself durable. The new directory is already in place, so a failure here is
    // not reported.
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd >= 0) {
        ::fsync(parentFd);
        ::close(parentFd);
    }
}

// The references added for е spellings are counted during Commit, so the totals are complete only
// after it.
const WrittenCounts& DatWriter::Counts() const
{
    return state_->counts;
}

// Names the new directory until Commit moves it to the target.
const fs::path& DatWriter::NewDirectory() const
{
    return state_->fresh;
}

} // namespace Formats
