/*
 * Produces a palette tone by solving for the colour at the palette's hue and chroma.
 */
#include "app/ui/material/tonal_palette.h"

#include "app/ui/material/hct_solver.h"

namespace kelo::material {

Argb TonalPalette::tone(double tone) const { return HctSolver::solveToArgb(hue_, chroma_, tone); }

}  // namespace kelo::material
