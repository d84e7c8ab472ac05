// What every reader's fuzz target does with one input: hand it to the format
// as the format library would (header of 512 bytes, zero beyond the input;
// recognise; allocate; load), in memory. Pictures above a few million pixels
// are recognised but not allocated, so the fuzzer's memory limit stays clear.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/FormatRequest.h"
#include "formats/ImageRecord.h"
#include "formats/KTIOFormat.h"

inline void FuzzFormatLoad(const KTIOFormat& format, const uint8_t* data, size_t size) {
    if (size == 0) return;
    std::vector<uint8_t> bytes(data, data + size);
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file) return;
    uint8_t header[KTIO_HEADER_SIZE] = {};
    std::memcpy(header, data, size < sizeof header ? size : sizeof header);
    ImageRecord* record = new ImageRecord{};
    record->recordOpacity = 255;
    FormatRequest request{};
    request.requestFile = file;
    request.requestHeader = header;
    request.requestHeaderSize = KTIO_HEADER_SIZE;
    request.requestFileSize = size;
    request.requestRecord = record;
    request.requestRGBType = KTIO_PIXEL_PLANAR_RGB;
    request.requestGreyType = KTIO_PIXEL_GREY;
    request.requestPaletteType = KTIO_PIXEL_PLANAR_RGB;
    if (format.recognise(&request) == KTIO_OK &&
        uint64_t(record->recordWidth) * record->recordHeight * (record->recordDepth > 8 ? 4 : 1) <= (1u << 20) &&
        AllocImageRecordData(record)) {
        if (format.load(&request) == KTIO_OK && record->recordPixelType != KTIO_PIXEL_PLANAR_RGB) {
            ImageRecord* planar = ConvertToRGB(record, KTIO_PIXEL_PLANAR_RGB);
            FreeImageRecord(planar);
        }
    }
    FreeImageRecord(record);
    fclose(file);
}
