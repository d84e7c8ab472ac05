// The tool-bar button of a drawing tool: a ToolButton with the tool's
// pictures and tip, whose selection selects the tool.
#pragma once

struct KtObject;

// Makes the button for the tool class of that name and adds it to the tool
// (whose group holds it); NULL for a class without a button or when the
// button cannot be made.
KtObject* AddToolButton(KtObject* tool, const char* className);
