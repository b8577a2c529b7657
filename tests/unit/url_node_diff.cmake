# Differential test of kelvor::Url against Node's WHATWG URL implementation
# over a generated corpus (tests/unit/url_oracle). Skipped where there is no
# node on the PATH.
add_executable(url_oracle_driver "${CMAKE_CURRENT_LIST_DIR}/url_oracle/url_driver.cpp")
target_link_libraries(url_oracle_driver PRIVATE kelvor_core)
kelvor_warnings(url_oracle_driver)

add_test(NAME url_node_diff
  COMMAND sh -c "command -v node >/dev/null 2>&1 || { echo 'node not found: url_node_diff skipped'; exit 77; }; exec node \"$0\" \"$1\""
          "${CMAKE_CURRENT_LIST_DIR}/url_oracle/url_diff.js" "$<TARGET_FILE:url_oracle_driver>")
set_tests_properties(url_node_diff PROPERTIES SKIP_RETURN_CODE 77 LABELS unit TIMEOUT 900)
