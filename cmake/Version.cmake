# The version is set once, in project(); everything else reads the header made here.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${CMAKE_BINARY_DIR}/generated/orvane/version.h @ONLY)
add_library(orvane_version INTERFACE)
target_include_directories(orvane_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
