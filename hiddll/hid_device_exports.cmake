# q7n0_hid_device_exports(target): gives a HidDevice.dll its exports, ordinals
# 2 to 8 by number only (NONAME), from functions of the names below. On i686
# the functions are __stdcall and their symbols carry the size of their
# arguments (@N), which the .def file has to name.
function(q7n0_hid_device_exports target)
  set(entries
    "HidStartWatching 2 12" "HidStopWatching 3 4" "HidWriteData 4 16" "HidWriteReport 5 16"
    "HidReadReport 6 16" "HidSetFilter 7 8" "HidSetInputCallback 8 8")
  set(def "LIBRARY HidDevice.dll\nEXPORTS\n")
  foreach(entry IN LISTS entries)
    separate_arguments(fields UNIX_COMMAND "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 ordinal)
    list(GET fields 2 argumentBytes)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      string(APPEND name "@${argumentBytes}")
    endif()
    string(APPEND def "  ${name} @${ordinal} NONAME\n")
  endforeach()
  set(defFile "${CMAKE_CURRENT_BINARY_DIR}/${target}.def")
  file(WRITE "${defFile}" "${def}")
  target_sources(${target} PRIVATE "${defFile}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/hid_device_exports_win.cpp")
  target_link_libraries(${target} PRIVATE hiddll_core q7n0_common)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME HidDevice PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${target}"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${target}")
endfunction()
