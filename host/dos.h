// Paths, directory scans and the file calls the system needs.
#pragma once

#include <cstdint>

// The path buffers of the system are this many bytes, terminator included.
constexpr uint32_t kPathBufferSize = 256;

struct DirScan {
  void* Stream;     // the open directory stream
  void* LastEntry;  // the entry read last
  char Name[256];   // name of the current entry
};

// Appends file to the path in dir: a "/" between them unless dir is empty
// or already ends in '/' or '\\'. Answers 1; answers 0 and leaves dir
// untouched when the result, terminator included, would not fit in size
// bytes, or for a NULL argument.
int AddPart(char* dir, const char* file, uint32_t size);
// Points behind the last '/', '\\' or ':' of path; the whole path when it
// has none (NULL for NULL).
const char* FilePart(const char* path);
char* FilePart(char* path);

// A scan of the directory, or NULL when it cannot be opened or memory runs
// out.
DirScan* OpenDirScan(const char* path);
// Reads the next entry into scan->Name and answers 1; 0 at the end. Every
// entry is given, "." and ".." included, in the directory's own order.
int NextDirEntry(DirScan* scan);
// Closes the stream and frees the scan (NULL: nothing).
void CloseDirScan(DirScan* scan);

// Removes the file (or empty directory): 1 on success, else 0.
int DeleteFile(const char* path);
// Renames, replacing an existing target: 1 on success, else 0.
int Rename(const char* oldPath, const char* newPath);
// 1 when the status of path can be read (file or directory), else 0.
int FileExists(const char* path);
