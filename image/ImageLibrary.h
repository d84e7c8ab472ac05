// Opening and closing the application record. The first open builds it in
// a fixed order: object library, default gradient, language catalogue,
// classes, format library, defaults, the hub, the brush-preset cache and
// the preferences; each later open only raises the count.
#pragma once

#include <cstdint>

#include "host/words.h"

struct ImageLibBase;
struct ImageInstance;
struct KtObject;

// What the layers above the image engine lend it. Each may be NULL.
struct ImageLibraryHooks {
    // Registers the classes of the editing and application layers; 1 / 0.
    uint32_t (*registerClasses)();
    // Opens the format library: 0 done (*library set), 1 it cannot be
    // opened, 2 it cannot be initialised.
    int (*openFormats)(void** library);
    void (*closeFormats)(void* library);
    // Opens an image file (a NULL path asks for one); the new document or NULL.
    ImageInstance* (*openImage)(const char* path);
    // Saves a document; path and format may be NULL. 1 when saved.
    int (*saveImage)(ImageInstance* document, const char* path, const char* formatName,
                     KtObject* format, uint32_t flags);
    // Reads a picture file into an image without buffers (a NULL path asks
    // for one); 1 when it holds the picture.
    int (*loadImageFile)(ImageInstance* image, const char* path);
};

// Replaces the hooks; what a later first open uses.
void SetImageLibraryHooks(const ImageLibraryHooks& hooks);
const ImageLibraryHooks& GetImageLibraryHooks();

// Where the first open looks for its files (default "Data"): the catalogue
// "Lingua/Lumivar.etf", the preferences "Prefs/LumivarPrefs.KtStr".
inline constexpr const char* CataloguePath = "Data/Lingua/Lumivar.etf";
inline constexpr const char* PrefsPath = "Data/Prefs/LumivarPrefs.KtStr";

// The record, or NULL after a failure (shown as a "Serious Error"
// requester when the catalogue or the format library is missing); a failed
// first open undoes what it did, so it can be tried again.
ImageLibBase* OpenImageLibrary();
// Lowers the count; the last close disposes what is still held (the hub,
// the preset cache, the preferences, format objects) and closes the format
// library, the catalogue and the object library.
void CloseImageLibrary();

// Registers the image engine's own classes; 1 / 0.
uint32_t InitImageEngineClasses();
