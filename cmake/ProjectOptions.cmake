# Warnings and sanitizers for our own targets: link orvane_options into each of them.
add_library(orvane_options INTERFACE)
target_compile_options(orvane_options INTERFACE -Wall -Wextra)
target_include_directories(orvane_options INTERFACE ${PROJECT_SOURCE_DIR})
if(ORVANE_SANITIZE)
  list(JOIN ORVANE_SANITIZE "," _san)
  target_compile_options(orvane_options INTERFACE -fsanitize=${_san} -fno-omit-frame-pointer)
  target_link_options(orvane_options INTERFACE -fsanitize=${_san})
endif()
