// Each picture class's record carries what the dialogs and the desktop say
// about it; the Open dialog's list and the MIME package are built from those
// records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/DesktopFiles.h"
#include "app/OpenFilters.h"
#include "core/ImgClasses.h"
#include "support/TestSupport.h"

namespace {

// Splits a pattern list at the semicolons and drops empty pieces, so an empty list gives an empty
// vector. For "*.neo;*.ani" the first piece ends at 5 and the second at 11, the list's size; at is
// then 12 and the loop stops. The min matters: npos + 1 would wrap to 0 and start over for ever.
std::vector<std::string> Split(const std::string& list)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= list.size()) {
        const size_t end = std::min(list.find(';', at), list.size());
        if (end > at)
            out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The table, the Open filters and the desktop texts all draw on the class records, so the classes
// are initialised before any test reads them.
class ClassRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::InitClassesOnce(); }
};

TEST_F(ClassRecordsTest, EveryReadingClassHasAFamilyRowAndAMimeType)
{
    const ImgClassTable& table = GetImgClassTable();
    // Guards the loop below, which would pass without checking anything on an empty table.
    ASSERT_GT(table.count, 20u);
    const std::vector<FileFilter> open = OpenFileFilters();
    const std::string xml = MimeInfoXml();
    const std::string desktop = ViewerDesktopEntry();
    const std::string thumbnailer = ThumbnailerEntry();
    for (uint32_t i = 0; i < table.count; ++i) {
        const ImgClassInfo& c = table.entries[i];
        ASSERT_NE(c.className, nullptr);
        // Skips the three-character prefix of the class name. The rest, such as "PNG", is the code
        // that MimeTypeForClass takes.
        const std::string code = c.className + 3;
        if (code == "PNG") {
            // The PNG class only writes: no row, no type.
            EXPECT_EQ(c.openFamily, nullptr);
            EXPECT_EQ(c.mimeType, nullptr);
            continue;
        }
        ASSERT_NE(c.openFamily, nullptr) << code;
        ASSERT_NE(c.mimeType, nullptr) << code;
        EXPECT_EQ(MimeTypeForClass(code), c.mimeType);
        // The search takes in the closing quote, so a type that merely begins with the same text
        // does not count as found.
        EXPECT_NE(xml.find(std::string("<mime-type type=\"") + c.mimeType + "\">"), std::string::npos) << code;
        // The semicolon that ends each entry does the same for the lists in the two desktop files.
        EXPECT_NE(desktop.find(std::string(c.mimeType) + ";"), std::string::npos) << code;
        EXPECT_NE(thumbnailer.find(std::string(c.mimeType) + ";"), std::string::npos) << code;
        for (const ImgMagic& m : c.magic)
            EXPECT_NE(xml.find(std::string("value=\"") + m.value + "\""), std::string::npos) << code;

        // Its family row exists once and lists the class's patterns.
        int rows = 0;
        for (const FileFilter& f : open)
            if (f.text == c.openFamily) {
                ++rows;
                // With a semicolon on both ends, each pattern can be searched for whole, even the
                // first and the last. A plain search would find "*.im" inside "*.im2".
                const std::string listed = ";" + f.patterns + ";";
                // A class's openPatterns take the place of its filePattern in the dialog; null
                // means that the filePattern is used.
                for (const std::string& p : Split(c.openPatterns ? c.openPatterns : c.filePattern))
                    EXPECT_NE(listed.find(";" + p + ";"), std::string::npos) << code << " " << p;
            }
        // Classes of one family share a row: 0 means that the family is missing, 2 that its
        // classes were not merged.
        EXPECT_EQ(rows, 1) << code;
    }
}

TEST_F(ClassRecordsTest, OpenDialogListsTheFamiliesInOrder)
{
    // Rows are in alphabetical order regardless of case, so COKE stands between Calamus and
    // CrackArt, and the patterns within a row are sorted too. A pattern may belong to several
    // families, as *.pac does to STAD and STOS. A new family or pattern needs its place here.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Animatic Film (*.flm)", "*.flm"},
        {"Art Director (*.art)", "*.art"},
        {"Calamus (*.crg)", "*.crg"},
        {"COKE (*.tg1)", "*.tg1"},
        {"CrackArt (*.ca1, *.ca2, *.ca3)", "*.ca1;*.ca2;*.ca3"},
        {"Cyber Paint (*.cel, *.seq)", "*.cel;*.seq"},
        {"DEGAS (*.pc1, *.pc2, *.pc3, *.pi1, *.pi2, *.pi3)", "*.pc1;*.pc2;*.pc3;*.pi1;*.pi2;*.pi3"},
        {"DEGAS TT/Falcon (*.pi4, *.pi5, *.pi6, *.pi7, *.pi9)", "*.pi4;*.pi5;*.pi6;*.pi7;*.pi9"},
        {"Disk images and archives (*.7z, *.gz, *.lha, *.lzh, *.msa, *.st, *.tar, *.tgz, *.zip)",
         "*.7z;*.gz;*.lha;*.lzh;*.msa;*.st;*.tar;*.tgz;*.zip"},
        {"EggPaint (*.trp)", "*.trp"},
        {"Falcon screen (*.xga)", "*.xga"},
        {"Falcon True Color (*.ftc)", "*.ftc"},
        {"Fullscreen Construction Kit (*.kid)", "*.kid"},
        {"GEM Raster Image (*.im2, *.im4, *.im8, *.img)", "*.im2;*.im4;*.im8;*.img"},
        {"GodPaint (*.god)", "*.god"},
        {"HighResMode (*.hrm)", "*.hrm"},
        {"IFF animation (*.anim, *.anm)", "*.anim;*.anm"},
        {"IndyPaint (*.tru)", "*.tru"},
        {"Interchange File Format (*.acbm, *.acm, *.iff, *.ilbm, *.lbm)", "*.acbm;*.acm;*.iff;*.ilbm;*.lbm"},
        {"Multi Palette Picture (*.mpp)", "*.mpp"},
        {"NEOchrome (*.neo)", "*.neo"},
        {"NEOchrome animation (*.ani)", "*.ani"},
        {"Overscan Interlaced (*.pci)", "*.pci"},
        {"Percy's Interlaced (*.ilc)", "*.ilc"},
        {"PhotoChrome (*.pcs)", "*.pcs"},
        {"Prism Paint, TruePaint (*.pnt, *.tpi)", "*.pnt;*.tpi"},
        {"Quantum Paint (*.pbx)", "*.pbx"},
        {"Raw formats (*.doo, *.pic, *.raw, *.sht)", "*.doo;*.pic;*.raw;*.sht"},
        {"Rembrandt (*.tcp)", "*.tcp"},
        {"Slideshow Sinbad (*.ssb)", "*.ssb"},
        {"Spectrum 512/4096 (*.spc, *.sps, *.spu, *.spx)", "*.spc;*.sps;*.spu;*.spx"},
        {"STAD (*.pac)", "*.pac"},
        {"STOS (*.mbk, *.pac, *.pp1, *.pp2, *.pp3)", "*.mbk;*.pac;*.pp1;*.pp2;*.pp3"},
        {"Tiny (*.tn1, *.tn2, *.tn3, *.tn4, *.tn5, *.tn6, *.tny)", "*.tn1;*.tn2;*.tn3;*.tn4;*.tn5;*.tn6;*.tny"},
        {"Video Master (*.flm, *.vid, *.vsq)", "*.flm;*.vid;*.vsq"},
    };
    const std::vector<FileFilter> open = OpenFileFilters();
    // The two extra rows are "All supported formats" at the start and "All files" at the end. This
    // is an ASSERT because the loop below indexes open by the size of expected.
    ASSERT_EQ(open.size(), expected.size() + 2);
    EXPECT_EQ(open.front().text, "All supported formats");
    EXPECT_EQ(open.front().patterns, AllSupportedPatterns());
    // The families start at row 1, after the "All supported formats" row, so expected[0] is
    // compared with open[1].
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(open[i + 1].text, expected[i].first);
        EXPECT_EQ(open[i + 1].patterns, expected[i].second);
    }
    EXPECT_EQ(open.back().text, "All files (*.*)");
    EXPECT_EQ(open.back().patterns, "*.*");
}

}  // namespace

namespace {

// The disk images and archives: the package defines the two Atari disk image
// types (glob, and magic for MSA), the viewer claims every container type,
// the thumbnailer the Atari ones only.
TEST_F(ClassRecordsTest, ContainerTypesInThePackageTheViewerAndTheThumbnailer)
{
    const std::string xml = MimeInfoXml(), desktop = ViewerDesktopEntry(), thumbnailer = ThumbnailerEntry();
    // The element is compared as a whole, indentation included. As the closing tag follows the
    // glob directly, this also shows that *.st files are recognised by name alone, with no magic.
    EXPECT_NE(xml.find("<mime-type type=\"application/x-st-disk-image\">\n"
                       "    <sub-class-of type=\"application/octet-stream\"/>\n"
                       "    <comment>Atari ST disk image</comment>\n"
                       "    <generic-icon name=\"media-floppy\"/>\n"
                       "    <glob pattern=\"*.st\"/>\n"
                       "  </mime-type>"),
              std::string::npos)
        << xml;
    // A file matches when its first two bytes are 0E 0F, read as one big-endian 16-bit number.
    EXPECT_NE(xml.find("<glob pattern=\"*.msa\"/>\n    <magic priority=\"90\">\n"
                       "      <match type=\"big16\" offset=\"0\" value=\"0x0E0F\"/>"),
              std::string::npos);
    // The archive types are the desktop's own: not redefined.
    EXPECT_EQ(xml.find("application/zip"), std::string::npos);
    for (const DesktopContainerType& t : DesktopContainerTypes()) {
        EXPECT_NE(desktop.find(t.type + ";"), std::string::npos) << t.type;
        // Comparing the two truth values checks both directions: a type with the flag must be
        // listed, and one without it must be absent. The same goes for defined and the package
        // below.
        EXPECT_EQ(thumbnailer.find(t.type + ";") != std::string::npos, t.thumbnailed) << t.type;
        EXPECT_EQ(xml.find("type=\"" + t.type + "\"") != std::string::npos, t.defined) << t.type;
    }
    // The loop cannot notice a type that has dropped out of the list, so the count is fixed here
    // and has to change along with the list.
    EXPECT_EQ(DesktopContainerTypes().size(), 8u);
}

}  // namespace
