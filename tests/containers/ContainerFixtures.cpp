/*
 * Builds the inputs of the container tests in two ways: archives as bytes in memory, through
 * libarchive or by hand for LHA, and floppy images as files, through command-line tools run in a
 * shell. The image path is a chain: MakeMtoolsImage formats and fills an .ST file, and MakeMsa
 * turns that file into an .MSA. Failures are recorded with GoogleTest's non-fatal checks, so the
 * calling test goes on. Callers therefore have to look at the false or the empty path that the
 * tool-based helpers return before they use an image.
 */
#include "containers/ContainerFixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <set>

#include "support/TestSupport.h"

namespace testsupport {

std::vector<uint8_t> WriteArchive(const char* format, bool gzip, const std::vector<ArchiveFile>& files)
{
    // The memory writer cannot grow its buffer, so the room is reckoned beforehand: 64 KB, plus
    // each file's bytes and 1024 for its headers and padding. One picture of 32034 bytes gets
    // 98594.
    size_t total = 1 << 16;
    for (const ArchiveFile& f : files)
        total += f.bytes.size() + 1024;
    std::vector<uint8_t> out(total);
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_by_name(a, format);
    if (gzip)
        archive_write_add_filter_gzip(a);
    EXPECT_EQ(archive_write_open_memory(a, out.data(), out.size(), &used), ARCHIVE_OK) << archive_error_string(a);
    for (const ArchiveFile& f : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, f.name.c_str());
        // The size has to be set before the header is written, since a tar header states it ahead
        // of the data.
        archive_entry_set_size(e, la_int64_t(f.bytes.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        EXPECT_EQ(archive_write_data(a, f.bytes.data(), f.bytes.size()), la_ssize_t(f.bytes.size()));
        archive_entry_free(e);
    }
    // Closing writes what follows the last member, such as a ZIP's central folder. `used` is final
    // only after this, so the buffer is cut to length afterwards.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

bool RunTool(const std::string& command)
{
    std::string out;
    const int status = RunShell(command, &out);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return status == 0;
}

bool MakeMtoolsImage(const std::filesystem::path& image, const std::vector<ArchiveFile>& files, const std::string& format)
{
    if (!HaveTool("mformat") || !HaveTool("mcopy")) {
        ADD_FAILURE() << "mtools missing (scripts/install-deps.sh installs it)";
        return false;
    }
    const std::string i = " -i " + Quote(image.string()) + " ";
    // -a: an Atari boot sector (its serial number, no 0x55 0xAA mark needed).
    if (!RunTool("MTOOLS_NO_VFAT=1 mformat -a -f " + format + " -C" + i + "::"))
        return false;
    std::set<std::string> folders;
    TempDir staging;
    int n = 0;
    for (const ArchiveFile& f : files) {
        // Walks the slashes from the left, so parents are made before their children:
        // "PICS/TREES/OAK.PI1" gives "PICS", then "PICS/TREES". The set keeps mmd from being asked
        // twice for one folder.
        for (size_t slash = f.name.find('/'); slash != std::string::npos; slash = f.name.find('/', slash + 1)) {
            const std::string folder = f.name.substr(0, slash);
            if (folders.insert(folder).second && !RunTool("mmd" + i + Quote("::" + folder)))
                return false;
        }
        const std::filesystem::path source = staging / ("f" + std::to_string(n++));
        WriteFile(source, f.bytes);
        if (!RunTool("MTOOLS_NO_VFAT=1 mcopy" + i + Quote(source.string()) + " " + Quote("::" + f.name)))
            return false;
    }
    return true;
}

std::filesystem::path MakeMsa(const std::filesystem::path& st)
{
    if (!HaveTool("hmsa")) {
        ADD_FAILURE() << "hmsa missing (scripts/install-deps.sh installs hatari)";
        return {};
    }
    // hmsa's exit status is 1 also when it wrote the image: its output tells.
    std::string out;
    RunShell("hmsa " + Quote(st.string()), &out);
    std::filesystem::path msa = st;
    msa.replace_extension(".msa");
    // The file's presence is the only sign of success, so no .msa of this name may lie there
    // beforehand.
    if (!std::filesystem::is_regular_file(msa)) {
        ADD_FAILURE() << "hmsa wrote no " << msa << ": " << out;
        return {};
    }
    return msa;
}

std::vector<uint8_t> StoredLha(const std::vector<ArchiveFile>& files)
{
    // Appends the low byte first: 32034, or 0x7D22, in four bytes becomes 22 7D 00 00.
    auto le = [](std::vector<uint8_t>& v, uint32_t x, int bytes) {
        for (int i = 0; i < bytes; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
    };
    std::vector<uint8_t> out;
    for (const ArchiveFile& f : files) {
        uint16_t crc = 0;  // CRC-16 of the data, reflected polynomial 0xA001
        for (uint8_t b : f.bytes) {
            crc ^= b;
            for (int k = 0; k < 8; ++k)
                crc = uint16_t((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
        }
        std::vector<uint8_t> h = {'-', 'l', 'h', '0', '-'};
        // Packed and unpacked size are the same number, because "-lh0-" members are stored.
        le(h, uint32_t(f.bytes.size()), 4);
        le(h, uint32_t(f.bytes.size()), 4);
        le(h, 0x5A210000, 4);  // a DOS time stamp
        h.push_back(0x20);
        h.push_back(0);  // header level 0
        h.push_back(uint8_t(f.name.size()));
        h.insert(h.end(), f.name.begin(), f.name.end());
        le(h, crc, 2);
        uint8_t sum = 0;
        for (uint8_t b : h)
            sum = uint8_t(sum + b);
        // The size byte and the checksum count neither themselves nor each other. The header is 22
        // bytes plus the name, 27 for "A.PI1", and must fit in one byte, so a name may have 233
        // characters at most.
        out.push_back(uint8_t(h.size()));
        out.push_back(sum);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
    }
    // A header size of zero marks the end of the archive.
    out.push_back(0);
    return out;
}

}  // namespace testsupport
