# The WebView2 SDK package, restored by scripts/restore-webview2 into
# build/nuget/. Defines KELVOR_HAVE_WEBVIEW2, the interface target
# kelvor_webview2_sdk (the SDK header plus the MinGW-w64 compat header) and
# KELVOR_WEBVIEW2_LOADER (the x64 loader DLL that ships beside the program).
file(STRINGS "${PROJECT_SOURCE_DIR}/scripts/nuget/WebView2Sdk.csproj" _kelvor_wv2_line
     REGEX "Microsoft.Web.WebView2\" Version=")
string(REGEX REPLACE ".*Version=\"\\[([^]]*)\\]\".*" "\\1" KELVOR_WEBVIEW2_VERSION "${_kelvor_wv2_line}")
set(KELVOR_WEBVIEW2_ROOT
    "${PROJECT_SOURCE_DIR}/build/nuget/packages/microsoft.web.webview2/${KELVOR_WEBVIEW2_VERSION}/build/native"
    CACHE PATH "The build/native folder of the WebView2 SDK package")

if(EXISTS "${KELVOR_WEBVIEW2_ROOT}/include/WebView2.h"
   AND EXISTS "${KELVOR_WEBVIEW2_ROOT}/x64/WebView2Loader.dll")
  set(KELVOR_HAVE_WEBVIEW2 ON)
  set(KELVOR_WEBVIEW2_HEADER "${KELVOR_WEBVIEW2_ROOT}/include/WebView2.h")
  set(KELVOR_WEBVIEW2_LOADER "${KELVOR_WEBVIEW2_ROOT}/x64/WebView2Loader.dll")
  add_library(kelvor_webview2_sdk INTERFACE)
  target_include_directories(kelvor_webview2_sdk SYSTEM INTERFACE
    "${KELVOR_WEBVIEW2_ROOT}/include" "${PROJECT_SOURCE_DIR}/src/platform/win32/compat")
else()
  set(KELVOR_HAVE_WEBVIEW2 OFF)
  message(STATUS "Skipping kelvor-desktop.exe and its tests: no WebView2 SDK "
                 "${KELVOR_WEBVIEW2_VERSION} (scripts/restore-webview2 fetches it with dotnet)")
endif()
