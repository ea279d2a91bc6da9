# Third-party libraries, all from the distribution's packages.

# Windows builds link zlib statically: a title must run with nothing but system DLLs.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

# Boost.Regex is used header-only. The cross build must not see /usr/include (glibc
# headers), so it gets a folder that holds nothing but a link to the boost headers.
set(VANTOR_BOOST_ROOT /usr/include/boost CACHE PATH "Boost headers (1.81 or later)")
set(_boost_shim ${CMAKE_BINARY_DIR}/boost-include)
if(NOT EXISTS ${_boost_shim}/boost)
  file(MAKE_DIRECTORY ${_boost_shim})
  file(CREATE_LINK ${VANTOR_BOOST_ROOT} ${_boost_shim}/boost SYMBOLIC)
endif()
add_library(vantor_boost INTERFACE)
target_include_directories(vantor_boost SYSTEM INTERFACE ${_boost_shim})
target_compile_definitions(vantor_boost INTERFACE BOOST_REGEX_STANDALONE)

# GoogleTest is built from the distribution's sources so that native, sanitizer and
# cross builds all use the same code with their own flags.
if(VANTOR_TESTS AND NOT VANTOR_FUZZ)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# A library Debian ships only for Linux: natively its -dev package, for Windows a static build
# that scripts/cross-build-lib.sh makes from Debian's source package into a cache outside the
# checkout (once per library and compiler version, then reused by every checkout).
#   vantor_import_library(TARGET PACKAGE LIBRARY HEADER [INCLUDE_SUFFIX /dir]
#                         [WINDOWS_LIBS lib...] [WINDOWS_DEFINES def...])
# TARGET becomes an imported library; LIBRARY is the library's name without lib and .a;
# INCLUDE_SUFFIX a folder below the cross build's include/ that holds HEADER.
function(vantor_import_library target package library header)
  cmake_parse_arguments(ARG "" "INCLUDE_SUFFIX" "WINDOWS_LIBS;WINDOWS_DEFINES" ${ARGN})
  if(TARGET ${target})
    return()
  endif()
  if(WIN32)
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/cross-build-lib.sh ${package}
                    OUTPUT_VARIABLE _output RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "scripts/cross-build-lib.sh ${package} failed")
    endif()
    string(REGEX REPLACE ".*\n([^\n]+)\n?$" "\\1" _prefix "\n${_output}")
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION ${_prefix}/lib/lib${library}.a
      INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include${ARG_INCLUDE_SUFFIX}
      INTERFACE_COMPILE_DEFINITIONS "${ARG_WINDOWS_DEFINES}"
      INTERFACE_LINK_LIBRARIES "${ARG_WINDOWS_LIBS}")
  else()
    find_path(_include_${target} ${header} PATH_SUFFIXES ${CMAKE_LIBRARY_ARCHITECTURE} REQUIRED)
    find_library(_library_${target} ${library} REQUIRED)
    add_library(${target} UNKNOWN IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION ${_library_${target}}
      INTERFACE_INCLUDE_DIRECTORIES ${_include_${target}})
  endif()
endfunction()
