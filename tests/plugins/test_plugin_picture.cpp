// What both plugins share, without a toolkit: the first look, the formats
// they announce, and the frames of a still and of a cycling picture.
#include <gtest/gtest.h>

#include <memory>

#include "app/PictureFixtures.h"
#include "containers/ContainerFixtures.h"
#include "depack/TestPackers.h"
#include "plugins/PluginCases.h"
#include "plugins/PluginPicture.h"

using namespace testsupport;
using namespace plugintests;
using quorrel_plugin::FirstLook;
using quorrel_plugin::PluginFormat;
using quorrel_plugin::PluginFormats;
using quorrel_plugin::PluginPicture;

namespace {

// Takes the length explicitly because the signatures contain zero bytes, at which a plain C string
// would end.
std::vector<uint8_t> Bytes(const char* text, size_t n) { return std::vector<uint8_t>(text, text + n); }

TEST(PluginFirstLook, TakesOurFilesAndTurnsDownOthers)
{
    const std::vector<uint8_t> degas = MakeDegasPicture(0, DistinctPalette());
    // The 16 bytes are the PNG signature, the length of the first chunk and its name. Together
    // with the .pi1 name and the length set next, extension and size both speak for DEGAS, and
    // only the foreign signature speaks against it.
    std::vector<uint8_t> png = Bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    png.resize(32034);  // as long as a DEGAS picture, still a PNG
    std::vector<uint8_t> text(200, 'a');
    struct Case {
        const char* label;
        std::vector<uint8_t> head;
        const char* name;
        bool ours;
    } cases[] = {
        {"DEGAS picture", degas, "a.pi1", true},
        {"DEGAS picture without a name", degas, "", true},
        {"packed DEGAS picture", testpack::PackIceFile(degas, 3), "a.dat", true},
        {"PNG", png, "a.pi1", false},
        {"JPEG", Bytes("\xff\xd8\xff\xe0\0\x10JFIF\0", 11), "", false},
        {"GIF", Bytes("GIF89a\x01\0\x01\0", 10), "", false},
        {"text", text, "a.txt", false},
        {"nothing", {}, "a.pi1", false},
    };
    // The whole file is given as the head here, so its length and the file size are the same.
    for (const Case& c : cases)
        EXPECT_EQ(FirstLook(c.head, c.head.size(), c.name), c.ours) << c.label;
}

// Disk images and archives: the Atari's own by their signature (or an .ST
// image by its name and size), the widespread archives only under their own
// extension, and none of them listed.
TEST(PluginFirstLook, TakesContainersBySignatureOrByName)
{
    // The archives hold a readable picture, so where one is turned down below, its name is the
    // reason and not its content.
    const std::vector<uint8_t> degas = MakeDegasPicture(0, DistinctPalette());
    const std::vector<uint8_t> zip = WriteArchive("zip", false, {{"TREE.PI1", degas}});
    const std::vector<uint8_t> gzip = WriteArchive("raw", true, {{"x", degas}});
    const std::vector<uint8_t> sevenZip = WriteArchive("7zip", false, {{"TREE.PI1", degas}});
    const std::vector<uint8_t> tar = WriteArchive("ustar", false, {{"TREE.PI1", degas}});
    const std::vector<uint8_t> lha = StoredLha({{"TREE.PI1", degas}});
    const std::vector<uint8_t> msa = {0x0E, 0x0F, 0, 9, 0, 1, 0, 0, 0, 79, 0x12, 0x00};
    // A disk's sectors have no signature; these are zeros.
    const std::vector<uint8_t> sectors(737280, 0);
    struct Case {
        const char* label;
        // The rows refer to the vectors above instead of copying them, so those must outlive the
        // table. The size stands apart from the bytes because a host may pass just the start of a
        // file, or not know its size and pass 0.
        const std::vector<uint8_t>& head;
        uint64_t size;
        const char* name;
        bool ours;
    } cases[] = {
        {"MSA image", msa, msa.size(), "DISK.MSA", true},
        {"MSA image under another name", msa, msa.size(), "disk.bin", true},
        {"LHA archive under another name", lha, lha.size(), "PICS.DAT", true},
        {"ST image", sectors, sectors.size(), "DISK.ST", true},
        {"ST image's sectors under another name", sectors, sectors.size(), "disk.bin", false},
        {"ST image of an odd size", sectors, 737281, "DISK.ST", false},
        {"ST image of unknown size", sectors, 0, "DISK.ST", false},
        {"ZIP archive", zip, zip.size(), "PICS.ZIP", true},
        {"ZIP archive as a document", zip, zip.size(), "letter.docx", false},
        {"ZIP archive without a name", zip, zip.size(), "", false},
        {"gzip stream", gzip, gzip.size(), "TREE.PI1.gz", true},
        {"gzip stream as a compressed log", gzip, gzip.size(), "syslog.1.gzip", false},
        {"tar archive through gzip", gzip, gzip.size(), "PICS.TGZ", true},
        {"7-zip archive", sevenZip, sevenZip.size(), "PICS.7z", true},
        {"7-zip archive under another name", sevenZip, sevenZip.size(), "PICS.dat", false},
        {"tar archive", tar, tar.size(), "PICS.TAR", true},
        {"tar archive under another name", tar, tar.size(), "PICS.ova", false},
    };
    for (const Case& c : cases) {
        // The look gets at most the first 131072 bytes, so for the ST image it sees part of the
        // 737280 and must go by the size passed beside it. That size is 1440 sectors of 512 bytes;
        // 737281 is no whole number of sectors.
        const std::span<const uint8_t> head(c.head.data(), std::min<size_t>(c.head.size(), 131072));
        EXPECT_EQ(FirstLook(head, c.size, c.name), c.ours) << c.label;
    }
}

TEST(PluginPicture, ContainersShowTheirFirstPicture)
{
    TempDir dir;
    const std::vector<PictureCase> cases = ContainerCases(dir);
    ASSERT_EQ(cases.size(), 7u);
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<uint8_t> bytes = ReadFile(c.path);
        EXPECT_TRUE(FirstLook(std::span<const uint8_t>(bytes).first(std::min<size_t>(bytes.size(), 131072)),
                              bytes.size(), c.path.string()));
        PluginPicture picture;
        // Open returns an empty text on success and the reason otherwise. The last argument limits
        // the number of pixels, and 0 does not hold these pictures back.
        ASSERT_EQ(picture.Open(c.path.string(), std::make_shared<const std::vector<uint8_t>>(bytes), 0), "");
        // The buffer is packed tightly, three bytes a pixel without padding, so the stride passed
        // to WriteFrame is exactly the width times 3.
        RgbImage got{picture.width(), picture.height(), std::vector<uint8_t>(size_t(picture.width()) * picture.height() * 3)};
        ASSERT_EQ(picture.WriteFrame(0, got.rgb.data(), size_t(got.width) * 3), "");
        EXPECT_EQ(FirstDifference(got, c.expected), -1);
        EXPECT_EQ(picture.formatName().empty(), false);
    }
    for (const RefusedContainer& c : RefusedContainers(dir)) {
        SCOPED_TRACE(c.label);
        const std::vector<uint8_t> bytes = ReadFile(c.path);
        EXPECT_EQ(FirstLook(bytes, bytes.size(), c.path.string()), c.firstLookTakes);
        // No text is given for a file that the first look already turns down, so there is nothing
        // to open.
        if (c.error.empty())
            continue;
        PluginPicture picture;
        // Only the file name is passed, because the error text repeats it, as in "No picture found
        // in TEXTS.ZIP".
        EXPECT_EQ(picture.Open(c.path.filename().string(), std::make_shared<const std::vector<uint8_t>>(bytes), 0),
                  c.error);
        // A failed open must leave no frames that a host could go on to ask for.
        EXPECT_EQ(picture.frameCount(), 0u);
    }
    // The first picture beyond the pixel limit is passed over as the
    // thumbnailer passes it over: no picture is left to show.
    PluginPicture limited;
    // The archive is the one ContainerCases left in the folder. Its picture has 320 x 200 = 64000
    // pixels, well over the 1000 allowed here.
    EXPECT_EQ(limited.Open("PICS.ZIP", std::make_shared<const std::vector<uint8_t>>(ReadFile(dir / "PICS.ZIP")), 1000),
              "No picture found in PICS.ZIP");
}

TEST(PluginFormats, ComeFromTheClassRecords)
{
    const std::vector<PluginFormat> formats = PluginFormats();
    // Returns a pointer into the list above, so the list must stay unchanged while the pointers
    // are in use. An unknown code gives null, hence the checks before each use.
    auto find = [&](const std::string& code) -> const PluginFormat* {
        for (const PluginFormat& f : formats)
            if (f.code == code)
                return &f;
        return nullptr;
    };
    const PluginFormat* degas = find("PI1");
    ASSERT_TRUE(degas);
    EXPECT_EQ(degas->mimeType, "image/x-degas");
    EXPECT_NE(std::find(degas->extensions.begin(), degas->extensions.end(), "pi1"), degas->extensions.end());
    EXPECT_EQ(find("PNG"), nullptr);  // written, not read
    // A zero byte is masked 'z' (the pattern is a C string); a second
    // signature behind the first leaves the bytes between to any value.
    const PluginFormat* spectrum = find("SPC");
    ASSERT_TRUE(spectrum && !spectrum->signatures.empty());
    // In the mask a space means that the byte must match, 'z' that it must be zero and 'x' that it
    // may be anything. The last two characters of this prefix are mere place holders for zero
    // bytes.
    EXPECT_EQ(spectrum->signatures[0].prefix, "SP  ");
    EXPECT_EQ(spectrum->signatures[0].mask, "  zz");
    const PluginFormat* iff = find("IFF");
    ASSERT_TRUE(iff && !iff->signatures.empty());
    EXPECT_EQ(iff->signatures[0].prefix, "FORM    ILBM");
    // Bytes 4 to 7 hold the length of the FORM, which differs from file to file, so they are left
    // open between the two names.
    EXPECT_EQ(iff->signatures[0].mask, "    xxxx    ");
    // The containers the thumbnailer takes, and no widespread archive.
    const PluginFormat* msa = find("MSA");
    ASSERT_TRUE(msa && msa->container);
    EXPECT_EQ(msa->mimeType, "application/vnd.msa-disk-image");
    EXPECT_EQ(msa->extensions, std::vector<std::string>{"msa"});
    ASSERT_EQ(msa->signatures.size(), 1u);
    EXPECT_EQ(msa->signatures[0].prefix, "\x0e\x0f");
    EXPECT_EQ(msa->signatures[0].mask, "  ");
    const PluginFormat* st = find("ST");
    ASSERT_TRUE(st && st->container);
    // A disk image starts with sector data that has no fixed signature, so this format is
    // announced by its extension and type alone.
    EXPECT_TRUE(st->signatures.empty());
    // LHA may be absent from the formats, so its checks run only if it is listed. The "-lh" stands
    // at offset 2, behind two bytes that vary from file to file.
    if (const PluginFormat* lha = find("LHA")) {
        EXPECT_EQ(lha->mimeType, "application/x-lha");
        ASSERT_EQ(lha->signatures.size(), 2u);
        EXPECT_EQ(lha->signatures[0].prefix, "  -lh");
        EXPECT_EQ(lha->signatures[0].mask, "xx   ");
    }
    for (const PluginFormat& f : formats) {
        EXPECT_NE(f.mimeType, "application/zip");
        EXPECT_NE(f.mimeType, "application/gzip");
        // The container flag must be set for exactly these three codes and for no picture format.
        EXPECT_EQ(f.container, f.code == "ST" || f.code == "MSA" || f.code == "LHA") << f.code;
    }
    for (const PluginFormat& f : formats)
        for (const PluginFormat::Signature& s : f.signatures) {
            // Prefix and mask are read side by side, so they must be equally long. A zero byte
            // inside the prefix would end the C string early and shorten the pattern.
            EXPECT_EQ(s.prefix.size(), s.mask.size()) << f.code;
            EXPECT_EQ(s.prefix.find('\0'), std::string::npos) << f.code;
        }
}

TEST(PluginPicture, StillAndCyclingFrames)
{
    PluginPicture still;
    ASSERT_EQ(still.Open("a.pi1", std::make_shared<const std::vector<uint8_t>>(
                                       MakeDegasPicture(0, DistinctPalette())), 0),
              "");
    EXPECT_EQ(still.frameCount(), 1u);
    EXPECT_FALSE(still.animated());
    // A still has nothing to wait for, so its delay is 0.
    EXPECT_EQ(still.frameDelayMs(0), 0u);
    EXPECT_EQ(still.formatName().empty(), false);
    std::vector<uint8_t> rgb(320 * 200 * 3);
    // Frame 1 is already past the end of a still. The call must answer with a text instead of
    // writing something into the buffer and reporting success.
    EXPECT_NE(still.WriteFrame(1, rgb.data(), 320 * 3), "");

    const CyclingCase c = MakeCyclingCase();
    PluginPicture cycling;
    ASSERT_EQ(cycling.Open("a.pi1", std::make_shared<const std::vector<uint8_t>>(c.bytes), 0), "");
    // The counts must agree before the loop, which uses the same index for the expected frames and
    // delays.
    ASSERT_EQ(cycling.frameCount(), c.cycle.frames.size());
    // Lines farther apart than a line's pixels: the stride is the host's.
    const size_t stride = 320 * 3 + 13;
    std::vector<uint8_t> frame(stride * 200);
    for (uint32_t i = 0; i < cycling.frameCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cycling.frameDelayMs(i), c.cycle.frames[i].delayMs);
        ASSERT_EQ(cycling.WriteFrame(i, frame.data(), stride), "");
        RgbImage got{320, 200, {}};
        // Takes the 960 pixel bytes from each row and skips the padding, so the result can be
        // compared with the packed image.
        for (uint32_t y = 0; y < 200; ++y)
            got.rgb.insert(got.rgb.end(), frame.begin() + y * stride, frame.begin() + y * stride + 320 * 3);
        EXPECT_EQ(FirstDifference(got, c.frames[i]), -1);
    }
}

TEST(PluginPicture, BrokenFilesGiveTexts)
{
    for (const BrokenCase& c : BrokenCases()) {
        PluginPicture picture;
        // The bytes come from memory and no such file exists on disk; the name serves for its
        // extension and the error texts.
        EXPECT_NE(picture.Open(c.name, std::make_shared<const std::vector<uint8_t>>(c.bytes), 0), "") << c.label;
        EXPECT_EQ(picture.frameCount(), 0u);
    }
    PluginPicture huge;
    // The header claims 9,000,000 pixels against a limit of 1,000,000. The text gives the
    // picture's own measurements, so the header has been read by then.
    EXPECT_EQ(huge.Open("huge.img", std::make_shared<const std::vector<uint8_t>>(HugePicture(3000, 3000)), 1000000),
              "Picture too large: 3000 x 3000 pixels");
}

}  // namespace
