/*
 * Rewrites picture lines into other PNG representations of the same pixels. FilterLines applies a
 * fixed filter or tries the five types on each line and keeps the cheapest. ReducedPaletteForm and
 * GreyscaleForm both collect the used colours with UsedColours, build a table from old index to
 * new value, and let PackForm write the lines through it. IndexTrueColour makes index lines from
 * RGB ones. Lines start with a filter byte, which is skipped on input; the forms write it as 0,
 * the layout FilterLines reads.
 */
#include "png/PngForms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace {

// Paeth predictor of PNG filter type 4.
uint8_t Paeth(int a, int b, int c)
{
    // Worked in int because p can lie outside a byte, from -255 to 510. Ties go to a, then b, then
    // c, and a decoder relies on that order. With a = 10, b = 20, c = 12, p is 18, the distances
    // are 8, 2 and 6, and b is returned.
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The `n` bytes of `line` under PNG filter `type` (0-4), `above` being the
// unfiltered line before it (zeros for the first).
void FilterLine(uint8_t type, const uint8_t* line, const uint8_t* above, uint32_t n, uint32_t bpp, uint8_t* out)
{
    // Differences wrap modulo 256, which a decoder undoes by adding modulo 256. The first bpp
    // bytes have no left neighbour, so it counts as 0.
    switch (type) {
    case 0:
        std::memcpy(out, line, n);
        break;
    case 1:
        for (uint32_t x = 0; x < n; ++x)
            out[x] = uint8_t(line[x] - (x >= bpp ? line[x - bpp] : 0));
        break;
    case 2:
        for (uint32_t x = 0; x < n; ++x)
            out[x] = uint8_t(line[x] - above[x]);
        break;
    case 3:
        // The sum is formed in int before halving, so it keeps its ninth bit: left 200 and above
        // 101 predict 150.
        for (uint32_t x = 0; x < n; ++x)
            out[x] = uint8_t(line[x] - ((x >= bpp ? line[x - bpp] : 0) + above[x]) / 2);
        break;
    default:
        // In the first pixel left and upper left are both 0, for which Paeth gives the byte above,
        // so that byte is used directly.
        for (uint32_t x = 0; x < n; ++x)
            out[x] = uint8_t(line[x] - (x >= bpp ? Paeth(line[x - bpp], above[x], above[x - bpp]) : above[x]));
        break;
    }
}

// Takes the bytes as signed differences and adds their sizes: 1 and 255 both count 1, and 128
// counts 128.
uint64_t MagnitudeSum(const uint8_t* bytes, uint32_t n)
{
    uint64_t sum = 0;
    for (uint32_t x = 0; x < n; ++x)
        sum += bytes[x] < 128 ? bytes[x] : 256 - bytes[x];
    return sum;
}

// n * entropy in bits of the byte values, up to a constant of the line: the
// sum of -c log2 c over the counts c.
double EntropyCost(const uint8_t* bytes, uint32_t n)
{
    std::array<uint32_t, 256> counts{};
    for (uint32_t x = 0; x < n; ++x)
        ++counts[bytes[x]];
    double cost = 0;
    // Counts of 0 and 1 add nothing, and skipping 0 keeps log2(0) out of the sum. Four equal bytes
    // cost -8, four different ones 0. The omitted part depends only on n, so costs compare only
    // between candidates of equal length.
    for (const uint32_t c : counts)
        if (c > 1)
            cost -= c * std::log2(double(c));
    return cost;
}

// Byte statistics of the lines filtered so far, for the Adaptive choice: a
// line costs what its bytes would under the statistics with the line added.
// Older lines weigh less, so the choice follows changes down the picture.
class ByteStatistics {
public:
    // Leaves the statistics unchanged, so several candidates can be measured against the same
    // state. The divisor is at least 1, since only values present in the line are summed. With
    // empty statistics, two bytes each of two values cost 4 bits.
    double Cost(const uint8_t* bytes, uint32_t n) const
    {
        std::array<uint32_t, 256> counts{};
        for (uint32_t x = 0; x < n; ++x)
            ++counts[bytes[x]];
        const double total = total_ + n;
        double cost = 0;
        for (size_t v = 0; v < 256; ++v)
            if (counts[v])
                cost += counts[v] * std::log2(total / (counts_[v] + counts[v]));
        return cost;
    }
    void Add(const uint8_t* bytes, uint32_t n)
    {
        // The counts and total_ must decay by the same factor, so that total_ stays the sum of
        // counts_. With lines of 100 bytes the total goes 100, 175, 231.25 and approaches 400.
        for (double& c : counts_)
            c *= kKeep;
        for (uint32_t x = 0; x < n; ++x)
            counts_[bytes[x]] += 1;
        total_ = total_ * kKeep + n;
    }

private:
    static constexpr double kKeep = 0.75;
    std::array<double, 256> counts_{};
    double total_ = 0;
};

}  // namespace

std::vector<uint8_t> FilterLines(const uint8_t* lines, uint32_t stride, uint32_t count, uint32_t bpp, LineFilter how)
{
    std::vector<uint8_t> out(size_t(stride) * count);
    // Without this exit stride - 1 would wrap to a huge length.
    if (stride == 0)
        return out;
    const uint32_t n = stride - 1;
    const std::vector<uint8_t> zero(n, 0);
    std::vector<uint8_t> trial(n);
    ByteStatistics statistics;
    for (uint32_t y = 0; y < count; ++y) {
        // Both pointers go into the unfiltered input, never into out, because PNG filters predict
        // from the original bytes.
        const uint8_t* line = lines + size_t(y) * stride + 1;
        const uint8_t* above = y ? lines + size_t(y - 1) * stride + 1 : zero.data();
        uint8_t* to = out.data() + size_t(y) * stride;
        // The values up to Paeth serve directly as the PNG filter type; those beyond it select a
        // way to measure the trials.
        if (how <= LineFilter::Paeth) {
            to[0] = uint8_t(how);
            FilterLine(uint8_t(how), line, above, n, bpp, to + 1);
            continue;
        }
        double best = 0;
        for (uint8_t type = 0; type <= 4; ++type) {
            FilterLine(type, line, above, n, bpp, trial.data());
            const double cost = how == LineFilter::MinSum    ? double(MagnitudeSum(trial.data(), n))
                                : how == LineFilter::Entropy ? EntropyCost(trial.data(), n)
                                                             : statistics.Cost(trial.data(), n);
            // Type 0 is accepted unconditionally because best has no meaningful value yet, and
            // entropy costs can be negative. On equal costs the lower type stays.
            if (type == 0 || cost < best) {
                best = cost;
                to[0] = type;
                std::memcpy(to + 1, trial.data(), n);
            }
        }
        // Added only once the line's filter is settled, so rejected trials leave no trace. Each
        // choice thus depends on the lines above, which ties the loop to top-down order.
        if (how == LineFilter::Adaptive)
            statistics.Add(to + 1, n);
    }
    return out;
}

namespace {

uint32_t DepthFor(uint32_t entries)
{
    return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

// Packs index lines (filter byte, `width` values) whose values go through
// `map` into lines of `depth` bits per value.
void PackForm(const uint8_t* indexLines, uint32_t width, uint32_t height, const uint8_t* map, PaletteForm* form)
{
    const uint32_t depth = form->depth;
    // Rounds the bits up to whole bytes and adds the filter byte. Five values of 4 bits give (16 +
    // 8) / 8 = 3 bytes, so a stride of 4.
    form->stride = (depth < 8 ? (depth * (width - 1) + 8) / 8 : width) + 1;
    // The zero fill also sets the filter byte of every line to 0, no filter.
    form->lines.assign(size_t(form->stride) * height, 0);
    std::vector<uint8_t> values(width);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = indexLines + size_t(y) * (width + 1) + 1;
        for (uint32_t x = 0; x < width; ++x)
            values[x] = map[from[x]];
        uint8_t* to = form->lines.data() + size_t(y) * form->stride + 1;
        if (depth < 8)
            PackPixels(values.data(), width, depth, to);
        else
            std::memcpy(to, values.data(), width);
    }
}

// A distinct colour of the picture and the indexes that show it.
struct UsedColour {
    uint32_t rgb = 0;
    uint32_t count = 0;
    // Pixel number in reading order, y * width + x.
    uint64_t firstUse = 0;
    uint32_t firstIndex = 0;
};

// The distinct used colours, by first index; indexToColour maps each used index to its colour.
std::vector<UsedColour> UsedColours(const uint8_t* indexLines, uint32_t width, uint32_t height,
                                    const uint32_t* palette, uint8_t* indexToColour)
{
    std::array<uint32_t, 256> counts{};
    std::array<uint64_t, 256> firstUse;
    firstUse.fill(UINT64_MAX);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = indexLines + size_t(y) * (width + 1) + 1;
        for (uint32_t x = 0; x < width; ++x)
            if (counts[line[x]]++ == 0)
                firstUse[line[x]] = uint64_t(y) * width + x;
    }
    std::vector<UsedColour> colours;
    for (uint32_t i = 0; i < 256; ++i) {
        if (!counts[i])
            continue;
        // The top byte of a palette entry is ignored. Indexes that show the same RGB merge: if 3
        // and 7 are both white, one colour holds their summed counts, the earlier first use and
        // firstIndex 3.
        const uint32_t rgb = palette[i] & 0xFFFFFF;
        auto same = std::find_if(colours.begin(), colours.end(), [rgb](const UsedColour& c) { return c.rgb == rgb; });
        if (same == colours.end()) {
            colours.push_back({rgb, 0, UINT64_MAX, i});
            same = colours.end() - 1;
        }
        same->count += counts[i];
        same->firstUse = std::min(same->firstUse, firstUse[i]);
        indexToColour[i] = uint8_t(same - colours.begin());
    }
    return colours;
}

// Colours in a chain: the most used first, then each time the unplaced colour
// that most often lies beside the last placed one (the more used on a tie).
std::vector<uint32_t> NeighbourChain(const uint8_t* indexLines, uint32_t width, uint32_t height,
                                     const uint8_t* indexToColour, const std::vector<UsedColour>& colours)
{
    const size_t n = colours.size();
    // A symmetric n by n table of how often two colours touch. Looking only right and down meets
    // each pair of neighbouring pixels once, and both orders are then counted.
    std::vector<uint32_t> beside(n * n, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = indexLines + size_t(y) * (width + 1) + 1;
        const uint8_t* below = y + 1 < height ? line + width + 1 : nullptr;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t a = indexToColour[line[x]];
            if (x + 1 < width) {
                const uint32_t b = indexToColour[line[x + 1]];
                ++beside[a * n + b];
                ++beside[b * n + a];
            }
            if (below) {
                const uint32_t b = indexToColour[below[x]];
                ++beside[a * n + b];
                ++beside[b * n + a];
            }
        }
    }
    std::vector<uint32_t> chain;
    std::vector<bool> placed(n, false);
    // Strictly greater, so on a full tie the colour with the lower number, already picked, stays.
    // Without a last colour only the use counts decide.
    auto better = [&](uint32_t c, uint32_t than, uint32_t last) {
        if (last != UINT32_MAX && beside[last * n + c] != beside[last * n + than])
            return beside[last * n + c] > beside[last * n + than];
        return colours[c].count > colours[than].count;
    };
    uint32_t last = UINT32_MAX;
    // If A is used 10 times, B 6 and C 5, and A touches B twice but C four times, the chain starts
    // A, C and then takes B.
    while (chain.size() < n) {
        uint32_t pick = UINT32_MAX;
        for (uint32_t c = 0; c < n; ++c)
            if (!placed[c] && (pick == UINT32_MAX || better(c, pick, last)))
                pick = c;
        placed[pick] = true;
        chain.push_back(pick);
        last = pick;
    }
    return chain;
}

}  // namespace

PaletteForm ReducedPaletteForm(const uint8_t* indexLines, uint32_t width, uint32_t height, const uint32_t* palette,
                               PaletteOrder order, uint32_t minDepth)
{
    uint8_t indexToColour[256] = {};
    const std::vector<UsedColour> colours = UsedColours(indexLines, width, height, palette, indexToColour);
    std::vector<uint32_t> ranked(colours.size());
    // Starts in order of first index, which Own keeps as it is; the stable sorts fall back on it
    // for ties.
    std::iota(ranked.begin(), ranked.end(), 0u);
    switch (order) {
    case PaletteOrder::Own:
        break;
    case PaletteOrder::Frequency:
        std::stable_sort(ranked.begin(), ranked.end(),
                         [&](uint32_t a, uint32_t b) { return colours[a].count > colours[b].count; });
        break;
    case PaletteOrder::FirstUse:
        std::stable_sort(ranked.begin(), ranked.end(),
                         [&](uint32_t a, uint32_t b) { return colours[a].firstUse < colours[b].firstUse; });
        break;
    case PaletteOrder::Neighbours:
        ranked = NeighbourChain(indexLines, width, height, indexToColour, colours);
        break;
    }
    PaletteForm form;
    form.entries = uint32_t(colours.size());
    // minDepth can only widen the values, never make them too narrow for the entries.
    form.depth = std::max(DepthFor(form.entries), minDepth);
    uint8_t colourToValue[256] = {};
    for (uint32_t rank = 0; rank < ranked.size(); ++rank) {
        // Inverts the ranking: ranked {2, 0, 1} gives colour 2 the value 0, colour 0 the value 1
        // and colour 1 the value 2.
        colourToValue[ranked[rank]] = uint8_t(rank);
        form.palette[rank] = colours[ranked[rank]].rgb;
    }
    uint8_t map[256] = {};
    // Joins both steps, index to colour and colour to value. Unused indexes get the value of
    // colour 0, which has no effect since no pixel holds them.
    for (uint32_t i = 0; i < 256; ++i)
        map[i] = colourToValue[indexToColour[i]];
    PackForm(indexLines, width, height, map, &form);
    return form;
}

bool GreyscaleForm(const uint8_t* indexLines, uint32_t width, uint32_t height, const uint32_t* palette,
                   PaletteForm* form)
{
    uint8_t indexToColour[256] = {};
    const std::vector<UsedColour> colours = UsedColours(indexLines, width, height, palette, indexToColour);
    // One used colour with unequal red, green and blue rules the form out, before anything in it
    // is changed.
    for (const UsedColour& c : colours)
        if (((c.rgb >> 16) & 0xFF) != (c.rgb & 0xFF) || ((c.rgb >> 8) & 0xFF) != (c.rgb & 0xFF))
            return false;
    form->colourType = 0;
    form->entries = 0;
    for (const uint32_t depth : {1u, 2u, 4u, 8u}) {
        // The step between neighbouring greys at this depth: 255, 85, 17 or 1. Greys 0, 85 and 255
        // fail at one bit but are multiples of 85, so they take two bits as 0, 1 and 3. Depth 8
        // accepts every grey.
        const uint32_t divisor = 255 / ((1u << depth) - 1);
        if (std::all_of(colours.begin(), colours.end(), [divisor](const UsedColour& c) {
                return (c.rgb & 0xFF) % divisor == 0;
            })) {
            form->depth = depth;
            uint8_t map[256] = {};
            for (uint32_t i = 0; i < 256; ++i)
                map[i] = uint8_t((palette[i] & 0xFF) / divisor);
            PackForm(indexLines, width, height, map, form);
            return true;
        }
    }
    return false;
}

// Numbers colours in order of first appearance. The palette needs room for 256 entries, and on
// failure it has already been overwritten while indexLines is left empty.
bool IndexTrueColour(const uint8_t* rgbLines, uint32_t width, uint32_t height, std::vector<uint8_t>* indexLines,
                     uint32_t* palette)
{
    // Open addressing with at most 256 of 1024 slots taken; a slot holds
    // the colour with bit 24 set, so that black is told from an empty slot.
    constexpr uint32_t kSlots = 1024;
    std::array<uint32_t, kSlots> keys{};
    std::array<uint8_t, kSlots> values{};
    uint32_t colours = 0;
    const size_t stride = size_t(width) * 3 + 1;
    indexLines->assign(size_t(width + 1) * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = rgbLines + y * stride + 1;
        uint8_t* to = indexLines->data() + size_t(y) * (width + 1) + 1;
        for (uint32_t x = 0; x < width; ++x, from += 3) {
            const uint32_t rgb = uint32_t(from[0]) << 16 | uint32_t(from[1]) << 8 | from[2];
            const uint32_t key = rgb | 1u << 24;
            // The shift keeps the top 10 bits, a slot from 0 to 1023, so it must change along with
            // kSlots.
            uint32_t slot = (rgb * 2654435761u) >> 22;
            while (keys[slot] != key && keys[slot] != 0)
                slot = (slot + 1) % kSlots;
            if (keys[slot] == 0) {
                // Checked only for a colour not seen before, so exactly 256 colours still succeed
                // and the 257th fails.
                if (colours == 256) {
                    indexLines->clear();
                    return false;
                }
                keys[slot] = key;
                values[slot] = uint8_t(colours);
                palette[colours++] = rgb;
            }
            to[x] = values[slot];
        }
    }
    return true;
}

void PackPixels(const uint8_t* indices, uint32_t count, uint32_t depth, uint8_t* out)
{
    // The first pixel goes into the highest bits: at depth 2, the indices 1, 2, 3, 0 become 0x6C.
    const uint32_t mask = (1u << depth) - 1;
    uint32_t acc = 0, bits = 0, k = 0;
    // Whole bytes of four-bit pixels (the usual depth of ST pictures) at
    // once; each byte is written after the two indices it packs are read.
    uint32_t x = 0;
    if (depth == 4)
        for (; x + 2 <= count; x += 2)
            out[k++] = uint8_t((indices[x] & 15) << 4 | (indices[x + 1] & 15));
    // Also takes the odd last pixel left by the four-bit loop. The depth must divide 8, or bits
    // would step past 8 and no byte would be written.
    for (; x < count; ++x) {
        acc = (acc << depth) | (indices[x] & mask);
        bits += depth;
        if (bits == 8) {
            out[k++] = uint8_t(acc);
            acc = bits = 0;
        }
    }
    // Moves a partial last byte to the high end and leaves its low bits zero: three one-bit pixels
    // 1, 0, 1 give 0xA0.
    if (bits)
        out[k] = uint8_t(acc << (8 - bits));
}
