# The Debian package of ostracli, made by CPack from a build configured with
# the prefix it installs to (preset "package": /usr):
#
#   cmake --preset package && cmake --build --preset package && (cd build-package && cpack -G DEB)
#
# or scripts/package.sh. The package holds what `cmake --install` installs:
# ostracli and ostrahost, the plug-ins and modules under lib/ostracli, the
# firewall catalogue, the manual pages and the bash completion. Its runtime
# dependencies are read from the libraries its files link (dpkg-shlibdeps:
# SQLite, libnl, Boost.Regex and the C runtime) plus libnftables, which is
# loaded at run time; none of the build tools is one.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostracli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ostracli developers")
set(CPACK_PACKAGE_CONTACT "ostracli developers <ostracli@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Management tool of a hypervisor host's network: the ostracli network namespace")
set(CPACK_PACKAGE_DESCRIPTION
    "ostracli manages a host's physical NICs, kernel interfaces, routes, DNS, virtual\n\
switches, port groups and firewall, on a simulated host kept in SQLite or on the\n\
Linux kernel's own networking (this machine or a network namespace).")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libnftables is loaded with dlopen when the Linux host's firewall is first
# used, so no file links it and dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libnftables1")
set(CPACK_STRIP_FILES ON)
# The firewall catalogue is configuration: dpkg keeps an edited file on an
# upgrade, and only a purge removes it.
if(CMAKE_INSTALL_FULL_SYSCONFDIR MATCHES "^/etc")
  file(GLOB _ostra_rulesets RELATIVE ${CMAKE_SOURCE_DIR}/platform/hostctl/linux/firewall.d
       ${CMAKE_SOURCE_DIR}/platform/hostctl/linux/firewall.d/*)
  set(_ostra_conffiles "")
  foreach(_ruleset IN LISTS _ostra_rulesets)
    string(APPEND _ostra_conffiles "${CMAKE_INSTALL_FULL_SYSCONFDIR}/ostracli/firewall.d/${_ruleset}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "${_ostra_conffiles}")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
endif()
include(CPack)
