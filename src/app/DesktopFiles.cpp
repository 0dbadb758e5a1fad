#include "app/DesktopFiles.h"

#include <cstdint>
#include <cstring>

#include "core/ImgClasses.h"

namespace {

// One magic test: `value` at `offset`; `and` (when set) must match as well.
struct Magic {
    const char* value;
    uint32_t offset;
    const char* andValue = nullptr;
    uint32_t andOffset = 0;
};

struct ClassMime {
    const char* code;
    const char* type;
    // Signatures strong enough to name the format even when another type
    // claims the same extension (".img" disk images, ".spc" certificates).
    std::vector<Magic> magic;
};

// IFF pictures keep the type the desktop already knows them by.
const ClassMime kClassMime[] = {
    {"CA1", "image/x-crackart", {}},
    {"FTC", "image/x-falcon-true-color", {}},
    {"GOD", "image/x-godpaint", {}},
    {"HRM", "image/x-highresmode", {}},
    {"IFF", "image/x-ilbm",
     {{"FORM", 0, "ILBM", 8}, {"FORM", 0, "ACBM", 8}, {"FORM", 0, "PBM ", 8}}},
    {"ILC", "image/x-percys-interlaced", {}},
    {"IMG", "image/x-gem",
     {{"XIMG", 16}, {"STTT", 16}, {"TIMG", 16}, {"\\x00\\x01\\x00\\x08\\x00\\x01", 0},
      {"\\x00\\x01\\x00\\x08\\x00\\x02", 0}, {"\\x00\\x01\\x00\\x08\\x00\\x04", 0},
      {"\\x00\\x01\\x00\\x08\\x00\\x08", 0}}},
    {"NEO", "image/x-neochrome", {}},
    {"PAC", "image/x-stad", {{"pM85", 0}, {"pM86", 0}}},
    {"PBX", "image/x-quantum-paint", {}},
    {"PC1", "image/x-degas-compressed", {}},
    {"PCI", "image/x-overscan-interlaced", {}},
    {"PCS", "image/x-photochrome", {}},
    {"PI1", "image/x-degas", {}},
    {"RAW", "image/x-atari-raw", {}},
    {"SPC", "image/x-spectrum512", {{"SP\\x00\\x00", 0}}},
    {"SPX", "image/x-spectrum512-extended", {{"SPX", 0}}},
    {"SSB", "image/x-slideshow-sinbad", {}},
    {"TNY", "image/x-tiny", {}},
    {"TRP", "image/x-eggpaint", {{"TRUP", 0}, {"tru?", 0}}},
    {"TRU", "image/x-indypaint", {{"Indy", 0}}},
};

const ClassMime* FindClassMime(const std::string& code)
{
    for (const ClassMime& m : kClassMime)
        if (code == m.code)
            return &m;
    return nullptr;
}

std::string XmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string TypeList()
{
    std::string list;
    for (const DesktopMimeType& t : DesktopMimeTypes())
        list += t.type + ";";
    return list;
}

}  // namespace

std::vector<DesktopMimeType> DesktopMimeTypes()
{
    std::vector<DesktopMimeType> types;
    const char *name = nullptr, *pattern = nullptr, *className = nullptr;
    for (uint32_t i = 0; GetImgClassEntry(i, &name, &pattern, &className, nullptr); ++i) {
        const std::string code = className && std::strlen(className) > 3 ? className + 3 : "";
        const ClassMime* m = FindClassMime(code);
        if (!m)
            continue;
        DesktopMimeType t{code, m->type, name ? name : code, {}};
        std::string glob;
        for (const char* p = pattern ? pattern : "";; ++p) {
            if (*p == ';' || *p == 0) {
                if (!glob.empty())
                    t.globs.push_back(glob);
                glob.clear();
                if (*p == 0)
                    break;
            } else {
                glob += *p;
            }
        }
        types.push_back(std::move(t));
    }
    return types;
}

std::string MimeTypeForClass(const std::string& code)
{
    const ClassMime* m = FindClassMime(code);
    return m ? m->type : "";
}

std::string MimeInfoXml()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const DesktopMimeType& t : DesktopMimeTypes()) {
        xml += "  <mime-type type=\"" + t.type + "\">\n";
        xml += "    <comment>" + XmlEscape(t.comment) + " picture</comment>\n";
        xml += "    <generic-icon name=\"image-x-generic\"/>\n";
        for (const std::string& g : t.globs)
            xml += "    <glob pattern=\"" + XmlEscape(g) + "\"/>\n";
        const ClassMime* m = FindClassMime(t.code);
        if (m && !m->magic.empty()) {
            xml += "    <magic priority=\"80\">\n";
            for (const Magic& g : m->magic) {
                xml += "      <match type=\"string\" offset=\"" + std::to_string(g.offset) + "\" value=\"" +
                       XmlEscape(g.value) + "\"";
                if (g.andValue)
                    xml += ">\n        <match type=\"string\" offset=\"" + std::to_string(g.andOffset) +
                           "\" value=\"" + XmlEscape(g.andValue) + "\"/>\n      </match>\n";
                else
                    xml += "/>\n";
            }
            xml += "    </magic>\n";
        }
        xml += "  </mime-type>\n";
    }
    xml += "</mime-info>\n";
    return xml;
}

std::string ViewerDesktopEntry()
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quorrel\n"
           "GenericName=Picture Viewer\n"
           "Comment=View Atari ST, Falcon and Amiga pictures and save them as PNG\n"
           "Exec=quorrel %f\n"
           "Icon=quorrel\n"
           "Terminal=false\n"
           "Categories=Graphics;Viewer;\n"
           "Keywords=Atari;Amiga;DEGAS;NEOchrome;Spectrum;IFF;picture;\n"
           "MimeType=" +
           TypeList() + "\n";
}

std::string ThumbnailerEntry()
{
    return "[Thumbnailer Entry]\n"
           "TryExec=quorrel-thumbnailer\n"
           "Exec=quorrel-thumbnailer -s %s %i %o\n"
           "MimeType=" +
           TypeList() + "\n";
}
