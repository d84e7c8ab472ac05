// The one place that makes every image format known to the format library.
#pragma once

// Registers the formats under their names, in the order of the format list
// ("Data/KTIOList.KtStr"). A format already registered is left as it is,
// so start-up, tests and every opening of the library may call it.
void RegisterKTIOFormats();

// Registers the formats and opens the format library (OpenKTIO); the
// library record, or NULL. Matched by CloseKTIO.
struct KTIOBase* OpenFormatLibrary();

// Lends the application record what it needs of this layer: opening and
// closing the format library (it cannot be initialised when the format list
// names no format), opening image files and saving documents. The other
// hooks are kept as they are. Called before the record's first open.
void InstallImageFileHooks();

// Shows the progress of loads and saves in the progress requester (for the
// program once its screen is open; without hooks nothing is shown).
void InstallProgressRequesterHooks();
