// PreviewPlugin: a thumbnail of the active document, which the document's
// image thread redraws after it renders a layer.
#pragma once

#include <cstdint>

struct KtObject;

// The same word as the undo/redo panel's: panels are told apart by their
// class, never by this word.
inline constexpr uint32_t PreviewPluginClassWord = 0x3e8000b;

// The panel's ImageIcon, or NULL for anything that is no PreviewPlugin.
KtObject* GetPreviewIcon(KtObject* panel);

uint32_t InitPreviewPluginClass();
void FreePreviewPluginClass();
