// What an image view hands the current tool for each input event of its
// window: the document and the event.
#pragma once

#include <cstdint>

struct ImageInstance;
struct KtEvent;

// The tool protocol the view uses.
inline constexpr uint32_t Kt_HandleToolEvent = 0x1771001e;
inline constexpr uint32_t Kt_GetToolKind = 0x17710050;

struct ToolEvent {
    ImageInstance* document;   // a document (kind 0)
    KtEvent* event;
};
