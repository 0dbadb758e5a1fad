// The picture classes of the build: one row per class that exists, in any
// order (the class table orders them by their codes). A new class adds its
// code here and defines GetImgClassInfo<code> in its own file, which fills
// the class's record (ProvideImgClass) with everything the dialogs and the
// desktop files say about the class.
#pragma once

#include "core/ImgClasses.h"

#define QUORREL_IMG_CLASSES(X) \
    X(CA1)                     \
    X(FTC)                     \
    X(GOD)                     \
    X(HRM)                     \
    X(IFF)                     \
    X(ILC)                     \
    X(IMG)                     \
    X(NEO)                     \
    X(PAC)                     \
    X(PBX)                     \
    X(PC1)                     \
    X(PCI)                     \
    X(PCS)                     \
    X(PI1)                     \
    X(PNG)                     \
    X(RAW)                     \
    X(SPC)                     \
    X(SPX)                     \
    X(SSB)                     \
    X(TNY)                     \
    X(TRP)                     \
    X(TRU)                     \
    X(PI4)                     \
    X(XGA)                     \
    X(TG1)                     \
    X(TCP)                     \
    X(PNT)                     \
    X(CRG)                     \
    X(KID)                     \
    X(MPP)                     \
    X(ART)                     \
    X(MBK)                     \
    X(FLM)                     \
    X(VMS)                     \
    X(SEQ)                     \
    X(ANM)                     \
    X(ANI)

#define QUORREL_DECLARE_IMG_CLASS_PROVIDER(code) ImgClassInfo* GetImgClassInfo##code(ImgClassInfo* info);
QUORREL_IMG_CLASSES(QUORREL_DECLARE_IMG_CLASS_PROVIDER)
#undef QUORREL_DECLARE_IMG_CLASS_PROVIDER

// The program's entry points by name: the module initialisers and every class
// provider above. Null for a name the build does not have.
const ImgEntryPoint* FindQuorrelEntryPoint(const char* name);
