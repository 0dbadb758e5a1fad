// The C interface of the WebAssembly module: the only surface the web page
// sees. A picture is opened from bytes and a name; everything else asks the
// handle. Texts and buffers stay valid until the next call on the same handle.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorrelPicture QuorrelPicture;

// Fills the class table (once). 1 when the core is ready.
int quorrel_init(void);

// Opens `size` bytes named `name` (its extension counts, as a file's does).
// Always returns a handle, except when memory runs out; quorrel_error tells
// whether the open worked. The bytes are copied.
QuorrelPicture* quorrel_open(const char* name, const uint8_t* bytes, uint32_t size);
void quorrel_close(QuorrelPicture* picture);

// The core's text for a failed open or write (UTF-8); "" when none failed.
const char* quorrel_error(const QuorrelPicture* picture);

uint32_t quorrel_width(const QuorrelPicture* picture);
uint32_t quorrel_height(const QuorrelPicture* picture);
// The pixel aspect, reduced: each pixel is aspect_x wide and aspect_y high.
int32_t quorrel_aspect_x(const QuorrelPicture* picture);
int32_t quorrel_aspect_y(const QuorrelPicture* picture);

// The pixels in the colours shown now: width * height * 4 bytes R, G, B, A,
// top line first.
const uint8_t* quorrel_pixels(QuorrelPicture* picture);
// The colours shown now for palette indexes 0..255 (0x00RRGGBB) and the
// number of entries the picture's palette has (0 for true colour).
const uint32_t* quorrel_colours(const QuorrelPicture* picture);
uint32_t quorrel_palette_size(const QuorrelPicture* picture);

// Colour cycling: the ranges (up to 256) as low, high, period in ms and
// direction; 0 when the picture does not cycle.
uint32_t quorrel_range_count(const QuorrelPicture* picture);
// Field 0 low, 1 high, 2 period in ms, 3 direction (negative: towards lower indexes).
int32_t quorrel_range_field(const QuorrelPicture* picture, uint32_t range, uint32_t field);
// Lets the cycling run `ms` milliseconds more; returns the timer ticks that
// fell due (the pixels changed when it is not 0).
uint32_t quorrel_advance(QuorrelPicture* picture, uint32_t ms);
// Back to the colours of the picture as it opened.
void quorrel_reset_cycling(QuorrelPicture* picture);

// The description `quorrel-convert --info --json` prints (one JSON object),
// and the Image information dialog's rows (a JSON array of [label, text]).
const char* quorrel_describe(QuorrelPicture* picture);
const char* quorrel_information(QuorrelPicture* picture);

enum QuorrelOutput { QUORREL_PNG = 0, QUORREL_SMALLEST_PNG = 1, QUORREL_APNG = 2 };
// Writes the picture as the converter would (QUORREL_APNG: its colour
// cycling, as --animate does) into the handle's output buffer. 1 on success;
// else 0 with the text in quorrel_error.
int quorrel_write(QuorrelPicture* picture, int kind);
const uint8_t* quorrel_output(const QuorrelPicture* picture);
uint32_t quorrel_output_size(const QuorrelPicture* picture);

#ifdef __cplusplus
}
#endif
