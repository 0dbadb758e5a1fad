// Archives (ZIP, LHA/LZH, 7z, tar, gzip) through libarchive, read from memory.
// Without the library on the system, archives are not containers.
#include <archive.h>
#include <archive_entry.h>

#ifndef QUORREL_ARCHIVE_LINKED
#include <dlfcn.h>
#endif

#include <memory>

#include "containers/ContainerFormats.h"

namespace {

// Every libarchive function the reader calls: its slot in ArchiveApi and its name.
#define QUORREL_ARCHIVE_FUNCTIONS(X) \
    X(entry_filetype, archive_entry_filetype) \
    X(entry_is_encrypted, archive_entry_is_encrypted) \
    X(entry_pathname, archive_entry_pathname) \
    X(entry_size, archive_entry_size) \
    X(entry_size_is_set, archive_entry_size_is_set) \
    X(error_number, archive_errno) \
    X(error_string, archive_error_string) \
    X(read_data, archive_read_data) \
    X(read_free, archive_read_free) \
    X(read_new, archive_read_new) \
    X(read_next_header, archive_read_next_header) \
    X(read_open_memory, archive_read_open_memory) \
    X(read_support_filter_bzip2, archive_read_support_filter_bzip2) \
    X(read_support_filter_compress, archive_read_support_filter_compress) \
    X(read_support_filter_gzip, archive_read_support_filter_gzip) \
    X(read_support_filter_lzma, archive_read_support_filter_lzma) \
    X(read_support_filter_xz, archive_read_support_filter_xz) \
    X(read_support_format_7zip, archive_read_support_format_7zip) \
    X(read_support_format_lha, archive_read_support_format_lha) \
    X(read_support_format_raw, archive_read_support_format_raw) \
    X(read_support_format_tar, archive_read_support_format_tar) \
    X(read_support_format_zip, archive_read_support_format_zip)

struct ArchiveApi {
    bool loaded = false;
#define QUORREL_ARCHIVE_SLOT(slot, name) decltype(&::name) slot = nullptr;
    QUORREL_ARCHIVE_FUNCTIONS(QUORREL_ARCHIVE_SLOT)
#undef QUORREL_ARCHIVE_SLOT
};

#ifdef QUORREL_ARCHIVE_LINKED

// The static programs (the converter, the thumbnailer) have the library
// linked in, and with it only the formats and filters named here: libxml2
// and ICU stay out, and nothing is loaded.
const ArchiveApi& Api()
{
    static const ArchiveApi api = [] {
        ArchiveApi api;
#define QUORREL_ARCHIVE_BIND(slot, name) api.slot = &::name;
        QUORREL_ARCHIVE_FUNCTIONS(QUORREL_ARCHIVE_BIND)
#undef QUORREL_ARCHIVE_BIND
        api.loaded = true;
        return api;
    }();
    return api;
}

#else

// Elsewhere libarchive is loaded when the first archive is looked at, not
// when the program starts: it brings libxml2 and ICU with it, which every
// start would pay for, though most runs never meet an archive.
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
#define QUORREL_ARCHIVE_LOAD(slot, name) Load(library, #name, &api.slot, &complete);
        QUORREL_ARCHIVE_FUNCTIONS(QUORREL_ARCHIVE_LOAD)
#undef QUORREL_ARCHIVE_LOAD
        api.loaded = complete;
        return api;
    }();
    return api;
}

#endif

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
