# How CTest reads a GoogleTest program: a case that calls GTEST_SKIP() prints "[  SKIPPED ]" and
# is counted as skipped, not as passed (scripts/test.sh lists the skipped ones and why).
set(VT_SKIPPED_OUTPUT "[[]  SKIPPED []]")
# Node's test runner ends with "# skipped N"; a file with a skipped case is counted as skipped.
set(VT_NODE_SKIPPED_OUTPUT "# skipped [1-9]")

# gtest_discover_tests with every case's skip reported as such.
function(vt_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "PROPERTIES")
  gtest_discover_tests(${target} ${ARG_UNPARSED_ARGUMENTS}
    PROPERTIES SKIP_REGULAR_EXPRESSION "${VT_SKIPPED_OUTPUT}" ${ARG_PROPERTIES})
endfunction()
