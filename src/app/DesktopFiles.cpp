#include "app/DesktopFiles.h"

#include <cstdint>
#include <cstring>

#include "core/ImgClasses.h"

namespace {

// The class-table record of a class code, null when the build has none.
const ImgClassInfo* FindClass(const std::string& code)
{
    const ImgClassTable& table = GetImgClassTable();
    for (uint32_t i = 0; i < table.count; ++i) {
        const char* className = table.entries[i].className;
        if (className && std::strlen(className) > 3 && code == className + 3)
            return &table.entries[i];
    }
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
    const ImgClassTable& table = GetImgClassTable();
    for (uint32_t i = 0; i < table.count; ++i) {
        const ImgClassInfo& c = table.entries[i];
        const std::string code = c.className && std::strlen(c.className) > 3 ? c.className + 3 : "";
        if (!c.mimeType)
            continue;
        DesktopMimeType t{code, c.mimeType, c.displayName ? c.displayName : code, {}};
        std::string glob;
        for (const char* p = c.filePattern ? c.filePattern : "";; ++p) {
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
    const ImgClassInfo* c = FindClass(code);
    return c && c->mimeType ? c->mimeType : "";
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
        const ImgClassInfo* c = FindClass(t.code);
        if (c && !c->magic.empty()) {
            xml += "    <magic priority=\"80\">\n";
            for (const ImgMagic& g : c->magic) {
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
