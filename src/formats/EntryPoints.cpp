// The program's entry points, looked up by name at start-up: the module
// initialisers and one class provider per picture class of the build.
#include <cstring>

#include "core/Atari.h"
#include "depack/Depack.h"
#include "formats/ClassProviders.h"

namespace {

#define QUORREL_IMG_CLASS_ENTRY(code) {"GetImgClassInfo" #code, GetImgClassInfo##code, nullptr},

const ImgEntryPoint kEntryPoints[] = {
    {"InitImgAtariIfPresent", nullptr, InitImgAtariIfPresent},
    {"InitImgDecompressionIfPresent", nullptr, InitImgDecompressionIfPresent},
    QUORREL_IMG_CLASSES(QUORREL_IMG_CLASS_ENTRY)};

#undef QUORREL_IMG_CLASS_ENTRY

}  // namespace

const ImgEntryPoint* FindQuorrelEntryPoint(const char* name)
{
    for (const ImgEntryPoint& e : kEntryPoints)
        if (std::strcmp(e.name, name) == 0)
            return &e;
    return nullptr;
}
