#pragma once

#include <atomic>

// Set once a termination signal has been taken: the program is on its way out.
// Waits that pump events (a map drawing, tiles coming) give up at once, so
// nothing holds the end back.
inline std::atomic<bool> &programEnding()
{
    static std::atomic<bool> ending{false};
    return ending;
}
