# The Windows cross-build's dependencies (cmake/toolchain-mingw64.cmake; scripts/build-windows
# fills ORVANE_WINDOWS_DEPS): the same targets the Linux build finds in Debian's packages, here
# header-only from Debian's headers or built from Debian's sources into the prefix.
find_package(Threads REQUIRED)
set(_inc ${ORVANE_WINDOWS_DEPS}/include)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_inc})
# Debian builds fmt and spdlog as shared libraries for Linux only: their header-only modes here.
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${_inc})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
add_library(spdlog::spdlog INTERFACE IMPORTED)
target_include_directories(spdlog::spdlog SYSTEM INTERFACE ${_inc})
target_compile_definitions(spdlog::spdlog INTERFACE SPDLOG_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${_inc})
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${_inc})
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32 crypt32)

find_package(pugixml REQUIRED CONFIG)
find_package(CURL REQUIRED CONFIG)

add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE ${_inc})
# As on Linux (cmake/Dependencies.cmake says why each define is there).
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                                          ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
target_link_libraries(asio INTERFACE Threads::Threads ws2_32 mswsock)

if(ORVANE_BUILD_TESTS)
  find_package(GTest REQUIRED CONFIG)
  include(GoogleTest)
endif()
