/*
 * Turns 24-bit TGA files into planar RGB records and back, one row at a time through a B,G,R row
 * buffer. Recognition checks the footer and puts the size in the request's record; loading then
 * parses the header bytes again and relies on that record. Run-length loads pass through a decoder
 * that carries leftover pixels between rows, while saves encode each row by itself. The atomic
 * run-length switch links the options panel, which sets it, to the writer, which reads it.
 */
#include "formats/TGAKTIO.h"

#include <cstring>
#include <memory>
#include <new>

#include "formats/ByteReader.h"
#include "formats/RootKTIO.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/CheckBox.h"

std::atomic<int32_t> TargaRLESwitch{0};

namespace {

// Exactly 16 characters, so comparing and copying 16 bytes leaves out the terminating zero.
constexpr char kFooterSignature[] = "TRUEVISION-XFILE";

// Low byte first: 0x80 0x02 reads as 640.
uint16_t little16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void putLittle16(uint8_t* p, unsigned value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

}  // namespace

size_t TargaHeader::pixelOffset() const {
    // With a 5-byte ID and a map of 256 entries of 24 bits the pixels start at 18 + 5 + 768 = 791.
    // Entry sizes round up to whole bytes, so a 15-bit entry counts as 2.
    size_t offset = kTargaHeaderSize + idLength;
    // A colour map in front of true-colour pixels is not picture data.
    if (colourMapType == 1) offset += size_t(mapLength) * ((mapEntryBits + 7u) / 8u);
    return offset;
}

// Checks the length and nothing else; judging the values is left to TargaRecognise and TargaLoad.
bool ParseTargaHeader(const uint8_t* bytes, size_t size, TargaHeader& header) {
    if (size < kTargaHeaderSize) return false;
    header.idLength = bytes[0];
    header.colourMapType = bytes[1];
    header.imageType = bytes[2];
    header.mapFirst = little16(bytes + 3);
    header.mapLength = little16(bytes + 5);
    header.mapEntryBits = bytes[7];
    // The signed type turns sizes from 32768 up negative, so the test for sizes of zero or less in
    // TargaRecognise refuses them too.
    header.width = int16_t(little16(bytes + 12));
    header.height = int16_t(little16(bytes + 14));
    header.depth = bytes[16];
    header.descriptor = bytes[17];
    return true;
}

bool TargaIsFooter(const uint8_t* footer) {
    return std::memcmp(footer + 8, kFooterSignature, 16) == 0;
}

void TargaWriteHeader(uint8_t* out, int width, int height, bool runLength) {
    // The zeroes also state that there is no ID and no colour map, so the pixels follow directly
    // at offset 18.
    std::memset(out, 0, kTargaHeaderSize);
    out[2] = runLength ? kTargaTypeRLE : kTargaTypeRaw;
    putLittle16(out + 12, unsigned(width));
    putLittle16(out + 14, unsigned(height));
    out[16] = 24;
    // Must agree with TargaSave, which writes row 0 first.
    out[17] = kTargaTopDown;
}

void TargaWriteFooter(uint8_t* out) {
    std::memset(out, 0, kTargaFooterSize);
    std::memcpy(out + 8, kFooterSignature, 16);
    out[24] = '.';
    out[25] = 0;
}

size_t TargaReadPlain(uint8_t* buffer, size_t count, BufferedRead& input) {
    return input.read(buffer, count);
}

// Serves leftover pixels first, then reads packets until the row is full or the input ends. Pixels
// may be at most 4 bytes wide, the size that the pixel buffer and the carry buffer allow for.
size_t TargaRLEDecoder::decode(uint8_t* buffer, size_t count, BufferedRead& input) {
    const size_t p = bytesPerPixel_;
    size_t wanted = count / p;
    uint8_t* out = buffer;

    // With rows of 2 pixels and a packet of 8, the first row leaves 6 carried. The next takes 2 of
    // them and moves the start to 2, leaving 4 for later rows.
    if (carryPixels_ > 0) {
        size_t take = carryPixels_ < wanted ? carryPixels_ : wanted;
        std::memcpy(out, carry_ + carryStart_ * p, take * p);
        out += take * p;
        carryStart_ += take;
        carryPixels_ -= take;
        wanted -= take;
        if (carryPixels_ == 0) carryStart_ = 0;
    }

    uint8_t pixel[4];
    while (wanted > 0) {
        int header = input.byte();
        if (header < 0) break;
        // The low seven bits hold the count less one and the top bit marks a run: 0x82 is one
        // pixel repeated 3 times, 0x02 is 3 literal pixels.
        size_t packet = size_t(header & 0x7F) + 1;
        size_t take = packet < wanted ? packet : wanted;
        if (header & 0x80) {
            if (input.read(pixel, p) < p) break;
            if (p == 3) {
                for (size_t i = 0; i < take; ++i, out += 3) out[0] = pixel[0], out[1] = pixel[1], out[2] = pixel[2];
            } else {
                for (size_t i = 0; i < take; ++i, out += p) std::memcpy(out, pixel, p);
            }
            for (size_t i = 0; i < packet - take; ++i) std::memcpy(carry_ + i * p, pixel, p);
        } else {
            size_t got = input.read(out, take * p);
            out += got;
            if (got < take * p) break;
            size_t rest = (packet - take) * p;
            // The requested pixels are already in the output here, so a row still counts as
            // complete when the input ends within the part meant for the next one.
            if (rest > 0 && input.read(carry_, rest) < rest) break;
        }
        // Nothing carried is overwritten: the loop is entered only once the old carry is used up,
        // and a packet that leaves pixels over also fills the row and ends the loop.
        carryPixels_ = packet - take;
        carryStart_ = 0;
        wanted -= take;
    }
    return size_t(out - buffer);
}

// Grows a packet while neighbouring pixels stay equal, or stay different, and closes it when that
// changes or it reaches 128 pixels. For A A A B C with 3-byte pixels it writes 0x82 A, then 0x01 B
// C: 11 bytes instead of 15.
size_t TargaEncodeRLERow(uint8_t* output, size_t capacity, const uint8_t* row,
                         size_t rowBytes, unsigned bytesPerPixel) {
    const size_t p = bytesPerPixel;
    const size_t pixels = p ? rowBytes / p : 0;
    if (pixels == 0) return 0;
    auto same = [&](size_t a, size_t b) { return std::memcmp(row + a * p, row + b * p, p) == 0; };

    size_t written = 0;
    bool fits = true;
    auto close = [&](size_t start, size_t length, bool run) {
        size_t need = 1 + (run ? p : length * p);
        if (written + need > capacity) {
            fits = false;
            return;
        }
        // Lengths run from 1 to 128, so length less one fits in seven bits; a run of 128 gives
        // 0xFF.
        output[written++] = uint8_t((run ? 0x80 : 0) | (length - 1));
        std::memcpy(output + written, row + start * p, run ? p : length * p);
        written += run ? p : length * p;
    };

    size_t start = 0;
    size_t length = 1;
    bool run = pixels > 1 && same(0, 1);
    for (size_t i = 1; i < pixels && fits; ++i) {
        bool equal = same(i, i - 1);
        // A literal packet also takes the first pixel of a run that follows it: A B B B becomes
        // the literals A B and then a run of two B.
        if (equal == run && length < kTargaMaxPacket) {
            ++length;
            continue;
        }
        close(start, length, run);
        start = i;
        length = 1;
        // The kind of a packet follows from its first two pixels; a lone last
        // pixel keeps the kind of the packet before it.
        if (i + 1 < pixels) run = same(i, i + 1);
    }
    if (fits) close(start, length, run);
    return fits ? written : 0;
}

namespace {

// Header fields of a recognised file, read again from the request's header
// bytes by the load so that nothing is kept between the two calls.
bool headerOf(FormatRequest* request, TargaHeader& header) {
    return request->requestHeader && ParseTargaHeader(request->requestHeader, request->requestHeaderSize, header);
}

bool writeAll(FormatRequest* request, const void* bytes, size_t size) {
    return size == 0 || WriteBytes(bytes, 1, size, request) == size;
}

}  // namespace

KTIOStatus TargaRecognise(FormatRequest* request) {
    TargaHeader header;
    if (!headerOf(request, header) || !request->requestFile) return KTIO_NOT_RECOGNISED;
    // Keeps header and footer from overlapping and the subtraction in the seek below from wrapping
    // around.
    if (request->requestFileSize < kTargaHeaderSize + kTargaFooterSize) return KTIO_NOT_RECOGNISED;
    ByteReader reader(request);
    uint8_t footer[kTargaFooterSize];
    if (!reader.seek(request->requestFileSize - kTargaFooterSize) || !reader.read(footer, sizeof footer))
        return KTIO_NOT_RECOGNISED;
    if (!TargaIsFooter(footer)) return KTIO_NOT_RECOGNISED;
    // From here on the footer has marked the file as TGA, so a bad size is reported as an error
    // and not as an unknown format.
    if (header.width <= 0 || header.height <= 0) return KTIO_READ_ERROR;
    KTIOStatus size = CheckImageSize(header.width, header.height);
    if (size != KTIO_OK) return size;
    ImageRecord* record = request->requestRecord;
    record->recordWidth = uint32_t(header.width);
    record->recordHeight = uint32_t(header.height);
    // Stored as found; TargaLoad refuses depths other than 24.
    record->recordDepth = header.depth;
    record->recordPixelType = request->requestRGBType;
    return KTIO_OK;
}

KTIOStatus TargaLoad(FormatRequest* request) {
    TargaHeader header;
    if (!headerOf(request, header)) return KTIO_READ_ERROR;
    if (header.depth != 24) return KTIO_UNSUPPORTED;
    if (header.imageType != kTargaTypeRaw && header.imageType != kTargaTypeRLE) return KTIO_UNSUPPORTED;
    ImageRecord* record = request->requestRecord;
    const uint32_t width = record->recordWidth;
    const uint32_t height = record->recordHeight;
    // The rows are placed in a record sized from the earlier recognition, so a header that
    // disagrees with it must not be used.
    if (width != uint32_t(header.width) || height != uint32_t(header.height)) return KTIO_READ_ERROR;

    // The pixels end where the footer begins, whatever the rows claim.
    if (!request->requestFile || request->requestFileSize < kTargaFooterSize) return KTIO_READ_ERROR;
    ByteReader reader(request->requestFile, request->requestFileSize - kTargaFooterSize);
    if (!reader.seek(header.pixelOffset())) return KTIO_READ_ERROR;
    BufferedRead input(reader);
    // Lives across the whole row loop, because a packet may span rows; a new decoder for each row
    // would lose the carried pixels.
    TargaRLEDecoder decoder(3);
    const size_t rowBytes = size_t(width) * 3;
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
    if (!row) return KTIO_NO_MEMORY;

    for (uint32_t done = 0; done < height; ++done) {
        size_t got = header.runLength() ? decoder.decode(row.get(), rowBytes, input)
                                        : TargaReadPlain(row.get(), rowBytes, input);
        if (got < rowBytes) return KTIO_READ_ERROR;
        // Files without the top-down bit start with the bottom row: at height 480 the first row
        // read goes to y 479.
        uint32_t y = header.topDown() ? done : height - 1 - done;
        // The file's B,G,R order is a transfer layout of its own: no swap pass.
        if (!PutRows(record, 0, y, width, 1, int32_t(rowBytes), KTIO_PIXEL_BGR, row.get())) return KTIO_FAILED;
        KTIOStatus progress = ReportKTIORows(request, done, done + 1);
        if (progress != KTIO_OK) return progress;
    }
    return KTIO_OK;
}

KTIOStatus TargaSave(FormatRequest* request) {
    ImageRecord* record = request->requestRecord;
    if (!record || record->recordPixelType != KTIO_PIXEL_PLANAR_RGB || record->recordDepth != 24)
        return KTIO_UNSUPPORTED;
    const uint32_t width = record->recordWidth;
    const uint32_t height = record->recordHeight;
    // 32767 is the largest size that ParseTargaHeader reads back as a positive number.
    if (width == 0 || height == 0 || width > 32767 || height > 32767) return KTIO_UNSUPPORTED;
    // Read once, so the header's type and the coding of all rows agree even if the panel changes
    // the switch during the save.
    const bool runLength = TargaRLESwitch.load(std::memory_order_relaxed) != 0;

    const size_t rowBytes = size_t(width) * 3;
    // The worst case, packets of a single pixel, takes 4 bytes for every 3, well within twice the
    // row.
    const size_t packedCapacity = rowBytes * 2;
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
    std::unique_ptr<uint8_t[]> packed(runLength ? new (std::nothrow) uint8_t[packedCapacity] : nullptr);
    if (!row || (runLength && !packed)) return KTIO_NO_MEMORY;

    uint8_t header[kTargaHeaderSize];
    TargaWriteHeader(header, int(width), int(height), runLength);
    if (!writeAll(request, header, sizeof header)) return KTIO_WRITE_ERROR;
    for (uint32_t y = 0; y < height; ++y) {
        if (!GetRows(record, 0, y, width, 1, int32_t(rowBytes), KTIO_PIXEL_BGR, row.get())) return KTIO_FAILED;
        bool written;
        if (runLength) {
            size_t size = TargaEncodeRLERow(packed.get(), packedCapacity, row.get(), rowBytes, 3);
            // A size of 0 means the row did not fit, as a row here has at least one pixel.
            written = size > 0 && writeAll(request, packed.get(), size);
        } else {
            written = writeAll(request, row.get(), rowBytes);
        }
        if (!written) return KTIO_WRITE_ERROR;
        KTIOStatus progress = ReportKTIORows(request, y, y + 1);
        if (progress != KTIO_OK) return progress;
    }
    // Has to come last, since TargaRecognise looks for it in the final 26 bytes of the file.
    uint8_t footer[kTargaFooterSize];
    TargaWriteFooter(footer);
    return writeAll(request, footer, sizeof footer) ? KTIO_OK : KTIO_WRITE_ERROR;
}

const KTIOFormat TARGAKTIO = {
    "TARGA", KTIO_KIND_LOAD_SAVE, KTIO_FORMAT_FLAG_ANY, "tga", TargaRecognise, TargaLoad, TargaSave, 7004,
};

namespace {

// The options panel: one check box for run-length coding, made when first
// asked for; each change is written into the switch through Kt_WriteLong
// sent to the format object.
KtObject* buildTargaOptionsPanel(KtObject* obj) {
    KtObject* box = nullptr;
    KtObject* panel = BuildObjectTreeTags(0,
        TB_VGroup,
            TB_Child, "CheckBox", Kt_SetLabel, CatalogueString(catalogue::kCompression), Kt_SetChecked,
                TargaRLESwitch.load() ? 1 : 0, TB_Store, &box, TB_End,
        TB_End);
    if (!panel || !box) {
        DisposeObject(panel);
        return nullptr;
    }
    // The 3 counts the words that follow: the method, the switch's address and the new check
    // state. The last two arrive in TargaMethods as args[0] and args[1].
    AddNotify(box, Kt_SetChecked, Kt_EveryTime, obj, 3, Kt_WriteLong, &TargaRLESwitch, Kt_TriggerValue);
    return panel;
}

KtWord TargaMethods(KtObject* obj, uint32_t methodID, const KtWord* args) {
    switch (methodID) {
    // Writes to any other address go on to the general format handler.
    case Kt_WriteLong:
        // Saves on other threads read the switch: an atomic store.
        if (args[0] == ToKtWord(&TargaRLESwitch)) {
            TargaRLESwitch.store(int32_t(uint32_t(args[1])));
            return 0;
        }
        break;
    case Kt_GetKTIOSaveOptions:
        // The general handler is asked first, and a panel is built only when it answers 0. The new
        // panel is then handed to the object through Kt_SetKTIOSaveOptions.
        if (KtWord panel = DispatchKTIOFormat(obj, methodID, args))
            return panel;
        if (KtObject* panel = buildTargaOptionsPanel(obj)) {
            DoMethod(obj, Kt_SetKTIOSaveOptions, panel);
            return ToKtWord(panel);
        }
        return 0;
    default:
        break;
    }
    return DispatchKTIOFormat(obj, methodID, args);
}

// The constant exists for its initialiser, which attaches TargaMethods to the format during static
// initialisation; the comma expression supplies the value true.
[[maybe_unused]] const bool targaMethodsSet = (SetKTIOFormatMethods(&TARGAKTIO, TargaMethods), true);

}  // namespace
