#include "formats/SaveImage.h"

#include <cstdio>
#include <cstring>

#include "formats/FormatLibrary.h"
#include "formats/OpenImage.h"
#include "image/Compositor.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "image/PlaneRows.h"
#include "formats/RootKTIO.h"
#include "host/dos.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"
#include "kt/widgets/FileRequester.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUpList.h"
#include "kt/widgets/StringEdit.h"

namespace {

bool isSaveFormat(const char* name) {
  for (uint32_t i = 0; i < KTIOSaveFormatCount(); ++i)
    if (std::strcmp(KTIOSaveFormatName(i), name) == 0) return true;
  return false;
}

// A record over the document's working planes; it owns no storage and is
// never handed to FreeImageRecord.
void describeWorkingPlanes(ImageInstance* document, ImageRecord* record) {
  record->recordWidth = uint32_t(document->width);
  record->recordHeight = uint32_t(document->height);
  record->recordDepth = uint32_t(document->depth);
  record->recordOpacity = 255;
  record->recordBytesPerRow = int32_t(PlaneStride(document->width, 8));
  if (document->depth == 24) {
    record->recordPixelType = KTIO_PIXEL_PLANAR_RGB;
    record->recordRed = document->workR[0];
    record->recordGreen = document->workG[0];
    record->recordBlue = document->workB[0];
  } else {
    record->recordPixelType = KTIO_PIXEL_GREY;
    record->recordGrey = document->workGrey[0];
  }
}

void dropShownFormat(SaveRequesterForm* form) {
  if (!form->format) return;
  if (KtObject* panel = KtWordObject(DoMethod(form->optionsGroup, Kt_GetFirstGroupObject)))
    DoMethod(form->optionsGroup, Kt_Remove, panel);
  DisposeObject(form->format);
  form->format = nullptr;
}

void popUpChanged(KtWord userData, KtObject*, uint32_t, const KtWord*) {
  FormatPopupHook(KtWordPointer<SaveRequesterForm>(userData));
}

// The format chooser below the requester's fields: one entry per save
// format, the requested one chosen (else the first).
bool buildFormatGroup(SaveRequesterForm* form, const char* formatName) {
  form->formatGroup = BuildObjectTreeTags(0,
      TB_VGroup,
          TB_Text, "File Format",
          TB_HGroup,
              TB_HGap,
              TB_VGroup,
                  TB_VSpace, 2,
                  TB_Child, "PopUpList", TB_Store, &form->popUp, TB_End,
                  TB_HGap,
                  TB_VSpace, 2,
                  TB_VGroup, TB_Store, &form->optionsGroup, TB_End,
              TB_End,
              TB_HGap,
          TB_End,
          TB_VSpace, 2,
      TB_End);
  if (!form->formatGroup || !form->popUp || !form->optionsGroup) return false;
  KtObject* chosen = nullptr;
  for (uint32_t i = 0; i < KTIOSaveFormatCount(); ++i) {
    const char* label = KTIOSaveFormatName(i);
    KtObject* item = BuildObjectTreeTags(0, TB_Child, "ListTreeItem", Kt_SetUserData, label, TB_Text, label,
                                         TB_End);
    if (!item || !DoMethod(form->popUp, Kt_AddTail, item)) {
      DisposeObject(item);
      continue;
    }
    if (formatName && std::strcmp(label, formatName) == 0) chosen = item;
  }
  if (chosen)
    DoMethod(form->popUp, Kt_SetPopUpListChoice, chosen);
  else
    DoMethod(form->popUp, Kt_SetPage, 0);
  AddNotifyHook(form->popUp, Kt_SetPopUpListChoice, Kt_EveryTime, popUpChanged, ToKtWord(form));
  FormatPopupHook(form);
  return true;
}

const char* chosenFormatName(const SaveRequesterForm* form) {
  KtObject* item = KtWordObject(DoMethod(form->popUp, Kt_GetPopUpListChoice));
  return item ? KtWordPointer<const char>(DoMethod(item, Kt_GetUserData)) : nullptr;
}

// The name the requester starts with carries the chosen format's extension.
void applyChosenExtension(const SaveRequesterForm* form, char* file, size_t size) {
  const char* label = chosenFormatName(form);
  if (!label || !file[0]) return;
  char className[160];
  std::snprintf(className, sizeof className, "%sKTIO", label);
  KtObject* format = NewObject(className, TAG_DONE);
  if (!format) return;
  const char* extension = KtWordPointer<const char>(DoMethod(format, Kt_GetKTIOExtension));
  if (extension && extension[0]) {
    char name[kPathBufferSize];
    std::snprintf(name, sizeof name, "%s", file);
    if (ReplaceFileExtension(name, sizeof name, extension)) std::snprintf(file, size, "%s", name);
  }
  DisposeObject(format);
}

// Runs the save requester: true with `path` and `formatName` (the chosen
// save format's label) once the user chose a file and agreed to replace an
// existing one.
bool requestSavePath(ImageInstance* document, const char* requestedFormat, char* path, const char** formatName) {
  ImageLibBase* base = GetImageLibBase();
  if (!base) return false;
  SaveRequesterForm form{};
  bool chosen = false;
  if (buildFormatGroup(&form, requestedFormat)) {
    char file[kPathBufferSize];
    std::snprintf(file, sizeof file, "%s", FilePart(document->path));
    // A document from a file is saved beside it, under its name with the
    // chosen format's extension, never into whatever drawer the process
    // happens to run in.
    if (const size_t drawer = size_t(FilePart(document->path) - document->path); drawer > 0)
      std::snprintf(base->saveDrawer, sizeof base->saveDrawer, "%.*s", int(drawer), document->path);
    applyChosenExtension(&form, file, sizeof file);
    const uint32_t answer = RequestFileTags(CatalogueString(catalogue::kSaveImageTitle), base->saveDrawer, file, 0,
                                            0, RF_CustomGadget, form.formatGroup, RF_FileField, &form.fileField,
                                            TAG_DONE);
    form.fileField = nullptr;
    if (answer == 1 && file[0] == '\0') {
      ShowRequester("Lumivar", CatalogueString(catalogue::kNoFileName), nullptr, AppScreen());
    } else if (answer == 1) {
      std::snprintf(base->saveFile, sizeof base->saveFile, "%s", file);
      *formatName = chosenFormatName(&form);
      std::snprintf(path, kPathBufferSize, "%s", base->saveDrawer);
      // A joined path that does not fit would save under some other name.
      if (!AddPart(path, file, kPathBufferSize))
        ShowKTIOError(KTIO_CANNOT_OPEN);
      else
        chosen = !FileExists(path) ||
                 ShowRequester("Lumivar", CatalogueString(catalogue::kOverwriteQuestion), nullptr, AppScreen()) == 1;
    }
  }
  dropShownFormat(&form);
  DisposeObject(form.formatGroup);
  return chosen;
}

}  // namespace

void FormatPopupHook(SaveRequesterForm* form) {
  if (!form || !form->popUp) return;
  const char* label = chosenFormatName(form);
  if (!label) return;
  char className[160];
  std::snprintf(className, sizeof className, "%sKTIO", label);
  // Choosing the format already shown keeps its panel as it stands.
  const bool same = form->format && form->format->cls && std::strcmp(form->format->cls->name, className) == 0;
  if (!same) dropShownFormat(form);
  KtObject* format = same ? form->format : NewObject(className, TAG_DONE);
  if (!format) return;
  const char* extension = KtWordPointer<const char>(DoMethod(format, Kt_GetKTIOExtension));
  const char* text = form->fileField ? KtWordPointer<const char>(DoMethod(form->fileField, Kt_GetString)) : nullptr;
  if (text && extension && extension[0]) {
    char name[kPathBufferSize];
    std::snprintf(name, sizeof name, "%s", text);
    if (ReplaceFileExtension(name, sizeof name, extension)) {
      DoMethod(form->fileField, Kt_SetString, name);
      DoMethod(form->fileField, Kt_DrawObject);
    }
  }
  if (same) return;
  KtObject* panel = KtWordObject(DoMethod(format, Kt_GetKTIOSaveOptions));
  if (panel && DoMethod(form->optionsGroup, Kt_AddTail, panel)) {
    form->format = format;
    DoMethod(form->optionsGroup, Kt_DrawObject);
  } else {
    DisposeObject(format);
  }
}

KTIOStatus SaveImageStatus(ImageInstance* document, const char* path, const char* formatName, KtObject* format,
                           uint32_t flags) {
  if (!document || document->bufferState.load() != ImageBuffersBuilt) return KTIO_FAILED;
  // A missing path or a name that is no save format is for the save
  // requester to settle.
  char chosen[kPathBufferSize];
  const bool dropped = formatName && !isSaveFormat(formatName);
  if (dropped) formatName = nullptr;
  if (!path || dropped || (!formatName && !format)) {
    if (!requestSavePath(document, formatName, chosen, &formatName)) return KTIO_ABORTED;
    path = chosen;
  }
  // The document keeps the path it was saved to; one that does not fit
  // would be cut off.
  if (std::strlen(path) >= IMAGE_PATH_SIZE) {
    if (!(flags & KTIO_CALLER_SILENT)) ShowKTIOError(KTIO_CANNOT_OPEN);
    return KTIO_CANNOT_OPEN;
  }
  // The saved picture is the composed one, rendered whole: a render cut
  // short by a waiting message would save stale rows.
  if (!RenderImage(document)) return KTIO_FAILED;

  ImageRecord record{};
  FormatRequest request{};
  describeWorkingPlanes(document, &record);
  record.recordRequest = &request;
  request.requestRecord = &record;
  request.requestPath = path;
  request.requestRGBType = KTIO_PIXEL_PLANAR_RGB;
  request.requestGreyType = KTIO_PIXEL_GREY;
  request.requestPaletteType = KTIO_PIXEL_PLANAR_RGB;
  // The library keeps the old file as its backup only once the new one is
  // complete, so a failed save leaves the old file where it was.
  // Silent saves (the Web Save preview's temporary file) keep no backup.
  const ImageLibBase* base = GetImageLibBase();
  if (base && base->createBackups.load() && !(flags & KTIO_CALLER_SILENT)) flags |= KTIO_CALLER_BACKUP;
  const KTIOStatus status = SaveImageRecord(&request, path, formatName, format, flags);
  if (status == KTIO_OK && !(flags & KTIO_CALLER_COPY)) {
    // A direct save passes the document's own path: copying it onto itself
    // would leave it empty.
    // Under the document's write lock: a view's title and other threads
    // read the path and format under its lock.
    const bool held = LockImage(document, ImageLockWrite);
    if (path != document->path) std::snprintf(document->path, sizeof document->path, "%s", path);
    if (formatName && formatName != document->saveFormat)
      std::snprintf(document->saveFormat, sizeof document->saveFormat, "%s", formatName);
    if (held) UnlockImage(document, ImageLockWrite);
    FireImageChanged(document, ImageChangedSaved, 0, 0, document->width, document->height);
  }
  return status;
}

KtWord SaveImage(ImageInstance* document, const char* path, const char* formatName, KtObject* format,
                 uint32_t flags) {
  SaveImageStatus(document, path, formatName, format, flags);
  return 0;
}

bool ReplaceFileExtension(char* name, size_t size, const char* extension) {
  if (!name || !extension) return false;
  const char* dot = std::strchr(name, '.');
  const size_t stem = dot ? size_t(dot - name) : std::strlen(name);
  const size_t length = stem + 1 + std::strlen(extension);
  if (length >= size) return false;
  name[stem] = '.';
  std::memcpy(name + stem + 1, extension, std::strlen(extension) + 1);
  return true;
}
