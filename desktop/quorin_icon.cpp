/*
 * Returns the IDI_QUORIN icon template found in QuorinModule's resources.
 */
#include "desktop/program_icons.h"
#include "quorin_app/resources.h"

const TIconTemplate* QuorinIcon() { return QuorinModule.FindIcon(IDI_QUORIN); }
