#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "core/Img.h"
#include "depack/Depack.h"

namespace {

constexpr uint64_t kLargestFile = 0xFFFFFFFFull;

const char* FileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "directory";
    if (S_ISFIFO(mode))
        return "named pipe";
    if (S_ISSOCK(mode))
        return "socket";
    if (S_ISCHR(mode))
        return "character device";
    if (S_ISBLK(mode))
        return "block device";
    return "special file";
}

// strerror's text, safely from several threads.
std::string SystemText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string NotRegular(mode_t mode) { return std::string("Not a regular file (") + FileKind(mode) + ")"; }

// Runs the packer test under the last guard of whole-file loading: nothing
// in it raises an exception for a damaged file, but anything that escapes
// becomes a failure with a fixed text. Returns the step's result.
template <typename Step>
Status Guarded(Img& img, Step step)
{
    try {
        return step();
    } catch (const std::bad_alloc&) {
        img.ReleaseAll();
        return img.Fail("Could not allocate memory");
    } catch (...) {
        img.ReleaseAll();
        return img.Fail("Img::AtariLoadEntireFile(): Unknown exception");
    }
}

}  // namespace

std::FILE* OpenInputFile(const std::filesystem::path& path, std::string* reason)
{
    // Looked at before the open, which could have effects of its own on a
    // device; and again on the open file, which may have been replaced.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        *reason = SystemText(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = NotRegular(info.st_mode);
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *reason = SystemText(errno);
        return nullptr;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *reason = S_ISREG(info.st_mode) ? SystemText(errno) : NotRegular(info.st_mode);
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        *reason = SystemText(errno);
        ::close(fd);
    }
    return file;
}

std::FILE* Img::OpenSource(std::string* reason) const
{
    if (!memory)
        return OpenInputFile(fileName, reason);
    // A stream over the bytes, so that the packer test and the classes read
    // them as they read a file. A stream over no bytes cannot be opened with
    // every C library: the callers take an empty file before opening it.
    std::FILE* stream = memory->empty() ? nullptr
                                        : ::fmemopen(const_cast<uint8_t*>(memory->data()), memory->size(), "rb");
    if (!stream)
        *reason = memory->empty() ? std::string("Empty file") : SystemText(errno);
    return stream;
}

int64_t Img::FileLength() { return OpenFileLength(file); }

Status Img::OpenAndMeasure(uint32_t minSize)
{
    CloseFile();
    if (memory && memory->empty()) {
        fileSize = dataSize = 0;
        return minSize > 0 ? Fail("File too small for type %s", typeName) : Status::Ok();
    }
    std::string reason;
    file = OpenSource(&reason);
    if (!file)
        return Fail("Could not open file");
    const int64_t length = FileLength();
    if (length < 0)
        return Fail("Could not open file");
    // A file of 4 GiB or more cannot be described by the 32-bit sizes; cutting
    // its length would decode a different file than the one on disk.
    if (uint64_t(length) > kLargestFile)
        return Fail("File too large for type %s", typeName);
    fileSize = dataSize = uint32_t(length);
    if (dataSize < minSize)
        return Fail("File too small for type %s", typeName);
    return Status::Ok();
}

Status Img::ReadBytes(void* buffer, uint32_t count) { return Record(ReadFileBytes(file, buffer, count)); }

Status Img::ReadRemainder(uint32_t headerBytes)
{
    fileData = AllocateBytes(size_t(dataSize) + 4);
    cursor = fileData.get();
    if (!fileData)
        return Fail("Could not allocate buffer of size %u", unsigned(dataSize + 4u));
    std::memset(fileData.get() + dataSize, 0, 4);
    const uint32_t k = std::min(headerBytes, dataSize);
    std::memcpy(fileData.get(), header, k);
    const uint32_t rest = dataSize - k;
    if (rest > 0)
        TRY(ReadBytes(fileData.get() + k, rest));
    return Status::Ok();
}

Status Img::DepackIfPacked(uint32_t& headerBytes, uint32_t& unpackedSizeOut, uint32_t& size, uint8_t& packerNumber)
{
    DepackedFile found;
    const Status status = ::DepackIfPacked(file, std::span<uint8_t, 16>(header, 16), found);
    headerBytes = found.headerBytes;
    packerNumber = found.packer;
    size = found.size;
    if (found.fileLength > 16)
        fileSize = uint32_t(found.fileLength);
    TRY(Record(status));
    if (found.packer != kPackerNone) {
        CloseFile();
        unpackedData = std::move(found.data);
        unpackedSize = found.size;
        unpackedSizeOut = found.size;
    }
    return Status::Ok();
}

Status Img::AtariLoadEntireFile(uint32_t minSize, uint32_t maxSize, char* extensionOut)
{
    CloseFile();
    char extension[256];
    GetExtension(fileName, extensionOut ? extensionOut : extension);

    uint32_t headerBytes = 0;
    const bool handedOver = unpackedData != nullptr;
    InstallFaultTranslator();
    const Status loaded = Guarded(*this, [&]() -> Status {
        if (handedOver)
            return Status::Ok();
        TRY(OpenAndMeasure(16));
        uint32_t unpacked = 0, size = 0;
        uint8_t packer = 0;
        TRY(DepackIfPacked(headerBytes, unpacked, size, packer));
        if (packer != kPackerNone && paletteState)
            paletteState->packer = packer;
        return Status::Ok();
    });
    if (!loaded.ok()) {
        // Nothing of a failed depack may pass for handed-over data in a later load.
        unpackedData.reset();
        return loaded;
    }

    const bool fromUnpacked = unpackedData != nullptr;
    if (fromUnpacked) {
        dataSize = unpackedSize;
        fileData = std::move(unpackedData);
        cursor = fileData.get();
    }
    if (minSize != 0 && dataSize < minSize)
        return Fail("File too small for type %s", typeName);
    if (maxSize != 0 && dataSize > maxSize)
        return Fail("File too large for type %s", typeName);
    if (fromUnpacked)
        return Status::Ok();
    TRY(ReadRemainder(headerBytes));
    CloseFile();
    return Status::Ok();
}

Status Img::LoadHead(const std::filesystem::path& path, uint32_t maxBytes, const uint8_t** data, uint32_t* available,
                  uint32_t* fileSizeOut, uint8_t* packerNumber, uint8_t** unpacked)
{
    *unpacked = nullptr;
    *data = nullptr;
    *available = 0;
    *fileSizeOut = 0;
    *packerNumber = 0;
    fileName = path;
    CloseFile();
    if (memory && memory->empty()) {
        // As an empty file: nothing to probe, no format found.
        unpackedSize = maxBytes;
        unpackedData = AllocateBytes(size_t(maxBytes) + 4);
        if (!unpackedData)
            return Fail("Could not allocate buffer of size %u", unsigned(maxBytes + 4u));
        std::memset(unpackedData.get(), 0, size_t(maxBytes) + 4);
        *data = unpackedData.get();
        return Status::Ok();
    }
    // The class choice is the first to open a file: the reason it cannot is
    // the user's answer (rather than "unknown format").
    std::string reason;
    file = OpenSource(&reason);
    if (!file)
        return Fail("%s", reason.c_str());

    uint32_t headerBytes = 0, size = 0, unpackedCount = 0;
    uint8_t packer = 0;
    InstallFaultTranslator();
    const Status probed = Guarded(*this, [&]() -> Status {
        const int64_t length = FileLength();
        if (length < 0) {
            // Not a failure with a text: the class choice then finds no format.
            CloseFile();
            return Status::Failure("");
        }
        if (uint64_t(length) > kLargestFile)
            return Fail("File too large: %lld bytes", static_cast<long long>(length));
        return DepackIfPacked(headerBytes, unpackedCount, size, packer);
    });
    TRY(probed);
    *fileSizeOut = size;
    *packerNumber = packer;

    if (packer == 0) {
        // The head of a smaller file is the whole file: no larger block than it needs.
        maxBytes = std::min(maxBytes, size);
        unpackedSize = maxBytes;
        unpackedData = AllocateBytes(size_t(maxBytes) + 4);
        if (!unpackedData)
            return Fail("Could not allocate buffer of size %u", unsigned(maxBytes + 4u));
        std::memset(unpackedData.get() + maxBytes, 0, 4);
        const uint32_t k = std::min(headerBytes, maxBytes);
        std::memcpy(unpackedData.get(), header, k);
        const size_t got = file ? std::fread(unpackedData.get() + k, 1, maxBytes - k, file) : 0;
        const int readError = file && std::ferror(file) ? errno : 0;
        *available = uint32_t(got) + k;
        CloseFile();
        // Zero behind the data, as behind a file read whole, so that a class
        // can read from this block as from its own.
        std::memset(unpackedData.get() + *available, 0, 4);
        if (readError != 0)
            return Fail("%s", SystemText(readError).c_str());
        if (*available != std::min(size, maxBytes))
            return Status::Failure("");
    } else {
        *available = size;
        *unpacked = unpackedData.get();
    }
    *data = unpackedData.get();
    return Status::Ok();
}
