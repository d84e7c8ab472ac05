/*
 * Drives one image format through its recognise, load and save functions on real files. Both load
 * entries pass an open file to one shared routine that reads the header, recognises, allocates,
 * loads and converts to R,G,B; saving goes from a picture into a record and then into a file.
 * Progress hooks are global, so they are installed just before the format runs and taken out right
 * after. The rest runs shell tools, generates repeatable pictures and builds files byte by byte.
 */
#include "tests/support/ReferenceImages.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "formats/FormatRequest.h"
#include "formats/ImageRecord.h"

namespace {

// Reaches logProgress through the request's progress pointer. The asked pointer is not checked for
// null there, so it must point to a live vector before the format runs.
struct ProgressLog {
    int calls = 0;
    int cancelAt = 0;
    std::vector<std::pair<uint32_t, uint32_t>>* asked = nullptr;
};

int logProgress(void* progress, uint32_t current, uint32_t total) {
    auto* log = static_cast<ProgressLog*>(progress);
    log->asked->emplace_back(current, total);
    // The count is raised before the comparison, so cancelAt 2 lets the first question pass and
    // stops at the second, while 0 never matches.
    return ++log->calls == log->cancelAt ? 0 : 1;
}

const KTIOProgressHooks progressHooks = {nullptr, logProgress, nullptr};

// A record as R,G,B rows, converting palette, grey and bit-plane records.
bool pictureOf(ImageRecord* record, NetpbmPicture& picture) {
    ImageRecord* planar = record;
    // A planar record is read in place; another type yields a converted record, freed below, while
    // the caller keeps the original.
    if (record->recordPixelType != KTIO_PIXEL_PLANAR_RGB) planar = ConvertToRGB(record, KTIO_PIXEL_PLANAR_RGB);
    if (!planar) return false;
    picture.width = planar->recordWidth;
    picture.height = planar->recordHeight;
    picture.channels = 3;
    picture.pixels.assign(size_t(picture.width) * picture.height * 3, 0);
    bool ok = GetRows(planar, 0, 0, picture.width, picture.height, int32_t(picture.width * 3), KTIO_PIXEL_RGB,
                      picture.pixels.data()) == 1;
    if (planar != record) FreeImageRecord(planar);
    return ok;
}

FormatLoadResult loadFile(const KTIOFormat& format, FILE* file, const char* path, const LoadOptions& options) {
    FormatLoadResult result;
    fseeko(file, 0, SEEK_END);
    const uint64_t size = uint64_t(ftello(file));
    fseeko(file, 0, SEEK_SET);
    // Zero filling pads files shorter than KTIO_HEADER_SIZE, since the request states the full
    // header size however much was read.
    std::vector<uint8_t> header(KTIO_HEADER_SIZE, 0);
    size_t got = fread(header.data(), 1, header.size(), file);
    fseeko(file, 0, SEEK_SET);
    // An empty file ends here, before the recogniser runs; load keeps its initial KTIO_FAILED.
    if (got == 0) {
        result.recognise = KTIO_READ_ERROR;
        return result;
    }
    auto* record = new ImageRecord{};
    record->recordOpacity = 255;
    FormatRequest request{};
    request.requestPath = path;
    request.requestFile = file;
    request.requestHeader = header.data();
    request.requestHeaderSize = KTIO_HEADER_SIZE;
    request.requestFileSize = size;
    request.requestRecord = record;
    request.requestRGBType = KTIO_PIXEL_PLANAR_RGB;
    request.requestGreyType = KTIO_PIXEL_GREY;
    request.requestPaletteType = KTIO_PIXEL_PLANAR_RGB;
    ProgressLog log{0, options.cancelAtUpdate, &result.progress};
    if (options.withProgress) {
        SetKTIOProgressHooks(&progressHooks);
        request.requestProgress = &log;
        request.requestProgressInterval = options.progressInterval;
    }
    result.recognise = format.recognise(&request);
    if (result.recognise == KTIO_OK) {
        result.depth = record->recordDepth;
        result.type = record->recordPixelType;
        // Allocation works from what recognise left in the record, so it has to come between
        // recognise and load.
        if (!AllocImageRecordData(record)) {
            result.load = KTIO_NO_MEMORY;
        } else {
            result.load = format.load(&request);
            // A load that worked but cannot be turned into R,G,B counts as failed.
            if (result.load == KTIO_OK && !pictureOf(record, result.picture)) result.load = KTIO_FAILED;
        }
    }
    // The log lives in this stack frame, so the hooks must be gone before it is.
    if (options.withProgress) SetKTIOProgressHooks(nullptr);
    FreeImageRecord(record);
    return result;
}

}  // namespace

FormatLoadResult LoadThrough(const KTIOFormat& format, const std::string& path, const LoadOptions& options) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        FormatLoadResult result;
        result.recognise = KTIO_CANNOT_OPEN;
        return result;
    }
    FormatLoadResult result = loadFile(format, file, path.c_str(), options);
    fclose(file);
    return result;
}

// The request's path is null here. Without a temporary file both statuses stay KTIO_FAILED, and
// empty bytes come back as KTIO_READ_ERROR.
FormatLoadResult LoadBytesThrough(const KTIOFormat& format, const std::vector<uint8_t>& bytes,
                                  const LoadOptions& options) {
    FILE* file = tmpfile();
    if (!file) return {};
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
    fflush(file);
    FormatLoadResult result = loadFile(format, file, nullptr, options);
    fclose(file);
    return result;
}

KTIOStatus SaveThrough(const KTIOFormat& format, const NetpbmPicture& picture, const std::string& path,
                       const LoadOptions& options) {
    ImageRecord* record = NewImageRecord(picture.width, picture.height, 24, 0, KTIO_PIXEL_PLANAR_RGB);
    if (!record) return KTIO_NO_MEMORY;
    PutRows(record, 0, 0, picture.width, picture.height, int32_t(picture.width * picture.channels),
            picture.channels == 3 ? KTIO_PIXEL_RGB : KTIO_PIXEL_GREY, picture.pixels.data());
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        FreeImageRecord(record);
        return KTIO_CANNOT_OPEN;
    }
    FormatRequest request{};
    request.requestPath = path.c_str();
    request.requestFile = file;
    request.requestRecord = record;
    // The caller gets just a status, so the recorded questions are dropped; cancelAtUpdate still
    // takes effect.
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    ProgressLog log{0, options.cancelAtUpdate, &asked};
    if (options.withProgress) {
        SetKTIOProgressHooks(&progressHooks);
        request.requestProgress = &log;
        request.requestProgressInterval = options.progressInterval;
    }
    KTIOStatus status = format.save ? format.save(&request) : KTIO_NO_SAVER;
    if (options.withProgress) SetKTIOProgressHooks(nullptr);
    // Closing writes out what is still buffered, so a full disk may show up only here; an earlier
    // failure keeps its own status.
    if (fclose(file) != 0 && status == KTIO_OK) status = KTIO_WRITE_ERROR;
    FreeImageRecord(record);
    return status;
}

bool RunTool(const std::string& command, const std::string& input, const std::string& output) {
    std::string line = command;
    for (const auto& [token, path] : {std::pair<std::string, std::string>{"{in}", input}, {"{out}", output}}) {
        // The search resumes past the inserted path, plus 2 for its quotes, so a path that
        // contains the token is not expanded again.
        for (size_t at = line.find(token); at != std::string::npos; at = line.find(token, at + path.size() + 2))
            line.replace(at, token.size(), "'" + path + "'");
    }
    return RunCommand(line + " 2>/dev/null") == 0;
}

bool ToolToNetpbm(const std::string& command, const std::string& input, const std::string& output,
                  NetpbmPicture& picture) {
    return RunTool(command, input, output) && ReadNetpbm(output, picture);
}

NetpbmPicture MakeRunPicture(uint32_t width, uint32_t height, uint32_t colours) {
    NetpbmPicture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = 3;
    picture.pixels.resize(size_t(width) * height * 3);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t value;
            switch (y % 4) {
            // At width 320 this gives runs of 150, 150 and 20 pixels.
            case 0: value = (x / 150) * 0x3F1F0F; break;                  // runs over 128 pixels
            case 1: value = ((x / 3 + y) % 5) * 0x102040; break;          // short runs
            case 2: noise = noise * 1103515245u + 12345u; value = noise >> 8; break;  // no runs
            default: value = (x < width / 2) ? 0xFF8000 : x * 0x010203; break;
            }
            // Reduces the value to an index and spreads the indexes over the 24-bit range: with 4
            // colours the step is 0x555555, giving 0, 0x555555, 0xAAAAAA and 0xFFFFFF. One colour
            // gives black; 0 leaves the value alone.
            if (colours) value = (value % colours) * (0xFFFFFF / (colours > 1 ? colours - 1 : 1));
            uint8_t* p = &picture.pixels[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(value >> 16);
            p[1] = uint8_t(value >> 8);
            p[2] = uint8_t(value);
        }
    }
    return picture;
}

void PutLittle16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// The low half goes first, and PutLittle16 ignores the bits above 16: 0x12345678 becomes 78 56 34
// 12.
void PutLittle32(std::vector<uint8_t>& out, uint32_t value) {
    PutLittle16(out, value);
    PutLittle16(out, value >> 16);
}

void PutBig16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void PutBig32(std::vector<uint8_t>& out, uint32_t value) {
    PutBig16(out, value >> 16);
    PutBig16(out, value);
}

void PutText(std::vector<uint8_t>& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

// The size field leaves out the pad byte: 3 data bytes give size 3 and 12 bytes in all. The id
// must be four characters long, since PutText writes neither a length nor a terminator.
void PutChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
    PutText(out, id);
    PutBig32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
}

// The size counts the type's 4 bytes and the chunks, but not the word FORM or the field itself:
// one 12-byte chunk gives size 16 in a 24-byte result. Chunks must arrive already padded.
std::vector<uint8_t> MakeForm(const char* type, const std::vector<uint8_t>& chunks) {
    std::vector<uint8_t> out;
    PutText(out, "FORM");
    PutBig32(out, uint32_t(chunks.size() + 4));
    PutText(out, type);
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

std::string FirstDifference(const NetpbmPicture& expected, const NetpbmPicture& actual) {
    std::ostringstream text;
    if (expected.width != actual.width || expected.height != actual.height || expected.channels != actual.channels) {
        text << "size " << actual.width << "x" << actual.height << "x" << actual.channels << ", expected "
             << expected.width << "x" << expected.height << "x" << expected.channels;
        return text.str();
    }
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        if (expected.pixels[i] != actual.pixels[i]) {
            // With width 2 and 3 channels, byte 10 lies in pixel 3, reported as (1,1) channel 1.
            size_t pixel = i / expected.channels;
            text << "pixel (" << pixel % expected.width << "," << pixel / expected.width << ") channel "
                 << i % expected.channels << ": " << int(actual.pixels[i]) << ", expected " << int(expected.pixels[i]);
            return text.str();
        }
    }
    return "";
}
