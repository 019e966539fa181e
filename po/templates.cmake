# cmake -DPO=<en.po> -DOUT=<file.cpp> -P templates.cmake
# Writes the catalogue's ids that hold {} placeholders as a C++ array, so that the lookup can match the
# sentences made from them. PO strings are C strings: their quoted pieces are copied as they are.
file(READ ${PO} text)
# Kept out of CMake's list syntax; inside the copied strings they are the same characters.
string(REPLACE ";" "\\073" text "${text}")
string(REPLACE "[" "\\133" text "${text}")
string(REPLACE "]" "\\135" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(entries "")
set(id "")
set(in_id FALSE)
set(fuzzy FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^#,.*fuzzy")
    set(fuzzy TRUE)
  elseif(line MATCHES "^msgid (\".*\")$")
    set(id "${CMAKE_MATCH_1}")
    set(in_id TRUE)
  elseif(in_id AND line MATCHES "^\"")
    string(APPEND id " ${line}")
  elseif(line MATCHES "^msgstr ")
    # A fuzzy entry is not in the built catalogue.
    if(NOT fuzzy AND NOT id STREQUAL "\"\"" AND id MATCHES "{")
      string(APPEND entries "    ${id},\n")
    endif()
    set(in_id FALSE)
    set(fuzzy FALSE)
  endif()
endforeach()

file(WRITE ${OUT} "// Generated from po/en.po by po/templates.cmake.
#include \"base/i18n_templates.hpp\"

namespace velto::i18n {

namespace {
constexpr std::string_view ids[] = {
    \"\",  // keeps the array well-formed when the catalogue has no template
${entries}};
}  // namespace

std::span<const std::string_view> catalogue_templates() {
    return std::span(ids).subspan(1);
}

}  // namespace velto::i18n
")
