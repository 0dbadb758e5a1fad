// Writes the desktop files that describe the build's picture classes: the
// shared-mime-info package, the viewer's .desktop entry and the thumbnailer
// entry. Run by the build; usage: quorrel-desktop-files DIRECTORY
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/DesktopFiles.h"
#include "app/OpenFlow.h"

int main(int argc, char** argv)
{
    if (argc != 2 || !InitQuorrelImageCore()) {
        std::fprintf(stderr, "usage: quorrel-desktop-files DIRECTORY\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const std::pair<const char*, std::string> files[] = {
        {"quorrel.xml", MimeInfoXml()},
        {"quorrel.desktop", ViewerDesktopEntry()},
        {"quorrel.thumbnailer", ThumbnailerEntry()},
    };
    for (const auto& [name, text] : files) {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "quorrel-desktop-files: cannot write %s\n", (dir / name).c_str());
            return 1;
        }
    }
    return 0;
}
