#include "core/AtomicFile.h"

#include <system_error>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <time.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longest name of one directory entry on the file systems we write to.
constexpr size_t kNameMax = 255;
constexpr size_t kBufferSize = 65536;

// The table of temporaries a signal handler may have to remove. A slot is
// free (0), being filled or emptied (1) or names a temporary (2); the handler
// only reads slots in state 2, whose fields are complete.
struct TemporarySlot {
    std::atomic<int> state{0};
    int dirFd = -1;
    char name[kNameMax + 1] = {};
};
constexpr int kSlotCount = 1024;
TemporarySlot g_slots[kSlotCount];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

// Threads between creating a temporary and entering it in the table, and
// whether the sweep of the table has begun (no temporary is created after it).
std::atomic<int> g_creating{0};
std::atomic<bool> g_sweeping{false};

int ClaimSlot(int dirFd, const std::string& name)
{
    for (int i = 0; i < kSlotCount; ++i) {
        int expected = 0;
        if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
            g_slots[i].dirFd = dirFd;
            std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
            g_slots[i].state.store(2);
            return i;
        }
    }
    return -1;  // table full: the file is written all the same, only not cleaned up by a handler
}

void ReleaseSlot(int slot)
{
    if (slot < 0)
        return;
    g_slots[slot].state.store(1);
    g_slots[slot].dirFd = -1;
    g_slots[slot].name[0] = 0;
    g_slots[slot].state.store(0);
}

uint64_t SplitMix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t NextRandom()
{
    static std::atomic<uint64_t> counter{0};
    const uint64_t time = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint64_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return SplitMix(time ^ (uint64_t(::getpid()) << 32) ^ thread ^ SplitMix(counter.fetch_add(1)));
}

// Length of the longest prefix of `s` within `limit` bytes that does not end
// inside a UTF-8 sequence.
size_t CharacterBoundary(const std::string& s, size_t limit)
{
    if (s.size() <= limit)
        return s.size();
    size_t start = limit;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

int OpenDirectory(const std::filesystem::path& dir)
{
#ifdef O_PATH
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    return ::open(dir.c_str(), kFlags);
}

bool WriteAll(int fd, const uint8_t* data, size_t size, int* error)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        if (n == 0) {
            *error = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

std::string AtomicFileTemporaryName(const std::string& targetName, uint64_t random)
{
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string tail = ".";
    for (int i = 0; i < 6; ++i, random /= 62)
        tail += kDigits[random % 62];
    const size_t room = kNameMax - 1 - tail.size();
    std::string name(1, '.');
    name.append(targetName, 0, CharacterBoundary(targetName, room));
    name += tail;
    return name;
}

AtomicFile::~AtomicFile() { Discard(); }

std::string AtomicFile::errorText() const
{
    return error_ == 0 ? std::string() : std::error_code(error_, std::generic_category()).message();
}

bool AtomicFile::Fail(Step step, int error)
{
    if (error_ == 0) {
        error_ = error != 0 ? error : EIO;
        failedStep_ = step;
    }
    return false;
}

bool AtomicFile::Create(const std::filesystem::path& target)
{
    Discard();
    error_ = 0;
    failedStep_ = Step::None;
    targetName_ = target.filename().string();
    if (targetName_.empty() || targetName_ == "." || targetName_ == "..")
        return Fail(Step::Create, EISDIR);
    if (targetName_.size() > kNameMax)
        return Fail(Step::Create, ENAMETOOLONG);
    const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    dirFd_ = OpenDirectory(dir);
    if (dirFd_ < 0)
        return Fail(Step::Create, errno);
    buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
    if (!buffer_) {
        Discard();
        return Fail(Step::Create, ENOMEM);
    }
    // The file is created and entered in the table with signals held back on
    // this thread; a handler on another thread waits for that to finish (see
    // RemoveAtomicFileTemporaries), so no temporary escapes the table.
    sigset_t all, previous;
    sigfillset(&all);
    for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        sigdelset(&all, synchronous);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = AtomicFileTemporaryName(targetName_, NextRandom());
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        g_creating.fetch_add(1);
        int error = EINTR;  // the process is on its way out
        if (!g_sweeping.load()) {
            fd_ = ::openat(dirFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            error = errno;
            if (fd_ >= 0)
                slot_ = ClaimSlot(dirFd_, name);
        }
        g_creating.fetch_sub(1);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (fd_ >= 0) {
            tempName_ = std::move(name);
            return true;
        }
        if (error != EEXIST) {
            Discard();
            return Fail(Step::Create, error);
        }
    }
    Discard();
    return Fail(Step::Create, EEXIST);
}

bool AtomicFile::Flush()
{
    if (buffered_ == 0)
        return true;
    int error = 0;
    const bool ok = WriteAll(fd_, buffer_.get(), buffered_, &error);
    buffered_ = 0;
    return ok || Fail(Step::Write, error);
}

bool AtomicFile::Write(const void* data, size_t size)
{
    if (error_ != 0)
        return false;
    if (fd_ < 0)
        return Fail(Step::Write, EBADF);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (buffered_ + size <= kBufferSize) {
        if (size)
            std::memcpy(buffer_.get() + buffered_, bytes, size);
        buffered_ += size;
        return true;
    }
    if (!Flush())
        return false;
    if (size < kBufferSize) {
        std::memcpy(buffer_.get(), bytes, size);
        buffered_ = size;
        return true;
    }
    int error = 0;
    return WriteAll(fd_, bytes, size, &error) || Fail(Step::Write, error);
}

bool AtomicFile::Commit(bool mayReplace)
{
    if (fd_ < 0 && error_ == 0)
        Fail(Step::Write, EBADF);
    if (error_ == 0 && Flush()) {
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0 && errno != EINTR)
            Fail(Step::Write, errno);
    }
    if (error_ != 0) {
        Discard();
        return false;
    }
    const char* temp = tempName_.c_str();
    const char* target = targetName_.c_str();
    bool placed = false;
    if (!mayReplace) {
        // link() fails when the target exists, so two writers cannot both
        // think they created it. File systems without links fall back to a
        // check followed by a rename.
        if (::linkat(dirFd_, temp, dirFd_, target, 0) == 0) {
            placed = true;
        } else if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) {
            Fail(Step::Place, errno);
        } else {
            struct stat info;
            if (::fstatat(dirFd_, target, &info, AT_SYMLINK_NOFOLLOW) == 0)
                Fail(Step::Place, EEXIST);
        }
    }
    if (!placed && error_ == 0) {
        if (::renameat(dirFd_, temp, dirFd_, target) == 0) {
            // Nothing is left to remove.
            ReleaseSlot(slot_);
            slot_ = -1;
            tempName_.clear();
        } else {
            Fail(Step::Place, errno);
        }
    }
    Discard();
    return error_ == 0;
}

void AtomicFile::Discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempName_.empty() && dirFd_ >= 0)
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
    tempName_.clear();
    ReleaseSlot(slot_);
    slot_ = -1;
    if (dirFd_ >= 0) {
        ::close(dirFd_);
        dirFd_ = -1;
    }
    buffer_.reset();
    buffered_ = 0;
}

void RemoveAtomicFileTemporaries()
{
    g_sweeping.store(true);
    // A creation in progress on another thread takes microseconds; wait for
    // it (at most a second) so that its file is in the table.
    const timespec pause{0, 1000000};
    for (int i = 0; i < 1000 && g_creating.load() > 0; ++i)
        ::nanosleep(&pause, nullptr);
    for (TemporarySlot& slot : g_slots)
        if (slot.state.load() == 2)
            ::unlinkat(slot.dirFd, slot.name, 0);
}

namespace {

// A signal that ends the program removes the outputs being written first,
// then ends it as the signal would have (the shell shows 128 + the signal).
void RemoveTemporariesAndEnd(int signal)
{
    RemoveAtomicFileTemporaries();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}

}  // namespace

void InstallAtomicFileSignalCleanup()
{
    // Beyond a file-size limit a write fails with "File too large" instead of
    // the signal ending the program with its outputs half written.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
        struct sigaction previous = {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN)
            continue;  // nohup and the like: the caller wants it ignored
        struct sigaction action = {};
        action.sa_handler = RemoveTemporariesAndEnd;
        sigfillset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}
