# Fills resources/Info.plist.in into a bundle's Info.plist. Every value is escaped for XML
# first, so that an update feed URL with "&" in its query stays a valid property list; the
# update keys are written only when the build names a feed and a key.
#
# The Mac build includes this file and calls wickly_write_info_plist(OUTPUT). The tests run it
# as a script, the same code:
#   cmake -DOUTPUT=Info.plist -DWICKLY_BUNDLE_ID=com.quillo.wickly -DWICKLY_BUNDLE_EXECUTABLE=Wickly
#         -DWICKLY_VERSION=0.1.0 -DWICKLY_MACOS_MINIMUM=14.0
#         [-DWICKLY_UPDATE_FEED=https://...] [-DWICKLY_UPDATE_PUBLIC_KEY=...] -P resources/InfoPlist.cmake

set(WICKLY_INFO_PLIST_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/Info.plist.in")

function(wickly_xml_escape variable)
    set(text "${${variable}}")
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()

function(wickly_write_info_plist output)
    foreach(required WICKLY_BUNDLE_ID WICKLY_BUNDLE_EXECUTABLE WICKLY_VERSION WICKLY_MACOS_MINIMUM)
        if("${${required}}" STREQUAL "")
            message(FATAL_ERROR "Info.plist: ${required} is not set")
        endif()
    endforeach()
    foreach(value WICKLY_BUNDLE_ID WICKLY_BUNDLE_EXECUTABLE WICKLY_VERSION WICKLY_MACOS_MINIMUM
                  WICKLY_UPDATE_FEED WICKLY_UPDATE_PUBLIC_KEY)
        wickly_xml_escape(${value})
    endforeach()
    set(WICKLY_UPDATE_KEYS "")
    if(NOT "${WICKLY_UPDATE_FEED}" STREQUAL "" AND NOT "${WICKLY_UPDATE_PUBLIC_KEY}" STREQUAL "")
        string(APPEND WICKLY_UPDATE_KEYS
               "\t<key>SUFeedURL</key>\n\t<string>${WICKLY_UPDATE_FEED}</string>\n"
               "\t<key>SUPublicEDKey</key>\n\t<string>${WICKLY_UPDATE_PUBLIC_KEY}</string>\n")
    endif()
    configure_file("${WICKLY_INFO_PLIST_TEMPLATE}" "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT OUTPUT)
        message(FATAL_ERROR "usage: cmake -DOUTPUT=Info.plist -DWICKLY_...=... -P InfoPlist.cmake")
    endif()
    wickly_write_info_plist("${OUTPUT}")
endif()
