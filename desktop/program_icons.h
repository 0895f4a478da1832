// The icons the two programs show in their windows, for the icon theme.
// Each is defined beside its own program's resources, whose names clash.
#pragma once

#include "platform/ui/resources.h"

const TIconTemplate* QuorinIcon();
const TIconTemplate* VerladoIcon();
