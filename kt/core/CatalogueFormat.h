// The binary layout of a language catalogue, shared by the loader and by the
// build tool that compiles the text source into it. Header only, so that the
// build tool needs nothing of the object library.
//
// Layout (little-endian, no gaps): the file name, the identifier and one
// byte; checksum u16; string count S u16; group count G u16; text size T u32;
// S string offsets u32 (relative to the text block, only when S > 0); G + 1
// group offsets u32 (absolute, only when G > 0); the scrambled text block
// (only when S > 0); the scrambled group blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace catalogue_format {

// Every byte of the text and group blocks is stored exclusive-or this value.
inline constexpr uint8_t kScrambleByte = 0xA7;

inline void PutU16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// The 16-bit wrapping sum of a block's bytes as they read after unscrambling.
inline uint16_t BlockSum(const std::string& bytes)
{
    uint16_t sum = 0;
    for (unsigned char c : bytes)
        sum = uint16_t(sum + c);
    return sum;
}

// What a catalogue file holds before it is laid out. `strings[n]` is string
// n; each string is stored once with its terminating NUL. Group blocks are
// stored as given.
struct CatalogueImage {
    std::string fileName;    // the last path component the file will carry
    std::string identifier;  // empty for the application's catalogue
    std::vector<std::string> strings;
    std::vector<std::string> groups;
};

// Lays out a catalogue file. The checksum is the 16-bit sum of the text
// block plus the 16-bit sums of the groups, reduced to 16 bits.
inline std::vector<uint8_t> EncodeCatalogue(const CatalogueImage& image)
{
    std::string text;
    std::vector<uint32_t> offsets;
    for (const std::string& s : image.strings) {
        offsets.push_back(uint32_t(text.size()));
        text += s;
        text.push_back('\0');
    }
    uint32_t checksum = image.strings.empty() ? 0 : BlockSum(text);
    for (const std::string& g : image.groups)
        checksum += BlockSum(g);

    std::vector<uint8_t> out(image.fileName.begin(), image.fileName.end());
    out.insert(out.end(), image.identifier.begin(), image.identifier.end());
    out.push_back(0);
    PutU16(out, checksum & 0xFFFF);
    PutU16(out, uint32_t(image.strings.size()));
    PutU16(out, uint32_t(image.groups.size()));
    PutU32(out, uint32_t(text.size()));
    for (uint32_t offset : offsets)
        PutU32(out, offset);
    if (!image.groups.empty()) {
        size_t position = out.size() + 4 * (image.groups.size() + 1);
        if (!image.strings.empty())
            position += text.size();
        for (const std::string& g : image.groups) {
            PutU32(out, uint32_t(position));
            position += g.size();
        }
        PutU32(out, uint32_t(position));
    }
    if (!image.strings.empty())
        for (unsigned char c : text)
            out.push_back(uint8_t(c ^ kScrambleByte));
    for (const std::string& g : image.groups)
        for (unsigned char c : g)
            out.push_back(uint8_t(c ^ kScrambleByte));
    return out;
}

}  // namespace catalogue_format
