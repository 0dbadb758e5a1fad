// Archives (ZIP, LHA/LZH, 7z, tar, gzip) through libarchive, read from memory.
#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "containers/ContainerFormats.h"

namespace {

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Only the built-in decompressors: the filters that call outside programs
// (lzop, lrzip, grzip) are left out.
ArchivePtr OpenArchive(const ContainerBytes& bytes, bool raw)
{
    ArchivePtr a(archive_read_new());
    if (!a)
        return a;
    archive_read_support_filter_gzip(a.get());
    archive_read_support_filter_bzip2(a.get());
    archive_read_support_filter_xz(a.get());
    archive_read_support_filter_lzma(a.get());
    archive_read_support_filter_compress(a.get());
    if (raw) {
        archive_read_support_format_raw(a.get());
    } else {
        archive_read_support_format_zip(a.get());
        archive_read_support_format_lha(a.get());
        archive_read_support_format_7zip(a.get());
        archive_read_support_format_tar(a.get());
    }
    if (archive_read_open_memory(a.get(), bytes->data(), bytes->size()) != ARCHIVE_OK)
        a.reset();
    return a;
}

std::string ErrorText(archive* a, const char* otherwise)
{
    const char* text = archive_error_string(a);
    return text && *text ? text : otherwise;
}

// The entry's data, refused when it claims or unpacks to more than a member may take.
Status ReadData(archive* a, archive_entry* entry, const ContainerLimits& limits, std::vector<uint8_t>* data)
{
    if (archive_entry_is_encrypted(entry))
        return Status::Failure("The member is encrypted");
    if (archive_entry_size_is_set(entry) && uint64_t(archive_entry_size(entry)) > limits.maxMemberBytes)
        return Status::Failure(MemberTooLargeText(uint64_t(archive_entry_size(entry)), limits.maxMemberBytes));
    if (archive_entry_size_is_set(entry))
        data->reserve(size_t(archive_entry_size(entry)));
    uint8_t buffer[65536];
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n < 0)
            return Status::Failure(ErrorText(a, "The member's data is damaged"));
        if (n == 0)
            return Status::Ok();
        if (data->size() + size_t(n) > limits.maxMemberBytes)
            return Status::Failure(MemberTooLargeText(data->size() + size_t(n), limits.maxMemberBytes));
        data->insert(data->end(), buffer, buffer + n);
    }
}

}  // namespace

bool ArchivesSupported() { return true; }

bool HoldsArchiveEntries(const ContainerBytes& bytes)
{
    const ArchivePtr a = OpenArchive(bytes, false);
    archive_entry* entry = nullptr;
    // A stream of zeros reads as an empty tar archive (ARCHIVE_EOF): that is a file.
    if (!a)
        return false;
    const int first = archive_read_next_header(a.get(), &entry);
    return first == ARCHIVE_OK || first == ARCHIVE_WARN;
}

Status ListArchive(const ContainerBytes& bytes, bool raw, const std::string& rawName, const ContainerLimits& limits,
                   std::vector<FoundMember>* members)
{
    const ArchivePtr a = OpenArchive(bytes, raw);
    if (!a)
        return Status::Failure("The archive cannot be read");
    archive_entry* entry = nullptr;
    for (long index = 0;; ++index) {
        const int next = archive_read_next_header(a.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        if (next < ARCHIVE_WARN) {
            // The rest of a damaged archive is out of reach; what came before stays.
            if (index == 0)
                return Status::Failure(ErrorText(a.get(), "The archive is damaged"));
            members->push_back({"(after " + members->back().rawPath + ")", 0,
                                "The archive is damaged here: " + ErrorText(a.get(), "unreadable entry"), nullptr,
                                -1});
            break;
        }
        if (!raw && archive_entry_filetype(entry) != AE_IFREG)
            continue;
        FoundMember m;
        const char* path = archive_entry_pathname(entry);
        m.rawPath = raw ? rawName : path ? path : "";
        m.entryIndex = index;
        std::vector<uint8_t> data;
        const Status status = ReadData(a.get(), entry, limits, &data);
        m.size = data.size();
        if (!status) {
            m.error = status.text();
            if (archive_entry_size_is_set(entry))
                m.size = uint64_t(archive_entry_size(entry));
        } else {
            m.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(data));
        }
        members->push_back(std::move(m));
        if (!status && archive_errno(a.get()) != 0 && raw)
            break;
    }
    return Status::Ok();
}

Status ReadArchiveEntry(const ContainerBytes& bytes, bool raw, long index, const ContainerLimits& limits,
                        ContainerBytes* member)
{
    const ArchivePtr a = OpenArchive(bytes, raw);
    if (!a)
        return Status::Failure("The archive cannot be read");
    archive_entry* entry = nullptr;
    for (long i = 0; i <= index; ++i) {
        if (archive_read_next_header(a.get(), &entry) < ARCHIVE_WARN)
            return Status::Failure(ErrorText(a.get(), "The archive is damaged"));
    }
    std::vector<uint8_t> data;
    TRY(ReadData(a.get(), entry, limits, &data));
    *member = std::make_shared<const std::vector<uint8_t>>(std::move(data));
    return Status::Ok();
}
