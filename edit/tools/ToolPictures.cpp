/*
 * Gives a tool its toolbar button. AddToolButton finds the tool's class name in a fixed table,
 * makes a ToolButton with that row's help text and pictures, and links the button so that
 * selecting it selects the tool.
 */
#include "edit/tools/ToolPictures.h"

#include <cstring>

#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/BitMap.h"

namespace {

struct ToolPictures {
    const char* className;
    uint32_t tip;
    // A row that names one picture, such as LineTool's, leaves the other two NULL, as C++ does for
    // array elements without an initialiser.
    const char* pictures[3];   // idle, state 1, state 2; NULL after the last
};

// Names are compared exactly, including case, so a tool's row must use the same spelling as the
// className its caller passes.
const ToolPictures kToolPictures[] = {
    {"DrawTool", catalogue::kHelpDraw,
     {"Data/Images/ToolBar/DrawMain", "Data/Images/ToolBar/DrawNormal", "Data/Images/ToolBar/DrawFilled"}},
    {"LineTool", catalogue::kHelpLine, {"Data/Images/ToolBar/Line"}},
    {"CurveTool", catalogue::kHelpCurve, {"Data/Images/ToolBar/Curve"}},
    {"RectangleTool", catalogue::kHelpRectangle,
     {"Data/Images/ToolBar/Rectangle/Main", "Data/Images/ToolBar/Rectangle/Outlined",
      "Data/Images/ToolBar/Rectangle/Solid"}},
    {"EllipseTool", catalogue::kHelpEllipse,
     {"Data/Images/ToolBar/EllipseMain", "Data/Images/ToolBar/EllipseUnfilled",
      "Data/Images/ToolBar/EllipseFilled"}},
    {"PolygonTool", catalogue::kHelpPolygon,
     {"Data/Images/ToolBar/PolygonMain", "Data/Images/ToolBar/PolygonUnfilled",
      "Data/Images/ToolBar/PolygonFilled"}},
    {"FillTool", catalogue::kHelpFill, {"Data/Images/ToolBar/Fill"}},
    {"PositionTool", catalogue::kHelpPosition, {"Data/Images/ToolBar/Position"}},
    {"MagnifyTool", catalogue::kHelpMagnify, {"Data/Images/ToolBar/Magnify"}},
    {"ColourPickerTool", catalogue::kHelpColourPicker, {"Data/Images/ToolBar/ColourPicker"}},
    {"CloneTool", catalogue::kHelpClone, {"Data/Images/ToolBar/Clone"}},
    {"SymmetryTool", catalogue::kHelpSymmetry, {"Data/Images/ToolBar/Symmetry"}},
    {"CropTool", catalogue::kHelpCrop, {"Data/Images/ToolBar/Crop"}},
    {"TextTool", catalogue::kHelpText, {"Data/Images/ToolBar/Text"}},
};

}  // namespace

// The button is added to the tool itself. NULL can mean a missing argument or class, a failed
// button or a name without a row.
KtObject* AddToolButton(KtObject* tool, const char* className)
{
    if (!tool || !className || !FindClass("ToolButton"))
        return nullptr;
    for (const ToolPictures& entry : kToolPictures) {
        if (std::strcmp(entry.className, className) != 0)
            continue;
        KtObject* button = NewObject("ToolButton", Kt_SetHelpText, CatalogueString(entry.tip), TAG_DONE);
        if (!button)
            return nullptr;
        // Added in table order, so that a picture's place matches the button state it stands for.
        for (const char* picture : entry.pictures)
            if (picture)
                DoMethod(button, Kt_AddTail, NewObject("BitMap", Kt_SetImageFile, picture, TAG_DONE));
        // The 1 counts the single word sent to the tool, Kt_Select, which goes without arguments.
        AddNotify(button, Kt_Select, Kt_EveryTime, tool, 1, Kt_Select);
        DoMethod(tool, Kt_AddTail, button);
        return button;
    }
    return nullptr;
}
