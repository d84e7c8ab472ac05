#include "formats/RegisterFormats.h"

#include "formats/BMPKTIO.h"
#include "formats/DEEPKTIO.h"
#include "formats/FormatLibrary.h"
#include "formats/ILBMKTIO.h"
#include "formats/JPEGKTIO.h"
#include "formats/KTIOFormat.h"
#include "formats/PCXKTIO.h"
#include "formats/PPMKTIO.h"
#include "formats/TGAKTIO.h"

void RegisterKTIOFormats() {
  static const KTIOFormat* const formats[] = {
      &BMPKTIO, &ILBMKTIO, &IFFDEEPKTIO, &JPEGFormat, &PCXKTIO, &PPMKTIO, &TARGAKTIO,
  };
  // A format already registered keeps its class: loads on other threads may
  // hold objects of it.
  for (const KTIOFormat* format : formats)
    if (FindKTIOFormat(format->name) != format) RegisterKTIOFormat(format);
}

KTIOBase* OpenFormatLibrary() {
  RegisterKTIOFormats();
  return OpenKTIO();
}
