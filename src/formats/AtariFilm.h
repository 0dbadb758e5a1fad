// What the Atari animation classes share: the loaded file, kept after the
// first frame is published so that later frames are decoded from it on
// request, and the publication of a decoded 16-colour frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ByteReader.h"
#include "core/Img.h"

// One VBL of a PAL colour monitor, the unit of most Atari frame delays.
inline constexpr uint32_t kPalVblMs = 20;

// Milliseconds of a delay of `vbls` VBLs; 0 VBLs ("as fast as possible")
// shows the frame for one.
inline uint32_t VblDelayMs(uint32_t vbls) { return (vbls == 0 ? 1 : vbls) * kPalVblMs; }

class AtariFilm : public Img {
public:
    // Checks the index and decodes the frame.
    Status ShowFrame(ImgDesc* desc, uint32_t index) override;

protected:
    // Decodes frame `index` (below FrameCount) from Film() and publishes it
    // with PublishFrame.
    virtual Status DecodeFrame(ImgDesc* desc, uint32_t index, bool counted) = 0;

    // Takes over the loaded bytes (the file or its unpacked form): the
    // publication of a frame releases fileData.
    void KeepFile();
    ByteReader Film() const { return ByteReader(film_.get(), film_ ? filmSize_ : 0); }

    // Once indexedPixels holds the frame top line first and palette the
    // frame's `count` colours of `bits` bits: turns the pixels bottom line
    // first and publishes them; `counted` also counts the colours shown, as
    // the open flow does for frame 0.
    Status PublishFrame(ImgDesc* desc, uint32_t count, uint8_t bits, bool counted);
    // PublishFrame with the colours of the 16 ST or STE palette words that
    // `words` starts with, the depth chosen from the words themselves.
    Status PublishFrameWithWords(ImgDesc* desc, const ByteReader& words, bool counted);

private:
    ByteBuffer film_;
    size_t filmSize_ = 0;
};
