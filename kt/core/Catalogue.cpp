#include "kt/core/Catalogue.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "kt/core/CatalogueFormat.h"

namespace {

constexpr size_t kMaxPathLength = 83;
constexpr size_t kMaxHeaderLength = 256;
constexpr uint8_t kCarriageReturn = '\r';

// A file being read, with its size, so that every length and offset can be
// checked against what the file holds before anything is allocated for it.
struct CatalogueFile {
    std::FILE* file = nullptr;
    uint64_t size = 0;

    bool ReadBytes(void* into, size_t count)
    {
        return count == 0 || std::fread(into, 1, count, file) == count;
    }
    bool ReadU16(uint32_t& value)
    {
        uint8_t b[2];
        if (!ReadBytes(b, 2))
            return false;
        value = uint32_t(b[0]) | uint32_t(b[1]) << 8;
        return true;
    }
    bool ReadU32(uint32_t& value)
    {
        uint8_t b[4];
        if (!ReadBytes(b, 4))
            return false;
        value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    uint64_t Position() const
    {
        long at = std::ftell(file);
        return at < 0 ? size : uint64_t(at);
    }
    uint64_t Remaining() const
    {
        uint64_t at = Position();
        return at >= size ? 0 : size - at;
    }
};

struct CatalogueState {
    std::mutex lock;  // guards the file and the cache for block loads
    CatalogueFile file;
    std::unique_ptr<const char*[]> table;
    uint32_t count = 0;
    std::unique_ptr<char[]> text;
    std::unique_ptr<uint32_t[]> groupOffsets;
    uint32_t groupCount = 0;
    bool cacheValid = false;
    uint32_t cacheOffset = 0;
    uint32_t cacheSize = 0;
    uint16_t cacheSum = 0;
    std::unique_ptr<uint8_t[]> cacheBlock;
};

CatalogueState& State()
{
    static CatalogueState state;
    return state;
}

void CloseFile(CatalogueState& state)
{
    if (state.file.file)
        std::fclose(state.file.file);
    state.file = CatalogueFile{};
}

void DropCache(CatalogueState& state)
{
    state.cacheBlock.reset();
    state.cacheValid = false;
    state.cacheOffset = 0;
    state.cacheSize = 0;
    state.cacheSum = 0;
}

// Unscrambles in place and answers the 16-bit sum of the unscrambled bytes;
// carriage returns become spaces after they were counted.
uint16_t Unscramble(uint8_t* bytes, size_t count)
{
    uint16_t sum = 0;
    for (size_t i = 0; i < count; i++) {
        uint8_t c = bytes[i] ^ catalogue_format::kScrambleByte;
        sum = uint16_t(sum + c);
        bytes[i] = c == kCarriageReturn ? ' ' : c;
    }
    return sum;
}

const uint8_t* LoadBlockLocked(CatalogueState& state, uint32_t fileOffset, uint32_t size)
{
    // A hit needs the size as well: two groups may start at one offset, and
    // a caller must never be handed a shorter block than it asked for.
    if (state.cacheValid && state.cacheOffset == fileOffset && state.cacheSize == size)
        return state.cacheBlock.get();
    CatalogueFile& file = state.file;
    if (!file.file || uint64_t(fileOffset) + size > file.size)
        return nullptr;
    if (std::fseek(file.file, long(fileOffset), SEEK_SET) != 0)
        return nullptr;
    DropCache(state);
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!block || !file.ReadBytes(block.get(), size))
        return nullptr;
    state.cacheSum = Unscramble(block.get(), size);
    state.cacheBlock = std::move(block);
    state.cacheOffset = fileOffset;
    state.cacheSize = size;
    state.cacheValid = true;
    return state.cacheBlock.get();
}

bool OpenFile(CatalogueFile& file, const char* path)
{
    file.file = std::fopen(path, "rb");
    if (!file.file)
        return false;
    if (std::fseek(file.file, 0, SEEK_END) != 0)
        return false;
    long end = std::ftell(file.file);
    if (end < 0 || std::fseek(file.file, 0, SEEK_SET) != 0)
        return false;
    file.size = uint64_t(end);
    return true;
}

}  // namespace

int OpenCatalogue(const char* path, const char* id)
{
    CatalogueState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.table || state.groupOffsets || !path)
        return 0;

    char fullPath[kMaxPathLength + 1];
    size_t pathLength = std::strlen(path);
    bool addExtension = std::strchr(path, '.') == nullptr;
    if (pathLength + (addExtension ? 4 : 0) > kMaxPathLength)
        return 0;
    std::memcpy(fullPath, path, pathLength + 1);
    if (addExtension)
        std::memcpy(fullPath + pathLength, ".etf", 5);

    if (!id)
        id = "";
    const char* slash = std::strrchr(fullPath, '/');
    const char* fileName = slash ? slash + 1 : fullPath;
    size_t nameLength = std::strlen(fileName);
    size_t idLength = std::strlen(id);
    size_t headerLength = nameLength + idLength + 1;
    if (headerLength > kMaxHeaderLength)
        return 0;

    CatalogueFile& file = state.file;
    if (!OpenFile(file, fullPath)) {
        CloseFile(state);
        return 0;
    }
    uint8_t header[kMaxHeaderLength];
    // Only the identifier is compared: a file stored under another name than
    // its header carries is read at shifted positions and fails the checksum.
    if (!file.ReadBytes(header, headerLength) || std::memcmp(header + nameLength, id, idLength) != 0) {
        CloseFile(state);
        return 0;
    }

    uint32_t storedSum, stringCount, groupCount, textSize;
    if (!file.ReadU16(storedSum) || !file.ReadU16(stringCount) || !file.ReadU16(groupCount) ||
        !file.ReadU32(textSize)) {
        CloseFile(state);
        return 0;
    }

    auto fail = [&state]() {
        CloseFile(state);
        return 0;
    };

    if (stringCount > 0) {
        // The offsets and the text must both fit in what remains.
        if (uint64_t(stringCount) * 4 + textSize > file.Remaining())
            return fail();
        state.table.reset(new (std::nothrow) const char*[stringCount]());
        state.text.reset(new (std::nothrow) char[size_t(textSize) + 1]());
        if (!state.table || !state.text) {
            state.table.reset();
            state.text.reset();
            return fail();
        }
        state.count = stringCount;
        for (uint32_t i = 0; i < stringCount; i++) {
            uint32_t offset;
            if (!file.ReadU32(offset))
                return fail();
            // An offset outside the text block is refused: its entry stays
            // empty and the catalogue is not accepted.
            if (offset >= textSize)
                return fail();
            state.table[i] = state.text.get() + offset;
        }
    }

    if (groupCount > 0) {
        if ((uint64_t(groupCount) + 1) * 4 > file.Remaining())
            return fail();
        state.groupOffsets.reset(new (std::nothrow) uint32_t[size_t(groupCount) + 1]);
        if (!state.groupOffsets)
            return fail();
        state.groupCount = groupCount;
        for (uint32_t i = 0; i <= groupCount; i++) {
            if (!file.ReadU32(state.groupOffsets[i]))
                return fail();
            if (state.groupOffsets[i] > file.size || (i > 0 && state.groupOffsets[i] < state.groupOffsets[i - 1]))
                return fail();
        }
    }

    uint16_t textSum = 0;
    if (stringCount > 0) {
        // The text buffer holds one NUL beyond the block, so that a last
        // string without its terminator still ends inside the buffer.
        if (!file.ReadBytes(state.text.get(), textSize))
            return fail();
        textSum = Unscramble(reinterpret_cast<uint8_t*>(state.text.get()), textSize);
    }

    uint16_t groupSum = 0;
    for (uint32_t i = 0; i < groupCount; i++) {
        uint32_t begin = state.groupOffsets[i];
        uint32_t end = state.groupOffsets[i + 1];
        if (!LoadBlockLocked(state, begin, end - begin))
            return fail();
        groupSum = uint16_t(groupSum + state.cacheSum);
    }

    if (groupCount == 0)
        CloseFile(state);

    // The stored checksum has 16 bits, so it is compared with the sum reduced
    // to 16 bits; a plain sum of 65,536 or more could never match.
    return storedSum == uint16_t(textSum + groupSum) ? 1 : 0;
}

void CloseCatalogue()
{
    CatalogueState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.table.reset();
    state.count = 0;
    state.text.reset();
    state.groupOffsets.reset();
    state.groupCount = 0;
    DropCache(state);
    CloseFile(state);
}

const uint8_t* LoadCatalogueBlock(uint32_t fileOffset, uint32_t size)
{
    CatalogueState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return LoadBlockLocked(state, fileOffset, size);
}

const uint8_t* GetCatalogueGroup(uint32_t n, uint32_t* size)
{
    CatalogueState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.groupOffsets || n >= state.groupCount)
        return nullptr;
    uint32_t begin = state.groupOffsets[n];
    uint32_t length = state.groupOffsets[n + 1] - begin;
    const uint8_t* block = LoadBlockLocked(state, begin, length);
    if (block && size)
        *size = state.cacheSize;
    return block;
}

const char* const* CatalogueStringTable()
{
    return State().table.get();
}

uint32_t CatalogueStringCount()
{
    return State().count;
}

const char* CatalogueString(uint32_t n)
{
    CatalogueState& state = State();
    if (!state.table || n >= state.count || !state.table[n])
        return "";
    return state.table[n];
}
