// Where the tests find the built program, the mix probe and the source tree.
// The paths live in one generated source file of the test support library
// instead of every test's compile flags: a test then compiles to the same
// object in every checkout, so the compiler cache serves a fresh clone (CI)
// or a second work tree. Every test program gets this header through the
// support library's precompiled header.
#pragma once

const char* qel_test_program_path();
const char* qel_test_mix_probe_path();
const char* qel_test_source_dir();

#define QEL_PROGRAM_PATH (qel_test_program_path())
#define QEL_MIX_PROBE_PATH (qel_test_mix_probe_path())
#define QEL_SOURCE_DIR (qel_test_source_dir())
