#include "support/ApngReader.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

bool Inflate(const std::vector<uint8_t>& in, size_t expected, std::vector<uint8_t>* out)
{
    out->assign(expected, 0);
    uLongf n = uLongf(expected);
    return uncompress(out->data(), &n, in.data(), uLong(in.size())) == Z_OK && n == expected;
}

}  // namespace

std::optional<Apng> ReadApng(const std::filesystem::path& path, std::string* error)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto fail = [&](const std::string& why) -> std::optional<Apng> {
        *error = why;
        return std::nullopt;
    };
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || std::memcmp(file.data(), kSig, 8) != 0)
        return fail("no PNG signature");
    Apng apng;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> data;  // the zlib stream of the frame being read
    ApngFrame pending;
    bool havePending = false, seenIdat = false;
    uint32_t expectSequence = 0, frameCount = 0;
    RgbImage canvas;

    auto finishFrame = [&]() -> bool {
        if (!havePending)
            return true;
        const ApngFrame& fr = pending;
        const uint32_t bpp = apng.colourType == 2 ? 24 : apng.depth;
        const size_t lineBytes = (size_t(fr.width) * bpp + 7) / 8;
        std::vector<uint8_t> raw;
        if (!Inflate(data, (lineBytes + 1) * fr.height, &raw))
            return false;
        for (uint32_t y = 0; y < fr.height; ++y) {
            const uint8_t* line = raw.data() + y * (lineBytes + 1);
            if (line[0] != 0)
                return false;  // only filter 0 is expected
            for (uint32_t x = 0; x < fr.width; ++x) {
                uint32_t c;
                if (apng.colourType == 2) {
                    c = uint32_t(line[1 + 3 * x]) << 16 | uint32_t(line[2 + 3 * x]) << 8 | line[3 + 3 * x];
                } else {
                    const uint32_t bit = x * apng.depth;
                    const uint32_t v = (line[1 + bit / 8] >> (8 - apng.depth - bit % 8)) & ((1u << apng.depth) - 1);
                    if (v >= palette.size())
                        return false;
                    c = palette[v];
                }
                uint8_t* px = canvas.rgb.data() + (size_t(fr.y + y) * canvas.width + fr.x + x) * 3;
                px[0] = uint8_t(c >> 16);
                px[1] = uint8_t(c >> 8);
                px[2] = uint8_t(c);
            }
        }
        ApngFrame done = fr;
        done.canvas = canvas;
        apng.frames.push_back(std::move(done));
        data.clear();
        havePending = false;
        return true;
    };

    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = U32(&file[at]);
        if (at + 12 + size_t(length) > file.size())
            return fail("chunk runs past the end");
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* body = &file[at + 8];
        if (crc32(crc32(0, &file[at + 4], 4), body, length) != U32(body + length))
            return fail("bad CRC in " + type);
        if (type == "IHDR") {
            apng.width = U32(body);
            apng.height = U32(body + 4);
            apng.depth = body[8];
            apng.colourType = body[9];
            canvas = {apng.width, apng.height, std::vector<uint8_t>(size_t(apng.width) * apng.height * 3)};
        } else if (type == "PLTE") {
            for (uint32_t i = 0; i + 2 < length; i += 3)
                palette.push_back(uint32_t(body[i]) << 16 | uint32_t(body[i + 1]) << 8 | body[i + 2]);
        } else if (type == "acTL") {
            frameCount = U32(body);
            apng.plays = U32(body + 4);
        } else if (type == "fcTL") {
            if (!finishFrame())
                return fail("bad frame data");
            if (U32(body) != expectSequence++)
                return fail("fcTL out of sequence");
            pending = {U16(body + 20), U16(body + 22), U32(body + 12), U32(body + 16), U32(body + 4), U32(body + 8), {}};
            if (body[24] != 0 || body[25] != 0)
                return fail("unexpected dispose or blend");
            if (pending.x + pending.width > apng.width || pending.y + pending.height > apng.height)
                return fail("frame outside the canvas");
            havePending = true;
            if (!seenIdat)
                apng.defaultImageIsFirstFrame = true;
        } else if (type == "IDAT") {
            seenIdat = true;
            if (havePending)
                data.insert(data.end(), body, body + length);
        } else if (type == "fdAT") {
            if (U32(body) != expectSequence++)
                return fail("fdAT out of sequence");
            data.insert(data.end(), body + 4, body + length);
        } else if (type == "IEND") {
            if (!finishFrame())
                return fail("bad frame data");
            if (apng.frames.size() != frameCount)
                return fail("acTL frame count differs from the frames");
            return apng;
        }
        at += 12 + length;
    }
    return fail("no IEND");
}

}  // namespace testsupport
