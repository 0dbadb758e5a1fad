// The program's entry points, looked up by name at start-up: the module
// initialisers and one class provider per picture class of the build. A class
// is present when its row is here; the class table orders them itself.
#include <cstring>

#include "core/Atari.h"
#include "core/ImgClasses.h"
#include "depack/Depack.h"

ImgClassInfo* GetImgClassInfoCA1(ImgClassInfo* info);
ImgClassInfo* GetImgClassInfoFTC(ImgClassInfo* info);
ImgClassInfo* GetImgClassInfoGOD(ImgClassInfo* info);
ImgClassInfo* GetImgClassInfoHRM(ImgClassInfo* info);
// ImgClassInfo* GetImgClassInfoIFF(ImgClassInfo* info);
// ImgClassInfo* GetImgClassInfoILC(ImgClassInfo* info);
// ImgClassInfo* GetImgClassInfoIMG(ImgClassInfo* info);
ImgClassInfo* GetImgClassInfoNEO(ImgClassInfo* info);
ImgClassInfo* GetImgClassInfoPAC(ImgClassInfo* info);
// ImgClassInfo* GetImgClassInfoPBX(ImgClassInfo* info);
ImgClassInfo* GetImgClassInfoPC1(ImgClassInfo* info);
// ImgClassInfo* GetImgClassInfoPCI(ImgClassInfo* info);
// ImgClassInfo* GetImgClassInfoPCS(ImgClassInfo* info);
ImgClassInfo* GetImgClassInfoPI1(ImgClassInfo* info);
ImgClassInfo* GetImgClassInfoPNG(ImgClassInfo* info);
// ImgClassInfo* GetImgClassInfoRAW(ImgClassInfo* info);
// ImgClassInfo* GetImgClassInfoSPC(ImgClassInfo* info);
// ImgClassInfo* GetImgClassInfoSPX(ImgClassInfo* info);
ImgClassInfo* GetImgClassInfoSSB(ImgClassInfo* info);
ImgClassInfo* GetImgClassInfoTNY(ImgClassInfo* info);
ImgClassInfo* GetImgClassInfoTRP(ImgClassInfo* info);
ImgClassInfo* GetImgClassInfoTRU(ImgClassInfo* info);

namespace {

const ImgEntryPoint kEntryPoints[] = {
    {"InitImgAtariIfPresent", nullptr, InitImgAtariIfPresent},
    {"InitImgDecompressionIfPresent", nullptr, InitImgDecompressionIfPresent},
    {"GetImgClassInfoCA1", GetImgClassInfoCA1, nullptr},
    {"GetImgClassInfoFTC", GetImgClassInfoFTC, nullptr},
    {"GetImgClassInfoGOD", GetImgClassInfoGOD, nullptr},
    {"GetImgClassInfoHRM", GetImgClassInfoHRM, nullptr},
    // {"GetImgClassInfoIFF", GetImgClassInfoIFF, nullptr},
    // {"GetImgClassInfoILC", GetImgClassInfoILC, nullptr},
    // {"GetImgClassInfoIMG", GetImgClassInfoIMG, nullptr},
    {"GetImgClassInfoNEO", GetImgClassInfoNEO, nullptr},
    {"GetImgClassInfoPAC", GetImgClassInfoPAC, nullptr},
    // {"GetImgClassInfoPBX", GetImgClassInfoPBX, nullptr},
    {"GetImgClassInfoPC1", GetImgClassInfoPC1, nullptr},
    // {"GetImgClassInfoPCI", GetImgClassInfoPCI, nullptr},
    // {"GetImgClassInfoPCS", GetImgClassInfoPCS, nullptr},
    {"GetImgClassInfoPI1", GetImgClassInfoPI1, nullptr},
    {"GetImgClassInfoPNG", GetImgClassInfoPNG, nullptr},
    // {"GetImgClassInfoRAW", GetImgClassInfoRAW, nullptr},
    // {"GetImgClassInfoSPC", GetImgClassInfoSPC, nullptr},
    // {"GetImgClassInfoSPX", GetImgClassInfoSPX, nullptr},
    {"GetImgClassInfoSSB", GetImgClassInfoSSB, nullptr},
    {"GetImgClassInfoTNY", GetImgClassInfoTNY, nullptr},
    {"GetImgClassInfoTRP", GetImgClassInfoTRP, nullptr},
    {"GetImgClassInfoTRU", GetImgClassInfoTRU, nullptr},
};

}  // namespace

const ImgEntryPoint* FindQuorrelEntryPoint(const char* name)
{
    for (const ImgEntryPoint& e : kEntryPoints)
        if (std::strcmp(e.name, name) == 0)
            return &e;
    return nullptr;
}
