// How much longer than a plain build's the build's programs may take: 1 in a
// plain build, larger in the sanitizer builds, whose programs run several
// times slower. The helpers' waits for a program, a peer or a stream stretch
// their time limits by it; a wait whose condition holds sooner still returns
// sooner. Defined in the generated source beside the test paths.
#pragma once

#include <chrono>
#include <functional>

int qel_test_time_scale();

// Waits until cond() holds (true) or the timeout, stretched by the time
// scale, has passed (false); cond() is polled every 50 ms.
bool qel_test_wait_for(const std::function<bool()>& cond, std::chrono::milliseconds timeout);

// Whether the program's frames keep the pace a bound in frame periods counts
// on: only in a plain build. Under the sanitizers a single frame can last
// seconds, so such bounds are held in the plain build alone.
bool qel_test_frames_keep_pace();
