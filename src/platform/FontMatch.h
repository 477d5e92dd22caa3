// The fontconfig query behind both the font factory and FindTrueTypeFace (private to the
// platform layer).
#pragma once

#include <fontconfig/fontconfig.h>

#include <functional>
#include <string_view>

// Asks fontconfig for the faces of the family (aliased by ResolveFontFamily) in the style, best
// first, and calls visit with each scalable face that is the first face of its file, until visit
// returns false. The first face visited is the one a font of that name is drawn with; the others
// serve the characters it lacks.
void ForEachMatchingFace(std::string_view name, bool bold, bool italic, const std::function<bool(FcPattern *)> &visit);
