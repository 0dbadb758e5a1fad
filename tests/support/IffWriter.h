// Writes IFF picture files for the tests and the benchmarks: chunks, groups
// (FORM, CAT, LIST, PROP), the BMHD, CAMG and CMAP chunks, ByteRun1 rows, VDAT plane chunks, and ILBM,
// ACBM and PBM bodies made from a picture of pixel values. Header only, so
// that the benchmarks can use it without the test support library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"  // beside this header, so that the benchmarks find it too

namespace iffwriter {

using Bytes = std::vector<uint8_t>;
using testsupport::AppendU16;
using testsupport::AppendU32;

// A chunk: identifier, big-endian length, data, and a pad byte after odd data.
inline Bytes Chunk(const char* id, const Bytes& data)
{
    Bytes c;
    testsupport::AppendText(c, id);
    AppendU32(c, uint32_t(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    if (data.size() % 2)
        c.push_back(0);
    return c;
}

// A group chunk ("FORM", "CAT ", "LIST", "PROP"): identifier, length, the
// contents type and the chunks as they are given.
inline Bytes Group(const char* id, const char* type, const std::vector<Bytes>& chunks)
{
    Bytes f;
    testsupport::AppendText(f, id);
    AppendU32(f, 0);
    testsupport::AppendText(f, type);
    for (const Bytes& c : chunks)
        f.insert(f.end(), c.begin(), c.end());
    const uint32_t length = uint32_t(f.size() - 8);
    for (int i = 0; i < 4; ++i)
        f[4 + i] = uint8_t(length >> (24 - 8 * i));
    return f;
}

inline Bytes Form(const char* formType, const std::vector<Bytes>& chunks) { return Group("FORM", formType, chunks); }

// Bytes written as hexadecimal digits, "464f524d..."; blanks are skipped.
inline Bytes Hex(const std::string& digits)
{
    Bytes out;
    int high = -1;
    for (char ch : digits) {
        const int v = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                      : ch >= 'A' && ch <= 'F'   ? ch - 'A' + 10
                                                  : -1;
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

struct Header {
    uint16_t width = 0, height = 0;
    uint8_t planes = 0, masking = 0, compression = 0;
    uint8_t xAspect = 10, yAspect = 11;
};

inline Bytes Bmhd(const Header& h)
{
    Bytes d;
    AppendU16(d, h.width);
    AppendU16(d, h.height);
    AppendU32(d, 0);  // x, y
    d.insert(d.end(), {h.planes, h.masking, h.compression, 0});
    AppendU16(d, 0);  // transparent colour
    d.insert(d.end(), {h.xAspect, h.yAspect});
    AppendU16(d, h.width);
    AppendU16(d, h.height);
    return Chunk("BMHD", d);
}

inline Bytes Camg(uint32_t viewMode)
{
    Bytes d;
    AppendU32(d, viewMode);
    return Chunk("CAMG", d);
}

// Colours as 0xRRGGBB.
inline Bytes Cmap(const std::vector<uint32_t>& colours)
{
    Bytes d;
    for (uint32_t c : colours)
        d.insert(d.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    return Chunk("CMAP", d);
}

// ByteRun1: runs of three or more equal bytes are repeats, the rest literals.
inline Bytes PackRow(const uint8_t* row, size_t n)
{
    Bytes out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            out.push_back(uint8_t(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t literal = 0;
        while (i + literal < n && literal < 128) {
            const uint8_t* p = row + i + literal;
            if (i + literal + 2 < n && p[0] == p[1] && p[1] == p[2])
                break;
            ++literal;
        }
        out.push_back(uint8_t(literal - 1));
        out.insert(out.end(), row + i, row + i + literal);
        i += literal;
    }
    return out;
}

// Pixel values, top line first; bit k of a value is its bit in plane k (for
// 24 planes: red in bits 0 to 7, green 8 to 15, blue 16 to 23).
struct Picture {
    uint32_t width = 0, height = 0, planes = 0;
    std::vector<uint32_t> values;
    Picture(uint32_t w, uint32_t h, uint32_t p) : width(w), height(h), planes(p), values(size_t(w) * h, 0) {}
    uint32_t& at(uint32_t x, uint32_t y) { return values[size_t(y) * width + x]; }
    uint32_t at(uint32_t x, uint32_t y) const { return values[size_t(y) * width + x]; }
    uint32_t rowBytes() const { return ((width + 15) >> 3) & ~1u; }

    // Row y of plane k, padded to a word.
    Bytes PlaneRow(uint32_t y, uint32_t k) const
    {
        Bytes row(rowBytes(), 0);
        for (uint32_t x = 0; x < width; ++x)
            if ((at(x, y) >> k) & 1)
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
        return row;
    }
};

enum class Kind { Ilbm, Acbm, Pbm };

inline const char* FormType(Kind kind) { return kind == Kind::Ilbm ? "ILBM" : kind == Kind::Acbm ? "ACBM" : "PBM "; }

struct BodyOptions {
    uint8_t compression = 1;
    bool mask = false;           // a mask row behind every ILBM line
    bool padOddRows = false;     // PBM rows of an even number of bytes
};

// The rows of the body before compression, each packed on its own: ILBM
// lines of plane rows (and the mask row), ACBM planes one after the other,
// PBM lines of one byte per pixel.
inline std::vector<Bytes> BodyRows(const Picture& p, Kind kind, const BodyOptions& o)
{
    std::vector<Bytes> rows;
    if (kind == Kind::Pbm) {
        for (uint32_t y = 0; y < p.height; ++y) {
            Bytes row;
            for (uint32_t x = 0; x < p.width; ++x)
                row.push_back(uint8_t(p.at(x, y)));
            if (o.padOddRows && p.width % 2)
                row.push_back(row.back());  // the pad byte joins the row's last run
            rows.push_back(row);
        }
    } else if (kind == Kind::Acbm) {
        for (uint32_t k = 0; k < p.planes; ++k)
            for (uint32_t y = 0; y < p.height; ++y)
                rows.push_back(p.PlaneRow(y, k));
    } else {
        for (uint32_t y = 0; y < p.height; ++y) {
            for (uint32_t k = 0; k < p.planes; ++k)
                rows.push_back(p.PlaneRow(y, k));
            if (o.mask)
                rows.push_back(Bytes(p.rowBytes(), 0xA5));
        }
    }
    return rows;
}

inline Bytes BodyData(const Picture& p, Kind kind, const BodyOptions& o)
{
    Bytes body;
    for (const Bytes& row : BodyRows(p, kind, o)) {
        const Bytes packed = o.compression == 1 ? PackRow(row.data(), row.size()) : row;
        body.insert(body.end(), packed.begin(), packed.end());
    }
    return body;
}

// VDAT plane chunks of a 4-plane picture: each plane column by column (16
// pixels wide, top to bottom), coded with word repeats and copies. Runs
// longer than one command holds use the 16-bit counts of the data stream.
inline Bytes VdatBody(const Picture& p)
{
    const uint32_t groups = (p.width + 15) / 16;
    Bytes body;
    for (uint32_t k = 0; k < 4; ++k) {
        std::vector<uint16_t> words;
        for (uint32_t g = 0; g < groups; ++g)
            for (uint32_t y = 0; y < p.height; ++y) {
                uint16_t w = 0;
                for (uint32_t i = 0; i < 16 && g * 16 + i < p.width; ++i)
                    if ((p.at(g * 16 + i, y) >> k) & 1)
                        w |= uint16_t(0x8000 >> i);
                words.push_back(w);
            }
        Bytes commands, data;
        size_t i = 0;
        while (i < words.size()) {
            size_t run = 1;
            while (i + run < words.size() && run < 65535 && words[i + run] == words[i])
                ++run;
            if (run >= 2) {
                if (run < 128) {
                    commands.push_back(uint8_t(run));
                } else {
                    commands.push_back(1);  // repeat with a count from the data
                    AppendU16(data, uint16_t(run));
                }
                AppendU16(data, words[i]);
                i += run;
                continue;
            }
            size_t literal = 1;
            while (i + literal < words.size() && literal < 65535 &&
                   !(i + literal + 1 < words.size() && words[i + literal] == words[i + literal + 1]))
                ++literal;
            if (literal <= 128) {
                commands.push_back(uint8_t(256 - literal));
            } else {
                commands.push_back(0);  // copy with a count from the data
                AppendU16(data, uint16_t(literal));
            }
            for (size_t j = 0; j < literal; ++j)
                AppendU16(data, words[i + j]);
            i += literal;
        }
        Bytes chunk;
        AppendU16(chunk, uint16_t(commands.size() + 2));
        chunk.insert(chunk.end(), commands.begin(), commands.end());
        chunk.insert(chunk.end(), data.begin(), data.end());
        const Bytes c = Chunk("VDAT", chunk);
        body.insert(body.end(), c.begin(), c.end());
    }
    return body;
}

struct FileOptions {
    BodyOptions body;
    std::optional<uint32_t> camg;
    std::vector<uint32_t> cmap;    // no CMAP chunk when empty
    std::vector<Bytes> extra;      // chunks placed between the CMAP and the BODY
};

// A whole picture file: BMHD, CAMG, CMAP, the extra chunks, BODY (ABIT for ACBM).
inline Bytes File(Kind kind, const Picture& p, const FileOptions& o = {})
{
    Header h;
    h.width = uint16_t(p.width);
    h.height = uint16_t(p.height);
    h.planes = uint8_t(p.planes);
    h.masking = o.body.mask ? 1 : 0;
    h.compression = o.body.compression;
    std::vector<Bytes> chunks = {Bmhd(h)};
    if (o.camg)
        chunks.push_back(Camg(*o.camg));
    if (!o.cmap.empty())
        chunks.push_back(Cmap(o.cmap));
    chunks.insert(chunks.end(), o.extra.begin(), o.extra.end());
    const Bytes body = o.body.compression == 2 ? VdatBody(p) : BodyData(p, kind, o.body);
    chunks.push_back(Chunk(kind == Kind::Acbm ? "ABIT" : "BODY", body));
    return Form(FormType(kind), chunks);
}

}  // namespace iffwriter
