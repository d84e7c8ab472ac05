// CoordsPlugin: the coordinates panel. It shows the pointer's position over
// a document in image pixels, "(x,y)", or during a shape drag the offset
// from where the drag began.
#pragma once

#include <cstdint>
#include <string>

struct KtObject;

inline constexpr uint32_t CoordsPluginClassWord = 0x3e8000c;
inline constexpr uint32_t Kt_GetRelativeCoords = 0x130082;

// The text the panel shows, or is about to draw ("" for anything that is no
// CoordsPlugin).
std::string GetCoordsText(KtObject* panel);

uint32_t InitCoordsPluginClass();
void FreeCoordsPluginClass();
