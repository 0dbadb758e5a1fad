// What `cmake --install` gives the desktop: the files in their places, a valid
// .desktop entry and MIME package, every corpus picture typed as its class by
// the desktop's MIME lookup, and a thumbnail of every corpus format.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "app/DesktopFiles.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::HaveTool;
using testsupport::Quote;
using testsupport::RunShell;

// Installs the build once for the whole suite into a temporary root and checks the result the way
// a desktop would use it. The tests read the shared static root and add their own files to it: a
// private MIME data directory and the thumbnails, which go when the root is removed at the end.
// The outcome of the install is stored and asserted before each test. Tests that need outside
// tools or the corpus skip themselves when these are absent.
class Installed : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quorrel-install-XXXXXX";
        root_ = ::mkdtemp(pattern);
        std::string log;
        // DESTDIR goes in front of the prefix, so /usr/bin becomes root_/usr/bin and the system's
        // own /usr is left alone.
        installStatus_ = RunShell("DESTDIR=" + Quote(root_.string()) + " cmake --install " + Quote(QUORREL_BINARY_DIR) +
                                 " --prefix /usr",
                             &log);
        installLog_ = log;
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        // The error_code overload does not throw, so a failed removal cannot fail the suite.
        fs::remove_all(root_, ec);
    }
    void SetUp() override
    {
        testsupport::InitClassesOnce();
        // A fatal failure in SetUp keeps the test body from running, so a broken install is
        // reported with its log and not as a string of missing files.
        ASSERT_EQ(installStatus_, 0) << installLog_;
    }
    // The argument must not start with a slash: joining an absolute path would discard root_ and
    // look at the real system.
    static fs::path Usr(const char* relative) { return root_ / "usr" / relative; }

    static inline fs::path root_;
    // Starts as a failure, so only an install that ran and returned 0 lets the tests go on.
    static inline int installStatus_ = -1;
    static inline std::string installLog_;
};

TEST_F(Installed, PutsEveryFileInItsStandardPlace)
{
    for (const char* f : {"bin/quorrel", "bin/quorrel-convert", "bin/quorrel-thumbnailer",
                          "share/doc/quorrel/quorrel.txt", "share/applications/quorrel.desktop",
                          "share/mime/packages/quorrel.xml", "share/thumbnailers/quorrel.thumbnailer",
                          "share/icons/hicolor/scalable/apps/quorrel.svg", "share/man/man1/quorrel.1",
                          "share/man/man1/quorrel-convert.1", "share/man/man1/quorrel-thumbnailer.1"})
        EXPECT_TRUE(fs::is_regular_file(Usr(f))) << f;
}

TEST_F(Installed, DesktopEntryMimePackageIconAndManPagesAreValid)
{
    if (!HaveTool("desktop-file-validate") || !HaveTool("xmllint"))
        GTEST_SKIP() << "desktop-file-validate or xmllint missing (scripts/install-deps.sh installs them)";
    std::string out;
    EXPECT_EQ(RunShell("desktop-file-validate " + Quote(Usr("share/applications/quorrel.desktop").string()), &out), 0)
        << out;
    EXPECT_EQ(RunShell("xmllint --noout " + Quote(Usr("share/mime/packages/quorrel.xml").string()), &out), 0) << out;
    EXPECT_EQ(RunShell("xmllint --noout " + Quote(Usr("share/icons/hicolor/scalable/apps/quorrel.svg").string()), &out), 0)
        << out;
    for (const char* page : {"quorrel.1", "quorrel-convert.1", "quorrel-thumbnailer.1"}) {
        // The formatted page is thrown away, which leaves only messages to capture. The fixed
        // locale and width keep the result independent of the terminal running the test.
        EXPECT_EQ(RunShell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " +
                          Quote((Usr("share/man/man1") / page).string()) + " >/dev/null",
                      &out),
                  0)
            << page << ": " << out;
        // Checked apart from the exit status, since man can print warnings and still return 0.
        EXPECT_TRUE(out.empty()) << page << ": " << out;
    }
    // Every type the MIME package defines is claimed by the viewer and the thumbnailer.
    for (const DesktopMimeType& t : DesktopMimeTypes()) {
        // The semicolon ends the entry in the list, so a type that is merely the beginning of a
        // longer one does not count as found.
        EXPECT_NE(ViewerDesktopEntry().find(t.type + ";"), std::string::npos) << t.type;
        EXPECT_NE(ThumbnailerEntry().find(t.type + ";"), std::string::npos) << t.type;
    }
}

TEST_F(Installed, EveryCorpusPictureIsTypedAsItsClass)
{
    if (testsupport::CorpusDir().empty())
        GTEST_SKIP() << "no corpus";
    if (!HaveTool("xdg-mime") || !HaveTool("update-mime-database"))
        GTEST_SKIP() << "xdg-mime or update-mime-database missing (scripts/install-deps.sh installs them)";
    // A data directory of its own, searched before the system's, as a user's
    // ~/.local/share is.
    const fs::path home = root_ / "xdg";
    fs::create_directories(home / "mime/packages");
    fs::copy_file(Usr("share/mime/packages/quorrel.xml"), home / "mime/packages/quorrel.xml",
                  fs::copy_options::overwrite_existing);
    std::string out;
    ASSERT_EQ(RunShell("update-mime-database " + Quote((home / "mime").string()), &out), 0) << out;

    std::set<std::string> codes;
    for (const DesktopMimeType& t : DesktopMimeTypes())
        codes.insert(t.code);
    int checked = 0;
    for (const testsupport::ManifestRow& row : testsupport::ReadManifest()) {
        if (row.kind != "picture" || !codes.count(row.format))
            continue;
        const fs::path file = testsupport::CorpusDir() / row.path;
        // With the desktop variables unset, xdg-mime uses its generic lookup and not the tool of
        // whichever desktop runs the test.
        ASSERT_EQ(RunShell("env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION XDG_DATA_HOME=" + Quote(home.string()) +
                          " xdg-mime query filetype " + Quote(file.string()),
                      &out),
                  0)
            << out;
        // The tool ends its answer with a newline, which would spoil the exact comparison.
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        EXPECT_EQ(out, MimeTypeForClass(row.format)) << row.path;
        ++checked;
    }
    // Without this, a manifest with no matching rows would pass having checked nothing.
    EXPECT_GT(checked, 0);
}

TEST_F(Installed, ThumbnailerWritesAThumbnailOfEveryCorpusFormat)
{
    if (testsupport::CorpusDir().empty())
        GTEST_SKIP() << "no corpus";
    std::set<std::string> codes;
    for (const DesktopMimeType& t : DesktopMimeTypes())
        codes.insert(t.code);
    // The pointers refer to elements of rows, which must therefore stay alive and unchanged until
    // the last loop is done.
    std::map<std::string, const testsupport::ManifestRow*> firstOfFormat;
    const auto rows = testsupport::ReadManifest();
    // One file per format, one with a known size where there is one.
    for (const testsupport::ManifestRow& row : rows)
        if (row.kind == "picture" && codes.count(row.format)) {
            // emplace leaves an existing entry alone. Widths "-", 320, 640 for one format end with
            // the 320 row: it replaces the unknown one, and 640 finds a known size already there.
            auto [at, fresh] = firstOfFormat.emplace(row.format, &row);
            if (!fresh && at->second->width == "-" && row.width != "-")
                at->second = &row;
        }
    ASSERT_FALSE(firstOfFormat.empty());
    const fs::path thumbnailer = Usr("bin/quorrel-thumbnailer");
    for (const auto& [code, row] : firstOfFormat) {
        const fs::path out = root_ / ("thumb-" + code + ".png");
        std::string log;
        ASSERT_EQ(RunShell(Quote(thumbnailer.string()) + " -s 64 " + Quote((testsupport::CorpusDir() / row->path).string()) +
                          " " + Quote(out.string()),
                      &log),
                  0)
            << row->path << ": " << log;
        std::string error;
        const auto png = testsupport::ReadPngRgb(out, &error);
        ASSERT_TRUE(png) << error;
        EXPECT_EQ(std::max(png->width, png->height), 64u) << row->path;
        // The shape follows the picture's as shown (the expected pictures have square pixels):
        // the shorter side is within a pixel of its exact length (a wide picture's few
        // lines make the ratio itself move by more than a twentieth).
        if (row->width != "-" && !row->width.empty()) {
            // For 320x200 the shorter side is 64 * 200 / 320 = 40, so 39 to 41 is accepted.
            const double w = std::stod(row->width), h = std::stod(row->height);
            const double shorter = 64.0 * std::min(w, h) / std::max(w, h);
            EXPECT_NEAR(double(std::min(png->width, png->height)), shorter, 1.0) << row->path;
            // Catches swapped sides, which the minimum and maximum above cannot see; a square
            // counts as wide on both sides of the comparison.
            EXPECT_EQ(png->width >= png->height, w >= h) << row->path;
        }
    }
}

}  // namespace
