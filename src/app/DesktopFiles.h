// What the desktop learns about Quorrel: a MIME type per picture class of the
// build (type, globs and magic from the class's record in the class table),
// the viewer's .desktop entry and the thumbnailer entry that claim those types.
#pragma once

#include <string>
#include <vector>

struct DesktopMimeType {
    std::string code;      // class code, "PI1"
    std::string type;      // "image/x-degas"
    std::string comment;   // the class's display name
    std::vector<std::string> globs;  // "*.pi1"
};

// The types of the classes in the (filled) class table, in table order. A
// class without a MIME type is left out: the PNG class, since Quorrel writes
// PNG files but does not read them.
std::vector<DesktopMimeType> DesktopMimeTypes();

// The disk images and archives the viewer opens as folders of pictures. The
// two Atari disk images are defined by Quorrel's package (with the names
// emulators give them); the archive types are the desktop's own.
struct DesktopContainerType {
    std::string type;     // "application/vnd.msa-disk-image"
    std::string comment;
    std::vector<std::string> globs;
    std::string magic16;  // a big-endian word at offset 0, "0x0E0F"; empty for none
    bool defined = false; // the package defines the type
    bool thumbnailed = false;  // the thumbnailer entry claims it
};
std::vector<DesktopContainerType> DesktopContainerTypes();

// The MIME type for a class code, "" when the code has none or the class
// table has no such class.
std::string MimeTypeForClass(const std::string& code);

// shared-mime-info package XML.
std::string MimeInfoXml();
// quorrel.desktop: the viewer, claiming every type.
std::string ViewerDesktopEntry();
// quorrel.thumbnailer: how file managers call quorrel-thumbnailer.
std::string ThumbnailerEntry();
