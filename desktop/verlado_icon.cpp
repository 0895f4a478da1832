/*
 * Returns the IDI_VERLADO icon template found in VerladoModule's resources.
 */
#include "desktop/program_icons.h"
#include "verlado_app/resources.h"

const TIconTemplate* VerladoIcon() { return VerladoModule.FindIcon(IDI_VERLADO); }
