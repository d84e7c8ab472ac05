// The language catalogue: the interface texts of the program, read once at
// start-up from "Data/Lingua/Lumivar.etf" (layout in CatalogueFormat.h).
// Catalogue string N is entry N of the string table; the texts live until
// CloseCatalogue. Loading and closing happen on one thread; afterwards the
// table is only read, from any thread.
#pragma once

#include <cstdint>

// Loads the catalogue at `path` (".etf" is appended when the path has no "."
// anywhere). `id` is the identifier stored after the file name in the header
// (NULL counts as empty). Answers 1 when the checksum matches; 0 when it does
// not, when a catalogue is already loaded, or when the file cannot be opened,
// read or is malformed (an offset or length outside the file or the text
// block). What was loaded stays loaded until CloseCatalogue.
int OpenCatalogue(const char* path, const char* id);

// Releases the string table, the text, the group offsets and the cached
// block, and closes the file when it is still open.
void CloseCatalogue();

// The unscrambled block of `size` bytes at `fileOffset`; the cached block
// when the offset is the cached one. NULL when no file is open, the range is
// not inside the file, or the read fails. The block stays valid until the
// next load of another offset or CloseCatalogue.
const uint8_t* LoadCatalogueBlock(uint32_t fileOffset, uint32_t size);

// The unscrambled group n and its size; NULL when there is no such group.
const uint8_t* GetCatalogueGroup(uint32_t n, uint32_t* size = nullptr);

// The string table that the application record keeps: CatalogueStringCount()
// pointers, or NULL when no catalogue is loaded.
const char* const* CatalogueStringTable();
uint32_t CatalogueStringCount();

// Catalogue string n; "" when n is outside the table or no catalogue is
// loaded, so that a caller never receives a dangling or NULL label.
const char* CatalogueString(uint32_t n);
