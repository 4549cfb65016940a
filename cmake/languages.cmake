# The shipped languages, read from assets/languages.json, the one place they
# are written (assets/README.md, "Adding a language"). The program's headers
# are generated from it; the asset scripts and the end-to-end cases read it too.
set(Q7N0_LANGUAGES_FILE ${CMAKE_CURRENT_LIST_DIR}/../assets/languages.json)
cmake_path(NORMAL_PATH Q7N0_LANGUAGES_FILE)

set(Q7N0_LANGUAGE_FIELDS windows_primary windows_other_script_subtags window_charset window_faces picture_font
  picture_suffix posix_locale)
# Fields that hold a list of texts; the others hold one text.
set(Q7N0_LANGUAGE_LIST_FIELDS windows_other_script_subtags window_faces)

# Sets, in the caller's scope, Q7N0_LANGUAGES (the names, in file order),
# Q7N0_DEFAULT_LANGUAGE and Q7N0_LANGUAGE_<name>_<field> for every field, a
# CMake list for the list fields. A malformed file or a missing field stops
# the configuration with a message that names it.
function(q7n0_read_languages)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${Q7N0_LANGUAGES_FILE})
  file(READ ${Q7N0_LANGUAGES_FILE} json)
  string(JSON default GET "${json}" default)
  string(JSON count LENGTH "${json}" languages)
  if(count EQUAL 0)
    message(FATAL_ERROR "${Q7N0_LANGUAGES_FILE}: no languages")
  endif()
  math(EXPR last "${count} - 1")
  set(names)
  foreach(index RANGE ${last})
    string(JSON name GET "${json}" languages ${index} name)
    if(NOT name MATCHES "^[A-Za-z0-9-]+$" OR name IN_LIST names)
      message(FATAL_ERROR "${Q7N0_LANGUAGES_FILE}: language ${index}: the name '${name}' is not a new language tag")
    endif()
    list(APPEND names ${name})
    foreach(field IN LISTS Q7N0_LANGUAGE_FIELDS)
      if(field IN_LIST Q7N0_LANGUAGE_LIST_FIELDS)
        string(JSON items LENGTH "${json}" languages ${index} ${field})
        set(value)
        if(items GREATER 0)
          math(EXPR last_item "${items} - 1")
          foreach(item RANGE ${last_item})
            string(JSON text GET "${json}" languages ${index} ${field} ${item})
            list(APPEND value "${text}")
          endforeach()
        endif()
      else()
        string(JSON value GET "${json}" languages ${index} ${field})
      endif()
      set(Q7N0_LANGUAGE_${name}_${field} "${value}" PARENT_SCOPE)
    endforeach()
  endforeach()
  if(NOT default IN_LIST names)
    message(FATAL_ERROR "${Q7N0_LANGUAGES_FILE}: the default language '${default}' is not listed")
  endif()
  set(Q7N0_LANGUAGES ${names} PARENT_SCOPE)
  set(Q7N0_DEFAULT_LANGUAGE ${default} PARENT_SCOPE)
endfunction()

# Writes the portable header shipped_languages.h to path: the names, the
# default, and how Windows names each language (see src/skin/language.h).
function(q7n0_write_language_header path)
  q7n0_read_languages()
  set(names)
  set(matches)
  foreach(name IN LISTS Q7N0_LANGUAGES)
    list(APPEND names "u\"${name}\"")
    string(REPLACE ";" "-" others "${Q7N0_LANGUAGE_${name}_windows_other_script_subtags}")
    string(APPEND matches "\n    {u\"${name}\", u\"${Q7N0_LANGUAGE_${name}_windows_primary}\", u\"${others}\"},")
  endforeach()
  list(JOIN names ", " names)
  file(CONFIGURE OUTPUT ${path} CONTENT "// Generated from assets/languages.json by cmake/languages.cmake: edit that file.
#pragma once

#include <string_view>

// The languages Strings.xml and the skin carry, and the default one.
inline constexpr std::u16string_view SHIPPED_LANGUAGES[] = {${names}};
constexpr std::u16string_view DEFAULT_LANGUAGE = u\"${Q7N0_DEFAULT_LANGUAGE}\";

// How the Windows name of an interface language chooses a shipped one.
struct LanguageMatch {
    std::u16string_view language;           // one of SHIPPED_LANGUAGES
    std::u16string_view windowsPrimary;     // the primary subtag of the names that choose it
    std::u16string_view otherScriptSubtags; // \"-\"-separated; a name with one of them reads a script we do not ship
};

inline constexpr LanguageMatch LANGUAGE_MATCHES[] = {${matches}
};
" @ONLY)
endfunction()

# Writes the Windows header language_fonts_win.h to path: for each language
# whose letters the window's Latin faces lack, its character set and faces.
function(q7n0_write_language_fonts_header path)
  q7n0_read_languages()
  set(most 1)
  foreach(name IN LISTS Q7N0_LANGUAGES)
    list(LENGTH Q7N0_LANGUAGE_${name}_window_faces count)
    if(count GREATER most)
      set(most ${count})
    endif()
  endforeach()
  set(rows)
  foreach(name IN LISTS Q7N0_LANGUAGES)
    set(charset "${Q7N0_LANGUAGE_${name}_window_charset}")
    set(faces "${Q7N0_LANGUAGE_${name}_window_faces}")
    if(charset STREQUAL "" AND faces STREQUAL "")
      continue()
    endif()
    if(charset STREQUAL "" OR faces STREQUAL "")
      message(FATAL_ERROR "${Q7N0_LANGUAGES_FILE}: ${name} needs both window_charset and window_faces, or neither")
    endif()
    set(face_list)
    foreach(face IN LISTS faces)
      list(APPEND face_list "L\"${face}\"")
    endforeach()
    list(JOIN face_list ", " face_list)
    string(APPEND rows "\n    {u\"${name}\", ${charset}, {${face_list}}},")
  endforeach()
  file(CONFIGURE OUTPUT ${path} CONTENT "// Generated from assets/languages.json by cmake/languages.cmake: edit that file.
#pragma once

#include <windows.h>

#include <string_view>

// A language whose letters Arial and the label's face lack: its character
// set and the faces that draw them, best first; unused places are null.
struct WideScriptFonts {
    std::u16string_view language;
    BYTE charset;
    const wchar_t *faces[${most}];
};

inline constexpr WideScriptFonts WIDE_SCRIPT_FONTS[] = {${rows}
};
" @ONLY)
endfunction()
