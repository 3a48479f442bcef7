# Merges the translation sources into the one catalogue document the program
# carries, and a C++ source that holds it.
#
#   cmake -DSOURCE_DIR=<resources/translations> -DOUTPUT_JSON=<OrvelLanguages.json>
#         -DOUTPUT_SOURCE=<OrvelLanguages.cpp> -P MergeCatalogue.cmake
#
# Sources: SOURCE_DIR/locales.json (the locales, in menu order) and one folder
# per interface area, each holding <code>.json objects that map English texts
# to translations. A locale's texts are the members of its files in every
# area, areas in alphabetical order. A malformed file stops the build.

cmake_minimum_required(VERSION 3.22)

foreach(required SOURCE_DIR OUTPUT_JSON OUTPUT_SOURCE)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "MergeCatalogue.cmake needs -D${required}=...")
    endif()
endforeach()

file(READ "${SOURCE_DIR}/locales.json" locales_text)
string(JSON locale_count ERROR_VARIABLE error LENGTH "${locales_text}")
if(error)
    message(FATAL_ERROR "${SOURCE_DIR}/locales.json is not a JSON array: ${error}")
endif()

file(GLOB children LIST_DIRECTORIES true "${SOURCE_DIR}/*")
set(areas "")
foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}")
        list(APPEND areas "${child}")
    endif()
endforeach()
list(SORT areas)

# The members of one object file, without its braces; and their count.
function(read_members file out_members out_count)
    file(READ "${file}" text)
    string(JSON type ERROR_VARIABLE error TYPE "${text}")
    if(error OR NOT type STREQUAL "OBJECT")
        message(FATAL_ERROR "${file} is not a JSON object of texts: ${error}")
    endif()
    string(JSON count LENGTH "${text}")

    # The JSON reader keeps one of two equal keys silently; a key given twice
    # is an error in a source. Strings are taken left to right, so a colon
    # inside a text never looks like a key; list-breaking characters are
    # masked first.
    string(REPLACE ";" "<semicolon>" masked "${text}")
    string(REPLACE "[" "<open>" masked "${masked}")
    string(REPLACE "]" "<close>" masked "${masked}")
    string(REGEX MATCHALL "\"([^\"\\\\]|\\\\.)*\"[ \t\r\n]*:?" tokens "${masked}")
    set(keys "")
    foreach(token IN LISTS tokens)
        if(token MATCHES ":$")
            string(REGEX REPLACE "[ \t\r\n]*:$" "" key "${token}")
            if(key IN_LIST keys)
                message(FATAL_ERROR "${file}: the key ${key} is given twice")
            endif()
            list(APPEND keys "${key}")
        endif()
    endforeach()
    string(FIND "${text}" "{" open)
    string(FIND "${text}" "}" close REVERSE)
    math(EXPR start "${open} + 1")
    math(EXPR length "${close} - ${start}")
    string(SUBSTRING "${text}" ${start} ${length} members)
    string(STRIP "${members}" members)
    set(${out_members} "${members}" PARENT_SCOPE)
    set(${out_count} ${count} PARENT_SCOPE)
endfunction()

set(translations "")
set(complete true)
set(english_count -1)
math(EXPR last_locale "${locale_count} - 1")

foreach(index RANGE 0 ${last_locale})
    string(JSON code GET "${locales_text}" ${index} code)
    set(locale_members "")
    set(locale_count_total 0)

    foreach(area IN LISTS areas)
        if(EXISTS "${area}/${code}.json")
            read_members("${area}/${code}.json" members count)
            math(EXPR locale_count_total "${locale_count_total} + ${count}")
            if(NOT members STREQUAL "")
                if(NOT locale_members STREQUAL "")
                    string(APPEND locale_members ",\n")
                endif()
                string(APPEND locale_members "${members}")
            endif()
        endif()
    endforeach()

    if(code STREQUAL "en")
        set(english_count ${locale_count_total})
    endif()
    list(APPEND locale_totals ${locale_count_total})

    if(NOT translations STREQUAL "")
        string(APPEND translations ",\n")
    endif()
    string(APPEND translations "\"${code}\": {\n${locale_members}\n}")
endforeach()

foreach(total IN LISTS locale_totals)
    if(NOT total EQUAL english_count)
        set(complete false)
    endif()
endforeach()

set(document "{\n\"version\": 1,\n\"complete\": ${complete},\n\"sourceLanguage\": \"en\",\n\"locales\": ${locales_text},\n\"translations\": {\n${translations}\n}\n}\n")

string(JSON check ERROR_VARIABLE error TYPE "${document}")
if(error)
    message(FATAL_ERROR "The merged translation catalogue is not valid JSON: ${error}")
endif()

set(delimiter "orvelcatalogue")
string(FIND "${document}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "The catalogue contains the raw-string delimiter )${delimiter}\"")
endif()

file(WRITE "${OUTPUT_JSON}.new" "${document}")
file(WRITE "${OUTPUT_SOURCE}.new"
"// Generated from resources/translations by MergeCatalogue.cmake: edit the sources there.
namespace OrvelLanguageData
{
extern const char OrvelLanguages_json[];
extern const int OrvelLanguages_jsonSize;

const char OrvelLanguages_json[] = R\"${delimiter}(${document})${delimiter}\";
const int OrvelLanguages_jsonSize = (int) sizeof (OrvelLanguages_json) - 1;
} // namespace OrvelLanguageData
")

# Only a changed document touches the outputs, so nothing recompiles for nothing.
file(COPY_FILE "${OUTPUT_JSON}.new" "${OUTPUT_JSON}" ONLY_IF_DIFFERENT)
file(COPY_FILE "${OUTPUT_SOURCE}.new" "${OUTPUT_SOURCE}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT_JSON}.new" "${OUTPUT_SOURCE}.new")
