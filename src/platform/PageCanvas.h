// The measuring canvas of the page device: 600 dpi, font sizes in points at 600 pixels per inch,
// exactly as page images are drawn. Layout measures here, so it never depends on a printer or a
// screen, and no caller can measure at the wrong resolution by forgetting an argument.
#pragma once

#include "platform/Canvas.h"

// The process-wide page canvas (GUI thread; a worker thread that renders pages uses its own
// page images).
TCanvas &PageCanvas();
