# Differential test of kelvor::Url against the URL Standard's reference
# implementation (whatwg-url from npm, pinned by tests/unit/url_oracle's lock
# file and installed into the build tree) over a generated corpus. Skipped
# where there is no node or npm.
add_executable(url_oracle_driver "${CMAKE_CURRENT_LIST_DIR}/url_oracle/url_driver.cpp")
target_link_libraries(url_oracle_driver PRIVATE kelvor_url)
kelvor_warnings(url_oracle_driver)

find_program(KELVOR_NODE node)
find_program(KELVOR_NPM npm)
if(KELVOR_NODE AND KELVOR_NPM)
  set(_oracle_src "${CMAKE_CURRENT_LIST_DIR}/url_oracle")
  set(_oracle_dir "${CMAKE_CURRENT_BINARY_DIR}/url_oracle")
  set(_whatwg_url "${_oracle_dir}/node_modules/whatwg-url")
  add_custom_command(
    OUTPUT "${_whatwg_url}/package.json"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_oracle_dir}"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different
            "${_oracle_src}/package.json" "${_oracle_src}/package-lock.json" "${_oracle_dir}"
    COMMAND "${KELVOR_NPM}" ci --ignore-scripts --no-audit --no-fund --loglevel=error
    COMMAND "${CMAKE_COMMAND}" -E touch_nocreate "${_whatwg_url}/package.json"
    WORKING_DIRECTORY "${_oracle_dir}"
    DEPENDS "${_oracle_src}/package.json" "${_oracle_src}/package-lock.json"
    COMMENT "Installing the URL reference implementation (npm ci)"
    VERBATIM)
  add_custom_target(kelvor_url_oracle_modules ALL DEPENDS "${_whatwg_url}/package.json")
  add_test(NAME url_node_diff
    COMMAND "${KELVOR_NODE}" "${_oracle_src}/url_diff.js" "$<TARGET_FILE:url_oracle_driver>" "${_whatwg_url}")
else()
  add_test(NAME url_node_diff COMMAND sh -c "echo 'node or npm not found: url_node_diff skipped'; exit 77")
endif()
set_tests_properties(url_node_diff PROPERTIES SKIP_RETURN_CODE 77 LABELS unit TIMEOUT 900)
