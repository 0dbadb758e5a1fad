/*
 * Recognises disk images and archives, flattens them and whatever containers they nest into one
 * sorted list of members, and later hands out a member's bytes by path. ListContainer looks at a
 * file's head before reading it whole for ListContainerBytes, where Lister::Collect recurses
 * through the levels. The listing carries a ContainerState that maps each final path to kept bytes
 * or to an archive entry. ReadContainerMember depends on that state, so a listing has to be made
 * first and its paths used exactly as given.
 */
#include "containers/Containers.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>

#include "containers/ContainerFormats.h"
#include "containers/NaturalOrder.h"
#include "core/ByteReader.h"
#include "core/Img.h"

// Where a member's bytes are: kept since the listing, or read again from an archive.
struct StoredMember {
    // Non-null bytes mean the member was kept; otherwise archive, raw and index say how to read it
    // again. A member listed with an error has neither.
    ContainerBytes bytes;
    ContainerBytes archive;
    bool raw = false;
    long index = -1;
};

struct ContainerState {
    ContainerLimits limits;
    // Keyed by the path after renaming, the same string as ContainerMember::path.
    std::map<std::string, StoredMember> members;
};

namespace {

// Changes ASCII letters alone, so the bytes of UTF-8 names pass through untouched.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string Extension(const std::string& name)
{
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension, "a.b/C.ST" has
    // ".st".
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : Lower(name.substr(dot));
}

// The name without its last extension, the folder a nested container becomes.
std::string Stem(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // Without a slash, slash + 1 wraps to 0, so the comparison still works. A name that is all
    // extension, such as "a/.gz", stays whole instead of becoming an empty name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1 || dot == 0)
        return path;
    return path.substr(0, dot);
}

// Puts the number before the extension: "DIR/A.PI1" with 2 becomes "DIR/A (2).PI1".
std::string WithNumber(const std::string& path, int n)
{
    const std::string stem = Stem(path);
    return stem + " (" + std::to_string(n) + ")" + path.substr(stem.size());
}

// Archive members beyond this many bytes in all are not kept after the
// listing but read again when wanted.
uint64_t KeepBudget(const ContainerLimits& limits) { return limits.maxMemberBytes; }

// More members than any floppy or picture archive holds: the rest of an
// archive of millions of empty entries is left out.
constexpr size_t kMaxMembers = 65536;

// One Lister serves all nesting levels, so the member cap, the budget in kept and the numbering of
// repeated paths apply to the listing as a whole.
struct Lister {
    const ContainerLimits& limits;
    ContainerState& state;
    std::vector<ContainerMember>& members;
    uint64_t kept = 0;
    std::map<std::string, int> numbers;  // the last number given to a repeated path

    void Add(ContainerMember member, StoredMember stored)
    {
        // Two members whose cleaned paths are the same stay apart: "A (2).PI1".
        std::string path = member.path;
        // The counter starts at 0 and is kept per original path. The second "A.PI1" raises it to 1
        // and becomes "A (2).PI1", the third goes straight on to "A (3).PI1" without trying 2
        // again. The loop also steps over a numbered name that a real member already holds, and
        // folderPath takes its number once, when a free path is found.
        int& n = numbers[member.path];
        while (state.members.count(path) != 0) {
            path = WithNumber(member.path, ++n + 1);
            if (state.members.count(path) == 0)
                member.folderPath = WithNumber(member.folderPath, n + 1);
        }
        member.path = path;
        state.members[path] = std::move(stored);
        members.push_back(std::move(member));
    }

    void AddError(const std::string& path, const std::string& folderPath, const std::string& error, uint64_t size = 0)
    {
        // The empty StoredMember still claims the path, so a later member of the same name gets a
        // number.
        Add({path, folderPath, size, error}, {});
    }

    Status Read(const std::string& kind, const ContainerBytes& bytes, const std::string& name,
                std::vector<FoundMember>* found, bool* raw)
    {
        *raw = false;
        if (kind == "ST")
            return ReadFatImage(*bytes, {}, limits, found);
        if (kind == "MSA") {
            std::vector<uint8_t> image;
            std::vector<BadSectors> bad;
            TRY(DecodeMsa(*bytes, &image, &bad));
            return ReadFatImage(image, bad, limits, found);
        }
        if (!ArchivesSupported())
            return Status::Failure("This build of Quorrel reads no archives");
        // A gzip stream holds a tar archive or a single file.
        if (kind == "GZIP" && !HoldsArchiveEntries(bytes)) {
            *raw = true;
            // Without a slash, npos + 1 is 0 and the whole name is taken.
            std::string inner = name.substr(name.find_last_of('/') + 1);
            const std::string ext = Extension(inner);
            // The inner name matters because .ST images are recognised by name: "DISK.ST.gz"
            // yields "DISK.ST", which Collect can then open as a nested image. "A.tgz" yields
            // "A.tar", and "A.bin" yields "A.bin.data".
            inner = ext == ".gz" ? Stem(inner) : ext == ".tgz" ? Stem(inner) + ".tar" : inner + ".data";
            return ListArchive(bytes, true, inner, limits, found);
        }
        return ListArchive(bytes, false, "", limits, found);
    }

    // Lists one container and recurses into those it holds. With "DISK.ST" in a ZIP and "A.PI1" on
    // that disk, prefix gives the path "DISK.ST/A.PI1" and folderPrefix the folder path
    // "DISK/A.PI1". wholeError is set when the container itself cannot be read, and then no member
    // of it has been added; a single bad member becomes an error entry instead.
    void Collect(const std::string& kind, const ContainerBytes& bytes, const std::string& name, unsigned depth,
                 const std::string& prefix, const std::string& folderPrefix, std::string* wholeError)
    {
        std::vector<FoundMember> found;
        bool raw = false;
        const Status status = Read(kind, bytes, name, &found, &raw);
        if (!status) {
            *wholeError = status.text();
            return;
        }
        for (FoundMember& f : found) {
            // The count includes nested members. When a nested level reaches the cap, an outer
            // level with members left adds its own note too, so the list can end slightly above
            // kMaxMembers.
            if (members.size() >= kMaxMembers) {
                AddError(prefix + "...", folderPrefix + "...",
                         "The container holds more than " + std::to_string(kMaxMembers) +
                             " members; the rest are left out");
                return;
            }
            const std::string path = CleanMemberPath(f.rawPath);
            const std::string full = prefix + path, folder = folderPrefix + path;
            if (!f.error.empty() || !f.bytes) {
                AddError(full, folder, f.error.empty() ? "The member cannot be read" : f.error, f.size);
                continue;
            }
            const std::string nested = ContainerKind(*f.bytes, path);
            if (!nested.empty()) {
                // The outermost container has depth 1. With maxDepth 2, a container inside it is
                // opened, and one inside that is listed with this error.
                if (depth + 1 > limits.maxDepth) {
                    AddError(full, folder,
                             "Containers nest deeper than " + std::to_string(limits.maxDepth) + " levels");
                    continue;
                }
                std::string nestedError;
                // An opened container gets no entry of its own; its members stand for it, and an
                // empty one leaves no trace. It is listed under its own path if it fails.
                Collect(nested, f.bytes, path, depth + 1, full + "/", folderPrefix + Stem(path) + "/", &nestedError);
                if (!nestedError.empty())
                    AddError(full, folder, nestedError);
                continue;
            }
            StoredMember stored;
            // With a budget of 100, members of 60 and 30 bytes are kept, one of 20 would make 110
            // and is left for re-reading, and a later one of 10 still fits. Disk image members
            // have entryIndex -1 and cannot be read again by number, so they are kept whatever
            // their size, and count too.
            if (f.entryIndex >= 0 && kept + f.bytes->size() > KeepBudget(limits)) {
                // Shares ownership of the container that directly holds the member, which may
                // itself be nested, because index counts entries in that one.
                stored.archive = bytes;
                stored.raw = raw;
                stored.index = f.entryIndex;
            } else {
                kept += f.bytes->size();
                stored.bytes = f.bytes;
            }
            Add({full, folder, f.bytes->size(), {}}, std::move(stored));
        }
    }
};

// An .ST image is bare sectors: only its name and size tell.
bool IsStImage(const std::string& name, uint64_t size)
{
    // A file of 737280 bytes passes as 1440 whole sectors; one of 20000 does not divide evenly.
    return Extension(name) == ".st" && size >= 16384 && size % 512 == 0;
}

bool PathLess(const std::string& a, const std::string& b)
{
    // Part by part, so that a folder's files stay together.
    size_t i = 0, j = 0;
    // Each round compares one part, with i and j at the part's start. "B/X.PI1" sorts before
    // "A.PI1", because in the first round only the second path is at its last part.
    while (i <= a.size() && j <= b.size()) {
        const size_t ea = std::min(a.find('/', i), a.size()), eb = std::min(b.find('/', j), b.size());
        const bool lastA = ea == a.size(), lastB = eb == b.size();
        if (lastA != lastB)
            return lastB;  // folders before the files beside them, as file managers show them
        if (const int c = NaturalCompare(std::string_view(a).substr(i, ea - i), std::string_view(b).substr(j, eb - j));
            c != 0)
            return c < 0;
        if (lastA)
            return false;
        i = ea + 1;
        j = eb + 1;
    }
    return false;
}

}  // namespace

std::string ContainerTooLargeText(uint64_t size, const ContainerLimits& limits)
{
    // The container is held whole while its members are read: at most four
    // members' worth.
    const uint64_t largest = limits.maxMemberBytes > UINT64_MAX / 4 ? UINT64_MAX : limits.maxMemberBytes * 4;
    return size > largest ? "The container is larger than " + std::to_string(largest) + " bytes" : std::string();
}

std::string MemberTooLargeText(uint64_t size, uint64_t limit)
{
    // "Or more" because unpacking stops at the chunk that passes the limit, before the full size
    // is known.
    return "The member holds " + std::to_string(size) + " bytes or more, beyond the " + std::to_string(limit) +
           " bytes a member may take";
}

namespace {

// The archive kind that the bytes' signature names, or "".
std::string ArchiveKind(const ByteReader& r)
{
    // The second signature is the end record, with which a ZIP without entries begins.
    if (r.matches(0, "PK\x03\x04", 4) || r.matches(0, "PK\x05\x06", 4))
        return "ZIP";
    if (r.matches(0, "7z\xBC\xAF\x27\x1C", 6))
        return "7Z";
    // The tar mark lies at offset 257, so a head shorter than 262 bytes cannot show it.
    if (r.matches(257, "ustar", 5))
        return "TAR";
    // LHA headers: a size and checksum byte, then "-lh5-" and its kin.
    if (r.matches(2, "-lh", 3) || r.matches(2, "-lz", 3))
        return r.u8(6) == '-' ? "LHA" : "";
    // The third byte is the compression method, 8 for deflate. Whether a tar archive is inside is
    // settled later, in Lister::Read.
    if (r.u8(0) == 0x1F && r.u8(1) == 0x8B && r.u8(2) == 8)
        return "GZIP";
    return "";
}

}  // namespace

// The head may be just the start of the data, while size is that of the whole. The name test for
// .ST comes before the archive signatures, so a file with a fitting name and size counts as a disk
// image whatever it begins with.
std::string ContainerKindOfHead(std::span<const uint8_t> head, uint64_t size, const std::string& name)
{
    if (IsMsaHeader(head))
        return "MSA";
    if (IsStImage(name, size))
        return "ST";
    return ArchiveKind(ByteReader(head.data(), head.size()));
}

std::string ContainerKind(const std::vector<uint8_t>& bytes, const std::string& name)
{
    std::string kind = ContainerKindOfHead(bytes, bytes.size(), name);
    // The archive library is looked for only when a signature asks for it.
    if (kind == "MSA" || kind == "ST")
        return kind;
    // Without the library an archive has no kind, so it is treated as an ordinary file or member.
    return !kind.empty() && ArchivesSupported() ? kind : std::string();
}

ContainerListing ListContainerBytes(ContainerBytes bytes, const std::string& name, const ContainerLimits& limits)
{
    ContainerListing listing;
    listing.name = name;
    if (!bytes)
        return listing;
    listing.kind = ContainerKind(*bytes, name);
    if (listing.kind.empty())
        return listing;
    listing.isContainer = true;
    auto state = std::make_shared<ContainerState>();
    state->limits = limits;
    // The lister fills listing.members and *state through references, so state is moved into the
    // listing after Collect is done.
    Lister lister{limits, *state, listing.members, 0, {}};
    lister.Collect(listing.kind, bytes, name, 1, "", "", &listing.error);
    // Members can change places freely, since their stored bytes are found by path and not by
    // position.
    std::stable_sort(listing.members.begin(), listing.members.end(),
                     [](const ContainerMember& x, const ContainerMember& y) { return PathLess(x.path, y.path); });
    listing.state = std::move(state);
    return listing;
}

ContainerListing ListContainer(const std::filesystem::path& file, const ContainerLimits& limits)
{
    ContainerListing none;
    none.name = file.string();
    std::error_code ec;
    // The pictures' own open: nothing but a regular file, and no wait on a
    // named pipe put in its place.
    std::string reason;
    std::FILE* in = OpenInputFile(file, &reason);
    if (!in)
        return none;
    // The signature first, so that pictures are not read whole here.
    std::vector<uint8_t> head(512);
    head.resize(std::fread(head.data(), 1, head.size(), in));
    const uint64_t size = std::filesystem::file_size(file, ec);
    // ContainerKind sees at most 512 bytes here and takes that as the size, too small for an .ST
    // image, hence the second test with the real file size.
    if (ContainerKind(head, file.string()).empty() && !(!ec && IsStImage(file.string(), size))) {
        std::fclose(in);
        return none;
    }
    // Checked before the buffer is allocated, so an oversized container is reported without being
    // read.
    const std::string tooLarge = ec ? std::string() : ContainerTooLargeText(size, limits);
    if (ec || !tooLarge.empty()) {
        std::fclose(in);
        none.isContainer = true;
        none.error = ec ? ec.message() : tooLarge;
        return none;
    }
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(size));
    std::fseek(in, 0, SEEK_SET);
    // Trims the buffer if the file gave fewer bytes than its size promised.
    bytes->resize(std::fread(bytes->data(), 1, bytes->size(), in));
    std::fclose(in);
    return ListContainerBytes(std::move(bytes), file.string(), limits);
}

MemberBytes ReadContainerMember(const ContainerListing& listing, const std::string& memberPath)
{
    MemberBytes out;
    out.name = listing.name + "/" + memberPath;
    const auto it = std::find_if(listing.members.begin(), listing.members.end(),
                                 [&](const ContainerMember& m) { return m.path == memberPath; });
    if (it == listing.members.end() || !listing.state) {
        out.error = "No member " + memberPath + " in " + listing.name;
        return out;
    }
    if (!it->error.empty()) {
        out.error = it->error;
        return out;
    }
    const auto stored = listing.state->members.find(memberPath);
    if (stored == listing.state->members.end()) {
        out.error = "No member " + memberPath + " in " + listing.name;
        return out;
    }
    const StoredMember& s = stored->second;
    if (s.bytes) {
        out.bytes = s.bytes;
        return out;
    }
    // Walks the archive from its first entry again on each call, under the limits the listing was
    // made with.
    const Status status = ReadArchiveEntry(s.archive, s.raw, s.index, listing.state->limits, &out.bytes);
    if (!status) {
        out.bytes.reset();
        out.error = status.text();
    }
    return out;
}

// Finds the first leading part of the path that is not a folder. For "/a/DISK.ZIP/DIR/A.PI1", "/a"
// is passed over and "/a/DISK.ZIP" is a regular file, so inner becomes "DIR/A.PI1". Whether that
// file really is a container is not checked, and the outputs stay untouched when the result is
// false.
bool SplitContainerPath(const std::filesystem::path& name, std::filesystem::path* container, std::string* inner)
{
    const std::string text = name.string();
    for (size_t slash = text.find('/', 1); slash != std::string::npos; slash = text.find('/', slash + 1)) {
        std::error_code ec;
        const std::filesystem::path head = text.substr(0, slash);
        const std::filesystem::file_status status = std::filesystem::status(head, ec);
        if (ec || std::filesystem::is_directory(status))
            continue;
        if (!std::filesystem::is_regular_file(status) || slash + 1 >= text.size())
            return false;
        *container = head;
        *inner = text.substr(slash + 1);
        return true;
    }
    return false;
}

// Turns "C:\GAMES\..\A.PI1" into "GAMES/A.PI1": ".." is dropped, not resolved. The result has no
// leading slash and no empty parts. Different raw names can end up equal, which Lister::Add sorts
// out.
std::string CleanMemberPath(const std::string& raw)
{
    std::string clean;
    std::string part;
    auto flush = [&]() {
        // A drive at the start ("C:") and the parts that move between folders go.
        const bool drive = clean.empty() && part.size() == 2 && part[1] == ':';
        if (!part.empty() && part != "." && part != ".." && !drive)
            clean += (clean.empty() ? "" : "/") + part;
        part.clear();
    };
    for (const char c : raw) {
        // Where char is signed, bytes from 0x80 up would compare as negative and turn into '_'
        // without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\')
            flush();
        else
            part += u < 0x20 || u == 0x7F ? '_' : c;
    }
    flush();
    // A name with nothing left, such as "../", still gets a path that is not empty.
    return clean.empty() ? "_" : clean;
}

std::vector<std::string> ContainerFilePatterns()
{
    // MSA and ST images are decoded without libarchive.
    if (!ArchivesSupported())
        return {"*.msa", "*.st"};
    return {"*.7z", "*.gz", "*.lha", "*.lzh", "*.msa", "*.st", "*.tar", "*.tgz", "*.zip"};
}
