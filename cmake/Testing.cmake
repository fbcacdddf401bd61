# Test tiers. Every test carries one of these labels, so each tier runs on its own
# (`ctest -L unit`):
#   unit         no process of ours, no socket beyond loopback inside the test process
#   integration  the engine or client against the in-process paper gateway and stand-in
#   process      the built programs run as processes (end-to-end runs also carry `e2e`)
#   page         the desktop app's page in Chromium
#   window       the real desktop app under Xvfb
# Each tier's time limit is set here, where its tests are declared; scripts/test passes none.
include(GoogleTest)

set(ORVANE_TIMEOUT_unit 60)
set(ORVANE_TIMEOUT_integration 120)
set(ORVANE_TIMEOUT_process 240)

# orvane_discover_tests(<target> [PREFIX <p>] [DEFAULT <tier>]
#                       [INTEGRATION <pattern>...] [PROCESS <pattern>...] [LOCKED <pattern>...])
# Cases are sorted into tiers by gtest name patterns ("Suite.*", "*Suite.*" for parameterised
# suites); cases matching none belong to DEFAULT (unit). LOCKED cases are integration cases that
# use IB's well-known gateway ports and hold the `tws_gateway_ports` lock.
function(orvane_discover_tests target)
  cmake_parse_arguments(T "" "PREFIX;DEFAULT" "INTEGRATION;PROCESS;LOCKED;EXTRA_LABELS" ${ARGN})
  if(NOT T_DEFAULT)
    set(T_DEFAULT unit)
  endif()
  set(common DISCOVERY_TIMEOUT 60)
  if(T_PREFIX)
    list(APPEND common TEST_PREFIX "${T_PREFIX}")
  endif()
  set(listed)
  foreach(tier INTEGRATION PROCESS LOCKED)
    if(T_${tier})
      list(APPEND listed ${T_${tier}})
    endif()
  endforeach()
  string(REPLACE ";" ":" listed_filter "${listed}")

  function(_orvane_tier patterns tier lock)
    set(labels ${tier} ${T_EXTRA_LABELS})
    set(props LABELS "${labels}" TIMEOUT ${ORVANE_TIMEOUT_${tier}})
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
  foreach(tier INTEGRATION PROCESS)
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
