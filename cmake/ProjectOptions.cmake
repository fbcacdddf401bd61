# Warnings and sanitizers for our own targets: link orvane_options into each of them.
add_library(orvane_options INTERFACE)
# A coroutine that lacks its co_return is a plain function falling off its end: never let one
# through.
target_compile_options(orvane_options INTERFACE -Wall -Wextra -Werror=return-type)
target_include_directories(orvane_options INTERFACE ${PROJECT_SOURCE_DIR})
if(ORVANE_SANITIZE)
  list(JOIN ORVANE_SANITIZE "," _san)
  target_compile_options(orvane_options INTERFACE -fsanitize=${_san} -fno-omit-frame-pointer)
  target_link_options(orvane_options INTERFACE -fsanitize=${_san})
endif()
