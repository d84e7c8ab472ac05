#include "edit/actions/ImageActions.h"

#include <cstdio>

#include "edit/actions/RootAction.h"
#include "image/ActionProtocol.h"
#include "kt/core/Catalogue.h"
#include "kt/core/Object.h"

KtObject* NewActionDelegate(const char* picture, uint32_t flags)
{
    return NewObject("RootAction", Kt_SetActionImageName, picture, Kt_SetActionFlags, flags, TAG_DONE);
}

const char* ActionNameString(uint32_t n)
{
    const char* text = CatalogueString(n);
    return text ? text : "";
}

const char* CopyActionName(char (&field)[128], const char* name)
{
    std::snprintf(field, sizeof field, "%s", name ? name : "");
    return field;
}

uint32_t InitImageActionClasses()
{
    return InitRootActionClass() && InitCollapseActionClass() && InitColourActionClass() &&
           InitFillImageActionClass() && InitMediaSettingsActionClass() && InitModeActionClass() &&
           InitPositionActionClass();
}
