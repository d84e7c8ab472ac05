#include "formats/SafeSave.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Splits `path` into its directory (with the trailing slash, or "" for the
// working directory) and its last component. False when there is no name.
bool splitPath(const char* path, char* directory, size_t directorySize, const char** name) {
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  if (*base == '\0') return false;
  const size_t length = size_t(base - path);
  if (length >= directorySize) return false;
  std::memcpy(directory, path, length);
  directory[length] = '\0';
  *name = base;
  return true;
}

void removeTemporary(SafeSaveFile* save) {
  if (save->file) {
    std::fclose(save->file);
    save->file = nullptr;
  }
  if (save->tempPath[0]) {
    unlink(save->tempPath);
    save->tempPath[0] = '\0';
  }
}

// Keeps the current target as "NAME.bak". A hard link keeps the target in
// place until the new file is renamed over it; where links are refused the
// target is moved, and put back by the caller if the final rename fails.
enum class Backup { None, Linked, Moved, Failed };

Backup makeBackup(const char* target, const char* backup) {
  struct stat status;
  if (lstat(target, &status) != 0) return Backup::None;
  unlink(backup);
  if (link(target, backup) == 0) return Backup::Linked;
  if (rename(target, backup) == 0) return Backup::Moved;
  return Backup::Failed;
}

}  // namespace

KTIOStatus BeginSafeSave(SafeSaveFile* save, const char* targetPath) {
  if (!save) return KTIO_FAILED;
  save->file = nullptr;
  save->targetPath[0] = save->tempPath[0] = '\0';
  if (!targetPath) return KTIO_CANNOT_OPEN;
  const size_t targetLength = std::strlen(targetPath);
  char directory[SAFE_SAVE_PATH_SIZE];
  const char* name = nullptr;
  if (targetLength >= sizeof save->targetPath || !splitPath(targetPath, directory, sizeof directory, &name))
    return KTIO_CANNOT_OPEN;
  // ".bak" must fit too, so that a later backup cannot be cut short.
  if (targetLength + 5 > sizeof save->targetPath) return KTIO_CANNOT_OPEN;
  const int written = std::snprintf(save->tempPath, sizeof save->tempPath, "%s.%s.XXXXXX", directory, name);
  if (written < 0 || size_t(written) >= sizeof save->tempPath) {
    save->tempPath[0] = '\0';
    return KTIO_CANNOT_OPEN;
  }
  const int descriptor = mkstemp(save->tempPath);
  if (descriptor < 0) {
    save->tempPath[0] = '\0';
    return KTIO_CANNOT_OPEN;
  }
  // mkstemp makes the file 0600; the saved file should keep the target's
  // permissions, or get the usual ones for a new file.
  struct stat status;
  if (stat(targetPath, &status) == 0) {
    fchmod(descriptor, status.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
  }
  save->file = fdopen(descriptor, "wb");
  if (!save->file) {
    close(descriptor);
    unlink(save->tempPath);
    save->tempPath[0] = '\0';
    return KTIO_CANNOT_OPEN;
  }
  std::memcpy(save->targetPath, targetPath, targetLength + 1);
  return KTIO_OK;
}

KTIOStatus FinishSafeSave(SafeSaveFile* save, KTIOStatus status, bool backup) {
  if (!save) return KTIO_FAILED;
  if (!save->tempPath[0]) return status == KTIO_OK ? KTIO_FAILED : status;
  if (status != KTIO_OK) {
    removeTemporary(save);
    return status;
  }
  if (save->file) {
    const bool flushed = std::fflush(save->file) == 0 && !std::ferror(save->file);
    const bool synced = flushed && fsync(fileno(save->file)) == 0;
    const bool closed = std::fclose(save->file) == 0;
    save->file = nullptr;
    if (!flushed || !synced || !closed) {
      removeTemporary(save);
      return KTIO_WRITE_ERROR;
    }
  }
  char backupPath[SAFE_SAVE_PATH_SIZE + 8];
  Backup kept = Backup::None;
  if (backup) {
    std::snprintf(backupPath, sizeof backupPath, "%s.bak", save->targetPath);
    kept = makeBackup(save->targetPath, backupPath);
    if (kept == Backup::Failed) {
      removeTemporary(save);
      return KTIO_WRITE_ERROR;
    }
  }
  if (rename(save->tempPath, save->targetPath) != 0) {
    if (kept == Backup::Moved) rename(backupPath, save->targetPath);
    if (kept == Backup::Linked) unlink(backupPath);
    removeTemporary(save);
    return KTIO_WRITE_ERROR;
  }
  save->tempPath[0] = '\0';
  return KTIO_OK;
}
