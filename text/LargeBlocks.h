#pragma once

// Blocks of a megabyte and more (a track's points, its file, the chart's
// curves, pictures) are mapped on their own and go back to the system when
// freed. Left to itself the C library keeps raising that bound after such a
// free and keeps the blocks in the freeing thread's heap: every track loaded
// on its reading thread left about 20 MiB behind, 100 MiB after five loads.
// Call at the start, before other threads exist.
void giveLargeBlocksBack();
