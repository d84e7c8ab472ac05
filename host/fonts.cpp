/*
 * Splits X font names into fixed-size records and keeps a table of the Latin-1 fonts the server
 * lists. The first request opens a short-lived connection, parses each listed name into a record
 * and stores the array under a mutex for later callers. The parser itself uses no shared state and
 * can be called alone.
 */
#include "host/fonts.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include <X11/Xlib.h>
#undef Bool
#undef Status
#undef None

namespace {

// The fields of a full description after its leading '-'.
constexpr int kFields = 14;

// N is deduced from the target array, so the cut always matches the real buffer and leaves room
// for the terminator.
template <size_t N>
void CopyCut(char (&target)[N], std::string_view text) {
  size_t length = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(target, text.data(), length);
  target[length] = '\0';
}

uint32_t SizeField(std::string_view text) {
  // Nine digits at most, since 999999999 still fits in 32 bits. Empty, longer or non-numeric text
  // such as "*" gives 0.
  if (text.empty() || text.size() > 9) return 0;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

void AppendCut(char *label, size_t capacity, std::string_view text) {
  size_t used = std::strlen(label);
  // The label must already be terminated and shorter than capacity, or this subtraction would
  // wrap.
  size_t room = capacity - 1 - used;
  size_t length = text.size() < room ? text.size() : room;
  std::memcpy(label + used, text.data(), length);
  label[used + length] = '\0';
}

}  // namespace

int ParseXFontName(const char *name, FontRecord *record) {
  if (!record) return 0;
  // Clearing also makes Label an empty string, which AppendCut needs to start from. FullName is
  // filled even when the name is then rejected.
  std::memset(record, 0, sizeof *record);
  if (!name) return 0;
  std::string_view full(name);
  CopyCut(record->FullName, full);
  if (full.empty() || full[0] != '-') return 0;

  std::string_view fields[kFields];
  int count = 0;
  size_t start = 1;
  for (;;) {
    size_t dash = full.find('-', start);
    std::string_view field = full.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    // Surplus fields are counted but not stored, so a name with too many dashes is refused below
    // without overrunning the array.
    if (count < kFields) fields[count] = field;
    ++count;
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (count != kFields) return 0;

  CopyCut(record->Foundry, fields[0]);
  CopyCut(record->Family, fields[1]);
  CopyCut(record->Weight, fields[2]);
  record->Slant = fields[3].empty() ? '\0' : fields[3][0];
  CopyCut(record->SetWidth, fields[4]);
  record->PixelSize = SizeField(fields[6]);
  record->PointSize = SizeField(fields[7]);

  char *label = record->Label;
  const size_t capacity = sizeof record->Label;
  // Weight "bold", slant 'o' and set width "normal" give "bold oblique ", trailing space included;
  // set width "condensed" would be appended after it.
  AppendCut(label, capacity, record->Weight);
  AppendCut(label, capacity, " ");
  switch (record->Slant) {
    case 'i': AppendCut(label, capacity, "italic "); break;
    case 'o': AppendCut(label, capacity, "oblique "); break;
    case 'r':
    case '\0': break;
    default: {
      const char letter[3] = {record->Slant, ' ', '\0'};
      AppendCut(label, capacity, letter);
      break;
    }
  }
  if (std::strcmp(record->SetWidth, "normal") != 0) AppendCut(label, capacity, record->SetWidth);
  return 1;
}

namespace {

std::mutex serverFontsLock;
FontRecord *serverFonts = nullptr;
size_t serverFontCount = 0;

}  // namespace

FontRecord *ServerFontRecords(size_t *count) {
  std::lock_guard lock(serverFontsLock);
  if (!serverFonts) {
    if (Display *display = XOpenDisplay(nullptr)) {
      int found = 0;
      char **names = XListFonts(display, "-*-*-*-*-*-*-*-*-*-*-*-*-iso8859-1", 0xffff, &found);
      if (names && found > 0) {
        auto *records = static_cast<FontRecord *>(std::calloc(static_cast<size_t>(found), sizeof(FontRecord)));
        if (records) {
          // A name that fails to parse still keeps its slot, so the count equals the number of
          // names found.
          for (int i = 0; i < found; ++i) ParseXFontName(names[i], &records[i]);
          // Stored only on success, so a failed attempt is repeated by the next call. Callers
          // share this array and must not free it.
          serverFonts = records;
          serverFontCount = static_cast<size_t>(found);
        }
      }
      if (names) XFreeFontNames(names);
      XCloseDisplay(display);
    }
  }
  if (count) *count = serverFontCount;
  return serverFonts;
}
