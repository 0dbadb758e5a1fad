// The gdk-pixbuf loader: every GTK program that reads pictures through
// gdk-pixbuf (Eye of GNOME, file managers' thumbnails through
// gdk-pixbuf-thumbnailer) reads the Atari formats, with the converter's
// pixels. A colour-cycling picture is a GdkPixbufAnimation of one full cycle.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmodule.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "plugins/PluginPicture.h"

using quorrel_plugin::PluginPicture;

namespace {

// The largest file the loader buffers: what the image core reads.
constexpr size_t kLargestFile = 0xFFFFFFFFu;

void SetError(GError** error, const std::string& text)
{
    const int code = text == kUnknownFormatText ? GDK_PIXBUF_ERROR_UNKNOWN_TYPE
                     : text.find("allocate") != std::string::npos ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                                                  : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text.c_str());
}

// Frame `index` of the picture as a new pixbuf, null (with the error) on failure.
GdkPixbuf* FramePixbuf(PluginPicture& picture, uint32_t index, GError** error)
{
    if (picture.width() > uint32_t(INT_MAX / 3) || picture.height() > uint32_t(INT_MAX)) {
        SetError(error, "Picture too large");
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, int(picture.width()), int(picture.height()));
    if (!pixbuf) {
        SetError(error, "Could not allocate memory");
        return nullptr;
    }
    const std::string failed = picture.WriteFrame(index, gdk_pixbuf_get_pixels(pixbuf),
                                                  size_t(gdk_pixbuf_get_rowstride(pixbuf)));
    if (!failed.empty()) {
        g_object_unref(pixbuf);
        SetError(error, failed);
        return nullptr;
    }
    // The dots per inch whose ratio is the pixel aspect (72 for square pixels).
    const std::string xDpi = std::to_string(72ull * picture.aspectY());
    const std::string yDpi = std::to_string(72ull * picture.aspectX());
    gdk_pixbuf_set_option(pixbuf, "x-dpi", xDpi.c_str());
    gdk_pixbuf_set_option(pixbuf, "y-dpi", yDpi.c_str());
    return pixbuf;
}

// The frames of an animated picture, shared by the animation and its iterators.
struct Frames {
    PluginPicture picture;
    std::vector<uint32_t> startsMs;  // when each frame starts within one play
    uint64_t durationMs = 0;
};

}  // namespace

// ---- the animation and its iterator ----

G_BEGIN_DECLS

typedef struct {
    GdkPixbufAnimation parent;
    std::shared_ptr<Frames>* frames;
    GdkPixbuf* still;
} QuorrelAnimation;
typedef struct {
    GdkPixbufAnimationClass parent;
} QuorrelAnimationClass;

typedef struct {
    GdkPixbufAnimationIter parent;
    std::shared_ptr<Frames>* frames;
    uint64_t startMs;
    uint32_t index;
    GdkPixbuf* shown;  // frame `index`, made when first asked for
} QuorrelAnimationIter;
typedef struct {
    GdkPixbufAnimationIterClass parent;
} QuorrelAnimationIterClass;

G_END_DECLS

G_DEFINE_TYPE(QuorrelAnimation, quorrel_animation, GDK_TYPE_PIXBUF_ANIMATION)
G_DEFINE_TYPE(QuorrelAnimationIter, quorrel_animation_iter, GDK_TYPE_PIXBUF_ANIMATION_ITER)

namespace {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
uint64_t Milliseconds(const GTimeVal* time)
{
    if (time)
        return uint64_t(time->tv_sec) * 1000 + uint64_t(time->tv_usec) / 1000;
    return uint64_t(g_get_real_time() / 1000);
}
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

static void quorrel_animation_finalize(GObject* object)
{
    QuorrelAnimation* self = reinterpret_cast<QuorrelAnimation*>(object);
    delete self->frames;
    if (self->still)
        g_object_unref(self->still);
    G_OBJECT_CLASS(quorrel_animation_parent_class)->finalize(object);
}

static gboolean quorrel_animation_is_static_image(GdkPixbufAnimation*) { return FALSE; }

static GdkPixbuf* quorrel_animation_get_static_image(GdkPixbufAnimation* animation)
{
    return reinterpret_cast<QuorrelAnimation*>(animation)->still;
}

static void quorrel_animation_get_size(GdkPixbufAnimation* animation, int* width, int* height)
{
    const Frames& f = **reinterpret_cast<QuorrelAnimation*>(animation)->frames;
    if (width)
        *width = int(f.picture.width());
    if (height)
        *height = int(f.picture.height());
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
static GdkPixbufAnimationIter* quorrel_animation_get_iter(GdkPixbufAnimation* animation, const GTimeVal* start)
{
    auto* iter = static_cast<QuorrelAnimationIter*>(g_object_new(quorrel_animation_iter_get_type(), nullptr));
    iter->frames = new std::shared_ptr<Frames>(*reinterpret_cast<QuorrelAnimation*>(animation)->frames);
    iter->startMs = Milliseconds(start);
    return GDK_PIXBUF_ANIMATION_ITER(iter);
}
G_GNUC_END_IGNORE_DEPRECATIONS

static void quorrel_animation_class_init(QuorrelAnimationClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = quorrel_animation_finalize;
    GdkPixbufAnimationClass* animation = GDK_PIXBUF_ANIMATION_CLASS(klass);
    animation->is_static_image = quorrel_animation_is_static_image;
    animation->get_static_image = quorrel_animation_get_static_image;
    animation->get_size = quorrel_animation_get_size;
    animation->get_iter = quorrel_animation_get_iter;
}

static void quorrel_animation_init(QuorrelAnimation*) {}

static void quorrel_animation_iter_finalize(GObject* object)
{
    QuorrelAnimationIter* self = reinterpret_cast<QuorrelAnimationIter*>(object);
    delete self->frames;
    if (self->shown)
        g_object_unref(self->shown);
    G_OBJECT_CLASS(quorrel_animation_iter_parent_class)->finalize(object);
}

static int quorrel_animation_iter_get_delay_time(GdkPixbufAnimationIter* iter)
{
    const QuorrelAnimationIter* self = reinterpret_cast<QuorrelAnimationIter*>(iter);
    return int((*self->frames)->picture.frameDelayMs(self->index));
}

static GdkPixbuf* quorrel_animation_iter_get_pixbuf(GdkPixbufAnimationIter* iter)
{
    QuorrelAnimationIter* self = reinterpret_cast<QuorrelAnimationIter*>(iter);
    if (!self->shown) {
        // A frame that cannot be made leaves the picture's still image shown.
        self->shown = FramePixbuf((*self->frames)->picture, self->index, nullptr);
        if (!self->shown)
            self->shown = FramePixbuf((*self->frames)->picture, 0, nullptr);
    }
    return self->shown;
}

static gboolean quorrel_animation_iter_on_currently_loading_frame(GdkPixbufAnimationIter*) { return FALSE; }

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
static gboolean quorrel_animation_iter_advance(GdkPixbufAnimationIter* iter, const GTimeVal* now)
{
    QuorrelAnimationIter* self = reinterpret_cast<QuorrelAnimationIter*>(iter);
    const Frames& f = **self->frames;
    const uint64_t nowMs = Milliseconds(now);
    // Played for ever: the time within the current play picks the frame.
    const uint64_t elapsed = nowMs > self->startMs ? nowMs - self->startMs : 0;
    const uint64_t within = f.durationMs ? elapsed % f.durationMs : 0;
    uint32_t index = 0;
    while (index + 1 < f.startsMs.size() && f.startsMs[index + 1] <= within)
        ++index;
    if (index == self->index)
        return FALSE;
    self->index = index;
    if (self->shown) {
        g_object_unref(self->shown);
        self->shown = nullptr;
    }
    return TRUE;
}
G_GNUC_END_IGNORE_DEPRECATIONS

static void quorrel_animation_iter_class_init(QuorrelAnimationIterClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = quorrel_animation_iter_finalize;
    GdkPixbufAnimationIterClass* iter = GDK_PIXBUF_ANIMATION_ITER_CLASS(klass);
    iter->get_delay_time = quorrel_animation_iter_get_delay_time;
    iter->get_pixbuf = quorrel_animation_iter_get_pixbuf;
    iter->on_currently_loading_frame = quorrel_animation_iter_on_currently_loading_frame;
    iter->advance = quorrel_animation_iter_advance;
}

static void quorrel_animation_iter_init(QuorrelAnimationIter*) {}

namespace {

// A picture opened from the host's bytes: its still image and, for an
// animated one, the animation. Null with the error on failure.
struct Loaded {
    GdkPixbuf* still = nullptr;             // owned
    GdkPixbufAnimation* animation = nullptr;  // owned; null for a still picture
    void Release()
    {
        if (still)
            g_object_unref(still);
        if (animation)
            g_object_unref(animation);
        still = nullptr;
        animation = nullptr;
    }
};

bool OpenLoaded(const std::string& name, ImgBytes bytes, Loaded& out, GError** error)
{
    auto frames = std::make_shared<Frames>();
    // The one place where the loader opens a picture (a disk image or an
    // archive opens as its first picture).
    const std::string failed = frames->picture.Open(name, std::move(bytes), kDefaultMaxPixels);
    if (!failed.empty()) {
        SetError(error, failed);
        return false;
    }
    out.still = FramePixbuf(frames->picture, 0, error);
    if (!out.still)
        return false;
    if (!frames->picture.animated())
        return true;
    for (uint32_t i = 0; i < frames->picture.frameCount(); ++i) {
        frames->startsMs.push_back(uint32_t(std::min<uint64_t>(frames->durationMs, UINT32_MAX)));
        frames->durationMs += frames->picture.frameDelayMs(i);
    }
    auto* animation = static_cast<QuorrelAnimation*>(g_object_new(quorrel_animation_get_type(), nullptr));
    animation->frames = new std::shared_ptr<Frames>(std::move(frames));
    animation->still = GDK_PIXBUF(g_object_ref(out.still));
    out.animation = GDK_PIXBUF_ANIMATION(animation);
    return true;
}

// The name of the file behind `f`, "" when there is none: gdk-pixbuf hands
// the loader an open file without its name, and the name's extension helps
// the class choice.
std::string NameOfFile(std::FILE* f)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fileno(f));
    char name[4096];
    const ssize_t n = readlink(link.c_str(), name, sizeof name - 1);
    return n > 0 ? std::string(name, size_t(n)) : std::string();
}

bool ReadFileBytes(std::FILE* f, std::vector<uint8_t>& bytes, GError** error)
{
    // A regular file is read straight into one buffer of the rest of its
    // size; anything else, or a file that grew, block by block after it.
    struct stat info = {};
    const long at = std::ftell(f);
    if (fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) && at >= 0 && info.st_size >= at &&
        uint64_t(info.st_size - at) <= kLargestFile) {
        bytes.resize(size_t(info.st_size - at));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        if (std::ferror(f)) {
            SetError(error, "Could not read the file");
            return false;
        }
    }
    uint8_t block[65536];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
        if (bytes.size() + n > kLargestFile) {
            SetError(error, "File too large");
            return false;
        }
        bytes.insert(bytes.end(), block, block + n);
    }
    if (std::ferror(f)) {
        SetError(error, "Could not read the file");
        return false;
    }
    return true;
}

bool LoadFile(std::FILE* f, Loaded& out, GError** error)
{
    try {
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        if (!ReadFileBytes(f, *bytes, error))
            return false;
        return OpenLoaded(NameOfFile(f), std::move(bytes), out, error);
    } catch (const std::bad_alloc&) {
        SetError(error, "Could not allocate memory");
        return false;
    }
}

GdkPixbuf* LoadStill(std::FILE* f, GError** error)
{
    Loaded loaded;
    if (!LoadFile(f, loaded, error))
        return nullptr;
    GdkPixbuf* still = loaded.still;
    loaded.still = nullptr;
    loaded.Release();
    return still;
}

GdkPixbufAnimation* LoadAnimation(std::FILE* f, GError** error)
{
    Loaded loaded;
    if (!LoadFile(f, loaded, error))
        return nullptr;
    GdkPixbufAnimation* animation = loaded.animation ? loaded.animation : gdk_pixbuf_non_anim_new(loaded.still);
    loaded.animation = nullptr;
    loaded.Release();
    return animation;
}

// The incremental load: the bytes are gathered until the host has given them
// all, then the picture is opened whole (its format may only be known from
// its end or its size).
struct Incremental {
    GdkPixbufModuleSizeFunc size = nullptr;
    GdkPixbufModulePreparedFunc prepared = nullptr;
    GdkPixbufModuleUpdatedFunc updated = nullptr;
    gpointer user = nullptr;
    std::vector<uint8_t> bytes;
};

gpointer BeginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer user, GError** error)
{
    try {
        auto* context = new Incremental;
        context->size = size;
        context->prepared = prepared;
        context->updated = updated;
        context->user = user;
        return context;
    } catch (const std::bad_alloc&) {
        SetError(error, "Could not allocate memory");
        return nullptr;
    }
}

gboolean LoadIncrement(gpointer data, const guchar* buffer, guint size, GError** error)
{
    auto* context = static_cast<Incremental*>(data);
    try {
        if (context->bytes.size() + size > kLargestFile) {
            SetError(error, "File too large");
            return FALSE;
        }
        context->bytes.insert(context->bytes.end(), buffer, buffer + size);
        return TRUE;
    } catch (const std::bad_alloc&) {
        SetError(error, "Could not allocate memory");
        return FALSE;
    }
}

gboolean StopLoad(gpointer data, GError** error)
{
    std::unique_ptr<Incremental> context(static_cast<Incremental*>(data));
    Loaded loaded;
    try {
        auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(context->bytes));
        if (!OpenLoaded(std::string(), std::move(bytes), loaded, error))
            return FALSE;
    } catch (const std::bad_alloc&) {
        SetError(error, "Could not allocate memory");
        return FALSE;
    }
    int width = gdk_pixbuf_get_width(loaded.still), height = gdk_pixbuf_get_height(loaded.still);
    if (context->size) {
        // The host may ask for another size (the loader scales afterwards), or
        // for none: then it only wanted the picture's size.
        context->size(&width, &height, context->user);
        if (width == 0 || height == 0) {
            loaded.Release();
            return TRUE;
        }
    }
    if (context->prepared)
        context->prepared(loaded.still, loaded.animation, context->user);
    if (context->updated)
        context->updated(loaded.still, 0, 0, gdk_pixbuf_get_width(loaded.still), gdk_pixbuf_get_height(loaded.still),
                         context->user);
    loaded.Release();
    return TRUE;
}

// The format record gdk-pixbuf keeps for the loader's lifetime.
struct FormatRecord {
    std::vector<std::string> strings;  // storage of the texts below
    std::vector<gchar*> mimeTypes, extensions;
    std::vector<GdkPixbufModulePattern> patterns;
};

gchar* Keep(FormatRecord& r, const std::string& text)
{
    r.strings.push_back(text);
    return r.strings.back().data();
}

}  // namespace

extern "C" {

// The loader is never unloaded: the image core's fault handlers stay
// installed in the host once a picture was opened.
G_MODULE_EXPORT const gchar* g_module_check_init(GModule* module)
{
    g_module_make_resident(module);
    return nullptr;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module)
{
    module->load = LoadStill;
    module->load_animation = LoadAnimation;
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}

// The MIME types, extensions and signatures of every class with a MIME type,
// from the class records.
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info)
{
    static FormatRecord* record = [] {
        auto* r = new FormatRecord;
        const std::vector<quorrel_plugin::PluginFormat> formats = quorrel_plugin::PluginFormats();
        size_t count = 3;
        for (const auto& f : formats)
            count += 1 + f.extensions.size() + 2 * f.signatures.size();
        r->strings.reserve(count);  // the texts must not move
        for (const auto& f : formats) {
            r->mimeTypes.push_back(Keep(*r, f.mimeType));
            for (const std::string& e : f.extensions)
                r->extensions.push_back(Keep(*r, e));
            for (const auto& s : f.signatures)
                r->patterns.push_back({Keep(*r, s.prefix), Keep(*r, s.mask), 80});
        }
        r->mimeTypes.push_back(nullptr);
        r->extensions.push_back(nullptr);
        r->patterns.push_back({nullptr, nullptr, 0});
        return r;
    }();
    static char name[] = "quorrel";
    static char description[] = "Atari ST, Falcon and Amiga pictures";
    static char license[] = "MIT";
    info->name = name;
    info->signature = record->patterns.data();
    info->description = description;
    info->mime_types = record->mimeTypes.data();
    info->extensions = record->extensions.data();
    // The open path is the one the converter runs on several files at once.
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = license;
}

}  // extern "C"
