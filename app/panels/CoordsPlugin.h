// CoordsPlugin: the coordinates panel. It shows the pointer's position over
// a document in image pixels, "(x,y)", or during a shape drag the offset
// from where the drag began.
#pragma once

#include <cstdint>

struct KtObject;

inline constexpr uint32_t CoordsPluginClassWord = 0x3e8000c;
inline constexpr uint32_t Kt_GetRelativeCoords = 0x130082;

// The text the panel shows now ("" for anything that is no CoordsPlugin).
const char* GetCoordsText(KtObject* panel);

uint32_t InitCoordsPluginClass();
void FreeCoordsPluginClass();
