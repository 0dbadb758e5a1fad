// Archives (ZIP, LHA/LZH, 7z, tar, gzip) through libarchive, read from memory.
// Without the library on the system, archives are not containers.
#include <archive.h>
#include <archive_entry.h>

#include <dlfcn.h>

#include <memory>

#include "containers/ContainerFormats.h"

namespace {

// libarchive is loaded when the first archive is looked at, not when the
// program starts: it brings libxml2 and ICU with it, which would more than
// double the start-up of every run of the converter and the thumbnailer,
// most of which never meet an archive.
struct ArchiveApi {
    bool loaded = false;
    decltype(&::archive_entry_filetype) entry_filetype = nullptr;
    decltype(&::archive_entry_is_encrypted) entry_is_encrypted = nullptr;
    decltype(&::archive_entry_pathname) entry_pathname = nullptr;
    decltype(&::archive_entry_size) entry_size = nullptr;
    decltype(&::archive_entry_size_is_set) entry_size_is_set = nullptr;
    decltype(&::archive_errno) error_number = nullptr;
    decltype(&::archive_error_string) error_string = nullptr;
    decltype(&::archive_read_data) read_data = nullptr;
    decltype(&::archive_read_free) read_free = nullptr;
    decltype(&::archive_read_new) read_new = nullptr;
    decltype(&::archive_read_next_header) read_next_header = nullptr;
    decltype(&::archive_read_open_memory) read_open_memory = nullptr;
    decltype(&::archive_read_support_filter_bzip2) read_support_filter_bzip2 = nullptr;
    decltype(&::archive_read_support_filter_compress) read_support_filter_compress = nullptr;
    decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
    decltype(&::archive_read_support_filter_lzma) read_support_filter_lzma = nullptr;
    decltype(&::archive_read_support_filter_xz) read_support_filter_xz = nullptr;
    decltype(&::archive_read_support_format_7zip) read_support_format_7zip = nullptr;
    decltype(&::archive_read_support_format_lha) read_support_format_lha = nullptr;
    decltype(&::archive_read_support_format_raw) read_support_format_raw = nullptr;
    decltype(&::archive_read_support_format_tar) read_support_format_tar = nullptr;
    decltype(&::archive_read_support_format_zip) read_support_format_zip = nullptr;
};

template <typename Function>
void Load(void* library, const char* name, Function* slot, bool* complete)
{
    *slot = reinterpret_cast<Function>(::dlsym(library, name));
    *complete = *complete && *slot != nullptr;
}

const ArchiveApi& Api()
{
    static const ArchiveApi api = [] {
        ArchiveApi api;
        void* library = ::dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return api;
        bool complete = true;
        Load(library, "archive_entry_filetype", &api.entry_filetype, &complete);
        Load(library, "archive_entry_is_encrypted", &api.entry_is_encrypted, &complete);
        Load(library, "archive_entry_pathname", &api.entry_pathname, &complete);
        Load(library, "archive_entry_size", &api.entry_size, &complete);
        Load(library, "archive_entry_size_is_set", &api.entry_size_is_set, &complete);
        Load(library, "archive_errno", &api.error_number, &complete);
        Load(library, "archive_error_string", &api.error_string, &complete);
        Load(library, "archive_read_data", &api.read_data, &complete);
        Load(library, "archive_read_free", &api.read_free, &complete);
        Load(library, "archive_read_new", &api.read_new, &complete);
        Load(library, "archive_read_next_header", &api.read_next_header, &complete);
        Load(library, "archive_read_open_memory", &api.read_open_memory, &complete);
        Load(library, "archive_read_support_filter_bzip2", &api.read_support_filter_bzip2, &complete);
        Load(library, "archive_read_support_filter_compress", &api.read_support_filter_compress, &complete);
        Load(library, "archive_read_support_filter_gzip", &api.read_support_filter_gzip, &complete);
        Load(library, "archive_read_support_filter_lzma", &api.read_support_filter_lzma, &complete);
        Load(library, "archive_read_support_filter_xz", &api.read_support_filter_xz, &complete);
        Load(library, "archive_read_support_format_7zip", &api.read_support_format_7zip, &complete);
        Load(library, "archive_read_support_format_lha", &api.read_support_format_lha, &complete);
        Load(library, "archive_read_support_format_raw", &api.read_support_format_raw, &complete);
        Load(library, "archive_read_support_format_tar", &api.read_support_format_tar, &complete);
        Load(library, "archive_read_support_format_zip", &api.read_support_format_zip, &complete);
        api.loaded = complete;
        return api;
    }();
    return api;
}

struct ArchiveCloser {
    void operator()(archive* a) const { Api().read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Only the built-in decompressors: the filters that call outside programs
// (lzop, lrzip, grzip) are left out.
ArchivePtr OpenArchive(const ContainerBytes& bytes, bool raw)
{
    if (!Api().loaded)
        return nullptr;
    ArchivePtr a(Api().read_new());
    if (!a)
        return a;
    Api().read_support_filter_gzip(a.get());
    if (raw) {
        // A single gzip stream is that one file and nothing more. With the
        // other filters, the library also tries them on what the gzip stream
        // holds, and the legacy LZMA filter takes any file that starts with a
        // zero byte and four bytes of a power of two: a DEGAS picture with a
        // black first colour and a second whose red is 1, 2 or 4 does.
        Api().read_support_format_raw(a.get());
    } else {
        Api().read_support_filter_bzip2(a.get());
        Api().read_support_filter_xz(a.get());
        Api().read_support_filter_lzma(a.get());
        Api().read_support_filter_compress(a.get());
        Api().read_support_format_zip(a.get());
        Api().read_support_format_lha(a.get());
        Api().read_support_format_7zip(a.get());
        Api().read_support_format_tar(a.get());
    }
    if (Api().read_open_memory(a.get(), bytes->data(), bytes->size()) != ARCHIVE_OK)
        a.reset();
    return a;
}

std::string ErrorText(archive* a, const char* otherwise)
{
    const char* text = Api().error_string(a);
    return text && *text ? text : otherwise;
}

// The entry's data, refused when it claims or unpacks to more than a member may take.
Status ReadData(archive* a, archive_entry* entry, const ContainerLimits& limits, std::vector<uint8_t>* data)
{
    if (Api().entry_is_encrypted(entry))
        return Status::Failure("The member is encrypted");
    if (Api().entry_size_is_set(entry) && uint64_t(Api().entry_size(entry)) > limits.maxMemberBytes)
        return Status::Failure(MemberTooLargeText(uint64_t(Api().entry_size(entry)), limits.maxMemberBytes));
    if (Api().entry_size_is_set(entry))
        data->reserve(size_t(Api().entry_size(entry)));
    uint8_t buffer[65536];
    for (;;) {
        const la_ssize_t n = Api().read_data(a, buffer, sizeof buffer);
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

bool ArchivesSupported() { return Api().loaded; }

bool HoldsArchiveEntries(const ContainerBytes& bytes)
{
    const ArchivePtr a = OpenArchive(bytes, false);
    archive_entry* entry = nullptr;
    // A stream of zeros reads as an empty tar archive (ARCHIVE_EOF): that is a file.
    if (!a)
        return false;
    const int first = Api().read_next_header(a.get(), &entry);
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
        const int next = Api().read_next_header(a.get(), &entry);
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
        if (!raw && Api().entry_filetype(entry) != AE_IFREG)
            continue;
        FoundMember m;
        const char* path = Api().entry_pathname(entry);
        m.rawPath = raw ? rawName : path ? path : "";
        m.entryIndex = index;
        std::vector<uint8_t> data;
        const Status status = ReadData(a.get(), entry, limits, &data);
        m.size = data.size();
        if (!status) {
            m.error = status.text();
            if (Api().entry_size_is_set(entry))
                m.size = uint64_t(Api().entry_size(entry));
        } else {
            m.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(data));
        }
        members->push_back(std::move(m));
        if (!status && Api().error_number(a.get()) != 0 && raw)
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
        if (Api().read_next_header(a.get(), &entry) < ARCHIVE_WARN)
            return Status::Failure(ErrorText(a.get(), "The archive is damaged"));
    }
    std::vector<uint8_t> data;
    TRY(ReadData(a.get(), entry, limits, &data));
    *member = std::make_shared<const std::vector<uint8_t>>(std::move(data));
    return Status::Ok();
}
