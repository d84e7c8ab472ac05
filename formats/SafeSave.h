// Saving that never destroys what is there: the new file is written to a
// temporary made with mkstemp in the target's directory, flushed and closed,
// and only then renamed over the target. With backups the old file becomes
// "NAME.bak" only once the new one is complete. A failed or cancelled save
// removes its temporary and leaves the target as it was.
#pragma once

#include <cstdio>

#include "formats/KTIOStatus.h"

constexpr size_t SAFE_SAVE_PATH_SIZE = 4096;

struct SafeSaveFile {
  FILE* file;                           // the open temporary, "wb"
  char targetPath[SAFE_SAVE_PATH_SIZE];
  char tempPath[SAFE_SAVE_PATH_SIZE];   // "<dir>/.<name>.XXXXXX"
};

// Creates the temporary beside `targetPath` and opens it for writing. KTIO_OK,
// or KTIO_CANNOT_OPEN (no usable directory, no permission, path too long)
// with nothing created. The temporary takes the target's permission bits
// when the target exists.
KTIOStatus BeginSafeSave(SafeSaveFile* save, const char* targetPath);

// Ends the save. With `status` KTIO_OK the temporary is flushed, synced and
// closed (a failure there answers KTIO_WRITE_ERROR) and renamed over the
// target, after the old target was kept as "NAME.bak" when `backup` is set.
// With any other status (or after any failure) the temporary is removed and
// the target is untouched. Answers the final status. When the caller closed
// `file` itself it sets it to NULL first.
KTIOStatus FinishSafeSave(SafeSaveFile* save, KTIOStatus status, bool backup);
