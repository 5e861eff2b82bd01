/*
 * Wraps a packed colour together with its CAM16 hue and chroma and its L* tone, all measured from
 * that colour, also when it comes from the solver.
 */
#include "app/ui/material/hct.h"

#include "app/ui/material/cam16.h"
#include "app/ui/material/hct_solver.h"

namespace kelo::material {

Hct::Hct(Argb argb) : argb_(argb) {
  const Cam16 cam = Cam16::fromArgb(argb);
  hue_ = cam.hue;
  chroma_ = cam.chroma;
  tone_ = ColorUtils::lstarFromArgb(argb);
}

Hct Hct::from(double hue, double chroma, double tone) { return Hct(HctSolver::solveToArgb(hue, chroma, tone)); }

Hct Hct::fromArgb(Argb argb) { return Hct(argb); }

}  // namespace kelo::material
