# Fails when a pattern of a peer group names no test of its program: a renamed suite would
# otherwise drop out of its group without a word.
#   cmake -DPROGRAM=<test program> -DPATTERNS=<gtest patterns, ":"-separated> -P PeerGroupPatterns.cmake
string(REPLACE ":" ";" patterns "${PATTERNS}")
set(unmatched "")
foreach(pattern IN LISTS patterns)
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests "--gtest_filter=${pattern}"
                  OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}): ${errors}")
  endif()
  # gtest lists each test indented by two blanks below its suite.
  if(NOT listed MATCHES "\n  [^ \n]")
    list(APPEND unmatched "${pattern}")
  endif()
endforeach()
if(unmatched)
  list(JOIN unmatched " " unmatched)
  message(FATAL_ERROR "peer group patterns that name no test of ${PROGRAM}: ${unmatched}")
endif()
message(STATUS "every peer group pattern names a test of ${PROGRAM}")
