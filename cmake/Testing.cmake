# Test tiers. Every test carries one of these labels, so each tier runs on its own
# (`ctest -L unit`):
#   unit         no process of ours, no socket beyond loopback inside the test process
#   integration  the engine or client against the in-process paper gateway and stand-in
#   process      the built programs run as processes (the end-to-end runs are the `e2e.` cases)
#   page         the desktop app's page in Chromium
#   window       the real desktop app under Xvfb
#   month        the simulated trading month (the engine against the paper gateway for minutes
#                of real time); scripts/test runs it after the integration tier
# Each tier's time limit is set here, where its tests are declared; scripts/test passes none.
include(GoogleTest)

set(ORVANE_TIMEOUT_unit 60)
set(ORVANE_TIMEOUT_integration 120)
set(ORVANE_TIMEOUT_process 240)
set(ORVANE_TIMEOUT_month 480)
# Sanitized builds are unoptimized and checked: a test that computes (the simulated trading week)
# takes two to three times as long there, and the limits stretch with it.
if(ORVANE_SANITIZE)
  foreach(tier unit integration process month)
    math(EXPR ORVANE_TIMEOUT_${tier} "${ORVANE_TIMEOUT_${tier}} * 3")
  endforeach()
endif()

# A cross-built test program cannot be listed by running it at build time: instead each program
# and the gtest filter of its unit and integration cases go into windows-tests.txt, which
# scripts/test-windows runs under Wine ("<program> <filter> [<cases that hold the gateway
# ports>]" a line).
set(ORVANE_WINE_TESTS ${CMAKE_BINARY_DIR}/windows-tests.txt)
if(CMAKE_CROSSCOMPILING)
  file(WRITE ${ORVANE_WINE_TESTS} "")
endif()
function(_orvane_list_for_wine target default process locked)
  if(default STREQUAL "process")
    return()
  endif()
  set(filter "*")
  if(process)
    string(REPLACE ";" ":" excluded "${process}")
    set(filter "*-${excluded}")
  endif()
  string(REPLACE ";" ":" locked "${locked}")
  file(APPEND ${ORVANE_WINE_TESTS} "${target} ${filter} ${locked}\n")
endfunction()

# orvane_discover_tests(<target> [PREFIX <p>] [DEFAULT <tier>]
#                       [INTEGRATION <pattern>...] [PROCESS <pattern>...] [MONTH <pattern>...]
#                       [LOCKED <pattern>...])
# Cases are sorted into tiers by gtest name patterns ("Suite.*", "*Suite.*" for parameterised
# suites); cases matching none belong to DEFAULT (unit). LOCKED cases are integration cases that
# use IB's well-known gateway ports and hold the `tws_gateway_ports` lock.
function(orvane_discover_tests target)
  cmake_parse_arguments(T "" "PREFIX;DEFAULT" "INTEGRATION;PROCESS;MONTH;LOCKED" ${ARGN})
  if(NOT T_DEFAULT)
    set(T_DEFAULT unit)
  endif()
  if(CMAKE_CROSSCOMPILING)
    _orvane_list_for_wine(${target} "${T_DEFAULT}" "${T_PROCESS}" "${T_LOCKED}")
    return()
  endif()
  set(common DISCOVERY_TIMEOUT 60)
  if(T_PREFIX)
    list(APPEND common TEST_PREFIX "${T_PREFIX}")
  endif()
  set(listed)
  foreach(tier INTEGRATION PROCESS MONTH LOCKED)
    if(T_${tier})
      list(APPEND listed ${T_${tier}})
    endif()
  endforeach()
  string(REPLACE ";" ":" listed_filter "${listed}")

  function(_orvane_tier patterns tier lock)
    # One label each: the discovery script writes the properties out as a flat list, which
    # cannot carry a list of labels.
    set(props LABELS ${tier} TIMEOUT ${ORVANE_TIMEOUT_${tier}})
    if(lock)
      list(APPEND props RESOURCE_LOCK tws_gateway_ports)
    endif()
    gtest_discover_tests(${target} ${common} TEST_FILTER "${patterns}" PROPERTIES ${props})
  endfunction()

  if(listed_filter)
    _orvane_tier("*-${listed_filter}" ${T_DEFAULT} FALSE)
  else()
    _orvane_tier("*" ${T_DEFAULT} FALSE)
  endif()
  string(REPLACE ";" ":" locked "${T_LOCKED}")
  foreach(tier INTEGRATION PROCESS MONTH)
    if(T_${tier})
      string(REPLACE ";" ":" wanted "${T_${tier}}")
      string(TOLOWER ${tier} label)
      if(locked)
        _orvane_tier("${wanted}-${locked}" ${label} FALSE)
      else()
        _orvane_tier("${wanted}" ${label} FALSE)
      endif()
    endif()
  endforeach()
  if(locked)
    _orvane_tier("${locked}" integration TRUE)
  endif()
endfunction()

# Test programs are built as a few larger units (their sources share gtest, Asio and JSON
# headers, parsed and instantiated once per unit rather than once per file) with line tables
# only: enough for a symbolized failure, and a third less compile time than full debug info.
set(ORVANE_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per unit of a test program's build")
function(orvane_test_program target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${ORVANE_TEST_UNITY_BATCH})
  target_compile_options(${target} PRIVATE -g1)
endfunction()
