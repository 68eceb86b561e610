# Checks a Windows DLL's tables against the public header:
#   exports: exactly the LUMO_API functions of the header, undecorated;
#   imports: system DLLs only, so nothing of the compiler's run-time must be
#            shipped beside the plug-in.
# cmake -DOBJDUMP=<objdump> -DDLL=<dll> -DHEADER=<lumo.h> -P check_dll.cmake
cmake_minimum_required(VERSION 3.24)
foreach(var OBJDUMP DLL HEADER)
  if(NOT ${var})
    message(FATAL_ERROR "check_dll: ${var} not given")
  endif()
endforeach()

# The interface: every declaration that starts with LUMO_API names one
# function, the first identifier followed by "(".
file(STRINGS "${HEADER}" declarations REGEX "^[ \t]*LUMO_API[ \t]")
set(expected)
foreach(line IN LISTS declarations)
  if(NOT line MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
    message(FATAL_ERROR "check_dll: cannot read a function name in: ${line}")
  endif()
  list(APPEND expected "${CMAKE_MATCH_1}")
endforeach()
list(LENGTH expected expected_count)
if(expected_count EQUAL 0)
  message(FATAL_ERROR "check_dll: no LUMO_API function found in ${HEADER}")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_dll: ${OBJDUMP} failed on ${DLL}: ${err}")
endif()
string(REPLACE "\n" ";" dump_lines "${dump}")

# Export names follow the "[Ordinal/Name Pointer] Table" heading, one a line
# as "[   3] name"; the table ends at the first line of another shape.
set(exported)
set(in_names FALSE)
set(seen_export_table FALSE)
foreach(line IN LISTS dump_lines)
  if(line MATCHES "\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
    set(seen_export_table TRUE)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
endforeach()

set(imported)
foreach(line IN LISTS dump_lines)
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    list(APPEND imported "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(problems 0)
foreach(name IN LISTS expected)
  if(NOT name IN_LIST exported)
    message("missing export: ${name}")
    math(EXPR problems "${problems} + 1")
  endif()
endforeach()
foreach(name IN LISTS exported)
  if(NOT name IN_LIST expected)
    message("unexpected export: ${name}")
    math(EXPR problems "${problems} + 1")
  endif()
endforeach()

# What every Windows machine has. The compiler's own DLLs (libstdc++-6,
# libgcc_s_seh-1, libwinpthread-1) are exactly what a game machine lacks.
set(allowed kernel32.dll msvcrt.dll d3d11.dll)
foreach(dll IN LISTS imported)
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST allowed AND NOT lower MATCHES "^api-ms-win-crt-.*\\.dll$")
    message("forbidden import: ${dll}")
    math(EXPR problems "${problems} + 1")
  endif()
endforeach()

list(LENGTH exported exported_count)
message("exports: ${exported_count} (${expected_count} in the header); imports: ${imported}")
if(NOT seen_export_table)
  message("no export table in ${DLL}")
  math(EXPR problems "${problems} + 1")
endif()
if(problems GREATER 0)
  message(FATAL_ERROR "check_dll: ${problems} problem(s) in ${DLL}")
endif()
