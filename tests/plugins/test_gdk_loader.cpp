// The gdk-pixbuf loader as a GTK program uses it: gdk-pixbuf with
// GDK_PIXBUF_MODULE_FILE at a loader cache made for the build's loader, the
// MIME database of the build's own types, and gdk-pixbuf-thumbnailer.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/DesktopFiles.h"
#include "plugins/PluginCases.h"

namespace fs = std::filesystem;
using namespace testsupport;
using namespace plugintests;

namespace {

fs::path g_home;  // the loader cache and the MIME database of these tests

// Copies the red, green and blue of each pixel and drops alpha, so pictures with three and four
// channels compare alike. Rows can be padded, hence the separate stride: with 3 pixels of 3
// channels and a stride of 12, the pixel at x 1, y 2 starts at 2 * 12 + 3 = 27.
RgbImage ToRgb(GdkPixbuf* pixbuf)
{
    RgbImage out{uint32_t(gdk_pixbuf_get_width(pixbuf)), uint32_t(gdk_pixbuf_get_height(pixbuf)), {}};
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
            for (int k = 0; k < 3; ++k)
                out.rgb.push_back(pixels[size_t(y) * stride + size_t(x) * channels + k]);
    return out;
}

TEST(GdkPixbufLoader, TheCacheListsTheLoaderWithTheClassesTypes)
{
    // The list belongs to the caller but the formats in it belong to gdk-pixbuf, so this pointer
    // stays good after the list is freed. Each name and the array of types are copies that must be
    // freed here.
    GdkPixbufFormat* ours = nullptr;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f; f = f->next) {
        gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
        if (std::string(name) == "quorrel")
            ours = static_cast<GdkPixbufFormat*>(f->data);
        g_free(name);
    }
    ASSERT_NE(ours, nullptr);
    gchar** types = gdk_pixbuf_format_get_mime_types(ours);
    std::vector<std::string> listed;
    for (gchar** t = types; *t; ++t)
        listed.push_back(*t);
    g_strfreev(types);
    g_slist_free(formats);
    // The loader may list more than these types, but none of them may be missing, or programs
    // would not hand it such files.
    for (const DesktopMimeType& t : DesktopMimeTypes())
        EXPECT_NE(std::find(listed.begin(), listed.end(), t.type), listed.end()) << t.type;
}

using GdkPixbufCorpus = CorpusPictures;

TEST_F(GdkPixbufCorpus, EveryPictureReadsWithTheConvertersPixels)
{
    for (const PictureCase& c : cases_) {
        SCOPED_TRACE(c.label);
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(c.path.c_str(), &error);
        ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
        // FirstDifference gives -1 when the two images are equal.
        EXPECT_EQ(FirstDifference(ToRgb(pixbuf), c.expected), -1);
        const char* xDpi = gdk_pixbuf_get_option(pixbuf, "x-dpi");
        const char* yDpi = gdk_pixbuf_get_option(pixbuf, "y-dpi");
        // Both options must be there before they are parsed, since atoll cannot take a null
        // pointer.
        ASSERT_TRUE(xDpi && yDpi);
        // Resolution and pixel aspect are inversely related, and multiplying crosswise avoids a
        // rounded division. With an aspect of 1 to 2, 144 dpi across and 72 down agree: 144 * 1 =
        // 72 * 2.
        EXPECT_EQ(std::atoll(xDpi) * c.aspectX, std::atoll(yDpi) * c.aspectY);
        g_object_unref(pixbuf);
    }
}

// The incremental interface, fed in small pieces as a browser or a file
// manager feeds it, without a file name.
TEST(GdkPixbufLoader, IncrementalLoadsGiveTheSamePixels)
{
    TempDir dir;
    for (const PictureCase& c : ConverterCases(dir)) {
        SCOPED_TRACE(c.label);
        const std::vector<uint8_t> bytes = ReadFile(c.path);
        GError* error = nullptr;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("quorrel", &error);
        ASSERT_NE(loader, nullptr) << (error ? error->message : "");
        bool written = true;
        // The last piece is shorter: a DEGAS file of 32034 bytes goes in as seven pieces of 4096
        // and one of 3362. The loop stops at the first write that fails.
        for (size_t at = 0; at < bytes.size() && written; at += 4096)
            written = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min<size_t>(4096, bytes.size() - at),
                                              &error);
        // A loader has to be closed before it is released, even after a failed write. A GError
        // that is already set must not be passed again, so the close gets it only if the writes
        // went well. A loader that failed in a write may still report a good close, so both
        // results are checked below.
        const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
        // A bare screen's extension alone tells its resolution (".doo" is
        // monochrome): without a name it is read in the resolution the
        // pixels suggest, or refused.
        const bool bareScreen = c.label.find("RAW/") != std::string::npos;
        if (closed && written) {
            // The pixbuf belongs to the loader, so it is read before the loader is released and
            // not released itself.
            GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
            ASSERT_NE(pixbuf, nullptr);
            if (!bareScreen) {
                EXPECT_EQ(FirstDifference(ToRgb(pixbuf), c.expected), -1);
            }
        } else {
            // A bare screen may be refused; for any other picture, getting here is a failure.
            EXPECT_TRUE(bareScreen) << (error ? error->message : "");
        }
        if (error)
            g_error_free(error);
        g_object_unref(loader);
    }
}

// The disk images and the LHA archive by their MIME types, as a GTK program
// opens a file; the loader registers no widespread archive.
TEST(GdkPixbufLoader, ContainersShowTheirFirstPicture)
{
    TempDir dir;
    const std::vector<PictureCase> cases = ContainerCases(dir);
    // Seven needs both disk images, and so the tools that make them.
    ASSERT_EQ(cases.size(), 7u);
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = c.path.filename().string();
        // These three go by a file type that the loader registers. The other four, ZIP, 7-zip, tar
        // through gzip and plain gzip, must not open by file, even though the loader could read
        // them.
        const bool registered = name.ends_with(".ST") || name.ends_with(".msa") || name.ends_with(".LZH");
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(c.path.c_str(), &error);
        if (registered) {
            ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
            EXPECT_EQ(FirstDifference(ToRgb(pixbuf), c.expected), -1);
        } else {
            EXPECT_EQ(pixbuf, nullptr);
        }
        if (pixbuf)
            g_object_unref(pixbuf);
        if (error)
            g_error_free(error);
        // A program that hands the loader the bytes of any of them, without
        // a name, gets the picture of those taken by their signature.
        const std::vector<uint8_t> bytes = ReadFile(c.path);
        // Naming the loader's type skips gdk-pixbuf's own choice by signature or MIME type, so the
        // loader itself decides about the bytes.
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("quorrel", nullptr);
        ASSERT_NE(loader, nullptr);
        const bool closed = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
                            gdk_pixbuf_loader_close(loader, nullptr);
        // Sectors have no signature, so without a name the ST image may be refused. The other six
        // have to load, including the four that were refused as files.
        if (!name.ends_with(".ST")) {
            ASSERT_TRUE(closed);
            EXPECT_EQ(FirstDifference(ToRgb(gdk_pixbuf_loader_get_pixbuf(loader)), c.expected), -1);
        }
        g_object_unref(loader);
    }
    for (const RefusedContainer& c : RefusedContainers(dir)) {
        SCOPED_TRACE(c.label);
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(c.path.c_str(), &error);
        EXPECT_EQ(pixbuf, nullptr);
        // A null result is not enough: a GTK program shows the error's message, so one must be
        // set.
        EXPECT_NE(error, nullptr);
        if (pixbuf)
            g_object_unref(pixbuf);
        if (error)
            g_error_free(error);
    }
}

TEST(GdkPixbufLoader, ColourCyclingIsAnAnimation)
{
    // More than two frames are needed to tell a real cycle from a picture that merely flips
    // between two states.
    const CyclingCase c = MakeCyclingCase();
    ASSERT_GT(c.cycle.frames.size(), 2u);
    TempDir dir;
    WriteFile(dir / "cycling.pi1", c.bytes);
    GError* error = nullptr;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file((dir / "cycling.pi1").c_str(), &error);
    ASSERT_NE(animation, nullptr) << (error ? error->message : "");
    EXPECT_FALSE(gdk_pixbuf_animation_is_static_image(animation));
    // The still image of an animation is its first frame, which is what programs without animation
    // support show.
    EXPECT_EQ(FirstDifference(ToRgb(gdk_pixbuf_animation_get_static_image(animation)), c.frames[0]), -1);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal time{1000, 0};
    // The iterator goes by the times handed to it, not by a clock, so the test can run through the
    // delays without waiting. The starting time is arbitrary.
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
    // Twice through: the animation plays for ever.
    for (size_t n = 0; n < 2 * c.cycle.frames.size(); ++n) {
        // The second round must repeat the first: with 5 frames, step 7 shows frame 2 again.
        const size_t i = n % c.cycle.frames.size();
        SCOPED_TRACE(n);
        EXPECT_EQ(gdk_pixbuf_animation_iter_get_delay_time(iter), int(c.cycle.frames[i].delayMs));
        EXPECT_EQ(FirstDifference(ToRgb(gdk_pixbuf_animation_iter_get_pixbuf(iter)), c.frames[i]), -1);
        // Delays are in milliseconds while g_time_val_add takes microseconds, so 200 ms adds
        // 200000. The time moves by exactly the current frame's delay, which must be enough to
        // reach the next frame.
        g_time_val_add(&time, glong(c.cycle.frames[i].delayMs) * 1000);
        gdk_pixbuf_animation_iter_advance(iter, &time);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(iter);
    g_object_unref(animation);
}

TEST(GdkPixbufLoader, BrokenFilesGiveErrors)
{
    TempDir dir;
    for (const BrokenCase& c : BrokenCases()) {
        SCOPED_TRACE(c.label);
        GError* error = nullptr;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("quorrel", &error);
        ASSERT_NE(loader, nullptr);
        // An empty file gets no write at all, so the close alone has to notice that nothing came.
        // For the others the write's result is dropped, because the test wants the refusal and its
        // error from the close.
        if (!c.bytes.empty())
            gdk_pixbuf_loader_write(loader, c.bytes.data(), c.bytes.size(), nullptr);
        EXPECT_FALSE(gdk_pixbuf_loader_close(loader, &error));
        EXPECT_NE(error, nullptr);
        if (error)
            g_error_free(error);
        g_object_unref(loader);
        // And through the file, with its name.
        WriteFile(dir / c.name, c.bytes);
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file((dir / c.name).c_str(), nullptr);
        EXPECT_EQ(pixbuf, nullptr);
        if (pixbuf)
            g_object_unref(pixbuf);
    }
}

TEST(GdkPixbufLoader, PicturesBeyondTheLimitAreRefused)
{
    TempDir dir;
    // The picture claims 268,960,000 pixels in a few bytes, so the refusal must come from the size
    // in the header and not from the length of the file.
    WriteFile(dir / "huge.img", HugePicture(16400, 16400));
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file((dir / "huge.img").c_str(), &error);
    EXPECT_EQ(pixbuf, nullptr);
    ASSERT_NE(error, nullptr);
    // The text is checked so that some other read error cannot pass for the size limit.
    EXPECT_NE(std::string(error->message).find("too large"), std::string::npos) << error->message;
    g_error_free(error);
}

// Gives the status from std::system, which is 0 when the command ran and succeeded.
int Shell(const std::string& command) { return std::system(command.c_str()); }

// The thumbnailer file managers call for types that a gdk-pixbuf loader
// reads, with the loader as `cmake --install` puts it in place and a loader
// cache made for it: a PNG of at most 256 pixels a side.
TEST(GdkPixbufLoader, GdkPixbufThumbnailerWritesAThumbnailThroughTheInstalledLoader)
{
    if (Shell("command -v gdk-pixbuf-thumbnailer >/dev/null") != 0)
        GTEST_SKIP() << "no gdk-pixbuf-thumbnailer";
    TempDir dir;
    const fs::path root = dir / "root";
    // DESTDIR puts the whole install tree under the temporary folder, so the system's own loaders
    // stay untouched. The output goes to a log beside it.
    ASSERT_EQ(Shell("DESTDIR='" + root.string() + "' cmake --install '" + QUORREL_BINARY_DIR + "' >'" +
                    (dir / "install.log").string() + "' 2>&1"),
              0);
    fs::path loader;
    // The folders above the loader depend on the install prefix and the system, so it is found by
    // its name. Its path must still lie in gdk-pixbuf's own folder.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == "libpixbufloader-quorrel.so")
            loader = entry.path();
    ASSERT_FALSE(loader.empty()) << "cmake --install put no loader in place";
    EXPECT_NE(loader.string().find("/gdk-pixbuf-2.0/"), std::string::npos) << loader;
    const fs::path cache = dir / "loaders.cache";
    // The query program prints the cache to standard output. It has to load the plugin to describe
    // it, so a sanitized build needs the sanitizer libraries loaded first.
    ASSERT_EQ(Shell(SanitizerPreload() + "'" + QUORREL_PIXBUF_QUERY_LOADERS + "' '" + loader.string() + "' > '" +
                    cache.string() + "'"),
              0);

    // A corpus picture, and a disk image's first picture.
    std::vector<PictureCase> cases = ConverterCases(dir);
    const std::vector<PictureCase> containers = ContainerCases(dir);
    ASSERT_GT(containers.size(), 1u);
    for (const PictureCase& c : {cases.front(), containers[1]}) {
        SCOPED_TRACE(c.label);
        const fs::path out = dir / "thumbnail.png";
        // The previous round's thumbnail has the same name; left in place, it would hide a run
        // that wrote nothing.
        fs::remove(out);
        // The variable set in front of the command overrides the one main sets for this process,
        // so the thumbnailer sees the installed loader and not the one in the build folder.
        const std::string command = "GDK_PIXBUF_MODULE_FILE='" + cache.string() + "' " + SanitizerPreload() +
                                    "gdk-pixbuf-thumbnailer -s 256 '" + c.path.string() + "' '" + out.string() + "'";
        ASSERT_EQ(Shell(command), 0) << command;
        const auto thumbnail = ReadPngRgb(out);
        ASSERT_TRUE(thumbnail);
        // The longer side is scaled to exactly the size asked for: 320 x 200 becomes 256 x 160.
        EXPECT_EQ(std::max(thumbnail->width, thumbnail->height), 256u);
    }
}

}  // namespace

// Prepares the environment and then runs the tests. The variables must be set before the first
// gdk-pixbuf call, because the library reads its loader cache once and keeps the result.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A loader cache of the build's loader only, made by gdk-pixbuf's own
    // query program, and the build's MIME types, before gdk-pixbuf starts.
    static TempDir home;
    g_home = home.path();
    const fs::path cache = home / "loaders.cache";
    const std::string query = SanitizerPreload() + "'" + std::string(QUORREL_PIXBUF_QUERY_LOADERS) + "' '" +
                              QUORREL_PIXBUF_LOADER + "' > '" + cache.string() + "'";
    // Without the cache the loader would not be found at all, so the run ends here instead of
    // failing test by test.
    if (std::system(query.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the loader cache: %s\n", query.c_str());
        return 1;
    }
    setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), 1);
    InitClassesOnce();
    fs::create_directories(home / "share/mime/packages");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // update-mime-database reads it.
    std::ofstream(home / "share/mime/packages/quorrel.xml") << MimeInfoXml();
    // A missing or failing update-mime-database does not stop the run; the search path then stays
    // as it was.
    if (std::system(("update-mime-database '" + (home / "share/mime").string() + "' >/dev/null 2>&1").c_str()) == 0) {
        // The test's folder goes in front of the existing ones, so its types are found first. If
        // the variable is unset or empty, the standard default has to be spelled out, since
        // setting it to the test's folder alone would hide the system's types.
        const char* dirs = std::getenv("XDG_DATA_DIRS");
        setenv("XDG_DATA_DIRS",
               ((home / "share").string() + ":" + (dirs && *dirs ? dirs : "/usr/local/share:/usr/share")).c_str(), 1);
    }
    return RUN_ALL_TESTS();
}
