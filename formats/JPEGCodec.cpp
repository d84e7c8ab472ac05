#include "formats/JPEGCodec.h"

#include "formats/FormatLibrary.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

// Everything below that calls setjmp is written in the C manner: no object
// with a destructor is alive between the setjmp and a longjmp back to it,
// and every local that changes after the setjmp and is used after the jump
// is volatile.

namespace {

std::atomic<bool> messagesShown{true};

enum JumpReason { kCodecError = 1, kEndOfFile = 2, kStopped = 3 };

struct JPEGErrorRecord {
  jpeg_error_mgr manager;  // first, so the codec's pointer to it is ours
  jmp_buf jump;
  bool silent;             // a thumbnail or other quiet load: no message at all
  bool scanning;           // past the header: a missing end marker may be all that is lost
  bool endOfFile;          // the file ran out and the source made up the end marker
};

extern "C" void JPEGOutputMessage(j_common_ptr codec) {
  auto* record = reinterpret_cast<JPEGErrorRecord*>(codec->err);
  if (record->silent || !messagesShown.load(std::memory_order_relaxed)) return;
  char text[JMSG_LENGTH_MAX];
  codec->err->format_message(codec, text);
  std::fprintf(stderr, "%s\n", text);
}

extern "C" void JPEGErrorExit(j_common_ptr codec) {
  auto* record = reinterpret_cast<JPEGErrorRecord*>(codec->err);
  codec->err->output_message(codec);
  longjmp(record->jump, kCodecError);
}

// Warnings are ours to judge, not the terminal's. The codec only warns when
// the file ends early, makes up an end marker and goes on with grey data.
// A file whose coded data is complete and lacks only that marker (a cut
// download, some cameras) loads whole; one cut inside the coded data shows
// it as soon as the decoder finds the made-up marker where it wanted data,
// and is a short read. So is a file that ends before its header is read.
extern "C" void JPEGEmitMessage(j_common_ptr codec, int level) {
  auto* record = reinterpret_cast<JPEGErrorRecord*>(codec->err);
  if (level >= 0) return;  // trace messages
  codec->err->num_warnings++;
  if (codec->err->msg_code == JWRN_JPEG_EOF) {
    if (!record->scanning) longjmp(record->jump, kEndOfFile);
    record->endOfFile = true;
  } else if (codec->err->msg_code == JWRN_HIT_MARKER && record->endOfFile) {
    longjmp(record->jump, kEndOfFile);
  }
}

// After a progressive file has been read to its (perhaps made-up) end: every
// coefficient of every component must have had its last refinement, or
// whole scans are missing.
bool allScansRead(const jpeg_decompress_struct& codec) {
  if (!codec.progressive_mode || !codec.coef_bits) return true;
  for (int component = 0; component < codec.num_components; ++component)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (codec.coef_bits[component][k] != 0) return false;
  return true;
}

void setUpErrors(JPEGErrorRecord* record) {
  jpeg_std_error(&record->manager);
  record->silent = KTIOLoadIsSilent();
  record->scanning = false;
  record->endOfFile = false;
  record->manager.error_exit = JPEGErrorExit;
  record->manager.emit_message = JPEGEmitMessage;
  record->manager.output_message = JPEGOutputMessage;
}

// With a stop question on the thread, the codec asks it as it goes, also
// inside the calls that do a whole pass (a progressive file is read whole
// by the start of the decompression): every few steps, and a stop leaves
// through the codec's own error path, which frees what it holds.
constexpr long kStopAskSteps = 8;

extern "C" void JPEGStopMonitor(j_common_ptr codec) {
  if (codec->progress->pass_counter % kStopAskSteps != 0 || !KTIOStopAsked()) return;
  auto* record = reinterpret_cast<JPEGErrorRecord*>(codec->err);
  longjmp(record->jump, kStopped);
}

bool startsLikeJPEG(const uint8_t* header) {
  return header[0] == 0xFF && header[1] == 0xD8 && header[2] == 0xFF && (header[3] == 0xE0 || header[3] == 0xE1);
}

}  // namespace

void SetJPEGMessagesShown(bool shown) { messagesShown.store(shown); }

KTIOStatus JPEGRecognise(FormatRequest* request) {
  if (!request || !request->requestHeader || !request->requestRecord) return KTIO_NOT_RECOGNISED;
  if (!startsLikeJPEG(request->requestHeader)) return KTIO_NOT_RECOGNISED;
  if (!request->requestPath) return KTIO_NOT_RECOGNISED;
  FILE* file = std::fopen(request->requestPath, "rb");
  if (!file) return KTIO_CANNOT_OPEN;

  jpeg_decompress_struct codec;
  std::memset(&codec, 0, sizeof codec);
  JPEGErrorRecord errors;
  setUpErrors(&errors);
  codec.err = &errors.manager;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&codec);
    std::fclose(file);
    return KTIO_NOT_RECOGNISED;
  }
  jpeg_create_decompress(&codec);
  jpeg_stdio_src(&codec, file);
  jpeg_read_header(&codec, TRUE);

  ImageRecord* record = request->requestRecord;
  record->recordWidth = codec.image_width;
  record->recordHeight = codec.image_height;
  record->recordDepth = uint32_t(codec.num_components) * 8;
  record->recordPixelType = record->recordDepth == 8 ? request->requestGreyType : request->requestRGBType;

  jpeg_destroy_decompress(&codec);
  std::fclose(file);
  return KTIO_OK;
}

KTIOStatus JPEGLoad(FormatRequest* request) {
  if (!request || !request->requestRecord) return KTIO_FAILED;
  if (!request->requestPath) return KTIO_CANNOT_OPEN;
  FILE* file = std::fopen(request->requestPath, "rb");
  if (!file) return KTIO_CANNOT_OPEN;

  jpeg_decompress_struct codec;
  std::memset(&codec, 0, sizeof codec);
  JPEGErrorRecord errors;
  setUpErrors(&errors);
  codec.err = &errors.manager;
  uint8_t* volatile block = nullptr;
  volatile KTIOStatus status = KTIO_NOT_RECOGNISED;
  const int jumped = setjmp(errors.jump);
  if (jumped) {
    std::free(block);
    jpeg_destroy_decompress(&codec);
    std::fclose(file);
    if (jumped == kStopped) return KTIO_ABORTED;
    return jumped == kEndOfFile ? KTIO_READ_ERROR : KTIO_FAILED;
  }
  jpeg_create_decompress(&codec);
  jpeg_progress_mgr monitor{};
  if (KTIOStopQuestionInstalled()) {
    monitor.progress_monitor = JPEGStopMonitor;
    codec.progress = &monitor;
  }
  jpeg_stdio_src(&codec, file);
  jpeg_read_header(&codec, TRUE);
  ImageRecord* record = request->requestRecord;
  // The record was sized from this header by the recognise step; a file
  // that changed in between, or a caller's own record, must still fit.
  if (codec.image_width != record->recordWidth || codec.image_height != record->recordHeight) {
    jpeg_destroy_decompress(&codec);
    std::fclose(file);
    return KTIO_FAILED;
  }
  errors.scanning = true;
  jpeg_start_decompress(&codec);
  // A progressive file has been read whole by now.
  if (errors.endOfFile && !allScansRead(codec)) {
    jpeg_abort_decompress(&codec);
    jpeg_destroy_decompress(&codec);
    std::fclose(file);
    return KTIO_READ_ERROR;
  }

  const uint32_t components = uint32_t(codec.output_components);
  const KTIOPixelType rowType = components == 1 ? KTIO_PIXEL_GREY : KTIO_PIXEL_RGB;
  // Four-component (CMYK) and other layouts are not loaded. The codec would
  // only complain at the end; stop at once, without its misleading message.
  const bool layoutFits = (components == 1 && record->recordPixelType == KTIO_PIXEL_GREY) ||
                          (components == 3 && record->recordPixelType == KTIO_PIXEL_PLANAR_RGB);
  if (!layoutFits || codec.output_width != record->recordWidth || codec.output_height != record->recordHeight) {
    jpeg_abort_decompress(&codec);
    jpeg_destroy_decompress(&codec);
    std::fclose(file);
    return KTIO_FAILED;
  }
  const uint32_t rowsPerCall = codec.rec_outbuf_height > 0 ? uint32_t(codec.rec_outbuf_height) : 1;
  const size_t rowBytes = size_t(codec.output_width) * components;
  block = static_cast<uint8_t*>(std::malloc(rowsPerCall * (sizeof(JSAMPROW) + rowBytes)));
  if (!block) {
    jpeg_abort_decompress(&codec);
    jpeg_destroy_decompress(&codec);
    std::fclose(file);
    return KTIO_NO_MEMORY;
  }
  auto* rowTable = reinterpret_cast<JSAMPROW*>(block);
  for (uint32_t row = 0; row < rowsPerCall; ++row) rowTable[row] = block + rowsPerCall * sizeof(JSAMPROW) + row * rowBytes;

  status = KTIO_OK;
  while (codec.output_scanline < codec.output_height && status == KTIO_OK) {
    const uint32_t before = codec.output_scanline;
    const uint32_t got = jpeg_read_scanlines(&codec, rowTable, rowsPerCall);
    if (got == 0) {
      status = KTIO_READ_ERROR;  // a suspending source cannot happen with stdio; be safe anyway
      break;
    }
    PutRows(record, 0, before, codec.output_width, got, int32_t(rowBytes), rowType, rowTable[0]);
    ReportKTIOTopRows(request, before + got);
    status = ReportKTIORows(request, before, before + got);
  }

  std::free(block);
  block = nullptr;
  if (status == KTIO_OK)
    jpeg_finish_decompress(&codec);
  else
    jpeg_abort_decompress(&codec);
  jpeg_destroy_decompress(&codec);
  std::fclose(file);
  return status;
}

KTIOStatus JPEGSave(FormatRequest* request, const JPEGSaveSettings& settings) {
  if (!request || !request->requestRecord) return KTIO_FAILED;
  const ImageRecord* record = request->requestRecord;
  if (record->recordPixelType != KTIO_PIXEL_PLANAR_RGB || record->recordDepth != 24 || !record->recordRed ||
      !record->recordGreen || !record->recordBlue || record->recordWidth == 0 || record->recordHeight == 0)
    return KTIO_FAILED;
  const bool ownFile = request->requestFile == nullptr;
  if (ownFile && !request->requestPath) return KTIO_CANNOT_OPEN;
  FILE* file = ownFile ? std::fopen(request->requestPath, "wb") : request->requestFile;
  if (!file) return KTIO_CANNOT_OPEN;

  jpeg_compress_struct codec;
  std::memset(&codec, 0, sizeof codec);
  JPEGErrorRecord errors;
  setUpErrors(&errors);
  codec.err = &errors.manager;
  uint8_t* volatile row = nullptr;
  volatile KTIOStatus status = KTIO_NOT_RECOGNISED;
  if (setjmp(errors.jump)) {
    std::free(row);
    // A write the disk refused is said as such, not as a coding fault.
    const bool writeFailed = errors.manager.msg_code == JERR_FILE_WRITE;
    jpeg_destroy_compress(&codec);
    if (ownFile) std::fclose(file);
    return writeFailed ? KTIO_WRITE_ERROR : KTIO_FAILED;
  }
  jpeg_create_compress(&codec);
  jpeg_stdio_dest(&codec, file);
  codec.image_width = record->recordWidth;
  codec.image_height = record->recordHeight;
  codec.input_components = 3;
  codec.in_color_space = JCS_RGB;
  jpeg_set_defaults(&codec);
  jpeg_set_quality(&codec, settings.quality, TRUE);
  if (settings.progressive) jpeg_simple_progression(&codec);
  jpeg_start_compress(&codec, TRUE);

  const uint32_t width = record->recordWidth;
  row = static_cast<uint8_t*>(std::malloc(size_t(width) * 3));
  if (!row) {
    jpeg_abort_compress(&codec);
    jpeg_destroy_compress(&codec);
    if (ownFile) std::fclose(file);
    return KTIO_NO_MEMORY;
  }
  status = KTIO_OK;
  while (codec.next_scanline < codec.image_height && status == KTIO_OK) {
    const uint32_t next = codec.next_scanline;
    GetRows(record, 0, next, width, 1, int32_t(width * 3), KTIO_PIXEL_RGB, row);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&codec, rows, 1);
    status = ReportKTIORows(request, next, next + 1);
  }
  std::free(row);
  row = nullptr;
  if (status == KTIO_OK)
    jpeg_finish_compress(&codec);
  else
    jpeg_abort_compress(&codec);
  jpeg_destroy_compress(&codec);
  if (ownFile && std::fclose(file) != 0 && status == KTIO_OK) status = KTIO_WRITE_ERROR;
  if (!ownFile && status == KTIO_OK && (std::fflush(file) != 0 || std::ferror(file))) status = KTIO_WRITE_ERROR;
  return status;
}
