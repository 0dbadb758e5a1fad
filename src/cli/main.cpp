// quorrel-convert: minimal --info until the full converter lands.
#include <cstdio>
#include <cstring>

#include "app/OpenFlow.h"

int main(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "--info") != 0) {
        std::fprintf(stderr, "usage: quorrel-convert --info FILE\n");
        return 2;
    }
    InitQuorrelImageCore();
    OpenedPicture picture;
    const OpenResult r = LoadPicture(argv[2], picture);
    if (r.status != OpenStatus::Ok) {
        std::fprintf(stderr, "%s: %s.\n", argv[2], r.error.empty() ? kUnknownFormatText : r.error.c_str());
        return 1;
    }
    std::printf("%s: %s %ux%u, %u colours\n", argv[2], picture.classCode, picture.desc.width,
                picture.desc.height, picture.shownUniqueColours);
    return 0;
}
