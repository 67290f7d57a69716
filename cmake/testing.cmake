# How CTest reads a test program's skips. gtest_discover_tests marks each case that calls
# GTEST_SKIP() as skipped itself; a test that runs a whole GoogleTest program (the Wine tests) or a
# file of Node's test runner carries one of these as its SKIP_REGULAR_EXPRESSION, so a skip is
# never counted as passed (scripts/test.sh lists the skipped ones and why).
set(VT_SKIPPED_OUTPUT "[[]  SKIPPED []]")
# Node's test runner ends with "# skipped N"; a file with a skipped case is counted as skipped.
set(VT_NODE_SKIPPED_OUTPUT "# skipped [1-9]")
