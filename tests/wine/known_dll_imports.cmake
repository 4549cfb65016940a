# Run as: cmake -DOBJDUMP=<objdump> -DPROGRAM=<exe> -P known_dll_imports.cmake
# Fails when the program imports a DLL that is not a known DLL. The loader
# resolves imports before the program's first line runs, looking in the
# program's folder first for any DLL that is not known; such DLLs are loaded
# at run time from System32 instead (common/system_library_win.h).
cmake_minimum_required(VERSION 3.20)

# Known DLLs both on Windows 7 and on Windows 10 and later (the KnownDLLs key
# of the session manager), and ntdll, which is always loaded.
set(known_dlls
  advapi32 clbcatq comdlg32 difxapi gdi32 imagehlp imm32 kernel32 msctf msvcrt normaliz nsi ntdll ole32
  oleaut32 psapi rpcrt4 sechost setupapi shell32 shlwapi user32 wldap32 ws2_32)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${PROGRAM}: the objdump output changed?")
endif()
set(unknown)
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: (.+)\\.[dD][lL][lL]$" "\\1" name "${import}")
  string(TOLOWER "${name}" name)
  if(NOT name IN_LIST known_dlls)
    list(APPEND unknown ${name}.dll)
  endif()
endforeach()
list(LENGTH imports count)
if(unknown)
  message(FATAL_ERROR "${PROGRAM} imports DLLs that are not known DLLs: ${unknown}")
endif()
message(STATUS "${PROGRAM}: ${count} imports, all known DLLs")
