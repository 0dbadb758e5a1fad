// What the desktop learns about Quorrel: a MIME type per picture class of the
// build (its globs from the class table, magic where the format has a
// signature), the viewer's .desktop entry and the thumbnailer entry that
// claim those types.
#pragma once

#include <string>
#include <vector>

struct DesktopMimeType {
    std::string code;      // class code, "PI1"
    std::string type;      // "image/x-degas"
    std::string comment;   // the class's display name
    std::vector<std::string> globs;  // "*.pi1"
};

// The types of the classes in the (filled) class table, in table order. The
// PNG class is left out: Quorrel writes PNG files but does not read them.
std::vector<DesktopMimeType> DesktopMimeTypes();

// The MIME type for a class code, "" when the code has none.
std::string MimeTypeForClass(const std::string& code);

// shared-mime-info package XML.
std::string MimeInfoXml();
// quorrel.desktop: the viewer, claiming every type.
std::string ViewerDesktopEntry();
// quorrel.thumbnailer: how file managers call quorrel-thumbnailer.
std::string ThumbnailerEntry();
