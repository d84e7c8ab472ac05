// Loading and saving through one format the way the format library does
// (recognise, allocate, load; or save into an open file), with the pictures
// compared as plain R,G,B rows; reference files made by the netpbm and
// ImageMagick tools; and small builders for files no tool writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/KTIOFormat.h"
#include "tests/support/FormatsTestSupport.h"

// What a load gave. `picture` holds the loaded picture as R,G,B (after the
// conversion a document makes of a palette or bit-plane record).
struct FormatLoadResult {
    KTIOStatus recognise = KTIO_FAILED;
    KTIOStatus load = KTIO_FAILED;
    uint32_t depth = 0;
    KTIOPixelType type = KTIO_PIXEL_NONE;
    NetpbmPicture picture;
    // Rows and totals the progress requester was asked with, in order.
    std::vector<std::pair<uint32_t, uint32_t>> progress;

    // The first status that was not KTIO_OK (recognise, then load).
    KTIOStatus status() const { return recognise != KTIO_OK ? recognise : load; }
};

struct LoadOptions {
    bool withProgress = false;  // give the request a progress requester
    int cancelAtUpdate = 0;     // answer "stop" to this progress question (1 = the first)
    uint32_t progressInterval = 32;
};

FormatLoadResult LoadThrough(const KTIOFormat& format, const std::string& path, const LoadOptions& options = {});
FormatLoadResult LoadBytesThrough(const KTIOFormat& format, const std::vector<uint8_t>& bytes,
                                  const LoadOptions& options = {});

// Saves an R,G,B picture through the format into `path`.
KTIOStatus SaveThrough(const KTIOFormat& format, const NetpbmPicture& picture, const std::string& path,
                       const LoadOptions& options = {});

// Runs the shell command `command`, in which {in} and {out} stand for the
// input and output paths, and reads the netpbm file it wrote to `output`.
bool ToolToNetpbm(const std::string& command, const std::string& input, const std::string& output,
                  NetpbmPicture& picture);
// Runs such a command; true when it exits with 0.
bool RunTool(const std::string& command, const std::string& input, const std::string& output);

// Pictures with long flat runs, short runs and noise side by side, so that
// run-length coders meet every packet kind; `colours` > 0 limits the picture
// to that many distinct colours (for palette formats).
NetpbmPicture MakeRunPicture(uint32_t width, uint32_t height, uint32_t colours = 0);

// Byte-level builders.
void PutLittle16(std::vector<uint8_t>& out, uint32_t value);
void PutLittle32(std::vector<uint8_t>& out, uint32_t value);
void PutBig16(std::vector<uint8_t>& out, uint32_t value);
void PutBig32(std::vector<uint8_t>& out, uint32_t value);
void PutText(std::vector<uint8_t>& out, const char* text);
// Appends an IFF chunk (with its pad byte).
void PutChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data);
// Wraps chunks in a FORM of the given type.
std::vector<uint8_t> MakeForm(const char* type, const std::vector<uint8_t>& chunks);

// Writes a printable account of where two pictures first differ.
std::string FirstDifference(const NetpbmPicture& expected, const NetpbmPicture& actual);
