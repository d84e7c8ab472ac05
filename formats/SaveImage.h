// Saving documents through the format library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/KTIOStatus.h"
#include "host/words.h"

struct ImageInstance;
struct KtObject;

// Saves the document's composed picture to `path` through the format named
// `formatName` (which must be one of the save formats) or the format object
// `format`. With the CreateBackups switch of the application record on, the
// file it replaces is kept as "NAME.bak". With KTIO_CALLER_COPY in `flags`
// the document keeps its path and save format name and nothing is
// announced; otherwise a good save sets them and fires Kt_ImageChanged with
// ImageChangedSaved. Without a path, or with a name that is no save format,
// the save requester asks for the drawer, the file name and the format,
// starting from the application record's save drawer and the document's
// file name; an existing file is only replaced once the user agrees.
// Answers the status (KTIO_ABORTED when nothing was saved because nothing
// was chosen); failures other than a cancel have been reported.
KTIOStatus SaveImageStatus(ImageInstance* document, const char* path, const char* formatName, KtObject* format,
                           uint32_t flags);

// The same for callers that learn the outcome from the document's
// notification: always 0.
KtWord SaveImage(ImageInstance* document, const char* path, const char* formatName, KtObject* format,
                 uint32_t flags);

// What the save requester does to the typed name when a format is chosen:
// everything after the first "." becomes `extension`, or "." and the
// extension are appended to a name without one ("photo.old.tga" and "photo"
// both become "photo.jpg" for "jpg"). False, with `name` unchanged, when
// the result would not fit in `size` bytes.
bool ReplaceFileExtension(char* name, size_t size, const char* extension);

// The save requester's form: the format chooser, the group that shows the
// chosen format's options panel, the format object whose panel is shown
// (or NULL) and the requester's file field (once the requester runs).
struct SaveRequesterForm {
  KtObject* formatGroup;
  KtObject* popUp;
  KtObject* optionsGroup;
  KtObject* format;
  KtObject* fileField;
};

// Shows the chosen format's options and puts its extension on the typed
// file name; called on every choice of the chooser and once before the
// requester runs.
void FormatPopupHook(SaveRequesterForm* form);
