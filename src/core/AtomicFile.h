// Writing a file so that it appears whole or not at all. The bytes go to a
// temporary file beside the target; Commit writes out what is buffered,
// closes the file (every write and the close are checked) and renames it into
// place. A temporary that is not committed is removed.
//
// Every temporary in use is listed in a fixed table, so that a signal handler
// can remove them all (RemoveAtomicFileTemporaries) before the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class AtomicFile {
public:
    // The step that failed first.
    enum class Step { None, Create, Write, Place };

    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary in the target's directory. Its name stays within
    // the file-name limit whatever the target's length. False with error() set.
    bool Create(const std::filesystem::path& target);
    // Appends bytes. After a failed write every later write and Commit fail.
    bool Write(const void* data, size_t size);
    // Puts the file in place. With mayReplace an existing target is replaced;
    // without it an existing target (even one another process creates in the
    // meantime) fails the commit with EEXIST and is left as it was.
    bool Commit(bool mayReplace);
    // Removes the temporary; the target is not touched.
    void Discard();

    // errno of the first failure, 0 when nothing failed.
    int error() const { return error_; }
    // The system's text for error(), empty when nothing failed.
    std::string errorText() const;
    Step failedStep() const { return failedStep_; }

private:
    bool Fail(Step step, int error);
    bool Flush();

    int fd_ = -1;
    int dirFd_ = -1;
    int slot_ = -1;
    std::string tempName_;
    std::string targetName_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffered_ = 0;
    int error_ = 0;
    Step failedStep_ = Step::None;
};

// Removes every temporary file that an AtomicFile of this process has open,
// on the way out: afterwards no new temporary can be created. Async-signal-
// safe: a handler for SIGTERM or SIGINT calls it before the process ends.
void RemoveAtomicFileTemporaries();

// Installs handlers for SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGPIPE (those
// not ignored by the caller) that remove the temporaries, then end the
// process as the signal would have (the shell shows 128 + the signal); a
// write beyond the file-size limit fails with "File too large" instead of
// ending the process.
void InstallAtomicFileSignalCleanup();

// The temporary's name for a target file name: hidden, the target's name cut
// (at a character boundary) so that the whole stays within 255 bytes, and a
// random tail of six characters.
std::string AtomicFileTemporaryName(const std::string& targetName, uint64_t random);
