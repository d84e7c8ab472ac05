#include "app/ClassRegistry.h"

#include "edit/actions/PointAction.h"
#include "edit/actions/RootAction.h"
#include "edit/media/RootMedia.h"
#include "edit/tools/CurveTool.h"
#include "edit/tools/DrawTool.h"
#include "edit/tools/EllipseTool.h"
#include "edit/tools/LineTool.h"
#include "edit/tools/PolygonTool.h"
#include "edit/tools/RectangleTool.h"
#include "edit/tools/RootTool.h"
#include "formats/JPEGKTIO.h"
#include "formats/KTIOFormat.h"
#include "formats/RootKTIO.h"
#include "image/Image.h"
#include "image/ImageView.h"
#include "image/RootMode.h"

namespace {

uint32_t InitJPEGKTIO()
{
    // The format library may have registered it already when it opened.
    return (FindKTIOFormat(JPEGFormat.name) == &JPEGFormat || RegisterKTIOFormat(&JPEGFormat)) ? 1 : 0;
}

void FreeJPEGKTIO()
{
    FreeKTIOFormatClass("JPEG");
}

struct ImageClass {
    const char* name;
    uint32_t (*init)();   // NULL: registered by the image engine itself
    void (*free)();
};

// The sequence of the classes this build has; the names between them
// (ImageClassOrder) that have no entry are not built yet and are left out.
const ImageClass kImageClasses[] = {
    {"Image", nullptr, FreeImageClass},
    {"ImageView", nullptr, FreeImageViewClass},
    {"PaintMode", nullptr, FreePaintModeClass},
    {"RootMode", nullptr, FreeRootModeClass},
    {"RootMedia", InitRootMediaClass, FreeRootMediaClass},
    {"AirBrushMedia", InitAirBrushMediaClass, FreeAirBrushMediaClass},
    {"CurveTool", InitCurveToolClass, FreeCurveToolClass},
    {"DrawTool", InitDrawToolClass, FreeDrawToolClass},
    {"EllipseTool", InitEllipseToolClass, FreeEllipseToolClass},
    {"LineTool", InitLineToolClass, FreeLineToolClass},
    {"PolygonTool", InitPolygonToolClass, FreePolygonToolClass},
    {"RectangleTool", InitRectangleToolClass, FreeRectangleToolClass},
    {"RootTool", InitRootToolClass, FreeRootToolClass},
    {"PointAction", InitPointActionClass, FreePointActionClass},
    {"RootAction", InitRootActionClass, FreeRootActionClass},
    {"RootKTIO", InitRootKTIOClass, FreeRootKTIOClass},
    {"JPEGKTIO", InitJPEGKTIO, FreeJPEGKTIO},
};

}  // namespace

const char* const ImageClassOrder[] = {
    "LumivarPrefs", "Image", "ImageView",
    "AdjustMode", "BasReliefMode", "BlurMode", "BurnThruMode", "ChannelFlipMode", "ColourizeMode",
    "ColourToGreyMode", "DifferenceRGBMode", "DoubleVisionMode", "EmbossMode", "FireMode", "FireBlurMode",
    "FlipXMode", "FlipYMode", "NegativeMode", "OctaVisionMode", "PaintMode", "PixelizeMode", "PosterizeMode",
    "RadialBlurMode", "RandomizeMode", "RootMode", "RubThruMode", "RubTiledMode", "SolarizeMode",
    "ThresholdMode", "TileMode", "UnsharpMaskMode",
    "RootMedia", "AirBrushMedia",
    "CloneTool", "ColourPickerTool", "CurveTool", "CropTool", "DrawTool", "EllipseTool", "FillTool", "LineTool",
    "MagnifyTool", "PolygonTool", "PositionActionTool", "PositionTool", "RectangleTool", "RootTool",
    "SymmetryTool", "TextTool",
    "CropAction", "CollapseAction", "DisposeImageAction", "FillImageAction", "FloodFillAction", "PointAction",
    "RootAction", "TextAction", "MediaSettingsAction", "ImageAction", "TransformAction", "ColourAction",
    "ModeAction", "PositionAction",
    "RootPlugin", "ImageControlPlugin", "PluginContainer", "PluginContainerWindow", "PaintModeSelectorPlugin",
    "ColourChooserPlugin", "CoordsPlugin", "MagnifyPlugin", "MediaPlugin", "ModeOptionsPlugin",
    "PreviewPlugin", "ToolOptionsPlugin", "UndoRedoPlugin", "KTIOPlugin", "InspectionPlugin",
    "MainMenuPlugin",
    "RootKTIO", "BMPKTIO", "ILBMKTIO", "IFFDEEPKTIO", "JPEGKTIO", "PCXKTIO", "PPMKTIO", "TARGAKTIO",
    nullptr,
};

uint32_t InitAllImageClasses(KtBase*)
{
    uint32_t result = 0;
    for (const ImageClass& entry : kImageClasses)
        if (entry.init)
            result = entry.init();
    return result;
}

void FreeAllImageClasses(KtBase*)
{
    for (const ImageClass& entry : kImageClasses)
        entry.free();
}
