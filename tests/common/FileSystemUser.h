// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tests of a file that cannot be read. Root reads every file whatever its permissions, so a test
// run as root opens it as another user: the file system identity of the thread is changed, which
// also takes away root's right to pass over permissions.

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

// The user "nobody", who owns none of the test's files.
constexpr uid_t kNobodyUid = 65534;

// Runs the file system calls of this thread as another user from Become to Restore, or to its
// own end.
class FileSystemUser
{
public:
    FileSystemUser() = default;
    ~FileSystemUser() { Restore(); }
    FileSystemUser(const FileSystemUser&) = delete;
    FileSystemUser& operator=(const FileSystemUser&) = delete;

    // setfsuid answers the identity before the call, whether it took the new one or not: a test
    // sees whether it did by CanOpen on its unreadable file.
    void Become(uid_t uid)
    {
        Restore();
        previous_ = static_cast<uid_t>(::setfsuid(uid));
        changed_ = true;
    }
    void Restore()
    {
        if (changed_) {
            ::setfsuid(previous_);
            changed_ = false;
        }
    }

private:
    uid_t previous_ = 0;
    bool changed_ = false;
};

// Whether this thread can open path for reading: a file whose permissions were taken away stays
// readable to root and on file systems that keep no permissions.
inline bool CanOpen(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}
