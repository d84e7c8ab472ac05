/*
 * Two walks over one constant table register the program's named classes at the start and remove
 * them at the end. Each table entry carries a kind, and the switch in each walk uses it to choose
 * between the entry's own function pointers, a call by class name and a call with a format
 * description. The walks share no state beyond the table: neither records which registrations
 * succeeded, so removal has to cope with classes that never registered. A separate array publishes
 * the same sequence as plain names for other code.
 */
#include "app/ClassRegistry.h"

#include "app/LumivarPrefs.h"
#include "app/panels/ColourChooserPlugin.h"
#include "app/panels/CoordsPlugin.h"
#include "app/panels/InspectionPlugin.h"
#include "app/panels/KTIOPlugin.h"
#include "app/panels/MagnifyPlugin.h"
#include "app/panels/MediaPlugin.h"
#include "app/panels/ModeOptionsPlugin.h"
#include "app/panels/PaintModeSelectorPlugin.h"
#include "app/panels/PluginContainer.h"
#include "app/panels/PluginContainerWindow.h"
#include "app/panels/PreviewPlugin.h"
#include "app/panels/ToolOptionsPlugin.h"
#include "app/panels/RootPlugin.h"
#include "app/panels/ImageControlPlugin.h"
#include "app/panels/MainMenuPlugin.h"
#include "app/panels/UndoRedoPlugin.h"

#include "edit/actions/CropAction.h"
#include "edit/actions/TextAction.h"
#include "edit/actions/ImageActions.h"
#include "edit/actions/PointAction.h"
#include "edit/actions/RootAction.h"
#include "edit/actions/TransformAction.h"
#include "edit/media/RootMedia.h"
#include "edit/tools/CropTool.h"
#include "edit/tools/TextTool.h"
#include "edit/tools/CurveTool.h"
#include "edit/tools/DrawTool.h"
#include "edit/tools/EllipseTool.h"
#include "edit/tools/LineTool.h"
#include "edit/tools/PolygonTool.h"
#include "edit/tools/RectangleTool.h"
#include "edit/tools/ImageTools.h"
#include "edit/tools/RootTool.h"
#include "formats/BMPKTIO.h"
#include "formats/DEEPKTIO.h"
#include "formats/ILBMKTIO.h"
#include "formats/JPEGKTIO.h"
#include "formats/KTIOFormat.h"
#include "formats/PCXKTIO.h"
#include "formats/PPMKTIO.h"
#include "formats/RootKTIO.h"
#include "formats/TGAKTIO.h"
#include "image/Image.h"
#include "image/ImageView.h"
#include "image/RootMode.h"
#include "modes/ModeClasses.h"

namespace {

// How an entry of the sequence is registered and removed.
enum class Kind {
    // Needs both init and free filled in, since both walks call them without a null check.
    Own,      // its own init and free functions
    // Needs free only; InitAllImageClasses skips such an entry and counts it as done. PaintMode
    // and RootMode are of this kind although they stand among the Mode entries.
    Engine,   // registered by the image engine when it opens; removed here
    Mode,     // one of the paint-mode classes, by name
    // Needs init only. The entry's name must equal the name that init registers, because removal
    // finds the class by that text.
    Named,    // registered by a family's init; removed by name
    Format,   // a file format class, from its format description
};

// One row of the sequence. Which of the pointers must be set depends on kind, and the null
// defaults let a row leave out those its kind does not use, so {"BlurMode", Kind::Mode} is
// complete. A row whose kind does not match its pointers still compiles and then calls through
// null.
struct ImageClass {
    // Passed on for Mode and Named rows. For Own, Engine and Format rows neither walk reads it, so
    // there it only labels the row.
    const char* name;
    Kind kind;
    // Answers nonzero on success; zero makes the whole of InitAllImageClasses answer 0.
    uint32_t (*init)() = nullptr;
    void (*free)() = nullptr;
    // Points at a description defined elsewhere that has to outlive the table, as the removal walk
    // reads its name again.
    const KTIOFormat* format = nullptr;
};

// The sequence of the classes this build has; the names between them
// (ImageClassOrder) that have no entry are not built yet and are left out.
const ImageClass kImageClasses[] = {
    {"LumivarPrefs", Kind::Own, InitLumivarPrefsClass, FreeLumivarPrefsClass},
    {"Image", Kind::Engine, nullptr, FreeImageClass},
    {"ImageView", Kind::Engine, nullptr, FreeImageViewClass},
    {"AdjustMode", Kind::Mode},
    {"BasReliefMode", Kind::Mode},
    {"BlurMode", Kind::Mode},
    {"BurnThruMode", Kind::Mode},
    {"ChannelFlipMode", Kind::Mode},
    {"ColourizeMode", Kind::Mode},
    {"ColourToGreyMode", Kind::Mode},
    {"DifferenceRGBMode", Kind::Mode},
    {"DoubleVisionMode", Kind::Mode},
    {"EmbossMode", Kind::Mode},
    {"FireMode", Kind::Mode},
    {"FireBlurMode", Kind::Mode},
    {"FlipXMode", Kind::Mode},
    {"FlipYMode", Kind::Mode},
    {"NegativeMode", Kind::Mode},
    {"OctaVisionMode", Kind::Mode},
    {"PaintMode", Kind::Engine, nullptr, FreePaintModeClass},
    {"PixelizeMode", Kind::Mode},
    {"PosterizeMode", Kind::Mode},
    {"RadialBlurMode", Kind::Mode},
    {"RandomizeMode", Kind::Mode},
    {"RootMode", Kind::Engine, nullptr, FreeRootModeClass},
    {"RubThruMode", Kind::Mode},
    {"RubTiledMode", Kind::Mode},
    {"SolarizeMode", Kind::Mode},
    {"ThresholdMode", Kind::Mode},
    {"TileMode", Kind::Mode},
    {"UnsharpMaskMode", Kind::Mode},
    {"RootMedia", Kind::Own, InitRootMediaClass, FreeRootMediaClass},
    {"AirBrushMedia", Kind::Own, InitAirBrushMediaClass, FreeAirBrushMediaClass},
    {"CloneTool", Kind::Own, InitCloneToolClass, FreeCloneToolClass},
    {"ColourPickerTool", Kind::Own, InitColourPickerToolClass, FreeColourPickerToolClass},
    {"CurveTool", Kind::Own, InitCurveToolClass, FreeCurveToolClass},
    {"CropTool", Kind::Own, InitCropToolClass, FreeCropToolClass},
    {"DrawTool", Kind::Own, InitDrawToolClass, FreeDrawToolClass},
    {"EllipseTool", Kind::Own, InitEllipseToolClass, FreeEllipseToolClass},
    {"FillTool", Kind::Own, InitFillToolClass, FreeFillToolClass},
    {"LineTool", Kind::Own, InitLineToolClass, FreeLineToolClass},
    {"MagnifyTool", Kind::Own, InitMagnifyToolClass, FreeMagnifyToolClass},
    {"PolygonTool", Kind::Own, InitPolygonToolClass, FreePolygonToolClass},
    {"PositionActionTool", Kind::Own, InitPositionActionToolClass, FreePositionActionToolClass},
    {"PositionTool", Kind::Own, InitPositionToolClass, FreePositionToolClass},
    {"RectangleTool", Kind::Own, InitRectangleToolClass, FreeRectangleToolClass},
    {"RootTool", Kind::Own, InitRootToolClass, FreeRootToolClass},
    {"SymmetryTool", Kind::Own, InitSymmetryToolClass, FreeSymmetryToolClass},
    {"TextTool", Kind::Own, InitTextToolClass, FreeTextToolClass},
    {"CropAction", Kind::Named, InitCropActionClass},
    {"CollapseAction", Kind::Named, InitCollapseActionClass},
    {"DisposeImageAction", Kind::Named, InitDisposeImageActionClass},
    {"FillImageAction", Kind::Named, InitFillImageActionClass},
    {"FloodFillAction", Kind::Named, InitFloodFillActionClass},
    {"PointAction", Kind::Own, InitPointActionClass, FreePointActionClass},
    {"RootAction", Kind::Own, InitRootActionClass, FreeRootActionClass},
    {"TextAction", Kind::Named, InitTextActionClass},
    {"MediaSettingsAction", Kind::Named, InitMediaSettingsActionClass},
    {"ImageAction", Kind::Named, InitImageStepClass},
    {"TransformAction", Kind::Named, InitTransformActionClass},
    {"ColourAction", Kind::Named, InitColourActionClass},
    {"ModeAction", Kind::Named, InitModeActionClass},
    {"PositionAction", Kind::Named, InitPositionActionClass},
    {"RootPlugin", Kind::Own, InitRootPluginClass, FreeRootPluginClass},
    {"ImageControlPlugin", Kind::Own, InitImageControlPluginClass, FreeImageControlPluginClass},
    {"PluginContainer", Kind::Own, InitPluginContainerClass, FreePluginContainerClass},
    {"PluginContainerWindow", Kind::Own, InitPluginContainerWindowClass, FreePluginContainerWindowClass},
    {"PaintModeSelectorPlugin", Kind::Own, InitPaintModeSelectorPluginClass, FreePaintModeSelectorPluginClass},
    {"ColourChooserPlugin", Kind::Own, InitColourChooserPluginClass, FreeColourChooserPluginClass},
    {"CoordsPlugin", Kind::Own, InitCoordsPluginClass, FreeCoordsPluginClass},
    {"MagnifyPlugin", Kind::Own, InitMagnifyPluginClass, FreeMagnifyPluginClass},
    {"MediaPlugin", Kind::Own, InitMediaPluginClass, FreeMediaPluginClass},
    {"ModeOptionsPlugin", Kind::Own, InitModeOptionsPluginClass, FreeModeOptionsPluginClass},
    {"PreviewPlugin", Kind::Own, InitPreviewPluginClass, FreePreviewPluginClass},
    {"ToolOptionsPlugin", Kind::Own, InitToolOptionsPluginClass, FreeToolOptionsPluginClass},
    {"UndoRedoPlugin", Kind::Own, InitUndoRedoPluginClass, FreeUndoRedoPluginClass},
    {"KTIOPlugin", Kind::Own, InitKTIOPluginClass, FreeKTIOPluginClass},
    {"InspectionPlugin", Kind::Own, InitInspectionPluginClass, FreeInspectionPluginClass},
    {"MainMenuPlugin", Kind::Own, InitMainMenuPluginClass, FreeMainMenuPluginClass},
    {"RootKTIO", Kind::Own, InitRootKTIOClass, FreeRootKTIOClass},
    {"BMPKTIO", Kind::Format, nullptr, nullptr, &BMPKTIO},
    {"ILBMKTIO", Kind::Format, nullptr, nullptr, &ILBMKTIO},
    {"IFFDEEPKTIO", Kind::Format, nullptr, nullptr, &IFFDEEPKTIO},
    {"JPEGKTIO", Kind::Format, nullptr, nullptr, &JPEGFormat},
    {"PCXKTIO", Kind::Format, nullptr, nullptr, &PCXKTIO},
    {"PPMKTIO", Kind::Format, nullptr, nullptr, &PPMKTIO},
    {"TARGAKTIO", Kind::Format, nullptr, nullptr, &TARGAKTIO},
};

}  // namespace

// Nothing in the code ties this array to kImageClasses, so a class added, renamed or moved in one
// has to be changed in the other by hand. A const array would normally be private to its source
// file; the extern declaration in the included header is what makes it visible to others. Readers
// stop at the closing nullptr, as no count is published.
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

// Walks the table from top to bottom and goes on after a failure, so one class that cannot
// register does not keep the later ones out. The answer is 1 only if no entry failed. If PCXKTIO
// failed, for example, PPMKTIO and TARGAKTIO would still be registered and the answer would be 0.
// The argument is not used.
uint32_t InitAllImageClasses(KtBase*)
{
    uint32_t all = 1;
    for (const ImageClass& entry : kImageClasses) {
        // Starts at 1 so that an Engine entry, which does no work here, does not count as a
        // failure.
        uint32_t done = 1;
        switch (entry.kind) {
        case Kind::Own:
        case Kind::Named:
            // Own and Named rows register alike; they differ only in how they are removed.
            done = entry.init();
            break;
        case Kind::Mode:
            // Modes have no init of their own in the table, so the name alone selects the class.
            done = InitModeClass(entry.name);
            break;
        case Kind::Format:
            // The format library may have registered it already when it opened.
            done = EnsureKTIOFormat(entry.format);
            break;
        case Kind::Engine:
            break;
        }
        // Only ever lowers the answer, so a later success cannot hide an earlier failure.
        if (!done)
            all = 0;
    }
    return all;
}

// Goes through the table in the same direction as the registration, not in reverse. It consults no
// result of InitAllImageClasses, so it can also follow a registration that partly failed. The
// argument is not used.
void FreeAllImageClasses(KtBase*)
{
    for (const ImageClass& entry : kImageClasses) {
        switch (entry.kind) {
        case Kind::Own:
        case Kind::Engine:
            // Called whatever the matching init answered, so a free function listed in the table
            // has to accept a class that is not registered.
            entry.free();
            break;
        case Kind::Named:
            // The lookup by name gives null for a class whose init failed or that has already been
            // removed, and the entry is then passed over.
            if (KtClass* cls = FindClass(entry.name))
                FreeClass(cls);
            break;
        case Kind::Mode:
            FreeModeClass(entry.name);
            break;
        case Kind::Format:
            // Takes the name from the format description, not from the row, so the two may differ
            // without harm to the removal.
            FreeKTIOFormatClass(entry.format->name);
            break;
        }
    }
}
