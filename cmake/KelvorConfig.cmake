# Reads the deployment file (KELVOR_CONFIG_FILE) and generates
# <build>/generated/kelvor/config.hpp. Every value is required.
set(KELVOR_CONFIG_KEYS
  PRODUCT_NAME PRODUCT_VERSION PACKAGE_NAME PACKAGE_DESCRIPTION APP_IDENTIFIER
  RELEASE_ORIGIN SERVICE_APEX_HOST SERVICE_WWW_HOST PAYMENT_AUTH_HOST
  LOCAL_ASSET_SCHEME LOCAL_ASSET_HOST PRIVACY_URL SUPPORT_BOT_URL)

function(kelvor_read_config file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "deployment file not found: ${file}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(STRINGS "${file}" lines ENCODING UTF-8)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*([A-Z_]+)[ \t]*=[ \t]*\"([^\"\\\\]*)\"[ \t]*$")
      message(FATAL_ERROR "${file}: cannot read line: ${line}")
    endif()
    set(KELVOR_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    list(APPEND seen ${CMAKE_MATCH_1})
  endforeach()
  foreach(key IN LISTS KELVOR_CONFIG_KEYS)
    if(NOT key IN_LIST seen)
      message(FATAL_ERROR "${file}: ${key} is missing")
    endif()
  endforeach()
endfunction()

kelvor_read_config("${KELVOR_CONFIG_FILE}")
# The one local origin this build's window shell serves the bundle under and
# the navigation policy keeps: WebView2 maps the reserved host over http, the
# GTK shell registers the custom scheme (its URLs carry the host "localhost").
if(WIN32)
  set(KELVOR_LOCAL_ASSET_ORIGIN "http://${KELVOR_LOCAL_ASSET_HOST}")
else()
  set(KELVOR_LOCAL_ASSET_ORIGIN "${KELVOR_LOCAL_ASSET_SCHEME}://localhost")
endif()
set(KELVOR_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/config.hpp.in"
               "${KELVOR_GENERATED_DIR}/kelvor/config.hpp" @ONLY)
add_library(kelvor_config INTERFACE)
target_include_directories(kelvor_config INTERFACE "${KELVOR_GENERATED_DIR}")
