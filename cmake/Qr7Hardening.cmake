# Hardened programs and libraries (QR7_HARDENING, on by default; not in sanitizer or fuzz
# builds, whose runtimes bring checks of their own).
#
# Linux: Debian's hardening flags, as dpkg-buildflags gives them with every hardening feature
# (DEB_BUILD_MAINT_OPTIONS=hardening=+all): format checks, _FORTIFY_SOURCE, the strong stack
# protector, read-only relocations and immediate binding (position-independent executables are
# the compiler's default). Only those flags are taken; optimisation and debug information stay
# the build type's. Without dpkg-buildflags (dpkg-dev, which scripts/bootstrap installs for the
# package and test commands) the build says so and goes on unhardened.
#
# Windows (mingw-w64): the strong stack protector and _FORTIFY_SOURCE, both served by GCC's
# libssp (linked statically like the rest), and a relocatable image with ASLR (also above 4 GB)
# and DEP: --dynamicbase, --high-entropy-va and --nxcompat.
option(QR7_HARDENING "Build with the platform's hardening flags" ON)

function(qr7_debian_hardening_flags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${QR7_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${text}")
  set(kept "")
  foreach(flag ${flags})
    if(flag MATCHES "^(-D_FORTIFY_SOURCE=.*|-fstack-protector.*|-fstack-clash-protection|-fcf-protection.*|-Wformat|-Wformat-security|-Werror=format-security|-Wl,-z,(relro|now)|-fPIE|-pie)$")
      list(APPEND kept ${flag})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

if(QR7_HARDENING AND NOT QR7_SANITIZE AND NOT QR7_FUZZ)
  if(WIN32)
    add_compile_options(-fstack-protector-strong "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
    add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  else()
    find_program(QR7_DPKG_BUILDFLAGS dpkg-buildflags)
    if(QR7_DPKG_BUILDFLAGS)
      qr7_debian_hardening_flags(CPPFLAGS cppflags)
      qr7_debian_hardening_flags(CXXFLAGS cxxflags)
      qr7_debian_hardening_flags(LDFLAGS ldflags)
      foreach(flag ${cppflags} ${cxxflags})
        # _FORTIFY_SOURCE needs an optimising build.
        if(flag MATCHES "^-D_FORTIFY_SOURCE")
          add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
        else()
          add_compile_options(${flag})
        endif()
      endforeach()
      add_link_options(${ldflags})
      message(STATUS "Hardening (dpkg-buildflags): ${cppflags} ${cxxflags} ${ldflags}")
    else()
      message(STATUS "No dpkg-buildflags: built without Debian's hardening flags "
                     "(scripts/bootstrap package installs dpkg-dev)")
    endif()
  endif()
endif()
