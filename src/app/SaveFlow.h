// The viewer's save commands, without widgets: Save as (the shown picture as
// a PNG file), Save animation (its frames or colour cycling as an animated
// PNG or GIF file) and Save unpacked files (a packed file's unpacked data,
// written as they are). The dialogs and the progress window are the host's.
#pragma once

#include <cstdint>
#include <string>

class ViewerHost;
struct ViewerState;

// Save as: asks for the PNG name (remembering it and the filter in state)
// and writes the shown picture there on the worker thread under the progress
// dialog. Returns the text for the error box; empty when the file was written
// or the dialog was cancelled.
std::string SavePictureAsPng(ViewerHost& host, ViewerState& state);

// Save animation: the same for the colour cycling of the shown picture,
// whose frames start from the picture's own colours, as an animated PNG or
// a GIF (the dialog's row or the name's extension chooses).
std::string SaveCycleAnimation(ViewerHost& host, ViewerState& state);

// Save animation for a picture of several frames: all its frames as an
// animated PNG or a GIF; the frame shown is shown again afterwards.
std::string SaveFrameAnimation(ViewerHost& host, ViewerState& state);

// Save unpacked files: asks for a name and writes `data` there. A failure is
// told in an error box of its own, with Save as's texts. Returns 1 when the
// file was written.
int SaveUnpackedData(ViewerHost& host, const ViewerState& state, const char* packerName, const uint8_t* data,
                     uint32_t length);
