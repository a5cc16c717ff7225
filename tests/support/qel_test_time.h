// How much longer than a plain build's the build's programs may take: 1 in a
// plain build, larger in the sanitizer builds, whose programs run several
// times slower. The helpers' waits for a program, a peer or a stream stretch
// their time limits by it; a wait whose condition holds sooner still returns
// sooner. Defined in the generated source beside the test paths.
#pragma once

int qel_test_time_scale();
