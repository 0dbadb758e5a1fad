/*
 * Builds the texts that tell the desktop which file types exist and which programs take them. The
 * picture types come from the class table, which has to be filled before these functions are
 * called, and the container types from a fixed list. MimeInfoXml describes the types, while the
 * two entry functions claim them through TypeList, so a class added to the table with a MIME type
 * turns up in all three texts.
 */
#include "app/DesktopFiles.h"

#include <cstdint>
#include <cstring>

#include "containers/Containers.h"
#include "core/ImgClasses.h"

namespace {

// The class-table record of a class code, null when the build has none.
const ImgClassInfo* FindClass(const std::string& code)
{
    const ImgClassTable& table = GetImgClassTable();
    for (uint32_t i = 0; i < table.count; ++i) {
        const char* className = table.entries[i].className;
        // A code is the class name without its first three characters. The length test comes
        // first, so that a shorter name is never read past its end.
        if (className && std::strlen(className) > 3 && code == className + 3)
            return &table.entries[i];
    }
    return nullptr;
}

// Works in one pass over the input, so the ampersands it writes are not escaped a second time.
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

// The picture types, then the containers' (all of them, or those the
// thumbnailer takes).
std::string TypeList(bool thumbnailer)
{
    // Every type is followed by a semicolon, the last one too, as lists in desktop entries are
    // written.
    std::string list;
    for (const DesktopMimeType& t : DesktopMimeTypes())
        list += t.type + ";";
    for (const DesktopContainerType& t : DesktopContainerTypes())
        if (!thumbnailer || t.thumbnailed)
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
        // Splits the pattern at semicolons: "*.pi1;*.pc1" gives two globs. The closing zero is
        // handled like a separator so that the last glob is stored before the loop ends. Empty
        // pieces are dropped, and a null pattern gives no globs.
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

std::vector<DesktopContainerType> DesktopContainerTypes()
{
    std::vector<DesktopContainerType> types = {
        {"application/x-st-disk-image", "Atari ST disk image", {"*.st"}, "", true, true},
        {"application/vnd.msa-disk-image", "Magic Shadow Archiver disk image", {"*.msa"}, "0x0E0F", true, true},
    };
    // Archives: thumbnails only for the one the Atari scene used most; a
    // file manager would otherwise run the thumbnailer on every ZIP.
    if (ContainerFilePatterns().size() > 2) {
        // The archive rows leave "defined" false, so MimeInfoXml passes over them and they need no
        // globs or magic; they serve only the lists of claimed types.
        types.push_back({"application/x-lha", "LHA archive", {}, "", false, true});
        types.push_back({"application/zip", "ZIP archive", {}, "", false, false});
        types.push_back({"application/x-7z-compressed", "7-zip archive", {}, "", false, false});
        types.push_back({"application/x-tar", "Tar archive", {}, "", false, false});
        types.push_back({"application/x-compressed-tar", "Tar archive (gzip-compressed)", {}, "", false, false});
        types.push_back({"application/gzip", "Gzip archive", {}, "", false, false});
    }
    return types;
}

std::string MimeTypeForClass(const std::string& code)
{
    const ImgClassInfo* c = FindClass(code);
    // Covers both an unknown code and a class without a type, as constructing a string from a null
    // pointer is not allowed.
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
        // The class is looked up again because DesktopMimeType does not carry the magic. An empty
        // code finds no class, so such a type is written with its globs alone.
        const ImgClassInfo* c = FindClass(t.code);
        if (c && !c->magic.empty()) {
            xml += "    <magic priority=\"80\">\n";
            for (const ImgMagic& g : c->magic) {
                // Matches side by side are alternatives, whereas a match inside another must hold
                // as well. A second value is therefore nested, and the outer element stays open
                // until it has been written.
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
    for (const DesktopContainerType& t : DesktopContainerTypes()) {
        // Types that the desktop already defines are left out, so that the package does not
        // redefine them.
        if (!t.defined)
            continue;
        xml += "  <mime-type type=\"" + t.type + "\">\n";
        xml += "    <sub-class-of type=\"application/octet-stream\"/>\n";
        xml += "    <comment>" + XmlEscape(t.comment) + "</comment>\n";
        xml += "    <generic-icon name=\"media-floppy\"/>\n";
        for (const std::string& g : t.globs)
            xml += "    <glob pattern=\"" + XmlEscape(g) + "\"/>\n";
        // The higher priority lets this two-byte test outrank the picture types' magic at 80.
        if (!t.magic16.empty())
            xml += "    <magic priority=\"90\">\n      <match type=\"big16\" offset=\"0\" value=\"" + t.magic16 +
                   "\"/>\n    </magic>\n";
        xml += "  </mime-type>\n";
    }
    xml += "</mime-info>\n";
    return xml;
}

// The %f in the command stands for a single file, so opening several files starts the viewer once
// for each.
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
           TypeList(false) + "\n";
}

// The desktop fills in %s with the size in pixels, %i with the input file and %o with the output
// file, so the thumbnailer's arguments have to keep this order.
std::string ThumbnailerEntry()
{
    return "[Thumbnailer Entry]\n"
           "TryExec=quorrel-thumbnailer\n"
           "Exec=quorrel-thumbnailer -s %s %i %o\n"
           "MimeType=" +
           TypeList(true) + "\n";
}
