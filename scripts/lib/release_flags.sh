# Sourced by the scripts that build the release build: `release_flags` holds the CMake settings
# of what ships, Debian's hardening flags (dpkg-buildflags) on a RelWithDebInfo build. The build
# that scripts/test tests and the package that scripts/package builds use the very same flags, so
# CI tests the code that ships, and the package's compile is served by the compiler cache.
# Debian's path-mapping flags are left out: they name the clone's folder, which differs from one
# CI run to the next, and would make every compile miss the cache (which maps the folder itself).
# Beyond Debian 12's defaults: stack clash protection, control-flow protection (IBT and shadow
# stack marks) and the stricter _FORTIFY_SOURCE=3 (g++ 12 has it); scripts/package-check finds
# each in the installed programs. The sanitizer builds (scripts/sanitize) take none of this:
# _FORTIFY_SOURCE and AddressSanitizer get in each other's way.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath"
_orvane_cppflags=$(dpkg-buildflags --get CPPFLAGS)
_orvane_cppflags="${_orvane_cppflags//-D_FORTIFY_SOURCE=2/} -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3"
release_flags=(
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS=$_orvane_cppflags $(dpkg-buildflags --get CXXFLAGS) -fstack-clash-protection -fcf-protection"
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
)
unset _orvane_cppflags
