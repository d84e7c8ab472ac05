// Writing IFF ILBM pictures from one palette index per pixel. Header-only so
// that the build tool that makes the data directory's pictures can use it
// without the libraries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct IlbmWriteSpec {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 1;                   // 1..8
    uint8_t compression = 1;             // 0 none, 1 ByteRun1
    const uint8_t* indices = nullptr;    // width x height, row by row
    const uint8_t* palette = nullptr;    // red, green, blue for 2^depth entries; NULL: no CMAP
    const uint8_t* mask = nullptr;       // width x height, nonzero opaque; NULL: no mask plane
    std::string annotation;              // an "ANNO" chunk before the body when not empty
};

namespace ilbm_writer {

inline void PutBig32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

inline void PutBig16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

inline void PutChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data)
{
    out.insert(out.end(), id, id + 4);
    PutBig32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1)
        out.push_back(0);
}

}  // namespace ilbm_writer

// Runs of three or more equal bytes become repeats, the rest literal copies
// of at most 128 bytes.
inline void EncodeByteRun1Row(const uint8_t* row, size_t length, std::vector<uint8_t>& out)
{
    size_t at = 0;
    while (at < length) {
        size_t run = 1;
        while (at + run < length && run < 128 && row[at + run] == row[at])
            run++;
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(row[at]);
            at += run;
            continue;
        }
        size_t literal = 0;
        while (at + literal < length && literal < 128) {
            const size_t next = at + literal;
            if (next + 2 < length && row[next] == row[next + 1] && row[next] == row[next + 2])
                break;
            literal++;
        }
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), row + at, row + at + literal);
        at += literal;
    }
}

// The whole file; empty when the picture it describes is unusable.
inline std::vector<uint8_t> EncodeIlbm(const IlbmWriteSpec& spec)
{
    using namespace ilbm_writer;
    std::vector<uint8_t> file;
    if (!spec.width || !spec.height || spec.depth < 1 || spec.depth > 8 || !spec.indices)
        return file;
    std::vector<uint8_t> bmhd;
    PutBig16(bmhd, spec.width);
    PutBig16(bmhd, spec.height);
    PutBig16(bmhd, 0);                       // x
    PutBig16(bmhd, 0);                       // y
    bmhd.push_back(spec.depth);
    bmhd.push_back(spec.mask ? 1 : 0);
    bmhd.push_back(spec.compression);
    bmhd.push_back(0);                       // pad
    PutBig16(bmhd, 0);                       // transparent colour
    bmhd.push_back(10);                      // aspect
    bmhd.push_back(11);
    PutBig16(bmhd, spec.width);              // page size
    PutBig16(bmhd, spec.height);

    const size_t rowBytes = ((size_t(spec.width) + 15) / 16) * 2;
    std::vector<uint8_t> body;
    std::vector<uint8_t> planeRow(rowBytes);
    const int storedPlanes = spec.depth + (spec.mask ? 1 : 0);
    for (size_t y = 0; y < spec.height; y++)
        for (int plane = 0; plane < storedPlanes; plane++) {
            std::fill(planeRow.begin(), planeRow.end(), 0);
            for (size_t x = 0; x < spec.width; x++) {
                const size_t at = y * spec.width + x;
                const bool set = plane < spec.depth ? ((spec.indices[at] >> plane) & 1) : spec.mask[at] != 0;
                if (set)
                    planeRow[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
            if (spec.compression == 1)
                EncodeByteRun1Row(planeRow.data(), rowBytes, body);
            else
                body.insert(body.end(), planeRow.begin(), planeRow.end());
        }

    std::vector<uint8_t> form{'I', 'L', 'B', 'M'};
    PutChunk(form, "BMHD", bmhd);
    if (spec.palette)
        PutChunk(form, "CMAP", std::vector<uint8_t>(spec.palette, spec.palette + (size_t(3) << spec.depth)));
    if (!spec.annotation.empty())
        PutChunk(form, "ANNO", std::vector<uint8_t>(spec.annotation.begin(), spec.annotation.end()));
    PutChunk(form, "BODY", body);
    file.insert(file.end(), {'F', 'O', 'R', 'M'});
    PutBig32(file, static_cast<uint32_t>(form.size()));
    file.insert(file.end(), form.begin(), form.end());
    return file;
}
