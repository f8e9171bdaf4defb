# The functions a short command runs, placed together.
#
# A start touches a few hundred kilobytes of code spread over the four
# megabytes of ostracli's text and the plug-in's: the kernel maps a file's
# pages in windows of 64 KiB around each one touched, so the resident size
# follows how many windows the code touches, not how much of it runs (and
# every window is a page fault on the way in and unmapping on the way out).
# Every function of ours is compiled into a section of its own (libstdc++'s
# archive has them already), and a linker script
# places the sections of the functions listed in cmake/startup-order.txt
# (the ones --version, help, a listing and a durable change run) in one
# output section ahead of the rest of the text. The rest keeps the order it
# had. The list is made by `bench/startup.py --order cmake/startup-order.txt`;
# a stale list costs pages, never correctness: a name that matches no section
# places nothing. SQLite's archive is built without sections per function, so
# its code stays as it is.
option(OSTRA_STARTUP_ORDER "Place the functions of a short command together" ON)
set(OSTRA_USE_STARTUP_ORDER OFF)
if(OSTRA_STARTUP_ORDER AND NOT OSTRA_SANITIZE AND NOT OSTRA_FUZZ AND NOT OSTRA_COVERAGE
   AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(OSTRA_USE_STARTUP_ORDER ON)
  set(order_list ${CMAKE_SOURCE_DIR}/cmake/startup-order.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${order_list})
  # Symbol names only: a line of anything else (a comment) is skipped.
  file(STRINGS ${order_list} names REGEX "^[A-Za-z_][A-Za-z0-9_.$]*$")
  set(script "/* Made from cmake/startup-order.txt by cmake/StartupOrder.cmake. */\n")
  string(APPEND script "SECTIONS\n{\n  .text.ostra_startup :\n  {\n")
  foreach(name IN LISTS names)
    string(APPEND script "    *(.text.${name})\n")
  endforeach()
  string(APPEND script "  }\n}\nINSERT BEFORE .text;\n")
  set(OSTRA_STARTUP_ORDER_SCRIPT ${CMAKE_BINARY_DIR}/startup-order.ld)
  file(CONFIGURE OUTPUT ${OSTRA_STARTUP_ORDER_SCRIPT} CONTENT "${script}" @ONLY)
endif()

# Compiles each function of \p target, a library that ostracli or a plug-in
# carries, into a section of its own.
function(ostra_startup_sections target)
  if(OSTRA_USE_STARTUP_ORDER)
    target_compile_options(${target} PRIVATE -ffunction-sections)
  endif()
endfunction()

# Links \p target with the start-up functions placed first.
function(ostra_startup_order target)
  if(OSTRA_USE_STARTUP_ORDER)
    target_link_options(${target} PRIVATE "LINKER:-T,${OSTRA_STARTUP_ORDER_SCRIPT}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${OSTRA_STARTUP_ORDER_SCRIPT})
  endif()
endfunction()
