# Sourced by the scripts that build the release build: `release_flags` holds the CMake settings
# of what ships, Debian's hardening flags (dpkg-buildflags) on a RelWithDebInfo build. The build
# that scripts/test tests and the package that scripts/package builds use the very same flags, so
# CI tests the code that ships, and the package's compile is served by the compiler cache.
# Debian's path-mapping flags are left out: they name the clone's folder, which differs from one
# CI run to the next, and would make every compile miss the cache (which maps the folder itself).
export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath"
release_flags=(
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
)
