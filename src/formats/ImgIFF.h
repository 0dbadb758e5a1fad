// Interchange File Format pictures (.iff, .lbm, .ilbm, .acm, .acbm): "FORM"
// files of type ILBM (interleaved bit planes), ACBM (contiguous bit planes)
// and PBM (one byte per pixel), with CMAP palettes, Extra-Half-Brite, HAM,
// Sliced HAM and colour-cycling ranges; deep ILBMs of 48 and 64 planes, the
// true-colour FORMs RGBN, RGB8 and DEEP, and the first picture of a CAT or
// LIST (with its PROPs).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"

struct IffLayout;
struct PaletteChange;

class ImgIFF : public Img {
public:
    ImgIFF() { typeName = "IFF"; }
    Status Read(ImgDesc* desc) override;

protected:
    // The steps of Read that the frames of an ANIM (ImgANM) share: the BMHD
    // and CAMG of p.chunks, the layout checks, the body, and the picture
    // made from the unpacked lines with the palette chunks in p.chunks.
    Status ReadBitmapHeader(const ByteReader& file, IffLayout& p, bool impulse);
    Status PlanBitmap(IffLayout& p);
    // The unpacked body lines are left in `lines`, with their length.
    Status UnpackBody(const IffLayout& p, const ByteReader& body, std::span<const uint8_t>& lines);
    Status ShowBitmap(const IffLayout& p, const ByteReader& file, std::span<const uint8_t> lines, ImgDesc* desc);

private:
    Status CheckLayout(const IffLayout& p);
    Status CheckHam(const IffLayout& p);
    Status UnpackVdat(const IffLayout& p, const ByteReader& body, std::span<const uint8_t>& lines);
    uint32_t DecodeRow(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t targetLength);
    Status AssemblePixels(const IffLayout& p, std::span<const uint8_t> lines);
    Status ApplyPalette(const IffLayout& p, const ByteReader& file);
    Status ReadLineChanges(const IffLayout& p, const ByteReader& file, std::vector<PaletteChange>& changes);
    Status ShowLinePalettes(const IffLayout& p, const std::vector<PaletteChange>& changes);
    Status ExpandHam(const IffLayout& p, const ByteReader& file, const std::vector<PaletteChange>& changes);
    Status ReadImpulse(const IffLayout& p, const ByteReader& file, ImgDesc* desc);
    Status ReadDeep(const IffLayout& p, const ByteReader& file, ImgDesc* desc);
};

int32_t DetectIFF(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension);
// The picture size the BMHD in the head announces (ImgClaimFn).
int ClaimIFF(const uint8_t* data, uint32_t available, ImgClaim* claim);
