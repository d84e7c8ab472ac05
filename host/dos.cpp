/*
 * Joins and splits paths, walks directories and wraps C library file calls behind 1-or-0 answers.
 * A scan is opened, stepped until it answers 0 and then closed, with its record carrying the
 * stream between the calls. The path helpers and file calls keep no state.
 */
#include "host/dos.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "host/lists.h"

int AddPart(char* dir, const char* file, uint32_t size) {
  if (!dir || !file) return 0;
  const size_t dirLength = std::strlen(dir);
  const size_t fileLength = std::strlen(file);
  const bool separator = dirLength > 0 && dir[dirLength - 1] != '/' && dir[dirLength - 1] != '\\';
  // A cut path is a different path: deleting or renaming it would hit
  // another file, so an over-long result is refused instead.
  const size_t needed = dirLength + (separator ? 1 : 0) + fileLength + 1;
  // "src" and "a.c" need 3 + 1 + 3 + 1 = 8 bytes: a size of 8 passes, and 7 is refused before dir
  // is written.
  if (needed > size) return 0;
  char* end = dir + dirLength;
  if (separator) *end++ = '/';
  std::memcpy(end, file, fileLength + 1);
  return 1;
}

const char* FilePart(const char* path) {
  if (!path) return nullptr;
  const char* part = path;
  for (const char* walk = path; *walk; ++walk) {
    if (*walk == '/' || *walk == '\\' || *walk == ':') part = walk + 1;
  }
  return part;
}

// The cast to const selects the other overload; without it this function would call itself.
char* FilePart(char* path) { return const_cast<char*>(FilePart(static_cast<const char*>(path))); }

DirScan* OpenDirScan(const char* path) {
  if (!path) return nullptr;
  auto* scan = static_cast<DirScan*>(AllocMem(sizeof(DirScan), MEMF_CLEAR));
  if (!scan) return nullptr;
  DIR* stream = opendir(path);
  if (!stream) {
    FreeMem(scan);
    return nullptr;
  }
  scan->Stream = stream;
  return scan;
}

int NextDirEntry(DirScan* scan) {
  if (!scan || !scan->Stream) return 0;
  dirent* entry = readdir(static_cast<DIR*>(scan->Stream));
  // This points into storage of the stream, which the next read or the close may invalidate; Name
  // is a copy that outlasts both.
  scan->LastEntry = entry;
  if (!entry) {
    scan->Name[0] = '\0';
    return 0;
  }
  std::strncpy(scan->Name, entry->d_name, sizeof scan->Name - 1);
  scan->Name[sizeof scan->Name - 1] = '\0';
  return 1;
}

void CloseDirScan(DirScan* scan) {
  if (!scan) return;
  if (scan->Stream) closedir(static_cast<DIR*>(scan->Stream));
  FreeMem(scan);
}

int DeleteFile(const char* path) { return path && std::remove(path) == 0 ? 1 : 0; }

int Rename(const char* oldPath, const char* newPath) {
  return oldPath && newPath && std::rename(oldPath, newPath) == 0 ? 1 : 0;
}

// stat follows symbolic links, so a link whose target is gone answers 0.
int FileExists(const char* path) {
  struct stat status;
  return path && stat(path, &status) == 0 ? 1 : 0;
}
