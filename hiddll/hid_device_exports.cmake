# q7n0_hid_device_exports(target): gives a HidDevice.dll its exports from
# functions of the names below: ordinals 2 to 8 by number only (NONAME), the
# two unit calls by their plain names. On i686 the functions are __stdcall and
# their symbols carry the size of their arguments (@N), which the .def file
# has to name; a named export is then given its plain name (name=symbol).
function(q7n0_hid_device_exports target)
  set(entries
    "HidStartWatching 2 12 NONAME" "HidStopWatching 3 4 NONAME" "HidWriteData 4 16 NONAME"
    "HidWriteReport 5 16 NONAME" "HidReadReport 6 16 NONAME" "HidSetFilter 7 8 NONAME"
    "HidSetInputCallback 8 8 NONAME" "HidListUnits 9 8 NAMED" "HidChooseUnit 10 4 NAMED")
  set(def "LIBRARY HidDevice.dll\nEXPORTS\n")
  foreach(entry IN LISTS entries)
    separate_arguments(fields UNIX_COMMAND "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 ordinal)
    list(GET fields 2 argumentBytes)
    list(GET fields 3 naming)
    set(symbol "${name}")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      string(APPEND symbol "@${argumentBytes}")
    endif()
    if(naming STREQUAL "NONAME")
      string(APPEND def "  ${symbol} @${ordinal} NONAME\n")
    elseif(symbol STREQUAL name)
      string(APPEND def "  ${name} @${ordinal}\n")
    else()
      string(APPEND def "  ${name}=${symbol} @${ordinal}\n")
    endif()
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
