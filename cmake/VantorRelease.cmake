# What titles carry: vantor.exe and moviectl.dll as shipping copies.
#
# vantor_ship_binary(TARGET DESCRIPTION text [OWN_MANIFEST]) gives a Windows executable or DLL
# a version resource of its own (product "Vantor", the project's version) and, for an
# executable, an application manifest (OWN_MANIFEST: the target's resources already carry
# one); after every build it writes the shipping copy to VANTOR_SHIP_DIR:
# stripped, with its debug information in FILE.debug beside it, joined by a debug link so
# that a debugger finds it for crash analysis. vantor-pack takes its default stub and movie
# control from that folder.

set(VANTOR_SHIP_DIR ${CMAKE_BINARY_DIR}/ship)
file(MAKE_DIRECTORY ${VANTOR_SHIP_DIR})
# The native packer has no Windows binaries of its own; it takes those of the Windows build.
set(VANTOR_WINDOWS_SHIP_DIR ${CMAKE_SOURCE_DIR}/build/win64/ship CACHE PATH
    "Shipping folder of the Windows build, where a native vantor-pack looks for its default stub")
set(_vantor_release_templates ${CMAKE_CURRENT_LIST_DIR}/release)

# The project's version as the four numbers a version resource holds.
set(VANTOR_VERSION_PARTS "")
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND VANTOR_VERSION_PARTS 0)
  else()
    list(APPEND VANTOR_VERSION_PARTS ${PROJECT_VERSION_${part}})
  endif()
endforeach()

# The version resource and manifest of one target, from the templates in cmake/release/.
function(_vantor_version_resource target description own_manifest)
  get_target_property(type ${target} TYPE)
  get_target_property(base ${target} OUTPUT_NAME)
  if(NOT base)
    set(base ${target})
  endif()
  list(JOIN VANTOR_VERSION_PARTS "." VANTOR_RC_VERSION)
  list(JOIN VANTOR_VERSION_PARTS "," VANTOR_RC_VERSION_COMMAS)
  set(VANTOR_RC_DESCRIPTION "${description}")
  set(VANTOR_RC_BASE_NAME ${base})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version)
  if(type STREQUAL "EXECUTABLE")
    set(VANTOR_RC_FILE_NAME ${base}.exe)
    set(VANTOR_RC_FILE_TYPE VFT_APP)
    set(VANTOR_RC_MANIFEST "")
    if(NOT own_manifest)
      configure_file(${_vantor_release_templates}/executable.manifest.in ${out}.manifest @ONLY)
      set(VANTOR_RC_MANIFEST "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${out}.manifest\"")
      set_source_files_properties(${out}.rc PROPERTIES OBJECT_DEPENDS ${out}.manifest)
    endif()
  else()
    # A DLL gets no manifest: execution level, supported systems and the common controls
    # version are read from the process's executable, and the control binds no side-by-side
    # assembly of its own; an ISOLATIONAWARE manifest would only cost an activation context
    # at every load.
    set(VANTOR_RC_FILE_NAME ${base}.dll)
    set(VANTOR_RC_FILE_TYPE VFT_DLL)
    set(VANTOR_RC_MANIFEST "")
  endif()
  configure_file(${_vantor_release_templates}/version.rc.in ${out}.rc @ONLY)
  target_sources(${target} PRIVATE ${out}.rc)
endfunction()

function(vantor_ship_binary target)
  cmake_parse_arguments(ARG "OWN_MANIFEST" "DESCRIPTION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  if(NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "vantor_ship_binary(${target}) needs a DESCRIPTION")
  endif()
  if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
    message(FATAL_ERROR "vantor_ship_binary needs objcopy and strip of the Windows toolchain")
  endif()
  _vantor_version_resource(${target} "${ARG_DESCRIPTION}" ${ARG_OWN_MANIFEST})
  # The tests of the shipping copies go over every target shipped this way.
  set_property(GLOBAL APPEND PROPERTY VANTOR_SHIPPED_TARGETS ${target})
  set_property(TARGET ${target} PROPERTY VANTOR_SHIP_DESCRIPTION "${ARG_DESCRIPTION}")
  set(shipped ${VANTOR_SHIP_DIR}/$<TARGET_FILE_NAME:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${shipped}.debug
    COMMAND ${CMAKE_STRIP} --strip-all -o ${shipped} $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY ${VANTOR_SHIP_DIR}
    COMMENT "Shipping copy of $<TARGET_FILE_NAME:${target}> in ${VANTOR_SHIP_DIR}"
    VERBATIM)
  install(PROGRAMS ${shipped} TYPE BIN)
  install(FILES ${shipped}.debug TYPE BIN)
endfunction()
