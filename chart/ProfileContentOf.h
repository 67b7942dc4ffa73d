#pragma once

#include "ProfileRenderer.h"

#include <optional>

class LoadedTrack;

// The profile of the main track with the minimum cover and its shallow
// sections, and the compared track laid onto the main line when one is given.
// The window's pane and the report build what they draw here, so that screen
// and paper show the same curves.
ProfileContent profileContentOf(const LoadedTrack &main, const LoadedTrack *compared, std::optional<double> minCover);
